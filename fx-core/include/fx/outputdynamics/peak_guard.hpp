// Sample-peak guard: instant attack to keep every sample under a ceiling, optional hold, and a
// release that slows down (up to six times) when the guard has been working hard lately.
// Used by the rack output stage in "live" mode and by the compressors' output guard.
//
//   auto guard = fx::new_peak_guard(48000.0f, fx::PeakGuardSettings{});
//   auto [l, r] = fx::process_peak_guard_frame(guard, l_in, r_in);
#pragma once

#include <cstdint>
#include <utility>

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
std::pair<float, float> process_peak_guard_frame(PeakGuard& guard, float left, float right);
// Gain 1, hold and adaptive state cleared.
void clear_peak_guard_state(PeakGuard& guard);

}  // namespace fx
