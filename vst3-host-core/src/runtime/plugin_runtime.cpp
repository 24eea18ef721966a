#include "vst3_host/runtime/plugin_runtime.hpp"

#include <algorithm>
#include <utility>

#include "plugin_calls.hpp"
#include "vst3_host/com/memory_stream.hpp"
#include "vst3_host/model/class_identity.hpp"
#include "vst3_host/runtime/block_processing.hpp"
#include "vst3_host/runtime/processing_preparation.hpp"

namespace vst3_host {

namespace {

using namespace vst3_abi;

// A factory's createInstance; on failure any object the plug-in handed out anyway is released.
template <typename Interface>
std::pair<tresult, ComPtr<Interface>> create_instance(IPluginFactory& factory, const ClassId& cid) {
    void* made = nullptr;
    const tresult result = guarded([&] {
        return factory.createInstance(reinterpret_cast<const char*>(cid.data()), Interface::iid,
                                      &made);
    });
    auto object = ComPtr<Interface>::adopt(static_cast<Interface*>(made));
    if (result != kResultOk) object.reset();
    return {result, std::move(object)};
}

tresult initialize(IPluginBase& base, HostApplication& host) {
    return guarded([&] { return base.initialize(static_cast<IHostApplication*>(&host)); });
}

bool accepted(tresult result) { return result == kResultOk || result == kNotImplemented; }

// Queries both sides for IConnectionPoint and, when both answer, calls `link` on each in turn:
// the component's point with the controller's, then the other way round.
template <typename Link>
bool link_points(IComponent& component, IEditController& controller, Link&& link) {
    auto component_point = query<IConnectionPoint>(component);
    auto controller_point = query<IConnectionPoint>(controller);
    if (!component_point || !controller_point) return false;
    guarded([&] { return link(*component_point, controller_point.get()); });
    guarded([&] { return link(*controller_point, component_point.get()); });
    return true;
}

// Tells a fresh controller the component's state, when the component has one to give.
void share_component_state(IComponent& component, IEditController& controller) {
    auto bytes = guarded_step("IComponent::getState", [&] { return read_component_state(component); });
    if (!bytes || !*bytes) return;
    auto stream = memory_stream_from_bytes(std::move(**bytes));
    guarded([&] { return controller.setComponentState(stream.get()); });
}

}  // namespace

// Many plug-ins apply a restored state only at their next process call, and a bypassed insert
// may never get one: without this flush, saving or exporting such an instance would read back
// its defaults. What the plug-in answers changes nothing (a flush is a courtesy many ignore),
// but a restart it asks for while taking the state in is the state's, as during the restore.
std::expected<void, HostError> settle_restored_state(PluginRuntime& runtime, std::size_t block) {
    PluginRuntime::Parts& p = runtime.parts_;
    (void)flush_runtime(runtime);
    p.handler->clear_restart_flags(static_cast<std::uint32_t>(kIoChanged | kLatencyChanged));
    if (p.handler->io_change_count() == p.io_snapshot) return {};
    return prepare_processing(runtime, p.prepared_rate, block);
}

std::size_t clamp_prepared_block(std::uint64_t frames) {
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(frames, kMinPreparedBlock, kMaxPreparedBlock));
}

PluginRuntime& PluginRuntime::operator=(PluginRuntime&& other) noexcept {
    if (this != &other) {
        tear_down();
        parts_ = std::move(other.parts_);
    }
    return *this;
}

PluginRuntime::~PluginRuntime() { tear_down(); }

void PluginRuntime::tear_down() noexcept {
    Parts& p = parts_;
    if (p.component) {
        stop_processing(*this);
        if (std::exchange(p.connected, false) && p.controller)
            link_points(*p.component, *p.controller,
                        [](IConnectionPoint& point, IConnectionPoint* other) {
                            return point.disconnect(other);
                        });
        if (p.controller) {
            guarded([&] { return p.controller->setComponentHandler(nullptr); });
            if (p.separate_controller)
                if (auto base = query<IPluginBase>(*p.controller))
                    guarded([&] { return base->terminate(); });
        }
        if (std::exchange(p.component_initialized, false))
            if (auto base = query<IPluginBase>(*p.component))
                guarded([&] { return base->terminate(); });
    }
    // Reverse order of creation: the plug-in's objects first, then the host's, the module last.
    p.controller.reset();
    p.processor.reset();
    p.component.reset();
    p.host.reset();
    p.handler.reset();
    p.parameter_changes.reset();
    p.input_events.reset();
    p.pending_edits = {};
    p.bus_buffers = {};
    p.prepared_event_inputs = {};
    p.event_input_selection.reset();
    p.output_capture.reset();
    p.module.reset();
}

