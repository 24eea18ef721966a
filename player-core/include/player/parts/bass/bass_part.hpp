// The bass part of a take: the accompaniment's bass line placed on a four-string fretboard
// within a bassist's hand limits (string and fret per note, early releases where the hand must
// shift), muted and ghost notes cut to fixed lengths in milliseconds, and a sample variant per
// note that never repeats the last one of its pitch band inside a section.
//
//   generate_bass_part(song, plan, score);  // appends the notes; finalise afterwards
//
// The part cannot fail: a line the hand cannot play, or a solution that does not describe the
// line, gives notes without fretboard positions.
#pragma once

#include <array>
#include <cstdint>

#include "arranger/records.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "sequencer/song.hpp"

namespace player::parts {

inline constexpr std::size_t kBassBands = 10;
inline constexpr std::uint8_t kNoVariant = 0xFF;

// The last variant of each pitch band (three semitones from E1) in the current section.
struct BassVariantState {
    std::array<std::uint8_t, kBassBands> last;
    BassVariantState() { last.fill(kNoVariant); }
};

void generate_bass_part(const sequencer::Song& song, const arranger::Accompaniment& plan, PreparedScore& score);

// A variant 0..count-1 other than the band's last one, drawn from (seed, tick, band); band above
// 9 or a count outside 2..=4 gives 0 and leaves the state alone.
std::uint8_t pick_bass_variant(BassVariantState& state, std::uint64_t seed, std::uint64_t tick, std::uint8_t band,
                               std::uint8_t count);

}  // namespace player::parts
