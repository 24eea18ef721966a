// The indicator block of the transport strip: what the part is doing at the playback position.
// Keys show the chord, the hands that sound and the damper pedal; drums a sixteen-step wheel of
// the bar with the beat number and two level bars; guitar the chord and its grip; bass a level
// meter. It only reads the view. Every lookup in the score is a bisection.
//
//   show_indicator_block(ui, block_rect, view);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/ui.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/app/player_view.hpp"

namespace player_kit {

inline constexpr std::string_view kNoChordLabel = "\u2014";

// The position in beats wrapped into the loop, as a tick (NaN and negatives give 0; a tick beyond
// the range saturates).
std::uint64_t score_tick_at(const player::parts::PreparedScore& score, double beats);
// The chord sounding at the tick, or "—" when none does (a chord has ended at its end tick).
std::string_view chord_label_at(const player::parts::PreparedScore& score, std::uint64_t tick);
// The grip sounding at the tick.
const player::parts::GripSpan* grip_at_tick(const player::parts::PreparedScore& score, std::uint64_t tick);
// For each note position and hand (keys: the note's lane, 0 or 1), the latest end among that
// hand's notes up to the position: a hand sounds at a tick when the notes started by then reach
// past it, so one bisection answers it however long the notes are.
struct HandIndex {
    std::array<std::vector<std::uint64_t>, 2> latest_end;
};
HandIndex build_hand_index(const player::parts::PreparedScore& score);
// A note of the hand sounds at the tick (start ≤ tick < end).
bool hand_sounds_at(const HandIndex& index, const player::parts::PreparedScore& score, std::uint8_t hand,
                    std::uint64_t tick);
// The index of the view's score, built once per score and kept in the context's memory.
const HandIndex& cached_hand_index(gui::Context& ctx, const player::parts::SharedScore& score);
// The damper is down at the tick: the last pedal change at or before it put it down.
bool damper_down_at(const player::parts::PreparedScore& score, std::uint64_t tick);

// The drum wheel of the bar holding the tick: the loudest velocity per sixteenth step (none where
// no note lands) and the current step. A note up to a ninth of a beat early counts for the step
// it anticipates.
struct DrumBar {
    std::array<std::optional<std::uint8_t>, 16> steps{};
    std::uint32_t current = 0;  // 0..15
    bool operator==(const DrumBar&) const = default;
};
DrumBar drum_bar_at(const player::parts::PreparedScore& score, std::uint64_t tick);

// The fret window of a grip's diagram: its first fret and how many rows it shows.
struct FretWindow {
    std::uint32_t first = 1;
    std::uint32_t rows = 4;
    bool operator==(const FretWindow&) const = default;
};
FretWindow grip_fret_window(const player::parts::GripSpan& grip);

void show_indicator_block(gui::Ui& ui, gui::Rect rect, const PlayerView& view);

}  // namespace player_kit
