#include "player/stream/output_level_state.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace player::stream {

bool set_output_level(OutputLevelState& state, float level) noexcept {
    if (!std::isfinite(level)) return false;
    state.level.store(std::clamp(level, 0.0f, 1.0f), std::memory_order_relaxed);
    return true;
}

float apply_output_level_ramp(OutputLevelState& state, std::span<float> left, std::span<float> right,
                              float& gain, std::uint32_t sample_rate) noexcept {
    const float rate = static_cast<float>(std::max<std::uint32_t>(sample_rate, 1));
    const float step = std::min(200.0f / rate, 1.0f);
    const float target = state.level.load(std::memory_order_relaxed);
    const std::size_t n = std::min(left.size(), right.size());
    float g = gain;
    float block_peak = 0.0f;
    std::size_t i = 0;
    for (; i < n && g != target; ++i) {
        g += std::clamp(target - g, -step, step);
        left[i] *= g;
        right[i] *= g;
        // std::max keeps the running peak when a sample is NaN.
        block_peak = std::max(block_peak, std::fabs(left[i]));
        block_peak = std::max(block_peak, std::fabs(right[i]));
    }
    // Once the gain has arrived the rest is a plain product, four frames at a time. maxps
    // returns its second operand when the first is NaN, so a NaN sample leaves the peak as
    // std::max does.
    const __m128 vg = _mm_set1_ps(g);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peaks = _mm_set1_ps(block_peak);
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm_mul_ps(_mm_loadu_ps(left.data() + i), vg);
        const __m128 r = _mm_mul_ps(_mm_loadu_ps(right.data() + i), vg);
        _mm_storeu_ps(left.data() + i, l);
        _mm_storeu_ps(right.data() + i, r);
        peaks = _mm_max_ps(_mm_and_ps(l, magnitude), peaks);
        peaks = _mm_max_ps(_mm_and_ps(r, magnitude), peaks);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peaks);
    block_peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < n; ++i) {
        left[i] *= g;
        right[i] *= g;
        block_peak = std::max(block_peak, std::fabs(left[i]));
        block_peak = std::max(block_peak, std::fabs(right[i]));
    }
    gain = g;
    const float decayed = state.peak.load(std::memory_order_relaxed) *
                          static_cast<float>(std::exp(-static_cast<double>(left.size()) / (0.18 * rate)));
    const float peak = std::max(decayed, block_peak);
    state.peak.store(peak, std::memory_order_relaxed);
    return peak;
}

}  // namespace player::stream
