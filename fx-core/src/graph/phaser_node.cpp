/*
 * Runs a stereo phaser as two separate cores, left and right, that get the same settings.
 * Parameters arrive as doubles, are narrowed to four floats and reach the cores only when those
 * floats differ from the stored ones.
 */
#include "fx/graph/phaser_node.hpp"

#include <algorithm>
#include <bit>

#include "support/internal_error.hpp"

namespace fx {
namespace {

std::array<float, 4> as_applied(std::span<const double> values) {
    support::require_invariant(values.size() >= 4, "phaser node given its four values");
    return {static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]),
            static_cast<float>(values[3])};
}

// The rate is left as given: the catalogue already bounds it and a core copes with any rate.
void set_core(PhaserCore& core, const std::array<float, 4>& v) {
    core.rate = v[0];
    core.depth = std::clamp(v[1], 0.0f, 1.0f);
    core.feedback = std::clamp(v[2], -0.95f, 0.95f);
    core.dry_wet = std::clamp(v[3], 0.0f, 1.0f);
}

}  // namespace

PhaserNode new_phaser_node(const PhaserNodePlan& plan, std::span<const double> values, float sample_rate) {
    PhaserNode node{new_phaser_core(plan.stages, sample_rate), new_phaser_core(plan.stages, sample_rate),
                    as_applied(values), plan.stages};
    set_core(node.left, node.applied);
    set_core(node.right, node.applied);
    return node;
}

void apply_phaser_node_parameters(PhaserNode& node, std::span<const double> values) {
    const std::array<float, 4> applied = as_applied(values);
    // Comparing bits lets an unchanged NaN count as unmoved, while +0 against -0 counts as moved.
    // Changes too small to alter the float are skipped.
    if (std::bit_cast<std::array<std::uint32_t, 4>>(applied) == std::bit_cast<std::array<std::uint32_t, 4>>(node.applied)) {
        return;
    }
    set_core(node.left, applied);
    set_core(node.right, applied);
    node.applied = applied;
}

std::array<float, 2> process_phaser_node_frame(PhaserNode& node, float left, float right) {
    return {process_phaser_sample(node.left, left), process_phaser_sample(node.right, right)};
}

// The applied values stay, so handing over the same parameters after a reset is still skipped.
void reset_phaser_node(PhaserNode& node) {
    reset_phaser_core(node.left);
    reset_phaser_core(node.right);
}

}  // namespace fx
