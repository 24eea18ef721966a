// Hand-built takes of the opening chart ("G | D/F# | Em7 | Cadd9" at 112 BPM, 4/4) for each
// role, for the stream tests and benchmarks until composed takes can be had: keys comping in
// half notes over a left-hand root, a bass in quarter notes, a rock beat, guitar strums on every
// beat with a lifted last strum. `bars` repeats the four-bar chart.
//
//   auto score = player::testing::default_take(PartRole::Guitar, 32);   // 32 bars
#pragma once

#include <cstdint>

#include "player/parts/score/prepared_score.hpp"

namespace player::testing {

inline constexpr std::uint16_t kDefaultTakeTempo = 112;
inline constexpr std::uint16_t kDefaultTakeTicksPerQuarter = 960;

parts::PreparedScore default_take(session::PartRole role, std::uint32_t bars = 4);

}  // namespace player::testing
