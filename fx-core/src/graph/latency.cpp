/*
 * Works out how many frames each connection must be held back so that signals meeting at a node
 * line up, and how many bytes given delays need. The planner goes through the nodes once in
 * processing order, building each path latency from those of its sources; a node whose inputs
 * already agree keeps an empty delay list.
 */
#include "fx/graph/latency.hpp"

#include <algorithm>

namespace fx {

LatencyPlan plan_latency_compensation(std::span<const GraphNode> nodes, std::span<const std::size_t> order,
                                      std::span<const std::vector<ResolvedInput>> inputs, std::size_t output_index) {
    LatencyPlan plan;
    plan.compensation.resize(nodes.size());
    const bool any_latency = std::any_of(nodes.begin(), nodes.end(),
                                         [](const GraphNode& node) { return node_own_latency(node.kind) > 0; });
    if (!any_latency) return plan;

    // Compile order visits every source before its consumers, so each path latency is final
    // when it is read.
    std::vector<std::uint64_t> path(nodes.size(), 0);
    for (const std::size_t index : order) {
        const auto& node_inputs = inputs[index];
        std::uint64_t latest = 0;
        for (const ResolvedInput& input : node_inputs) latest = std::max(latest, path[input.source]);
        const bool misaligned = std::any_of(node_inputs.begin(), node_inputs.end(),
                                            [&](const ResolvedInput& input) { return path[input.source] != latest; });
        if (misaligned) {
            auto& delays = plan.compensation[index];
            delays.reserve(node_inputs.size());
            // With sources at 0 and 64 frames, latest is 64 and the delays become 64 and 0, in
            // input order.
            for (const ResolvedInput& input : node_inputs) delays.push_back(latest - path[input.source]);
        }
        path[index] = latest + node_own_latency(nodes[index].kind);
    }
    plan.graph_latency = path[output_index];
    return plan;
}

std::expected<std::vector<DelayMemory>, StorageError> plan_delay_memory(std::span<const std::uint64_t> delays) {
    std::vector<DelayMemory> memory;
    memory.reserve(delays.size());
    for (const std::uint64_t frames : delays) {
        // One oversized delay fails the whole plan, and the test comes before the count is
        // multiplied into bytes.
        if (frames > kMaxDelayFrames) return std::unexpected(storage_error(StorageErrorKind::CapacityOverflow));
        memory.push_back({frames, frames * kDelayFrameBytes});
    }
    return memory;
}

}  // namespace fx
