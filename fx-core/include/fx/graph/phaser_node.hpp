// The phaser node of an effect graph: one all-pass core per channel with identical settings,
// set again only when the stepped (rate, depth, feedback, dry/wet) moved.
//
//   auto node = fx::new_phaser_node(plan, values, 48000.0f);    // LFO rate, depth, feedback, dry/wet
//   fx::apply_phaser_node_parameters(node, stepped);             // every frame
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fx/graph/compile.hpp"
#include "fx/modulation/phaser_core.hpp"

namespace fx {

struct PhaserNode {
    PhaserCore left;
    PhaserCore right;
    std::array<float, 4> applied{};  // unclamped, as handed over
    std::uint32_t stages = 2;
    bool operator==(const PhaserNode&) const = default;
};

PhaserNode new_phaser_node(const PhaserNodePlan& plan, std::span<const double> values, float sample_rate);
void apply_phaser_node_parameters(PhaserNode& node, std::span<const double> values);
std::array<float, 2> process_phaser_node_frame(PhaserNode& node, float left, float right);
void reset_phaser_node(PhaserNode& node);

}  // namespace fx
