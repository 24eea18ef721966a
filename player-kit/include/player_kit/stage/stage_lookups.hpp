// What the stage painters ask of the take at the cursor: is this key sounding, what sounds on
// this string, which note the bass plays now, is this drum lit. Each is one glow search over the
// score (see event_search.hpp), so a lookup walks at most 64 notes however long the take is.
//
//   if (const auto* n = find_bench_event_on_string(frame, 2)) mark_fret(*n);
#pragma once

#include <cstdint>

#include "player_kit/stage/event_search.hpp"

namespace player_kit {

// Any note sounding at the cursor; none without a score.
const player::parts::ScoreNote* find_bench_event(const StageFrame& frame);
const player::parts::ScoreNote* find_bench_event_for_note(const StageFrame& frame, std::uint8_t note);
const player::parts::ScoreNote* find_bench_event_on_string(const StageFrame& frame, std::uint8_t string);
// A note without a lift: what the bass plays now.
const player::parts::ScoreNote* find_bench_plain_event(const StageFrame& frame);
// The drum piece's notes are the note set a kit piece answers to.
inline const player::parts::ScoreNote* find_bench_event_for_piece(const StageFrame& frame, StageDrum piece) {
    return stage_event_for_piece(frame, piece);
}

}  // namespace player_kit
