// Small formulas the effects share: flushing subnormal states to zero (a decaying feedback or
// envelope state must never sink into the slow subnormal range) and the one-pole low-pass that
// is exactly -3 dB at its cut-off.
//
//   state = fx::flush_subnormal(state + c * (x - state));
//   float c = fx::exact_3db_lowpass_coefficient(6400.0, 48000.0);
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <numbers>

namespace fx {

// Magnitudes below the smallest normal value become 0 (sign ignored; an exact zero stays zero).
template <std::floating_point T>
inline T flush_subnormal(T x) {
    return std::abs(x) < std::numeric_limits<T>::min() ? T(0) : x;
}

using FloatLanes = float __attribute__((vector_size(16)));
using DoubleLanes = double __attribute__((vector_size(16)));

// flush_subnormal lane by lane (a NaN lane is kept), for engines that step independent states
// side by side.
inline FloatLanes flush_subnormal_lanes(FloatLanes x) {
    using Bits = std::uint32_t __attribute__((vector_size(16)));
    const auto magnitude = std::bit_cast<FloatLanes>(std::bit_cast<Bits>(x) & 0x7fffffffu);
    return magnitude < std::numeric_limits<float>::min() ? FloatLanes{} : x;
}

inline DoubleLanes flush_subnormal_lanes(DoubleLanes x) {
    using Bits = std::int64_t __attribute__((vector_size(16)));
    const auto bits = std::bit_cast<Bits>(x);
    const auto magnitude = std::bit_cast<DoubleLanes>(bits & 0x7fffffffffffffff);
    const Bits tiny = magnitude < std::numeric_limits<double>::min();  // NaN: false, kept
    return std::bit_cast<DoubleLanes>(bits & ~tiny);
}

// sqrt((2 + y) y) - y with y = 2 sin^2(pi f / fs): the one-pole coefficient whose response is
// exactly -3 dB at f.
inline float exact_3db_lowpass_coefficient(double hz, double sample_rate) {
    const double s = std::sin(std::numbers::pi * hz / sample_rate);
    const double y = 2.0 * s * s;
    return static_cast<float>(std::sqrt((2.0 + y) * y) - y);
}

}  // namespace fx
