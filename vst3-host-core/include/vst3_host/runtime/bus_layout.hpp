// The explicit audio layout road of processing preparation, and the activation of chosen event
// buses. An explicit layout names, per direction, the audio buses to use, each with the speaker
// arrangement it wants (or the bus's current one); preparation negotiates it, activates the bound
// buses, and checks after setActive that the plug-in kept what it agreed to.
//
//   auto counts = negotiate_bus_arrangements(component, processor, layout);  // before setup
//   activate_layout_buses(component, layout);              // after setupProcessing
//   activate_event_buses(component, BusDirection::Input, selection);
//   ... setActive(1) ...
//   auto buses = check_layout_after_activation(component, processor, layout, *counts);
//
// Binding writes the arrangement it chose into each binding, also when a later step fails, so
// after one successful negotiation every binding holds one. Every step returns the first error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_host/model/bus_direction.hpp"
#include "vst3_host/model/host_error.hpp"
#include "vst3_host/runtime/bus_info.hpp"

namespace vst3_host {

struct BusBinding {
    std::uint32_t bus_index = 0;
    std::optional<vst3_abi::SpeakerArrangement> speaker_arrangement;
    bool operator==(const BusBinding&) const = default;
};

struct ExplicitLayout {
    std::vector<BusBinding> inputs;
    std::vector<BusBinding> outputs;
    bool operator==(const ExplicitLayout&) const = default;
};

// One audio bus as the bus buffers are built for it.
struct BusLayoutEntry {
    std::int64_t channel_count = 0;
    bool active = false;
    bool operator==(const BusLayoutEntry&) const = default;
};

struct BusLayout {
    std::vector<BusLayoutEntry> inputs;
    std::vector<BusLayoutEntry> outputs;
    bool operator==(const BusLayout&) const = default;
};

struct BusCounts {
    std::size_t inputs = 0;
    std::size_t outputs = 0;
    bool operator==(const BusCounts&) const = default;
};

// Binds the layout, and calls setBusArrangements only when a bound bus wants another
// arrangement than it reports; then checks that the plug-in took it. The bus counts read first.
std::expected<BusCounts, HostError> negotiate_bus_arrangements(
    vst3_abi::IComponent& component, vst3_abi::IAudioProcessor& processor,
    ExplicitLayout& layout);

// activateBus(audio, true) for each input binding, then each output binding.
std::expected<void, HostError> activate_layout_buses(vst3_abi::IComponent& component,
                                                     const ExplicitLayout& layout);

// Re-reads the buses after setActive(1), checks them against the bindings and the negotiated
// counts, and gives every bus's channel count with active = bound.
std::expected<BusLayout, HostError> check_layout_after_activation(
    vst3_abi::IComponent& component, vst3_abi::IAudioProcessor& processor,
    const ExplicitLayout& layout, BusCounts counts);

// Reads the selected event buses of a direction and activates each.
std::expected<void, HostError> activate_event_buses(vst3_abi::IComponent& component,
                                                    BusDirection direction,
                                                    std::span<const std::uint32_t> selection);

// An event input selection as an instance keeps it: sorted ascending, each bus once
// (EventInputBusRepeated names a repeated one).
std::expected<std::vector<std::uint32_t>, HostError> build_event_input_selection(
    std::vector<std::uint32_t> buses);

}  // namespace vst3_host
