// The score roll under the display's header: one 16-beat page of the prepared score with its
// page arrows, drawn as the rhythm view or, with note detail on, as a piano roll; the user
// drags across it to choose the beats a new take regenerates (surface mode 2) or clicks to jump
// (other modes). The page and the last seen selection live in temporary context memory under
// "roll" and the loop length, so every loop length keeps a page of its own.
//
//   show_score_roll(display, roll_rect, view, *view.score, pack_selection(state.selection), slot);
#pragma once

#include <cstdint>
#include <optional>

#include "gui/geometry.hpp"
#include "gui/memory.hpp"
#include "gui/ui.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player_kit/app/records.hpp"
#include "player_kit/display/display_view.hpp"
#include "player_kit/display/rhythm.hpp"

namespace player_kit {

inline constexpr std::uint32_t kRollPageBeats = 16;
inline constexpr float kRollArrowWidth = 22.0f;

gui::Id roll_page_id(std::uint64_t loop_ticks);
std::optional<std::uint16_t> read_roll_page(const gui::Memory& memory, std::uint64_t loop_ticks);
void store_roll_page(gui::Memory& memory, std::uint64_t loop_ticks, std::uint16_t page);
std::optional<BeatSelection> read_last_selection(const gui::Memory& memory, std::uint64_t loop_ticks);
void store_last_selection(gui::Memory& memory, std::uint64_t loop_ticks, const BeatSelection& selection);

// Beats of the loop, rounded up and at most 65,535.
std::uint32_t score_beats(const player::parts::PreparedScore& score);

// What decides the page before the arrows are clicked.
struct RollPageInput {
    std::uint32_t beats = 0;
    std::optional<std::uint16_t> stored_page;
    std::optional<BeatSelection> last_seen;
    BeatSelection pending;
    double position_beats = 0.0;
    std::uint8_t surface_mode = 2;
    bool playing = false;
    bool pointer_held = false;
};
struct RollPage {
    std::uint16_t page = 0;
    std::uint16_t last_page = 0;
    bool arrows = false;                        // more than one page
    std::optional<BeatSelection> store_last;    // the selection to remember as last seen
    bool operator==(const RollPage&) const = default;
};
RollPage resolve_roll_page(const RollPageInput& input);

// The beats and ticks a page shows: beats [first, last), ticks [G, H).
struct RollSpan {
    std::uint32_t first_beat = 0;
    std::uint32_t last_beat = 0;
    std::uint64_t first_tick = 0;
    std::uint64_t end_tick = 0;
    bool operator==(const RollSpan&) const = default;
};
RollSpan roll_page_span(const player::parts::PreparedScore& score, std::uint16_t page);

// The beat under x on a page drawn across left..left + width; left of the page counts as its
// first beat, right of it as its last.
std::uint32_t roll_beat_at(const RollSpan& span, float left, float width, float x);

// The playback position as a tick: truncated, wrapped into the loop in mode 2, else held below
// the loop's end; a negative or NaN position is tick 0.
std::uint64_t roll_cursor_tick(const player::parts::PreparedScore& score, double position_beats,
                               std::uint8_t surface_mode);

void show_score_roll(gui::Ui& display, gui::Rect rect, const PlayerView& view,
                     const player::parts::PreparedScore& score, std::uint64_t selection, PlayerAction& slot);

// The lowest and highest pitch of all the score's notes; 127 for both without notes.
struct PitchRange {
    std::uint8_t lowest = 127;
    std::uint8_t highest = 127;
    bool operator==(const PitchRange&) const = default;
};
PitchRange score_pitch_range(const player::parts::PreparedScore& score);

// The piano roll of one page (note detail on), drawn into `lane.rect`; rows span `pitches`.
void paint_note_detail(const gui::Painter& painter, const RhythmLane& lane, const PlayerView& view,
                       const RollSpan& span, PitchRange pitches);

}  // namespace player_kit
