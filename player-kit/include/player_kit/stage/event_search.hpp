// What the stage painters read each frame, and the searches that say which score note is lit.
// A note glows at tick `now` while now is before its visible end: while playing, a sustained note
// (one that ends with a lift) shows until its early stop when it has one no later than its end,
// else until its end; every other note shows until max(end, start + minimum glow), so even a very
// short hit stays lit for a fifth of a beat.
//
// The searches take the candidate notes in start order (those that start by `now`, found by one
// bisection), walk back from the newest, look at no more than the limit, and return the first
// glowing note that matches, so they stay short however long the score is.
//
//   const GlowWindow w = stage_glow_window(score, frame.position, frame.playing);
//   const auto* hit = latest_glowing_event_for_note(glow_candidates(score, w), w, 60);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gui/color.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player/session/part_role.hpp"
#include "player_kit/stage/drums_table.hpp"

namespace player_kit {

// Filled by the stage panel every frame; only read by the painters.
struct StageFrame {
    std::array<std::string_view, 4> group_labels{};  // "snare", "bassDrum", "hats", "cymbals", translated
    std::string_view instrument_label;
    std::string_view press_hint;                      // the translated "press"
    player::parts::SharedScore score;
    double position = 0.0;                            // playback position in beats
    gui::Color32 accent = gui::Color32::from_rgb(92, 200, 255);
    float effort = 0.5f;                              // the take's, 0..1
    player::session::PartRole role = player::session::PartRole::Drums;
    bool playing = false;
};

inline constexpr std::size_t kStageSearchLimit = 64;

struct GlowWindow {
    std::uint64_t now = 0;
    std::uint64_t min_glow = 0;
    std::size_t limit = kStageSearchLimit;
    bool playing = false;
};

// Beats to a tick: ticks per beat × beats, truncated; NaN and negatives give 0, a tick beyond the
// range saturates.
std::uint64_t beats_to_tick(std::uint64_t ticks_per_beat, double beats);
inline std::uint64_t stage_tick(const player::parts::PreparedScore& score, double position) {
    return beats_to_tick(score.ticks_per_quarter, position);
}
// Tick sums stop at the largest tick instead of wrapping.
std::uint64_t saturating_tick_add(std::uint64_t a, std::uint64_t b);
// now = stage_tick, minimum glow = ticks per beat / 5 (integer division), limit 64.
GlowWindow stage_glow_window(const player::parts::PreparedScore& score, double position, bool playing);

// A note that ends with a lift keeps its early stop while playing.
inline bool note_sustained(const player::parts::ScoreNote& note) { return note.lift != 0; }
bool note_glowing(const player::parts::ScoreNote& note, const GlowWindow& window);

// The notes that start at or before now (or now + minimum glow while stopped, so a note about to
// start is already shown): a prefix of the score's notes.
std::span<const player::parts::ScoreNote> glow_candidates(const player::parts::PreparedScore& score,
                                                          const GlowWindow& window);

using ScoreNotes = std::span<const player::parts::ScoreNote>;
const player::parts::ScoreNote* latest_glowing_event(ScoreNotes candidates, const GlowWindow& window);
const player::parts::ScoreNote* latest_glowing_event_for_piece(ScoreNotes candidates, const GlowWindow& window,
                                                               StageDrum piece);
const player::parts::ScoreNote* latest_glowing_event_for_note(ScoreNotes candidates, const GlowWindow& window,
                                                              std::uint8_t note);
const player::parts::ScoreNote* latest_glowing_event_by_hand(ScoreNotes candidates, const GlowWindow& window,
                                                             std::uint8_t hand);
const player::parts::ScoreNote* latest_glowing_unsustained_event(ScoreNotes candidates, const GlowWindow& window);

// The note lighting a drum piece in this frame; none without a score.
const player::parts::ScoreNote* stage_event_for_piece(const StageFrame& frame, StageDrum piece);

}  // namespace player_kit
