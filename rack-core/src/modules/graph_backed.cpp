/*
 * Adapts effects that run as one-node graphs to the rack's module interface. Each constructor
 * builds a graph for its node kind at the module's sample rate, and apply_controls passes the
 * control values on to that graph. Mono audio is processed in chunks through a shared template
 * base, which supplies the second channel the graph expects.
 */
#include "rack/modules/graph_backed.hpp"

#include <algorithm>
#include <cmath>

#include "rack/filter_stage.hpp"

namespace rack {
namespace {

fx::NodeKind node(fx::NodeKindCode code) { return fx::NodeKind::make(code); }

}  // namespace

// The graph works on two channels in place, so each chunk is copied into the scratch buffer as the
// right side. Only the left result is kept. The scratch size limits the chunk, so a buffer of any
// length works without allocating here.
template <std::size_t N>
void GraphBackedModule<N>::process_graph_mono(std::span<float> buffer) {
    for (std::size_t start = 0; start < buffer.size(); start += scratch_.size()) {
        const std::size_t n = std::min(scratch_.size(), buffer.size() - start);
        const std::span<float> left = buffer.subspan(start, n);
        std::copy(left.begin(), left.end(), scratch_.begin());
        fx::process_graph_block(graph_, left, std::span<float>(scratch_.data(), n));
    }
}

DynamicEqModule::DynamicEqModule(float sample_rate)
    : GraphBackedModule(fx::build_single_dynamic_eq_graph(module_sample_rate(sample_rate), node(fx::NodeKindCode::DynamicEq))) {}

void DynamicEqModule::apply_controls(const ModuleValues& values, const RackModuleSpec&) {
    // The row is not consulted here, so the default-is-off lookup that ExpanderModule makes
    // through control_value does not take place in this method.
    fx::apply_dynamic_eq_controls(graph_, leading_values(values));
}

float DynamicEqModule::reduction_meter() const {
    // Reads as 0 when the runtime has no meter value to give.
    return fx::read_graph_dynamics_meter(graph_.runtime, 1).value_or(0.0f);
}

ExpanderModule::ExpanderModule(float sample_rate)
    : GraphBackedModule(fx::build_single_effect_graph(module_sample_rate(sample_rate), node(fx::NodeKindCode::Expander))) {}

void ExpanderModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    // Control i of the row is parameter i of the node; a default-is-off control at its default
    // reaches the node as 0 (off), whatever the node's own default.
    std::array<float, fx::kSingleEffectControls> params{};
    // Parameters without a matching control stay 0, and controls beyond the parameter count are
    // ignored.
    const std::size_t count = std::min(params.size(), row.controls.size());
    for (std::size_t i = 0; i < count; ++i) params[i] = control_value(values, row, row.controls[i].id);
    fx::apply_single_effect_controls(graph_, params);
}

float ExpanderModule::reduction_meter() const {
    const auto meter = fx::read_graph_reduction_meter(graph_.runtime, 1);
    if (!meter) return 0.0f;
    const auto [a, b] = *meter;
    // NaN needs its own tests because std::max would return a NaN first argument. A pair of 3 and
    // 5 gives 5, as does NaN and 5; two NaNs give NaN.
    if (std::isnan(a)) return static_cast<float>(b);
    if (std::isnan(b)) return static_cast<float>(a);
    return static_cast<float>(std::max(a, b));
}

RotaryModule::RotaryModule(float sample_rate)
    : GraphBackedModule(fx::build_single_rotary_graph(module_sample_rate(sample_rate), node(fx::NodeKindCode::RotarySpeaker))) {}

void RotaryModule::apply_controls(const ModuleValues& values, const RackModuleSpec&) {
    fx::apply_rotary_controls(graph_, leading_values(values));
}

PatternDelayModule::PatternDelayModule(float sample_rate)
    : GraphBackedModule(
          fx::build_single_pattern_delay_graph(module_sample_rate(sample_rate), node(fx::NodeKindCode::PatternDelay))) {}

void PatternDelayModule::apply_controls(const ModuleValues& values, const RackModuleSpec&) {
    fx::apply_pattern_delay_controls(graph_, leading_values(values));
}

HarmonicTremoloModule::HarmonicTremoloModule(float sample_rate)
    : GraphBackedModule(fx::build_single_harmonic_tremolo_graph(module_sample_rate(sample_rate),
                                                                node(fx::NodeKindCode::HarmonicTremolo))) {}

void HarmonicTremoloModule::apply_controls(const ModuleValues& values, const RackModuleSpec&) {
    fx::apply_harmonic_tremolo_controls(graph_, leading_values(values));
}

// The transport goes straight to the graph and touches no control values, so it can change without
// apply_controls.
void HarmonicTremoloModule::sync_transport(bool running, double position) {
    fx::set_graph_transport(graph_, running, position);
}

// The template's process_graph_mono is defined in this source file, so other files can link to it
// only for the sizes instantiated here. A module with a new control count needs its own line.
template class GraphBackedModule<fx::kDynamicEqControls>;
template class GraphBackedModule<fx::kSingleEffectControls>;
template class GraphBackedModule<fx::kRotaryControls>;
template class GraphBackedModule<fx::kPatternDelayControls>;
template class GraphBackedModule<fx::kHarmonicTremoloControls>;

}  // namespace rack
