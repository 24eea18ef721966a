// The chorus node of an effect graph: one voice bank per channel with identical settings, fed
// from the node's seven stepped values each frame and reconfigured only when one of them moved.
//
//   auto node = fx::new_chorus_node(plan, values, 48000.0f);
//   fx::apply_chorus_node_parameters(node, stepped);            // every frame
//   auto [l, r] = fx::process_chorus_node_frame(node, l, r);
#pragma once

#include <array>
#include <span>

#include "fx/graph/compile.hpp"
#include "fx/modulation/chorus_voices.hpp"

namespace fx {

struct ChorusNode {
    ChorusVoiceBank left;
    ChorusVoiceBank right;
    // Voices (before truncation), rate, depth, spread, dry/wet, base delay, excursion, as applied.
    std::array<float, 7> applied{};
};

// Needs the kind's seven values; fewer, or a plan buffer shorter than the rate needs, is a broken
// invariant.
ChorusNode new_chorus_node(const ChorusNodePlan& plan, std::span<const double> values, float sample_rate);
void apply_chorus_node_parameters(ChorusNode& node, std::span<const double> values);
std::array<float, 2> process_chorus_node_frame(ChorusNode& node, float left, float right);
void reset_chorus_node(ChorusNode& node);
// Both banks take the applied values with depth and mix jumping there: a reset must not glide.
void snap_chorus_node_voices(ChorusNode& node);

}  // namespace fx