std::expected<PluginRuntime, HostError> create_plugin_runtime(
    ModuleHandle module, PluginDescriptor descriptor, std::string_view host_name,
    AudioLayoutRequest layout, ProcessConfig config, EventConfig events,
    std::optional<RestoreRecord> saved_state) {
    const auto cid = parse_uid_text(descriptor.uid);
    if (!cid) return std::unexpected(cid.error());

    PluginRuntime::Parts parts;
    if (events.event_input_selection) {
        auto selection = build_event_input_selection(std::move(*events.event_input_selection));
        if (!selection) return std::unexpected(std::move(selection.error()));
        parts.event_input_selection = std::move(*selection);
    }
    auto capture = create_output_capture(std::move(events.output_capture));
    if (!capture) return std::unexpected(std::move(capture.error()));
    parts.output_capture = std::move(*capture);
    IPluginFactory& factory = module->module->factory();
    parts.module = std::move(module);
    parts.descriptor = std::move(descriptor);
    parts.layout = std::move(layout);
    parts.offline = config.offline;
    parts.host = new_host_application(host_name);
    // From here on the runtime's teardown releases whatever exists.
    PluginRuntime runtime(std::move(parts));
    PluginRuntime::Parts& p = runtime.parts_;

    auto [created, component] = create_instance<IComponent>(factory, *cid);
    if (created != kResultOk || !component)
        return std::unexpected(HostError::abi_call("createInstance(IComponent)", created));
    p.component = std::move(component);

    if (auto base = query<IPluginBase>(*p.component)) {
        const tresult result = initialize(*base, *p.host);
        if (!accepted(result))
            return std::unexpected(HostError::abi_call("IPluginBase::initialize", result));
        p.component_initialized = true;
    }
    p.processor = query<IAudioProcessor>(*p.component);
    if (!p.processor)
        return std::unexpected(HostError::abi_call("query IAudioProcessor", kNoInterface));
    p.handler = new_component_handler();
    runtime.attach_controller(factory);

    p.parameter_changes = reserve_input_parameter_changes(kRuntimeParameterQueues);
    p.input_events = new_input_event_list(kInputEventCapacity);
    p.pending_edits.reserve(kMaxPendingEdits);
    p.mapped_changes.resize(kMappedChangeCapacity);
    const std::size_t block = clamp_prepared_block(config.max_block);
    p.prepared_rate = config.sample_rate;

    if (saved_state) {
        auto restored = guarded_step("restore state", [&] {
            return restore_runtime_state(*saved_state, *p.component, p.controller.get(),
                                         p.separate_controller);
        });
        if (!restored) return std::unexpected(std::move(restored.error()));
        // Restarts asked for while loading the state describe the state just given, not a
        // change since: they must not count against an offline bounce.
        p.handler->clear_restart_flags(static_cast<std::uint32_t>(kIoChanged | kLatencyChanged));
    }
    if (auto prepared = prepare_processing(runtime, config.sample_rate, block); !prepared)
        return std::unexpected(std::move(prepared.error()));
    if (saved_state) {
        if (auto settled = settle_restored_state(runtime, block); !settled)
            return std::unexpected(std::move(settled.error()));
    }
    return runtime;
}

// The component itself when it answers IEditController, else the separate controller it names,
// else none: a plug-in whose controller cannot be made still loads, without an editor.
void PluginRuntime::attach_controller(IPluginFactory& factory) {
    Parts& p = parts_;
    if (auto single = query<IEditController>(*p.component)) {
        p.controller = std::move(single);
        guarded([&] { return p.controller->setComponentHandler(p.handler.get()); });
        return;
    }
    TUID controller_cid{};
    const tresult asked = guarded([&] { return p.component->getControllerClassId(controller_cid); });
    if (asked != kResultOk) return;
    auto [created, controller] =
        create_instance<IEditController>(factory, class_id_from_bytes(controller_cid));
    if (created != kResultOk || !controller) return;
    if (auto base = query<IPluginBase>(*controller)) {
        // A controller whose initialize failed must not be used, nor terminated.
        if (!accepted(initialize(*base, *p.host))) return;
    }
    p.controller = std::move(controller);
    p.separate_controller = true;
    guarded([&] { return p.controller->setComponentHandler(p.handler.get()); });
    p.connected = link_points(*p.component, *p.controller,
                              [](IConnectionPoint& point, IConnectionPoint* other) {
                                  return point.connect(other);
                              });
    share_component_state(*p.component, *p.controller);
}

std::expected<PluginRuntime, HostError> instantiate_plugin(ModuleHandle module,
                                                           PluginDescriptor descriptor,
                                                           std::string_view host_name,
                                                           double sample_rate,
                                                           std::uint64_t max_block) {
    return create_plugin_runtime(std::move(module), std::move(descriptor), host_name,
                                 StereoLayoutRequest{}, ProcessConfig{sample_rate, max_block, false},
                                 EventConfig{}, std::nullopt);
}

std::expected<PluginRuntime, HostError> instantiate_with_state(
    ModuleHandle module, PluginDescriptor descriptor, std::string_view host_name,
    AudioLayoutRequest layout, ProcessConfig config, EventConfig events,
    const std::optional<SavedPluginState>& saved_state) {
    std::optional<RestoreRecord> record;
    if (saved_state) {
        auto decoded = decode_saved_state(descriptor.uid, *saved_state);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        record = std::move(*decoded);
    }
    return create_plugin_runtime(std::move(module), std::move(descriptor), host_name,
                                 std::move(layout), config, std::move(events), std::move(record));
}

std::optional<ControllerView> create_controller_view(PluginRuntime& runtime) {
    IEditController* controller = runtime.controller();
    if (controller == nullptr) return std::nullopt;
    IPlugView* made = nullptr;
    try {
        made = controller->createView("editor");
    } catch (...) {
        return std::nullopt;
    }
    if (made == nullptr) return std::nullopt;
    return ControllerView{runtime.module(), ComPtr<IPlugView>::adopt(made)};
}

}  // namespace vst3_host
