// The master peak-guard record: ceiling, release, hold, adaptive release and mode of the output
// guard. The rack state holds it and the rack output stage runs on it; preset documents store it
// as ceilingDb, releaseMs, holdMs, adaptivePercent and mode ("live" / "truePeak").
//
//   fx::PeakGuardSettings guard{.ceiling_db = -1.0f, .mode = fx::PeakGuardMode::TruePeak};
//   fx::sanitize_peak_guard_settings(guard);
#pragma once

#include <cstdint>

namespace fx {

enum class PeakGuardMode : std::uint8_t { Live = 0, TruePeak = 1 };

// The 32-bit float nearest 20·log10(0.95); the guard maps exactly this value to a linear
// ceiling of 0.95.
inline constexpr float kDefaultCeilingDb = -0.445528f;

struct PeakGuardSettings {
    float ceiling_db = kDefaultCeilingDb;  // -18..0
    float release_ms = 60.0f;              // 5..1000
    float hold_ms = 0.0f;                  // 0..100
    float adaptive_percent = 0.0f;         // 0..100
    PeakGuardMode mode = PeakGuardMode::Live;
    bool operator==(const PeakGuardSettings&) const = default;
};

// Clamps every field to the range noted beside it (non-finite values take the defaults); the
// mode is left alone.
void sanitize_peak_guard_settings(PeakGuardSettings& settings);

}  // namespace fx
