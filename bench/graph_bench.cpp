// Compiling an effect graph: a 64-node, 256-connection document at 48 kHz must compile in well
// under a millisecond (goal: < 1 ms), so a rack can rebuild a graph off the audio thread at once.
#include <benchmark/benchmark.h>

#include <array>
#include <stdexcept>

#include "fx/graph/compile.hpp"

namespace {

// The input plus 63 nodes cycling through every kind but the input; each node takes four inputs
// from earlier nodes (the last four nodes take five), 256 connections in all.
fx::GraphDocument large_document() {
    fx::GraphDocument document = fx::new_graph_document();
    std::uint32_t connections = 0;
    for (std::uint32_t id = 1; id < fx::kMaxGraphNodes; ++id) {
        const auto code = static_cast<std::uint8_t>(1 + (id - 1) % (fx::kNodeKindCount - 1));
        fx::NodeKind kind = fx::NodeKind::make(static_cast<fx::NodeKindCode>(code));
        if (kind.is(fx::NodeKindCode::Echo)) kind = fx::NodeKind::echo(1500.0f);
        if (kind.is(fx::NodeKindCode::Phaser)) kind = fx::NodeKind::phaser(6);
        if (kind.is(fx::NodeKindCode::Expander)) kind = fx::NodeKind::make(fx::NodeKindCode::Expander, 2);
        fx::GraphNode node{{}, kind, {}, id};
        const std::uint32_t fan_in = id >= fx::kMaxGraphNodes - 4 ? 5 : 4;
        for (std::uint32_t k = 0; k < fan_in; ++k) {
            node = fx::with_graph_input(std::move(node), (id * 7 + k * 13) % id, 0.25);
            ++connections;
        }
        // A few parameters of their own, so binding sees set values as well as defaults.
        const auto rows = fx::descriptors_for_kind(kind);
        if (!rows.empty()) node.parameters[rows.back().id] = rows.back().default_value;
        document.nodes.push_back(std::move(node));
    }
    document.format = 18;
    document.output = fx::kMaxGraphNodes - 1;
    if (connections != fx::kMaxGraphConnections) throw std::logic_error("bench document has 256 connections");
    return document;
}

void BM_CompileLargeGraph(benchmark::State& state) {
    const fx::GraphDocument document = large_document();
    for (auto _ : state) {
        auto compiled = fx::compile_graph(document, 48000.0f);
        if (!compiled) state.SkipWithError(compiled.error().message.c_str());
        benchmark::DoNotOptimize(compiled);
    }
    state.counters["graphs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileLargeGraph)->Unit(benchmark::kMicrosecond);

void BM_ValidateLargeGraph(benchmark::State& state) {
    const fx::GraphDocument document = large_document();
    for (auto _ : state) benchmark::DoNotOptimize(fx::validate_graph(document));
}
BENCHMARK(BM_ValidateLargeGraph)->Unit(benchmark::kMicrosecond);

}  // namespace
