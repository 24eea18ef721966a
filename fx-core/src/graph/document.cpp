/*
 * Creates graph documents, works out the lowest format version a node needs, and reports the
 * latency each node kind adds. The version is the highest demanded by the kind itself or by a
 * parameter set on it.
 */
#include "fx/graph/document.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "support/internal_error.hpp"

namespace fx {
namespace {

// The format version that introduced each kind.
constexpr std::array<std::uint32_t, kNodeKindCount> kBaseFormat = {
    1, 1, 1, 1, 1, 1, 2, 2, 3, 2, 2, 2, 5, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
};

// Codes beyond the table count as format 1.
std::uint32_t base_format(std::uint8_t code) { return code < kNodeKindCount ? kBaseFormat[code] : 1; }

bool one_of(std::uint8_t id, std::initializer_list<std::uint8_t> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Parameters added to older kinds later raise the version a node that sets them needs.
std::uint32_t parameter_format(std::uint8_t code, std::uint8_t id) {
    switch (code) {
        case 4: return one_of(id, {14, 34, 35, 61}) ? 5 : 1;
        case 5: return one_of(id, {14, 34, 35, 42, 62}) ? 5 : 1;
        // Example: a node of code 6 needs format 2 by itself, but 18 once id 3 or an id from 210
        // to 215 is set.
        case 6: return (id >= 210 && id <= 215) || id == 3 ? 18 : 2;
        case 7: case 9: case 10: case 11: return 2;
        case 8: return one_of(id, {34, 35, 45, 46, 47, 48, 63, 64, 65}) ? 5 : 3;
        default: return code >= 12 && code < kNodeKindCount ? base_format(code) : 1;
    }
}

}  // namespace

// A new document already holds the stereo input as node 0, with no inputs of its own.
GraphDocument new_graph_document() {
    GraphDocument document;
    document.nodes.push_back(GraphNode{{}, NodeKind::make(NodeKindCode::StereoInput), {}, 0});
    return document;
}

// Takes the node by value, so the caller must use the returned copy. Neither the source index nor
// duplicates are checked here.
GraphNode with_graph_input(GraphNode node, std::uint32_t source, double gain) {
    node.inputs.push_back({gain, source});
    return node;
}

std::uint32_t required_format(const GraphNode& node) {
    std::uint32_t version = base_format(node.kind.code());
    // Only the presence of an id counts; a parameter set to its default still raises the version.
    for (const auto& [id, value] : node.parameters) version = std::max(version, parameter_format(node.kind.code(), id));
    return version;
}

// Latency in frames, the same at every sample rate. The expander table repeats
// expander_lookahead_frames in expander.cpp and must stay equal to it.
std::uint64_t node_own_latency(NodeKind kind) {
    // Saturation and harmonic drive: oversampling filters; limiter: its look-ahead block.
    static constexpr std::array<std::uint64_t, 4> kExpanderLookahead = {0, 96, 240, 480};
    switch (static_cast<NodeKindCode>(kind.code())) {
        case NodeKindCode::Saturation:
        case NodeKindCode::HarmonicDrive: return 42;
        case NodeKindCode::Limiter: return 384;
        case NodeKindCode::Expander:
            support::require_invariant(kind.option() <= kMaxExpanderMode, "expander look-ahead mode is 0..=3");
            return kExpanderLookahead[kind.option()];
        default: return 0;
    }
}

}  // namespace fx
