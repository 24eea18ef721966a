// Sample-peak guard: instant attack to keep every sample under a ceiling, optional hold, and a
// release that slows down (up to six times) when the guard has been working hard lately.
// Used by the rack output stage in "live" mode and by the compressors' output guard.
//
//   auto guard = fx::new_peak_guard(48000.0f, fx::PeakGuardSettings{});
//   auto [l, r] = fx::process_peak_guard_frame(guard, l_in, r_in);
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "dsp/smoothing.hpp"
#include "fx/outputdynamics/peak_guard_settings.hpp"

namespace fx {

struct PeakGuard {
    float sample_rate = 48000.0f;
    float ceiling = 0.95f;
    float release_coeff = 0.0f;
    float slow_release_coeff = 0.0f;
    std::uint32_t hold_samples = 0;
    float adaptive = 0.0f;
    float adaptive_coeff = 0.0f;
    float adaptive_env = 0.0f;
    std::uint32_t hold_counter = 0;
    float gain = 1.0f;
};

PeakGuard new_peak_guard(float sample_rate, const PeakGuardSettings& settings);
void configure_peak_guard(PeakGuard& guard, const PeakGuardSettings& settings);
void set_peak_guard_ceiling_release(PeakGuard& guard, float ceiling, float release_ms);
// Gain 1, hold and adaptive state cleared.
void clear_peak_guard_state(PeakGuard& guard);

// Inline: the output stage and the compressors' guards run it once a frame.
inline std::pair<float, float> process_peak_guard_frame(PeakGuard& g, float left, float right) {
    if (!std::isfinite(left)) left = 0.0f;
    if (!std::isfinite(right)) right = 0.0f;
    const float peak = std::max(std::abs(left), std::abs(right));
    // At rest (full gain, no hold running) a frame under the ceiling passes untouched: the
    // release step would leave the gain at exactly 1 and the clamp would not bite.
    if (g.gain == 1.0f && g.hold_counter == 0 && peak <= g.ceiling) {
        if (g.adaptive > 0.0f) g.adaptive_env = dsp::one_pole_step(g.adaptive_env, 0.0f, g.adaptive_coeff);
        return {left, right};
    }
    const float target = g.ceiling / std::max(g.ceiling, peak);
    if (g.adaptive > 0.0f) {
        g.adaptive_env = dsp::one_pole_step(g.adaptive_env, std::min(2.0f * (1.0f - target), 1.0f), g.adaptive_coeff);
    }
    if (target < 1.0f && target <= g.gain) {
        g.gain = target;
        g.hold_counter = g.hold_samples;
    } else if (g.hold_counter > 0) {
        --g.hold_counter;
    } else {
        const float coeff = g.release_coeff + (g.slow_release_coeff - g.release_coeff) * g.adaptive * g.adaptive_env;
        g.gain = std::min(target, g.gain + (1.0f - g.gain) * coeff);
    }
    if (target == 1.0f && g.gain > 0.999999f) g.gain = 1.0f;
    const float c = g.ceiling;
    return {std::clamp(left * g.gain, -c, c), std::clamp(right * g.gain, -c, c)};
}

}  // namespace fx
