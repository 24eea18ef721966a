// An effect graph as plain data: nodes of the 35 kinds, weighted connections, a format version
// and the output node. Construction never fails; validate_graph and compile_graph check it.
//
//   auto doc = fx::new_graph_document();                       // the stereo input, identity 0
//   doc.nodes.push_back(fx::with_graph_input({.kind = fx::NodeKind::make(fx::NodeKindCode::Level),
//                                             .identity = 1}, 0, 1.0));
//   doc.output = 1;
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "fx/graph/node_kind.hpp"

namespace fx {

struct GraphConnection {
    double gain = 1.0;
    std::uint32_t source = 0;
    bool operator==(const GraphConnection&) const = default;
};

struct GraphNode {
    std::vector<GraphConnection> inputs;
    NodeKind kind;
    std::map<std::uint8_t, double> parameters;  // by id; an absent id takes its default
    std::uint32_t identity = 0;
    bool operator==(const GraphNode&) const = default;
};

struct GraphDocument {
    std::vector<GraphNode> nodes;
    std::uint32_t format = 1;
    std::uint32_t output = 0;
    bool operator==(const GraphDocument&) const = default;
};

inline constexpr std::uint32_t kMaxGraphNodes = 64;
inline constexpr std::uint32_t kMaxGraphConnections = 256;

// One stereo input node (identity 0), format 1, output 0.
GraphDocument new_graph_document();
// Appends {gain, source} to the node's inputs; nothing is checked here.
GraphNode with_graph_input(GraphNode node, std::uint32_t source, double gain);
// The lowest format version that knows the node's kind and every parameter it sets.
std::uint32_t required_format(const GraphNode& node);

}  // namespace fx
