// The output's shared level record and the level ramp that applies it. The UI writes the
// target level and the live byte; the render ramps towards the level, writes the peak for the
// meter and (in the plug-in) the host tempo. Every field is one whole atomic word.
//
//   auto level = std::make_shared<OutputLevelState>();       // level 0.85, peak 0, not live
//   set_output_level(*level, 0.5f);                           // UI thread
//   apply_output_level_ramp(*level, left, right, ramp_gain, 48000);   // audio thread
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace player::stream {

inline constexpr float kDefaultOutputLevel = 0.85f;

struct OutputLevelState {
    std::atomic<float> level{kDefaultOutputLevel};  // target gain, finite and within 0..1
    std::atomic<float> peak{0.0f};
    std::atomic<float> host_tempo{0.0f};  // BPM, 0 when the host gives none within 10..500
    std::atomic<std::uint8_t> live{0};    // the transport runs
};

// Stores a level clamped to 0..1; a non-finite level is refused (false) and the old one stays.
bool set_output_level(OutputLevelState& state, float level) noexcept;

// Ramps `gain` towards the target level by at most 200 / rate per sample (a full-scale change
// takes 5 ms), scales both channels, and stores the peak: the previous peak decayed with a
// 0.18 s time constant over len(left) frames, or the block's own peak when larger. Returns it.
float apply_output_level_ramp(OutputLevelState& state, std::span<float> left, std::span<float> right,
                              float& gain, std::uint32_t sample_rate) noexcept;

}  // namespace player::stream
