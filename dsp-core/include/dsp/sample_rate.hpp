// Sample-rate guards, so a bad host value never reaches a filter design or a delay length. Every
// guard sends a non-finite rate (NaN, infinities) to 48 kHz; they differ in the finite range:
//   dsp::sanitize_sample_rate(fs)                 8 kHz..384 kHz, what most processors use
//   dsp::sanitize_wide_sample_rate(fs)            1 kHz..768 kHz (dynamics and the peak guard)
//   dsp::sanitize_sample_rate_at_least(fs, lo)    at least `lo`, no upper limit
//   dsp::is_supported_sample_rate(fs)             whether fs is finite and in 8 kHz..384 kHz
#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/clamp.hpp"

namespace dsp {

inline constexpr float kMinSampleRate = 8000.0f;
inline constexpr float kMaxSampleRate = 384000.0f;
inline constexpr float kFallbackSampleRate = 48000.0f;
inline constexpr float kWideMinSampleRate = 1000.0f;
inline constexpr float kWideMaxSampleRate = 768000.0f;

template <typename T>
constexpr T sanitize_sample_rate(T sample_rate) {
    return std::isfinite(sample_rate)
               ? clamp_ordered(sample_rate, T(kMinSampleRate), T(kMaxSampleRate))
               : T(kFallbackSampleRate);
}

template <typename T>
constexpr T sanitize_wide_sample_rate(T sample_rate) {
    return std::isfinite(sample_rate)
               ? clamp_ordered(sample_rate, T(kWideMinSampleRate), T(kWideMaxSampleRate))
               : T(kFallbackSampleRate);
}

template <typename T>
constexpr T sanitize_sample_rate_at_least(T sample_rate, T lowest) {
    return std::isfinite(sample_rate) ? std::max(sample_rate, lowest) : T(kFallbackSampleRate);
}

template <typename T>
constexpr bool is_supported_sample_rate(T sample_rate) {
    return std::isfinite(sample_rate) && sample_rate >= T(kMinSampleRate) && sample_rate <= T(kMaxSampleRate);
}

}  // namespace dsp
