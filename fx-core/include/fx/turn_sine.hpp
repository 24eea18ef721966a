// Sine and cosine of an angle given in turns (2π·x), for modulators that evaluate several per
// frame: inline, branch-light and within a few units in the last place of the libm result,
// without libm's slow paths for huge arguments (callers keep |x| below 2^40).
//
//   const auto [s, c] = fx::sin_cos_turns(phase);   // sin(2π·phase), cos(2π·phase)
//   const auto both = fx::sin_cos_turns(fx::TurnPair{a, b});   // two angles in one go
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

namespace fx {

namespace turn_sine_detail {

// The series below, shared by the scalar and the two-lane form so both give the same values.
// They are evaluated in Estrin's pairs rather than Horner's chain: the chorus waits on them.
template <typename T>
inline T sine_series(T t, T u) {
    // Taylor series to degree 15 in t (u = t²): the first omitted term stays below 1e-16 for
    // |t| <= π/4.
    const T u2 = u * u;
    const T u4 = u2 * u2;
    const T low = (-1.0 / 6 + u * (1.0 / 120)) + u2 * (-1.0 / 5040 + u * (1.0 / 362880));
    const T high = (-1.0 / 39916800 + u * (1.0 / 6227020800)) + u2 * (-1.0 / 1307674368000.0);
    return t + (t * u) * (low + u4 * high);
}

template <typename T>
inline T cosine_series(T u) {
    // Taylor series to degree 16 in t.
    const T u2 = u * u;
    const T u4 = u2 * u2;
    const T low = (-0.5 + u * (1.0 / 24)) + u2 * (-1.0 / 720 + u * (1.0 / 40320));
    const T high = (-1.0 / 3628800 + u * (1.0 / 479001600)) + u2 * (-1.0 / 87178291200.0 + u * (1.0 / 20922789888000.0));
    return 1.0 + u * (low + u4 * high);
}

// 1.5 · 2^52: adding and removing it rounds to the nearest integer (exact for |y| < 2^51), and
// the sum's low mantissa bits hold that integer.
inline constexpr double kRound = 0x1.8p52;
inline constexpr double kTwoPi = 6.283185307179586476925;

}  // namespace turn_sine_detail

inline std::pair<double, double> sin_cos_turns(double x) {
    // Nearest quarter turn; the remainder x - q/4 is then exact and lies in [-1/8, 1/8] turn.
    using namespace turn_sine_detail;
    const double q = (4.0 * x + kRound) - kRound;
    const double t = (x - 0.25 * q) * kTwoPi;  // |t| <= π/4
    const double t2 = t * t;
    const double s = sine_series(t, t2);
    const double c = cosine_series(t2);
    switch (static_cast<std::int64_t>(q) & 3) {
        case 0: return {s, c};
        case 1: return {c, -s};
        case 2: return {-s, -c};
        default: return {-c, s};
    }
}

using TurnPair = double __attribute__((vector_size(16)));
struct SinCosPair {
    TurnPair sin;
    TurnPair cos;
};

// Both lanes at once; each lane equals the scalar form's result.
inline SinCosPair sin_cos_turns(TurnPair x) {
    using namespace turn_sine_detail;
    using Bits = std::int64_t __attribute__((vector_size(16)));
    const TurnPair shifted = 4.0 * x + kRound;
    const TurnPair q = shifted - kRound;
    const TurnPair t = (x - 0.25 * q) * kTwoPi;
    const TurnPair t2 = t * t;
    const Bits s = std::bit_cast<Bits>(sine_series(t, t2));
    const Bits c = std::bit_cast<Bits>(cosine_series(t2));
    // Quadrant n: odd ones swap sine and cosine; the sine is negated for n = 2, 3 and the cosine
    // for n = 1, 2 (sign bits set by shifting bit 1 to bit 63).
    const Bits n = std::bit_cast<Bits>(shifted) & 3;
    const Bits swap = -(n & 1);  // all ones in the odd quadrants (no 64-bit compare in SSE2)
    const Bits sin_bits = ((swap & c) | (~swap & s)) ^ ((n & 2) << 62);
    const Bits cos_bits = ((swap & s) | (~swap & c)) ^ (((n + 1) & 2) << 62);
    return {std::bit_cast<TurnPair>(sin_bits), std::bit_cast<TurnPair>(cos_bits)};
}

}  // namespace fx
