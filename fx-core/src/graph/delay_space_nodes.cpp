/*
 * Builds the delay, room, flanger and detune engines from compiled node plans. Each builder takes
 * the ring or room layout from the plan's studio shape and passes the bound parameter values on in
 * slot order.
 */
#include "fx/graph/delay_space_nodes.hpp"

#include <vector>

#include "support/internal_error.hpp"

namespace fx {
namespace {

template <typename Plan>
const Plan& studio_plan(const NodePlan& plan, StudioShapeKind kind) {
    // The kind is checked as well as the type, because stereo delay, flanger and detune all use
    // HistoryPlan and the type alone cannot tell them apart. The returned reference points into
    // `plan`.
    const auto* shape = std::get_if<StudioShape>(&plan.processor);
    support::require_invariant(shape != nullptr && shape->kind == kind && std::holds_alternative<Plan>(shape->plan),
                               "node plan carries its kind's studio shape");
    return std::get<Plan>(shape->plan);
}

// std::get throws if there is no studio shape; callers run studio_plan first, which checks that.
float shape_rate(const NodePlan& plan) { return std::get<StudioShape>(plan.processor).sample_rate; }

std::vector<double> bound_values(const NodePlan& plan) {
    std::vector<double> values;
    values.reserve(plan.parameters.size());
    for (const BoundParameter& p : plan.parameters) values.push_back(p.value);
    return values;
}

}  // namespace

StereoDelayNode new_stereo_delay_graph_engine(const NodePlan& plan) {
    const auto& rings = studio_plan<HistoryPlan>(plan, StudioShapeKind::StereoDelay);
    return new_stereo_delay_node(shape_rate(plan), rings, bound_values(plan));
}

RoomReverb new_room_graph_engine(const NodePlan& plan) {
    // Both room kinds share RoomPlan, so the node kind selects the engine.
    if (plan.kind.is(NodeKindCode::AcousticRoom)) {
        return new_acoustic_room(studio_plan<RoomPlan>(plan, StudioShapeKind::AcousticRoom), bound_values(plan));
    }
    return new_room_reverb(studio_plan<RoomPlan>(plan, StudioShapeKind::Room), bound_values(plan));
}

Flanger new_flanger_graph_engine(const NodePlan& plan) {
    const auto& rings = studio_plan<HistoryPlan>(plan, StudioShapeKind::Flanger);
    return new_flanger(shape_rate(plan), rings, bound_values(plan));
}

StereoDetune new_stereo_detune_graph_engine(const NodePlan& plan) {
    const auto& rings = studio_plan<HistoryPlan>(plan, StudioShapeKind::StereoDetune);
    return new_stereo_detune(shape_rate(plan), rings, bound_values(plan));
}

}  // namespace fx
