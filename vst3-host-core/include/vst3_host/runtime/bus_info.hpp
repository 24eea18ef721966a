// Reading what a plug-in declares about its buses before the host arranges, activates or feeds
// them: every audio bus with its speaker arrangement, and the event buses of a direction or a
// chosen few of them. Each reading asks the plug-in afresh and checks every answer; the first
// bad one fails the whole reading with a HostError.
//
//   auto buses = read_all_audio_buses(component, processor);   // inputs, then outputs
//   auto events = read_event_buses(component, BusDirection::Input, selection);
//
// The readings allocate (names, lists): preparation only, never the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_host/model/bus_direction.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

inline constexpr std::int32_t kMaxAudioBuses = 16;
inline constexpr std::int32_t kMaxBusChannels = 64;

struct AudioBusInfo {
    // Absent when the processor reports none for the bus.
    std::optional<vst3_abi::SpeakerArrangement> speaker_arrangement;
    std::string name;
    std::int64_t channel_count = 0;  // 0..64
    std::uint32_t bus_index = 0;
    std::uint8_t bus_type = 0;  // kMain or kAux
    bool default_active = false;
    bool control_voltage = false;
    bool operator==(const AudioBusInfo&) const = default;
};

// One direction's audio buses in index order, at most 16.
using AudioBusList = std::vector<AudioBusInfo>;

struct AudioBusLists {
    AudioBusList inputs;
    AudioBusList outputs;
    bool operator==(const AudioBusLists&) const = default;
};

struct EventBusInfo {
    std::string name;
    std::int64_t channel_count = 0;  // never negative
    std::uint32_t bus_index = 0;
    bool default_active = false;
    bool operator==(const EventBusInfo&) const = default;
};

// A borrowed block of samples, mono or stereo (right is empty for mono).
struct AudioBlockView {
    std::span<const float> left;
    std::span<const float> right;
    bool stereo = false;
};

std::expected<AudioBusInfo, HostError> read_audio_bus_info(vst3_abi::IComponent& component,
                                                           vst3_abi::IAudioProcessor& processor,
                                                           BusDirection direction,
                                                           std::uint32_t index);

std::expected<AudioBusList, HostError> read_audio_buses(vst3_abi::IComponent& component,
                                                        vst3_abi::IAudioProcessor& processor,
                                                        BusDirection direction);

// Inputs first; a failure there is returned without reading the outputs.
std::expected<AudioBusLists, HostError> read_all_audio_buses(vst3_abi::IComponent& component,
                                                             vst3_abi::IAudioProcessor& processor);

// With a selection exactly the selected buses in its order (repeats are not refused here),
// without one every event bus of the direction in index order.
std::expected<std::vector<EventBusInfo>, HostError> read_event_buses(
    vst3_abi::IComponent& component, BusDirection direction,
    std::optional<std::span<const std::uint32_t>> selection);

// The same form over samples [start, end). A range outside the view is a caller's broken
// invariant (support::InternalError).
AudioBlockView slice_block_view(const AudioBlockView& view, std::size_t start, std::size_t end);

}  // namespace vst3_host
