/*
 * Wraps a single effect in a compiled graph of its own and feeds control values to it afterwards.
 * The builders share one template that makes a one-node document, compiles it and seeds a control
 * cache with the catalogue defaults. The apply functions compare incoming values with that cache
 * and forward those whose bits changed. Position ties the pieces together: control i, descriptor i
 * and cached value i describe the same parameter.
 */
#include "fx/graph/single.hpp"

#include <bit>
#include <cmath>

#include "dsp/clamp.hpp"
#include "dsp/sample_rate.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

// Used as the node's identity, as the document's output and as the target of later parameter
// writes, so the three must stay equal.
constexpr std::uint32_t kEffectIdentity = 1;

float single_graph_rate(float sample_rate) {
    return dsp::sanitize_sample_rate(sample_rate);
}

template <std::size_t N>
SingleEffectGraph<N> build_single_graph(float sample_rate, NodeKind kind) {
    const auto rows = catalogue_rows(kind.code());
    // N is fixed at compile time while the rows depend on the runtime kind. A kind handed to the
    // wrong builder stops here instead of pairing controls with the wrong descriptors.
    if (rows.size() != N) throw support::InternalError("valid single-effect DSP graph");
    GraphDocument document = new_graph_document();
    // Takes the new document's initial output as the node's input, so this has to run before
    // document.output is pointed at the node.
    GraphNode node = with_graph_input(GraphNode{{}, kind, {}, kEffectIdentity}, document.output, 1.0);
    // Must read the node before push_back moves it away.
    document.format = required_format(node);
    document.nodes.push_back(std::move(node));
    document.output = kEffectIdentity;
    auto runtime = compile_graph_runtime(document, single_graph_rate(sample_rate));
    if (!runtime) throw support::InternalError("valid single-effect DSP graph");
    SingleEffectGraph<N> graph{std::move(*runtime), rows, {}, false};
    // With the defaults cached, the first apply call sends just the values that differ from them.
    // This relies on the compiled node starting from those same defaults.
    for (std::size_t i = 0; i < N; ++i) graph.controls[i] = static_cast<float>(rows[i].default_value);
    return graph;
}

template <std::size_t N>
bool apply_controls(SingleEffectGraph<N>& graph, const std::array<float, N>& values) {
    bool changed = false;
    for (std::size_t i = 0; i < N; ++i) {
        // Comparing bits lets an unchanged NaN be skipped, which == would resend on each call. A
        // step from 0.0 to -0.0 does count as a change.
        if (std::bit_cast<std::uint32_t>(values[i]) == std::bit_cast<std::uint32_t>(graph.controls[i])) continue;
        set_graph_parameter(graph.runtime, kEffectIdentity, graph.descriptors[i].id, values[i]);
        graph.controls[i] = values[i];
        changed = true;
    }
    return changed;
}

}  // namespace

SingleEffectGraph<kSingleEffectControls> build_single_effect_graph(float sample_rate, NodeKind kind) {
    return build_single_graph<kSingleEffectControls>(sample_rate, kind);
}
SingleEffectGraph<kPatternDelayControls> build_single_pattern_delay_graph(float sample_rate, NodeKind kind) {
    return build_single_graph<kPatternDelayControls>(sample_rate, kind);
}
SingleEffectGraph<kRotaryControls> build_single_rotary_graph(float sample_rate, NodeKind kind) {
    return build_single_graph<kRotaryControls>(sample_rate, kind);
}
SingleEffectGraph<kHarmonicTremoloControls> build_single_harmonic_tremolo_graph(float sample_rate, NodeKind kind) {
    return build_single_graph<kHarmonicTremoloControls>(sample_rate, kind);
}
SingleEffectGraph<kDynamicEqControls> build_single_dynamic_eq_graph(float sample_rate, NodeKind kind) {
    return build_single_graph<kDynamicEqControls>(sample_rate, kind);
}

bool apply_single_effect_controls(SingleEffectGraph<kSingleEffectControls>& graph,
                                  const std::array<float, kSingleEffectControls>& values) {
    return apply_controls(graph, values);
}
bool apply_dynamic_eq_controls(SingleEffectGraph<kDynamicEqControls>& graph,
                               const std::array<float, kDynamicEqControls>& values) {
    return apply_controls(graph, values);
}
bool apply_tremolo_graph_controls(SingleEffectGraph<kHarmonicTremoloControls>& graph,
                                  const std::array<float, kHarmonicTremoloControls>& values) {
    return apply_controls(graph, values);
}
bool apply_rotary_controls(SingleEffectGraph<kRotaryControls>& graph, const std::array<float, kRotaryControls>& values) {
    return apply_controls(graph, values);
}
bool apply_pattern_delay_controls(SingleEffectGraph<kPatternDelayControls>& graph,
                                  const std::array<float, kPatternDelayControls>& values) {
    return apply_controls(graph, values);
}

bool apply_harmonic_tremolo_controls(SingleEffectGraph<kHarmonicTremoloControls>& graph,
                                     const std::array<float, kHarmonicTremoloControls>& values) {
    const bool changed = apply_tremolo_graph_controls(graph, values);
    // Until started is set, a changed control also resets the runtime; later changes are applied
    // without disturbing it. Calling apply_tremolo_graph_controls directly bypasses this reset.
    if (changed && !graph.started) reset_graph_runtime(graph.runtime, false);
    return changed;
}

}  // namespace fx
