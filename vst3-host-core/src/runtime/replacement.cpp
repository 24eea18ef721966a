/*
 * Takes a snapshot of a running plug-in and builds a new runtime from it, which may have another
 * sample rate and block size. capture_replacement_source collects the module, descriptor, settings
 * and state; instantiate_replacement takes that snapshot by value and moves most of it into the
 * new runtime. Both stop at the first failing step and return its HostError.
 */
#include "vst3_host/runtime/replacement.hpp"

#include <utility>

#include "plugin_calls.hpp"
#include "vst3_host/model/class_identity.hpp"

namespace vst3_host {

std::expected<ReplacementSource, HostError> capture_replacement_source(PluginRuntime& runtime) {
    vst3_abi::String128 name{};
    const tresult named = guarded([&] { return runtime.host_application().getName(name); });
    if (named != vst3_abi::kResultOk)
        return std::unexpected(HostError::abi_call("IHostApplication::getName", named));

    ReplacementSource source{
        .module = runtime.module(),
        .descriptor = runtime.descriptor(),
        .host_name = text_from_char16(name),
        .events = {.event_input_selection = runtime.event_input_selection()},
        .layout = runtime.layout_request(),
        .midi_mapping = std::nullopt,
        .state = {},
    };
    if (const auto& capture = runtime.output_capture())
        source.events.output_capture = capture->config;
    if (const auto& mapping = runtime.midi_mapping()) source.midi_mapping = mapping->config;
    // The controller is passed only when it is an object of its own; otherwise null is passed and
    // the component stands alone.
    auto state = capture_restore_record(
        runtime.component(), runtime.has_separate_controller() ? runtime.controller() : nullptr);
    if (!state) return std::unexpected(std::move(state.error()));
    source.state = std::move(*state);
    return source;
}

std::expected<PluginRuntime, HostError> instantiate_replacement(ReplacementSource source,
                                                                double sample_rate,
                                                                std::uint64_t max_block) {
    auto runtime = create_plugin_runtime(
        std::move(source.module), std::move(source.descriptor), source.host_name,
        std::move(source.layout), ProcessConfig{sample_rate, max_block, true},
        std::move(source.events), std::move(source.state));
    if (!runtime) return runtime;
    // The mapping is prepared on a finished runtime, so it comes last. It was not among the
    // members moved out above and is still intact here. If it fails, the new runtime is destroyed
    // on return and the caller gets just the error.
    if (source.midi_mapping)
        if (auto mapped = prepare_midi_mapping(*runtime, *source.midi_mapping); !mapped)
            return std::unexpected(std::move(mapped.error()));
    return runtime;
}

}  // namespace vst3_host
