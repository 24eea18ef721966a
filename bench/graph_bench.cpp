// Compiling an effect graph: a 64-node, 256-connection document at 48 kHz must compile in well
// under a millisecond (goal: < 1 ms), so a rack can rebuild a graph off the audio thread at once.
// Running one: the runtime's own cost per node and frame (a chain of level nodes, whose engine is
// one multiply, driven frame by frame; goal < 20 ns per node-frame) and a 16-node level/biquad
// chain in stereo at 48 kHz (goal >= 200x real time), in blocks and frame by frame.
#include <benchmark/benchmark.h>

#include <array>
#include <stdexcept>

#include "fx/graph/compile.hpp"
#include "fx/graph/runtime.hpp"

#include <cmath>
#include <vector>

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

// A chain of 16 nodes after the input; `biquads` alternates level and peaking biquad nodes.
fx::GraphRuntime chain_runtime(bool biquads) {
    fx::GraphDocument document = fx::new_graph_document();
    for (std::uint32_t id = 1; id <= 16; ++id) {
        const bool biquad = biquads && id % 2 == 0;
        fx::GraphNode node{{}, fx::NodeKind::make(biquad ? fx::NodeKindCode::Biquad : fx::NodeKindCode::Level), {}, id};
        if (biquad) node.parameters = {{2, 200.0 * id}, {3, 3.0}};
        else node.parameters = {{0, 0.99}};
        document.nodes.push_back(fx::with_graph_input(std::move(node), id - 1, 1.0));
    }
    document.output = 16;
    document.format = 18;
    auto runtime = fx::compile_graph_runtime(document, 48000.0f);
    if (!runtime) throw std::logic_error(runtime.error().message);
    return std::move(*runtime);
}

void run_chain(benchmark::State& state, bool biquads, bool frame_by_frame) {
    fx::GraphRuntime runtime = chain_runtime(biquads);
    constexpr std::size_t kBlock = 480;
    std::vector<float> left(kBlock), right(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) {
        left[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        right[i] = -left[i];
    }
    for (auto _ : state) {
        if (frame_by_frame) {
            for (std::size_t i = 0; i < kBlock; ++i) {
                const auto out = fx::process_graph_frame(runtime, left[i], right[i]);
                left[i] = out[0];
                right[i] = out[1];
            }
        } else {
            fx::process_graph_block(runtime, left, right);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["x_realtime"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
    state.counters["ns/node-frame"] =
        benchmark::Counter(frames * 16.0 / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RuntimeLevelChainDispatch(benchmark::State& state) { run_chain(state, false, true); }
BENCHMARK(BM_RuntimeLevelChainDispatch)->Unit(benchmark::kMicrosecond);

void BM_RuntimeLevelChainBlocks(benchmark::State& state) { run_chain(state, false, false); }
BENCHMARK(BM_RuntimeLevelChainBlocks)->Unit(benchmark::kMicrosecond);

void BM_RuntimeLevelBiquadChain16(benchmark::State& state) { run_chain(state, true, false); }
BENCHMARK(BM_RuntimeLevelBiquadChain16)->Unit(benchmark::kMicrosecond);

void BM_RuntimeLevelBiquadChain16FrameByFrame(benchmark::State& state) { run_chain(state, true, true); }
BENCHMARK(BM_RuntimeLevelBiquadChain16FrameByFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
