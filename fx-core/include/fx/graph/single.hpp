// A single-effect graph: one stereo input, one effect node and gain 1.0 between them, for the rack
// modules that run one graph algorithm on its own (dynamic EQ, expander, rotary speaker, stereo
// phaser, pattern delay, harmonic tremolo). The graph smooths, bounds and delays exactly as a
// larger one would; the module's controls reach it through an applier that forwards only the
// values whose bits changed, so the others keep gliding undisturbed.
//
//   auto eq = fx::build_single_dynamic_eq_graph(48000.0f, fx::NodeKind::make(fx::NodeKindCode::DynamicEq));
//   fx::apply_dynamic_eq_controls(eq, controls);        // between blocks
//   fx::process_graph_block(eq, left, right);
//
// Building allocates; applying controls, transport updates and processing do not.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "fx/graph/runtime.hpp"

namespace fx {

template <std::size_t N>
struct SingleEffectGraph {
    GraphRuntime runtime;
    std::span<const ParameterDescriptor> descriptors;  // the kind's static rows; row i is control i
    std::array<float, N> controls{};                   // last handed to the runtime
    bool started = false;                              // set by the first non-empty block
};

inline constexpr std::size_t kSingleEffectControls = 16;
inline constexpr std::size_t kDynamicEqControls = 13;
inline constexpr std::size_t kHarmonicTremoloControls = 17;
inline constexpr std::size_t kRotaryControls = 18;
inline constexpr std::size_t kPatternDelayControls = 38;

// The rate is held to 8000..384000 Hz (non-finite: 48000). A kind whose parameter list does not
// have exactly N rows, or that does not compile, is a broken invariant ("valid single-effect DSP
// graph").
SingleEffectGraph<kSingleEffectControls> build_single_effect_graph(float sample_rate, NodeKind kind);
SingleEffectGraph<kPatternDelayControls> build_single_pattern_delay_graph(float sample_rate, NodeKind kind);
SingleEffectGraph<kRotaryControls> build_single_rotary_graph(float sample_rate, NodeKind kind);
SingleEffectGraph<kHarmonicTremoloControls> build_single_harmonic_tremolo_graph(float sample_rate, NodeKind kind);
SingleEffectGraph<kDynamicEqControls> build_single_dynamic_eq_graph(float sample_rate, NodeKind kind);

// Each forwards the values whose bit pattern differs from the stored control (node identity 1,
// the row's id), stores them, and reports whether any was forwarded. A NaN is stored but the
// runtime ignores it.
bool apply_single_effect_controls(SingleEffectGraph<kSingleEffectControls>& graph,
                                  const std::array<float, kSingleEffectControls>& values);
bool apply_dynamic_eq_controls(SingleEffectGraph<kDynamicEqControls>& graph,
                               const std::array<float, kDynamicEqControls>& values);
bool apply_tremolo_graph_controls(SingleEffectGraph<kHarmonicTremoloControls>& graph,
                                  const std::array<float, kHarmonicTremoloControls>& values);
bool apply_rotary_controls(SingleEffectGraph<kRotaryControls>& graph, const std::array<float, kRotaryControls>& values);
bool apply_pattern_delay_controls(SingleEffectGraph<kPatternDelayControls>& graph,
                                  const std::array<float, kPatternDelayControls>& values);
// As apply_tremolo_graph_controls; before the first block a change also snaps the runtime, so
// processing starts at the new values instead of gliding from the defaults.
bool apply_harmonic_tremolo_controls(SingleEffectGraph<kHarmonicTremoloControls>& graph,
                                     const std::array<float, kHarmonicTremoloControls>& values);

// In place over min(left, right) frames; a block with both channels non-empty marks the graph
// started.
template <std::size_t N>
void process_graph_block(SingleEffectGraph<N>& graph, std::span<float> left, std::span<float> right) {
    if (!left.empty() && !right.empty()) graph.started = true;
    process_graph_block(graph.runtime, left, right);
}

template <std::size_t N>
void set_graph_transport(SingleEffectGraph<N>& graph, bool playing, double beat_position) {
    set_graph_transport(graph.runtime, playing, beat_position);
}

}  // namespace fx
