// Millisecond to tick conversions of the playability solvers: ms x tempo ceiling x ticks per
// quarter / 60000 in double precision, saturated into the unsigned 64-bit range.
#pragma once

#include <cmath>
#include <cstdint>

namespace arranger::playability_detail {

inline std::uint64_t saturate_ticks(double ticks) {
    if (!(ticks > 0.0)) return 0;  // negative and NaN
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (ticks >= kTwoTo64) return UINT64_MAX;
    return static_cast<std::uint64_t>(ticks);
}

inline double exact_ticks(double ms, float tempo_ceiling, std::uint64_t ticks_per_quarter) {
    return ms * static_cast<double>(tempo_ceiling) * static_cast<double>(ticks_per_quarter) /
           60000.0;
}

inline std::uint64_t ticks_up(double ms, float tempo_ceiling, std::uint64_t ticks_per_quarter) {
    return saturate_ticks(std::ceil(exact_ticks(ms, tempo_ceiling, ticks_per_quarter)));
}

inline std::uint64_t ticks_down(double ms, float tempo_ceiling, std::uint64_t ticks_per_quarter) {
    return saturate_ticks(std::floor(exact_ticks(ms, tempo_ceiling, ticks_per_quarter)));
}

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

inline std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace arranger::playability_detail
