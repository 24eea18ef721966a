// PluginRuntime: one live VST3 instance. Its component, processor and edit controller (the same
// object or a separate one), the host objects given to it, and what preparing and processing it
// needs. It is created, initialised, connected and prepared in the order the VST3 contract
// expects, and dropping it takes it apart in reverse, the module last.
//
//   auto runtime = instantiate_plugin(module, descriptor, "Tessaly", 48000, 512);
//   if (!runtime) return std::unexpected(runtime.error());
//   ... process blocks ...
//   prepare_processing(*runtime, 44100, 512);   // the output's rate changed
//
// Creation and teardown run on the caller's thread, never the audio thread. Every call into the
// plug-in is guarded: whatever the plug-in throws becomes that call's failure, and teardown
// carries on past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/com_ptr.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/edit_controller.hpp"
#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/com/component_handler.hpp"
#include "vst3_host/com/host_application.hpp"
#include "vst3_host/com/input_event_list.hpp"
#include "vst3_host/com/input_parameter_changes.hpp"
#include "vst3_host/model/host_error.hpp"
#include "vst3_host/model/plugin_descriptor.hpp"
#include "vst3_host/runtime/automation_lanes.hpp"
#include "vst3_host/runtime/bus_buffers.hpp"
#include "vst3_host/runtime/bus_info.hpp"
#include "vst3_host/runtime/bus_layout.hpp"
#include "vst3_host/runtime/midi_mapping.hpp"
#include "vst3_host/runtime/output_capture.hpp"
#include "vst3_host/runtime/plugin_state.hpp"

namespace vst3_host {

// The stereo insert road: both main buses asked for stereo, optionally an auxiliary input bus
// as the sidechain.
struct StereoLayoutRequest {
    std::optional<std::uint32_t> sidechain{};
    bool operator==(const StereoLayoutRequest&) const = default;
};

using AudioLayoutRequest = std::variant<StereoLayoutRequest, ExplicitLayout>;

struct ProcessConfig {
    double sample_rate = 48000;
    std::uint64_t max_block = 512;  // frames; clamped to 64..8192 when prepared
    bool offline = false;
    bool operator==(const ProcessConfig&) const = default;
};

struct EventConfig {
    OutputCaptureConfig output_capture{};  // nothing configured: no output capture
    std::optional<std::vector<std::uint32_t>> event_input_selection{};
    bool operator==(const EventConfig&) const = default;
};

inline constexpr std::size_t kMinPreparedBlock = 64;
inline constexpr std::size_t kMaxPreparedBlock = 8192;
// Parameter queues one block can deliver to the processor.
inline constexpr std::size_t kRuntimeParameterQueues = 256;

// A block size as a runtime prepares it: clamped to 64..8192 frames.
std::size_t clamp_prepared_block(std::uint64_t frames);

class PluginRuntime {
public:
    PluginRuntime(PluginRuntime&& other) noexcept = default;
    PluginRuntime& operator=(PluginRuntime&& other) noexcept;
    PluginRuntime(const PluginRuntime&) = delete;
    PluginRuntime& operator=(const PluginRuntime&) = delete;
    ~PluginRuntime();

    const PluginDescriptor& descriptor() const { return parts_.descriptor; }
    const ModuleHandle& module() const { return parts_.module; }
    vst3_abi::IComponent& component() const { return *parts_.component; }
    vst3_abi::IAudioProcessor& processor() const { return *parts_.processor; }
    // Null when the plug-in has no usable edit controller.
    vst3_abi::IEditController* controller() const { return parts_.controller.get(); }
    bool has_separate_controller() const { return parts_.separate_controller; }
    bool controller_connected() const { return parts_.connected; }
    HostComponentHandler& component_handler() const { return *parts_.handler; }
    HostApplication& host_application() const { return *parts_.host; }
    InputParameterChanges& input_parameter_changes() const { return *parts_.parameter_changes; }
    InputEventList& input_event_list() const { return *parts_.input_events; }
    std::optional<OutputCapture>& output_capture() { return parts_.output_capture; }
    const std::optional<OutputCapture>& output_capture() const { return parts_.output_capture; }
    const AudioLayoutRequest& layout_request() const { return parts_.layout; }
    const std::optional<std::vector<std::uint32_t>>& event_input_selection() const {
        return parts_.event_input_selection;
    }
    const std::vector<EventBusInfo>& prepared_event_inputs() const {
        return parts_.prepared_event_inputs;
    }
    BusBuffers& bus_buffers() { return parts_.bus_buffers; }
    // Room for 4096 controller edits, reserved at creation; emptied by each processed block.
    std::vector<ParameterEdit>& pending_controller_edits() { return parts_.pending_edits; }

