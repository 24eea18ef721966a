// One-pole parameter smoothing shared by the effects, in double or single precision. Each step
// covers a fixed fraction of the remaining distance, so a step change reaches 63 % of the way
// after one time constant; once a step is too small to move the value any more, the value lands
// exactly on the target instead of stopping a few units in the last place short of it.
//
//   auto v = fx::new_smoothed_value(1.0, 12.0, 48000.0);   // 12 ms
//   v.target = 0.5;
//   double now = fx::advance_smoothed_value(v);            // one step per frame
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>

namespace fx {

template <std::floating_point T>
struct SmoothedValue {
    T current = T(0);
    T target = T(0);
    T coefficient = T(1);
    bool operator==(const SmoothedValue&) const = default;
};

// Coefficient of a one-pole smoother whose time constant is `samples` frames; 1 (no smoothing)
// when that is not finite or too small to matter.
template <std::floating_point T>
T one_pole_coefficient(T samples) {
    if (!std::isfinite(samples) || samples <= std::numeric_limits<T>::epsilon()) return T(1);
    return T(1) - std::exp(T(-1) / samples);
}

// Time constant `time_ms` at `sample_rate` (negative times and rates below 1 Hz are raised).
inline double smoothing_coefficient(double time_ms, double sample_rate) {
    return one_pole_coefficient(std::max(sample_rate, 1.0) * std::max(time_ms, 0.0) * 0.001);
}

// Single-precision form for the float processors: a time constant of `seconds`.
inline float smoothing_coefficient_seconds(float seconds, float sample_rate) {
    return one_pole_coefficient(seconds * std::max(sample_rate, 1.0f));
}

// -expm1 keeps the coefficient exact for long time constants, where 1 - exp(-1/n) loses digits.
inline SmoothedValue<double> new_smoothed_value(double initial, double time_ms, double sample_rate) {
    const double start = std::isfinite(initial) ? initial : 0.0;
    double coefficient = 1.0;
    if (std::isfinite(time_ms) && std::isfinite(sample_rate)) {
        const double n = std::max(sample_rate, 1.0) * std::max(time_ms, 0.0) * 0.001;
        if (std::isfinite(n) && n > 0x1p-52) coefficient = -std::expm1(-1.0 / n);
    }
    return {start, start, coefficient};
}

template <std::floating_point T>
inline T advance_smoothed_value(SmoothedValue<T>& v) {
    if (v.current == v.target) return v.current;  // settled: the step would not move it
    if (v.coefficient == T(1)) {
        v.current = v.target;
        return v.current;
    }
    const T difference = v.target - v.current;
    if (std::isfinite(difference)) {
        const T next = v.current + v.coefficient * difference;
        v.current = next == v.current ? v.target : next;
    } else {
        v.current = v.target * v.coefficient + (T(1) - v.coefficient) * v.current;
    }
    return v.current;
}

// Jumps to the target when the target is finite (used by resets).
template <std::floating_point T>
inline void snap_smoothed_value(SmoothedValue<T>& v) {
    if (std::isfinite(v.target)) v.current = v.target;
}

}  // namespace fx

namespace fx {

// The node-owned weight smoothers (monitor, curve and solo weights): move first, then land on a
// finite target once within 1e-7, so a weight reaches exactly 0 or 1 instead of creeping.
inline float step_smoothed_value(SmoothedValue<double>& v) {
    if (v.current == v.target) return static_cast<float>(v.current);  // settled: nothing would move
    advance_smoothed_value(v);
    if (std::isfinite(v.target) && std::abs(v.target - v.current) <= 1e-7) v.current = v.target;
    return static_cast<float>(v.current);
}

}  // namespace fx
