// Small builders for effect-graph documents in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <ostream>
#include <utility>

#include "fx/graph/document.hpp"
#include "fx/storage.hpp"

namespace fx {
// Test failures show the error's debug form.
inline void PrintTo(const GraphBuildError& error, std::ostream* out) { *out << error.debug_form(); }
inline void PrintTo(const StorageSize& size, std::ostream* out) { *out << size.debug_form(); }
}  // namespace fx

namespace fx_test {

// A node fed by (source, gain) pairs, in order.
inline fx::GraphNode graph_node(std::uint32_t identity, fx::NodeKind kind,
                                std::initializer_list<std::pair<std::uint32_t, double>> inputs = {},
                                std::map<std::uint8_t, double> parameters = {}) {
    fx::GraphNode node{{}, kind, std::move(parameters), identity};
    for (const auto& [source, gain] : inputs) node = fx::with_graph_input(std::move(node), source, gain);
    return node;
}

inline fx::NodeKind kind(fx::NodeKindCode code, std::uint8_t option = 0) { return fx::NodeKind::make(code, option); }

// The input node (identity 0) plus the given nodes, at the highest format, output `output`.
inline fx::GraphDocument graph_document(std::initializer_list<fx::GraphNode> nodes, std::uint32_t output,
                                        std::uint32_t format = 18) {
    fx::GraphDocument document = fx::new_graph_document();
    for (const auto& node : nodes) document.nodes.push_back(node);
    document.output = output;
    document.format = format;
    return document;
}

}  // namespace fx_test

// Runtimes built in tests: a document that does not compile is a broken fixture.
#include <stdexcept>

#include "fx/graph/runtime.hpp"

namespace fx_test {

inline fx::GraphRuntime runtime_of(const fx::GraphDocument& document, float rate = 48000.0f) {
    auto runtime = fx::compile_graph_runtime(document, rate);
    if (!runtime) throw std::runtime_error(runtime.error().message);
    return std::move(*runtime);
}

}  // namespace fx_test
