// One-pole coefficients and the one-pole step. Each helper computes one formula in the precision
// of its arguments (float stays float, double stays double) and in a fixed order of operations,
// so every processor that shares a formula gets the same bits from it.
//
// Guarded forms (no smoothing when the time constant is too small or not finite):
//   dsp::one_pole_coefficient(samples)                 time constant in frames
//   dsp::smoothing_coefficient_ms(12.0, fs)            milliseconds, double
//   dsp::smoothing_coefficient_seconds(0.018f, fs)     seconds, float
// Plain forms (the caller has already sanitised the rate and the time):
//   dsp::time_constant_coefficient_ms(ms, fs)          1 - exp(-1000 / (ms · fs))
//   dsp::time_constant_coefficient_seconds(s, fs)      1 - exp(-1 / (s · fs))
//   dsp::decay_factor_ms(ms, fs)                       exp(-1000 / (ms · fs))
//   dsp::decay_factor_seconds(s, fs)                   exp(-1 / (s · fs))
//   dsp::one_pole_lowpass_coefficient(hz, fs)          1 - exp(-2π · hz / fs)
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <numbers>

namespace dsp {

// Coefficient of a one-pole smoother whose time constant is `samples` frames; 1 (no smoothing)
// when that is not finite or too small to matter.
template <std::floating_point T>
T one_pole_coefficient(T samples) {
    if (!std::isfinite(samples) || samples <= std::numeric_limits<T>::epsilon()) return T(1);
    return T(1) - std::exp(T(-1) / samples);
}

// Time constant `time_ms` at `sample_rate` (negative times and rates below 1 Hz are raised).
inline double smoothing_coefficient_ms(double time_ms, double sample_rate) {
    return one_pole_coefficient(std::max(sample_rate, 1.0) * std::max(time_ms, 0.0) * 0.001);
}

// Single-precision form for the float processors: a time constant of `seconds` (rates below
// 1 Hz are raised).
inline float smoothing_coefficient_seconds(float seconds, float sample_rate) {
    return one_pole_coefficient(seconds * std::max(sample_rate, 1.0f));
}

// Fraction of the remaining distance one step covers for a time constant of `time_ms`
// milliseconds at `sample_rate`; no guard, so both must be positive and finite.
template <std::floating_point T>
T time_constant_coefficient_ms(T time_ms, T sample_rate) {
    return T(1) - std::exp(T(-1000) / (time_ms * sample_rate));
}

// The same for a time constant of `seconds`.
template <std::floating_point T>
T time_constant_coefficient_seconds(T seconds, T sample_rate) {
    return T(1) - std::exp(T(-1) / (seconds * sample_rate));
}

// What one step keeps of a decaying value with a time constant of `time_ms` milliseconds: the
// complement of `time_constant_coefficient_ms`, computed directly (not as 1 minus it).
template <std::floating_point T>
T decay_factor_ms(T time_ms, T sample_rate) {
    return std::exp(T(-1000) / (time_ms * sample_rate));
}

// The same for a time constant of `seconds`.
template <std::floating_point T>
T decay_factor_seconds(T seconds, T sample_rate) {
    return std::exp(T(-1) / (seconds * sample_rate));
}

// Coefficient of the one-pole low-pass with its corner at `hz`.
template <std::floating_point T>
T one_pole_lowpass_coefficient(T hz, T sample_rate) {
    return T(1) - std::exp(T(-2) * std::numbers::pi_v<T> * hz / sample_rate);
}

// One step of a one-pole smoother: `current` moves by `coefficient` of the way to `target`.
template <std::floating_point T>
constexpr T one_pole_step(T current, T target, T coefficient) {
    return current + coefficient * (target - current);
}

}  // namespace dsp
