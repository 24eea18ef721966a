// Clamping helpers for DSP code. `clamp_ordered` orders its bounds first, so a range computed
// from a sample rate or a user value can never hand std::clamp crossed bounds (undefined
// behaviour). A NaN value passes through unchanged, as with std::clamp.
#pragma once

#include <cmath>

namespace dsp {

template <typename T>
constexpr T clamp_ordered(T value, T bound_a, T bound_b) {
    const T lo = bound_b < bound_a ? bound_b : bound_a;
    const T hi = bound_b < bound_a ? bound_a : bound_b;
    if (value < lo) return lo;
    if (hi < value) return hi;
    return value;
}

// Non-finite values become `fallback`, then the value is clamped to the ordered bounds.
template <typename T>
constexpr T sanitize_clamp(T value, T fallback, T bound_a, T bound_b) {
    return clamp_ordered(std::isfinite(value) ? value : fallback, bound_a, bound_b);
}

}  // namespace dsp
