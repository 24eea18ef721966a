// The pitch choices of the jazz walking bass: where a chord's target sits on the fretboard,
// which chord tone the line steps to next, and the chromatic or scale approach into the next
// chord. Every pitch returned has a real fretboard position.
//
//   const WalkingFretboard board{fret::standard_bass_tuning(), 20, true};
//   const WalkingRegister reg = walking_register(board.tuning);   // 28..=55, starting at 36
//   auto root = target_pitch(0, reg.start, reg, board);
//   auto next = next_walking_pitch(tones_above_root, root_class, *root, +1, counter, reg, board);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "arranger/accompaniment/playability/bass_line_error.hpp"
#include "fret/tuning.hpp"
#include "rhythm/beat_clock.hpp"

namespace arranger {

struct WalkingFretboard {
    fret::Tuning tuning;
    std::uint8_t max_fret = 20;
    bool open_strings = true;
};

// low = the lowest open string, high = min(low + 27, 60); the line starts at low + 8.
struct WalkingRegister {
    int low = 28;
    int high = 55;
    int start = 36;

    bool operator==(const WalkingRegister&) const = default;
};
WalkingRegister walking_register(const fret::Tuning& tuning);

// Where the pitch is played: the lowest fret, then the lowest string; none when unplayable.
std::optional<fret::FretPosition> walking_position(int pitch, const WalkingFretboard& board);

// The playable pitch of the class in the register nearest the current pitch, the lower on a tie.
std::expected<int, BassLineError> target_pitch(int pitch_class, int current,
                                               const WalkingRegister& reg,
                                               const WalkingFretboard& board);

// The next inner-beat pitch: a chord tone (intervals above the root, leaving out classes 1, 2
// and 5) within a fifth, preferring tone (counter + counter / 4) of them, moving in the wanted
// direction and not repeating.
std::expected<int, BassLineError> next_walking_pitch(std::span<const std::uint8_t> intervals,
                                                     int root, int current, int direction,
                                                     std::uint64_t counter,
                                                     const WalkingRegister& reg,
                                                     const WalkingFretboard& board);

// The last beat before an adjacent chord: a semitone or whole tone around the target t, nearest
// the current pitch, the side the line comes from first on equal distance; the seed's parity
// picks between the two best. The current pitch repeats when nothing fits.
int approach_pitch(int target, int current, int direction, std::uint64_t seed,
                   const WalkingRegister& reg, const WalkingFretboard& board);

inline constexpr std::size_t kMaxBeatGridPositions = 65536;

// The beats a chord step walks on: its start, then every multiple of the spacing strictly
// inside it (by more than 0.00001 beats), and the step's end.
struct BeatGrid {
    std::vector<double> beats;
    double end = 0;

    bool operator==(const BeatGrid&) const = default;
};

// "invalid bass timing" when a position is not finite or beyond 10^12 beats, the start is not
// before the end, or more than 65536 positions would result.
std::expected<BeatGrid, BassLineError> beat_grid(const rhythm::BeatClock& clock, float start_seconds,
                                                 float end_seconds, double spacing);

// The line turns down at low + 22 and up at low + 5.
int walking_direction(int pitch, int direction, const WalkingRegister& reg);

}  // namespace arranger
