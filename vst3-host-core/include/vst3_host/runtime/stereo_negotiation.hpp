// The stereo road of processing preparation: both main buses are asked for stereo, an optional
// auxiliary input bus is checked as the sidechain, and every bus's channel count and active
// flag is read back. A plug-in that refuses stereo keeps its own arrangement and the host
// adapts its buffers to what it reports.
//
//   auto layout = negotiate_stereo_layout(component, processor, std::nullopt);
//   // layout->inputs[0] == {2, true} for an effect that took stereo
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_host/model/host_error.hpp"
#include "vst3_host/runtime/bus_layout.hpp"

namespace vst3_host {

// The most channels the host feeds one audio bus of the stereo road.
inline constexpr std::int64_t kMaxStereoRoadChannels = 8;

std::expected<BusLayout, HostError> negotiate_stereo_layout(
    vst3_abi::IComponent& component, vst3_abi::IAudioProcessor& processor,
    std::optional<std::uint32_t> sidechain);

}  // namespace vst3_host
