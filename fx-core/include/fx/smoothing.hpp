// One-pole parameter smoothing shared by the effects.
//
//   auto v = fx::new_smoothed_value(1.0, 12.0, 48000.0);   // 12 ms
//   v.target = 0.5;
//   double now = fx::advance_smoothed_value(v);            // one step per frame
#pragma once

#include <algorithm>
#include <cmath>

namespace fx {

struct SmoothedValue {
    double current = 0.0;
    double target = 0.0;
    double coefficient = 1.0;
    bool operator==(const SmoothedValue&) const = default;
};

// Coefficient of a one-pole smoother of `time_ms` at `sample_rate`; 1 (no smoothing) when the
// time constant in samples is not finite or too small to matter.
inline double smoothing_coefficient(double time_ms, double sample_rate) {
    const double samples = std::max(sample_rate, 1.0) * std::max(time_ms, 0.0) * 0.001;
    if (!std::isfinite(samples) || samples <= 2.2e-16) return 1.0;
    return 1.0 - std::exp(-1.0 / samples);
}

inline SmoothedValue new_smoothed_value(double initial, double time_ms, double sample_rate) {
    const double start = std::isfinite(initial) ? initial : 0.0;
    return {start, start, smoothing_coefficient(time_ms, sample_rate)};
}

inline double advance_smoothed_value(SmoothedValue& v) {
    if (v.current == v.target) return v.current;  // settled: the step would not move it
    if (v.coefficient == 1.0) {
        v.current = v.target;
        return v.current;
    }
    const double difference = v.target - v.current;
    if (std::isfinite(difference)) {
        v.current += v.coefficient * difference;
    } else {
        v.current = v.target * v.coefficient + (1.0 - v.coefficient) * v.current;
    }
    return v.current;
}

// Jumps to the target when the target is finite (used by resets).
inline void snap_smoothed_value(SmoothedValue& v) {
    if (std::isfinite(v.target)) v.current = v.target;
}

}  // namespace fx
