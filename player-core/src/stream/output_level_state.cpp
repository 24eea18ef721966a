#include "player/stream/output_level_state.hpp"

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
    for (std::size_t i = 0; i < n; ++i) {
        g += std::clamp(target - g, -step, step);
        left[i] *= g;
        right[i] *= g;
        // std::max keeps the running peak when a sample is NaN.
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
