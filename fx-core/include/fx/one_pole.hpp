// Small formulas the effects share: flushing subnormal states to zero (a decaying feedback or
// envelope state must never sink into the slow subnormal range) and the one-pole low-pass that
// is exactly -3 dB at its cut-off.
//
//   state = fx::flush_subnormal(state + c * (x - state));
//   float c = fx::exact_3db_lowpass_coefficient(6400.0, 48000.0);
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <numbers>

namespace fx {

// Magnitudes below the smallest normal value become 0 (sign ignored; an exact zero stays zero).
template <std::floating_point T>
inline T flush_subnormal(T x) {
    return std::abs(x) < std::numeric_limits<T>::min() ? T(0) : x;
}

// sqrt((2 + y) y) - y with y = 2 sin^2(pi f / fs): the one-pole coefficient whose response is
// exactly -3 dB at f.
inline float exact_3db_lowpass_coefficient(double hz, double sample_rate) {
    const double s = std::sin(std::numbers::pi * hz / sample_rate);
    const double y = 2.0 * s * s;
    return static_cast<float>(std::sqrt((2.0 + y) * y) - y);
}

}  // namespace fx
