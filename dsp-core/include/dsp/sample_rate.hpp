// The sample rate every processor is prepared with: finite rates are held to 8 kHz..384 kHz and
// anything else (NaN, infinities) falls back to 48 kHz, so a bad host value never reaches a
// filter design or a delay length.
#pragma once

#include <cmath>

#include "dsp/clamp.hpp"

namespace dsp {

inline constexpr float kMinSampleRate = 8000.0f;
inline constexpr float kMaxSampleRate = 384000.0f;
inline constexpr float kFallbackSampleRate = 48000.0f;

template <typename T>
constexpr T sanitize_sample_rate(T sample_rate) {
    return std::isfinite(sample_rate)
               ? clamp_ordered(sample_rate, T(kMinSampleRate), T(kMaxSampleRate))
               : T(kFallbackSampleRate);
}

}  // namespace dsp
