/*
 * Turns a graph document into an index-based form ready for processing, or returns the first error
 * found. One pass checks each node and records its identity; a second pass resolves connection
 * sources through that index, so a connection may name a node that appears later in the document.
 * The resolved inputs then feed a topological sort, which also exposes cycles. The node and
 * connection totals are bounded before the second pass allocates storage for them.
 */
#include "fx/graph/validate.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "fx/graph/descriptors.hpp"

namespace fx {
namespace {

using Result = std::expected<ValidatedGraph, GraphBuildError>;

// Identity -> node index, ordered by identity.
class IdentityIndex {
public:
    explicit IdentityIndex(std::size_t capacity) { entries_.reserve(capacity); }
    // False when the identity is already present.
    bool insert(std::uint32_t identity, std::size_t index) {
        // A pair with index 0 sorts no later than an entry of the same identity, so the search
        // lands on that entry if it exists. With entries (3, 0) and (7, 1), identity 5 lands on
        // (7, 1) and goes in before it, which keeps the order.
        const auto at = std::lower_bound(entries_.begin(), entries_.end(), std::pair(identity, std::size_t{0}));
        if (at != entries_.end() && at->first == identity) return false;
        entries_.insert(at, {identity, index});
        return true;
    }
    std::optional<std::size_t> find(std::uint32_t identity) const {
        const auto at = std::lower_bound(entries_.begin(), entries_.end(), std::pair(identity, std::size_t{0}));
        if (at == entries_.end() || at->first != identity) return std::nullopt;
        return at->second;
    }

private:
    // Sorted by identity and without duplicates; both binary searches depend on this.
    std::vector<std::pair<std::uint32_t, std::size_t>> entries_;
};

// Formats 1 to 18 are accepted, except 4.
bool valid_format(std::uint32_t format) { return (format >= 1 && format <= 3) || (format >= 5 && format <= 18); }

std::unexpected<GraphBuildError> fail(GraphBuildErrorKind kind) { return std::unexpected(graph_build_error(kind)); }
std::unexpected<GraphBuildError> invalid(const char* text) { return std::unexpected(invalid_graph_error(text)); }

// Option bytes index fixed tables (filter designers, look-ahead lengths); refuse what they lack.
bool variant_in_domain(NodeKind kind) {
    if (kind.is(NodeKindCode::Biquad)) return kind.option() <= kBiquadHighPass;
    if (kind.is(NodeKindCode::Expander)) return kind.option() <= kMaxExpanderMode;
    return true;
}

// Looks each parameter up in the descriptor table of the node's kind; nullopt means that all of
// them passed.
std::optional<GraphBuildError> check_parameters(const GraphNode& node) {
    if (node.parameters.empty()) return std::nullopt;
    const auto descriptors = descriptors_for_kind(node.kind);
    for (const auto& [id, value] : node.parameters) {
        const auto row = std::find_if(descriptors.begin(), descriptors.end(),
                                      [id](const ParameterDescriptor& d) { return d.id == id; });
        if (row == descriptors.end()) return invalid_graph_error("parameter does not belong to node");
        // The finite test is needed because a NaN compares false against both limits and would
        // pass them. For an integer row, 2.5 is refused since it truncates to 2.
        const bool outside = !std::isfinite(value) || value < row->min || value > row->max ||
                             (row->integer && value != std::trunc(value));
        if (outside) return invalid_graph_error("physical parameter outside domain");
    }
    return std::nullopt;
}

// Checks of one node in document order (kind, version, identity, payload, parameters, inputs).
std::optional<GraphBuildError> check_node(const GraphDocument& document, std::size_t index, IdentityIndex& identities,
                                          std::size_t& input_nodes, std::size_t& connections) {
    const GraphNode& node = document.nodes[index];
    // Comes first, so that the later tests see only kind codes below the count.
    if (node.kind.code() >= kNodeKindCount) return graph_build_error(GraphBuildErrorKind::UnsupportedVersion);
    if (!variant_in_domain(node.kind)) return invalid_graph_error("node variant outside domain");
    if (required_format(node) > document.format) return graph_build_error(GraphBuildErrorKind::UnsupportedVersion);
    if (!identities.insert(node.identity, index)) return invalid_graph_error("duplicate node identity");
    if (node.kind.is(NodeKindCode::Echo)) {
        const float capacity = node.kind.payload_f32();
        if (!std::isfinite(capacity) || capacity < 1.0f || capacity > 5000.0f) {
            return invalid_graph_error("echo capacity must be1..=5000ms");
        }
    }
    if (node.kind.is(NodeKindCode::Phaser)) {
        const std::uint32_t stages = node.kind.payload_u32();
        if (stages < 2 || stages > 12) return invalid_graph_error("phaser stages must be 2..=12");
    }
    if (auto error = check_parameters(node)) return error;
    if (node.kind.is(NodeKindCode::StereoInput)) {
        if (!node.inputs.empty()) return invalid_graph_error("input node cannot receive connections");
        ++input_nodes;
    }
    // The count runs on from node to node, so the limit applies to the whole graph.
    connections += node.inputs.size();
    if (connections > kMaxGraphConnections) return graph_build_error(GraphBuildErrorKind::TooLarge);
    return std::nullopt;
}

// Kahn's algorithm; the ready node with the smallest identity goes first.
std::optional<std::vector<std::size_t>> processing_order(const GraphDocument& document,
                                                         const std::vector<std::vector<ResolvedInput>>& inputs) {
    const std::size_t n = document.nodes.size();
    std::vector<std::size_t> pending(n);
    // Ordering by identity makes the result independent of where the nodes stand in the document.
    std::set<std::pair<std::uint32_t, std::size_t>> ready;
    for (std::size_t i = 0; i < n; ++i) {
        // Counts connections, not distinct sources. A node fed twice by one source starts at 2,
        // and the loop below lowers it once per connection, so it still becomes ready when that
        // source is taken.
        pending[i] = inputs[i].size();
        if (pending[i] == 0) ready.insert({document.nodes[i].identity, i});
    }
    std::vector<std::size_t> order;
    order.reserve(n);
    while (!ready.empty()) {
        const std::size_t taken = ready.begin()->second;
        ready.erase(ready.begin());
        order.push_back(taken);
        for (std::size_t i = 0; i < n; ++i) {
            for (const ResolvedInput& input : inputs[i]) {
                if (input.source == taken && --pending[i] == 0) ready.insert({document.nodes[i].identity, i});
            }
        }
    }
    // Nodes on a cycle, and those fed by one, keep a pending count above zero and are never taken,
    // so a short order proves a cycle.
    if (order.size() < n) return std::nullopt;
    return order;
}

}  // namespace

Result validate_graph(const GraphDocument& document) {
    if (!valid_format(document.format)) return fail(GraphBuildErrorKind::UnsupportedVersion);
    const std::size_t n = document.nodes.size();
    // An empty document gets the same error kind as one with too many nodes.
    if (n < 1 || n > kMaxGraphNodes) return fail(GraphBuildErrorKind::TooLarge);

    IdentityIndex identities(n);
    std::size_t input_nodes = 0;
    std::size_t connections = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (auto error = check_node(document, i, identities, input_nodes, connections)) {
            return std::unexpected(std::move(*error));
        }
    }
    // Can be judged only after the node pass, because check_node just counts.
    if (input_nodes != 1) return invalid("graph requires exactly one stereo input");
    const auto output = identities.find(document.output);
    if (!output) return invalid("unknown output identity");

    ValidatedGraph graph;
    graph.output_index = *output;
    graph.inputs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        graph.inputs[i].reserve(document.nodes[i].inputs.size());
        for (const GraphConnection& connection : document.nodes[i].inputs) {
            // The limits are inclusive and negative gains are allowed. The finite test catches
            // NaN, for which the comparison with 4.0 is false.
            if (!std::isfinite(connection.gain) || std::abs(connection.gain) > 4.0) {
                return invalid("connection gain outside-4..=4");
            }
            const auto source = identities.find(connection.source);
            if (!source) return invalid("unknown connection source");
            graph.inputs[i].push_back({*source, connection.gain});
        }
    }
    // Each node gets a place in the order, including those that do not lead to the output.
    auto order = processing_order(document, graph.inputs);
    if (!order) return invalid("graph contains a cycle");
    graph.order = std::move(*order);
    return graph;
}

}  // namespace fx
