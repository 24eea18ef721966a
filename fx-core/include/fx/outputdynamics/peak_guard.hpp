// Sample-peak guard: instant attack to keep every sample under a ceiling, optional hold, and a
// release that slows down (up to six times) when the guard has been working hard lately.
// Used by the rack output stage in "live" mode and by the compressors' output guard.
//
//   auto guard = fx::new_peak_guard(48000.0f, fx::PeakGuardSettings{});
//   auto [l, r] = fx::process_peak_guard_frame(guard, l_in, r_in);
#pragma once

#include <cstdint>
#include <utility>

namespace fx {

enum class PeakGuardMode : std::uint8_t { Live = 0, TruePeak = 1 };

// The exact 32-bit default ceiling; it maps to a linear ceiling of exactly 0.95.
inline constexpr float kDefaultCeilingDb = -0.445528f;

// The serialised master guard record; field names follow the preset document.
struct PeakGuardSettings {
    float ceilingDb = kDefaultCeilingDb;
    float releaseMs = 60.0f;
    float holdMs = 0.0f;
    float adaptivePercent = 0.0f;
    PeakGuardMode mode = PeakGuardMode::Live;
    bool operator==(const PeakGuardSettings&) const = default;
};

// Clamps ceiling -18..0 dB, release 5..1000 ms, hold 0..100 ms, adaptive 0..100 % (non-finite
// values take the defaults); the mode is left alone.
void sanitize_peak_guard_settings(PeakGuardSettings& settings);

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
