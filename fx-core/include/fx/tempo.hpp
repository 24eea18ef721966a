// Tempo helpers shared by the tempo-synchronised engines: the timing-division table (a cycle or
// delay length in beats per division index) and the rule for a tempo that is not a number.
//
//   double beats = fx::timing_division_beats(2);   // "1/8D": 0.75 beat
//   double bpm = fx::tempo_or_default(host_bpm);    // NaN -> 120
#pragma once

#include <cmath>
#include <cstddef>

namespace fx {

inline constexpr double kDefaultTempoBpm = 120.0;
inline constexpr std::size_t kTimingDivisionCount = 8;

// Index 0 "Free time" (0: the engine's own rate or time applies), 1 "1/4", 2 "1/8D", 3 "1/4T",
// 4 "1/8", 5 "1/16D", 6 "1/8T", 7 "1/16". An index above 7 is a programming error
// (support::InternalError); engines clamp their parameter before they look it up.
double timing_division_beats(std::size_t index);

// A tempo that is not a number counts as 120 bpm; every other value is left to the engine's
// own limits.
inline double tempo_or_default(double bpm) { return std::isnan(bpm) ? kDefaultTempoBpm : bpm; }

// For engines that divide by the tempo: anything but a positive number counts as 120 bpm
// (+inf stays, for the engine's own ceiling to catch).
inline double positive_tempo_or_default(double bpm) { return bpm > 0.0 ? bpm : kDefaultTempoBpm; }

}  // namespace fx