    // The installed MIDI controller mapping; none until prepare_midi_mapping succeeds.
    const std::optional<MidiMappingTable>& midi_mapping() const { return parts_.midi_mapping; }

    // Room for one block's mapped controller changes, reserved at creation.
    std::span<MappedChange> mapped_change_storage() { return parts_.mapped_changes; }

    double prepared_sample_rate() const { return parts_.prepared_rate; }
    std::size_t prepared_max_block() const { return parts_.prepared_block; }
    std::uint32_t io_change_snapshot() const { return parts_.io_snapshot; }
    std::uint32_t parameter_lane_limit() const { return parts_.lane_limit; }
    bool active() const { return parts_.active; }
    bool processing() const { return parts_.processing; }
    bool offline() const { return parts_.offline; }

private:
    // Members in creation order; teardown releases them in reverse, the module last.
    struct Parts {
        ModuleHandle module;
        PluginDescriptor descriptor;
        AudioLayoutRequest layout;
        std::optional<std::vector<std::uint32_t>> event_input_selection;
        std::optional<OutputCapture> output_capture;
        ComPtr<HostApplication> host;
        ComPtr<vst3_abi::IComponent> component;
        bool component_initialized = false;
        ComPtr<vst3_abi::IAudioProcessor> processor;
        ComPtr<HostComponentHandler> handler;
        ComPtr<vst3_abi::IEditController> controller;
        bool separate_controller = false;
        bool connected = false;
        ComPtr<InputParameterChanges> parameter_changes;
        ComPtr<InputEventList> input_events;
        std::vector<ParameterEdit> pending_edits;
        std::vector<EventBusInfo> prepared_event_inputs;
        std::optional<MidiMappingTable> midi_mapping;
        std::vector<MappedChange> mapped_changes;
        BusBuffers bus_buffers;
        double prepared_rate = 0;
        std::size_t prepared_block = 0;
        std::uint32_t io_snapshot = 0;
        std::uint32_t lane_limit = static_cast<std::uint32_t>(kParameterLaneLimit);
        bool active = false;
        bool processing = false;
        bool offline = false;
    };

    explicit PluginRuntime(Parts parts) : parts_(std::move(parts)) {}
    void attach_controller(vst3_abi::IPluginFactory& factory);
    void tear_down() noexcept;

    friend std::expected<PluginRuntime, HostError> create_plugin_runtime(
        ModuleHandle, PluginDescriptor, std::string_view, AudioLayoutRequest, ProcessConfig,
        EventConfig, std::optional<RestoreRecord>);
    friend std::expected<void, HostError> prepare_processing(PluginRuntime&, double,
                                                             std::uint64_t);
    friend void stop_processing(PluginRuntime&) noexcept;
    friend std::expected<void, HostError> prepare_midi_mapping(PluginRuntime&,
                                                               const MidiMappingConfig&);
    friend std::expected<void, HostError> settle_restored_state(PluginRuntime&, std::size_t);

    Parts parts_;
};

// Builds a runtime from a loaded module and a class; on failure everything created so far is
// released in reverse and the module handle dropped. `saved_state` is a record the caller
// decoded and checked (instantiate_with_state), never text.
std::expected<PluginRuntime, HostError> create_plugin_runtime(
    ModuleHandle module, PluginDescriptor descriptor, std::string_view host_name,
    AudioLayoutRequest layout, ProcessConfig config, EventConfig events,
    std::optional<RestoreRecord> saved_state);

// The stereo insert without sidechain, real-time, no output capture, no saved state.
std::expected<PluginRuntime, HostError> instantiate_plugin(ModuleHandle module,
                                                           PluginDescriptor descriptor,
                                                           std::string_view host_name,
                                                           double sample_rate,
                                                           std::uint64_t max_block);

// Saved state from a performance file is checked against the class and decoded before anything
// is created; its errors drop the module handle.
std::expected<PluginRuntime, HostError> instantiate_with_state(
    ModuleHandle module, PluginDescriptor descriptor, std::string_view host_name,
    AudioLayoutRequest layout, ProcessConfig config, EventConfig events,
    const std::optional<SavedPluginState>& saved_state);

// The controller's editor view with a share of the module, which stays loaded while the view
// lives: the view is declared last, so it is released first.
struct ControllerView {
    ModuleHandle module;
    ComPtr<vst3_abi::IPlugView> view;
};

// None without a controller or when it offers no "editor" view.
std::optional<ControllerView> create_controller_view(PluginRuntime& runtime);

}  // namespace vst3_host
