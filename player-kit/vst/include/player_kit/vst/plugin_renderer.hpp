// The audio side of one plug-in instance at one sample rate: the engine's render context and
// the shared words the audio thread reads without the application's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "player/stream/engine_bundle.hpp"
#include "player/stream/output_level_state.hpp"
#include "player_kit/vst/plugin_app.hpp"

namespace player_kit::vst {

inline constexpr double kMinSampleRate = 16'000.0;
inline constexpr double kMaxSampleRate = 192'000.0;
inline constexpr std::int32_t kMaxBlockSamples = 1'048'576;

struct PluginRenderer {
    player::stream::RenderContext engine;
    std::shared_ptr<player::stream::OutputLevelState> output;
    std::shared_ptr<std::atomic<std::uint8_t>> follow;
    std::shared_ptr<std::atomic<std::uint8_t>> reset;
    std::uint32_t sample_rate = 0;
    float gain = 0.0f;  // applied at the end of the last rendered piece
    // Where the host's position stands at the next piece when its transport runs on unbroken;
    // none before the first piece played at a position and tempo, and while stopped.
    std::optional<double> expected_position;
};

// A renderer for the host's rate (16,000..192,000 Hz, rounded to whole Hz) through the
// application; none when the rate or the application refuses.
std::optional<PluginRenderer> setup_app_renderer(const PluginAppHandle& handle, double sample_rate);

}  // namespace player_kit::vst
