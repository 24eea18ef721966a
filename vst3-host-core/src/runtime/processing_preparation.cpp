/*
 * Brings a plug-in from its loaded state to running, and back. prepare_processing negotiates the
 * buses, calls setupProcessing, activates buses, then calls setActive and setProcessing in that
 * order, building the host's bus buffers just before the last step. The flags and snapshot in the
 * runtime's parts record how far it got, and stop_processing uses the flags to undo exactly that
 * much. A request that the current preparation already covers returns without calling the plug-in.
 */
#include "vst3_host/runtime/processing_preparation.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "plugin_calls.hpp"
#include "support/format.hpp"
#include "support/internal_error.hpp"
#include "vst3_abi/process_setup.hpp"
#include "vst3_host/runtime/stereo_negotiation.hpp"

namespace vst3_host {

namespace {

using namespace vst3_abi;

// Used for setActive and setProcessing, where a plug-in that does not implement the call is still
// usable. setupProcessing is held to kResultOk.
bool accepted(tresult result) { return result == kResultOk || result == kNotImplemented; }

// Every audio input bus, then every output bus, switched as the layout says. Only a sidechain
// that will not switch on is an error: the other answers change nothing the host relies on.
std::expected<void, HostError> activate_stereo_buses(IComponent& component,
                                                     const BusLayout& layout) {
    for (std::size_t k = 0; k < layout.inputs.size(); ++k) {
        const bool on = layout.inputs[k].active;
        const tresult result = guarded([&] {
            return component.activateBus(kAudio, kInput, static_cast<std::int32_t>(k), on);
        });
        // Input bus 0 is the main input; the ones after it are treated as sidechains.
        if (k > 0 && on && result != kResultOk)
            return std::unexpected(HostError::abi_call("activateBus(sidechain)", result));
    }
    for (std::size_t k = 0; k < layout.outputs.size(); ++k)
        guarded([&] {
            return component.activateBus(kAudio, kOutput, static_cast<std::int32_t>(k),
                                         layout.outputs[k].active);
        });
    return {};
}

std::expected<void, HostError> activate_event_inputs(
    IComponent& component, const std::optional<std::vector<std::uint32_t>>& selection) {
    // A selection that is present but empty is still a selection, so the default below does not
    // apply to it.
    if (selection) return activate_event_buses(component, BusDirection::Input, *selection);
    const std::int32_t count = guarded_value<std::int32_t>(
        0, [&] { return component.getBusCount(kEvent, kInput); });
    // Without a selection only the first event input is switched on, and its result is ignored
    // because a plug-in can run without events.
    if (count >= 1) guarded([&] { return component.activateBus(kEvent, kInput, 0, true); });
    return {};
}

// What the request asks of the buses before setupProcessing: the stereo road gives its layout at
// once, the explicit road its bus counts, checked against the plug-in after activation.
struct Arrangement {
    BusLayout layout;
    // Keeps its default on the stereo road, where it is not used.
    BusCounts counts;
};

}  // namespace

// Processing ends before the component is deactivated, the reverse of how they were started. Each
// flag is cleared before its call, so a second stop does nothing and a failing plug-in is not
// asked twice.
void stop_processing(PluginRuntime& runtime) noexcept {
    auto& p = runtime.parts_;
    if (std::exchange(p.processing, false) && p.processor)
        guarded([&] { return p.processor->setProcessing(false); });
    if (std::exchange(p.active, false) && p.component)
        guarded([&] { return p.component->setActive(false); });
}

std::expected<void, HostError> prepare_processing(PluginRuntime& runtime, double sample_rate,
                                                  std::uint64_t max_block) {
    auto& p = runtime.parts_;
    support::require_invariant(p.component && p.processor && p.handler,
                               "a runtime is prepared only while it holds its plug-in");
    if (!std::isfinite(sample_rate) || sample_rate < kMinSampleRate || sample_rate > kMaxSampleRate)
        return std::unexpected(HostError::invalid_audio_configuration(
            "invalid rate " + support::format_float(sample_rate)));
    const std::size_t block = clamp_prepared_block(max_block);
    HostComponentHandler& handler = *p.handler;
    // Nothing is redone when the rate is within half a hertz, the block fits and the plug-in has
    // asked for no bus change since. With 1024 frames prepared at 44100, a request for 512 at
    // 44100.2 returns here, while one for 2048 goes on. The output capture is not reset on this
    // path.
    if (p.active && p.processing && std::abs(p.prepared_rate - sample_rate) < 0.5 &&
        p.prepared_block >= block && handler.io_change_count() == p.io_snapshot)
        return {};

    handler.note_preparation();
    stop_processing(runtime);
    if (p.output_capture) reset_output_capture(*p.output_capture);
    // Taken after stopping and before negotiating: requests raised while stopping are covered by
    // the work below, and later ones show up as a difference.
    const std::uint32_t snapshot = handler.io_change_count();

    // Every failure inside returns from this lambda, so the cleanup for a half-prepared plug-in
    // sits in one place after it.
    auto prepared = guarded_step("prepare processing", [&]() -> std::expected<void, HostError> {
        IComponent& component = *p.component;
        IAudioProcessor& processor = *p.processor;
        auto* explicit_layout = std::get_if<ExplicitLayout>(&p.layout);

        Arrangement arrangement;
        if (explicit_layout) {
            auto counts = negotiate_bus_arrangements(component, processor, *explicit_layout);
            if (!counts) return std::unexpected(std::move(counts.error()));
            arrangement.counts = *counts;
        } else {
            auto layout = negotiate_stereo_layout(component, processor,
                                                  std::get<StereoLayoutRequest>(p.layout).sidechain);
            if (!layout) return std::unexpected(std::move(layout.error()));
            arrangement.layout = std::move(*layout);
        }

        // Setup has to come while the plug-in is inactive, which stop_processing has ensured, and
        // before any bus is activated.
        ProcessSetup setup{p.offline ? kOffline : kRealtime, kSample32,
                           static_cast<std::int32_t>(block), sample_rate};
        const tresult setup_result = guarded([&] { return processor.setupProcessing(&setup); });
        if (setup_result != kResultOk)
            return std::unexpected(HostError::abi_call("setupProcessing", setup_result));

        auto activated = explicit_layout ? activate_layout_buses(component, *explicit_layout)
                                         : activate_stereo_buses(component, arrangement.layout);
        if (!activated) return activated;
        if (auto events = activate_event_inputs(component, p.event_input_selection); !events)
            return events;
        const OutputCapture* capture = p.output_capture ? &*p.output_capture : nullptr;
        if (capture && capture->events)
            if (auto on = activate_output_event_buses(component, capture->config.event_output_buses);
                !on)
                return on;

        const tresult active = guarded([&] { return component.setActive(true); });
        if (!accepted(active)) return std::unexpected(HostError::abi_call("setActive(1)", active));
        // Set as soon as the call is accepted, so that a failure in any later step makes
        // stop_processing deactivate the component.
        p.active = true;

        if (explicit_layout) {
            auto checked = check_layout_after_activation(component, processor, *explicit_layout,
                                                         arrangement.counts);
            if (!checked) return std::unexpected(std::move(checked.error()));
            // On the explicit road the layout is known only now; the buffers below need it on both
            // roads.
            arrangement.layout = std::move(*checked);
        }
        if (capture && capture->events)
            if (auto installed = install_output_event_buses(
                    *capture->events, component, capture->config.event_output_buses);
                !installed)
                return installed;
        if (p.event_input_selection) {
            auto inputs = read_event_buses(component, BusDirection::Input,
                                           std::span<const std::uint32_t>(*p.event_input_selection));
            if (!inputs) return std::unexpected(std::move(inputs.error()));
            p.prepared_event_inputs = std::move(*inputs);
        }
        // Stores the earlier count instead of reading it afresh, so a request that arrived
        // meanwhile is not mistaken for one already handled.
        p.io_snapshot = snapshot;

        // Buffers are rebuilt only when the layout changed, but resized either way because the
        // block may differ.
        if (!bus_buffers_match(p.bus_buffers, arrangement.layout))
            p.bus_buffers = build_bus_buffers(arrangement.layout);
        resize_bus_buffers(p.bus_buffers, block);

        const tresult processing = guarded([&] { return processor.setProcessing(true); });
        if (!accepted(processing))
            return std::unexpected(HostError::abi_call("setProcessing(1)", processing));
        p.processing = true;
        // A restart the plug-in asked for while being prepared leaves it in a layout the host
        // has not seen.
        if (handler.io_change_count() != snapshot)
            return std::unexpected(HostError::layout_needs_preparation());
        return {};
    });
    // prepared_rate and prepared_block are written only after success; after a failure the cleared
    // flags keep the early return from trusting the old ones.
    if (!prepared) {
        stop_processing(runtime);
        return prepared;
    }
    p.prepared_rate = sample_rate;
    p.prepared_block = block;
    return {};
}

}  // namespace vst3_host
