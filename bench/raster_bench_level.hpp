// The SIMD level a raster benchmark runs at: its first argument (0 scalar, 1 SSE4.1, 2 AVX2),
// shown as the row's label; a level this processor lacks is reported and skipped.
#pragma once

#include <benchmark/benchmark.h>

#include "raster/color/simd_level.hpp"

inline bool pick_level(benchmark::State& state, raster::SimdLevel& level) {
    level = static_cast<raster::SimdLevel>(state.range(0));
    state.SetLabel(raster::simd_level_name(level));
    if (level > raster::cpu_simd_level()) {
        state.SkipWithError("level not supported by this processor");
        return false;
    }
    return true;
}
