// Tick arithmetic shared by the group oracle and the canonical projection: durations computed in
// floating point from milliseconds saturate into the unsigned 64-bit tick range.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "sequencer/song.hpp"

namespace arranger::section_ticks {

inline std::uint64_t saturate(double ticks) {
    if (!(ticks > 0.0)) return 0;  // also NaN
    if (ticks >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ticks);
}

// The ticks `ms` milliseconds last at the song's tempo, rounded up.
inline std::uint64_t ceil_ms(const sequencer::Song& song, double ms) {
    return saturate(std::ceil(static_cast<double>(song.ticks_per_quarter) *
                              static_cast<double>(song.tempo_bpm) * ms / 60000.0));
}

// The 32 ms a phrase may release early, rounded down.
inline std::uint64_t release_ticks(const sequencer::Song& song) {
    return saturate(std::floor(static_cast<double>(song.ticks_per_quarter) *
                               static_cast<double>(song.tempo_bpm) * 32.0 / 60000.0));
}

inline std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// A written length relaxed by the release, never below half of it (rounded up).
inline std::uint64_t relaxed_length(std::uint64_t written, std::uint64_t release) {
    const std::uint64_t half = written / 2 + written % 2;
    const std::uint64_t released = saturating_sub(written, release);
    return released > half ? released : half;
}

}  // namespace arranger::section_ticks
