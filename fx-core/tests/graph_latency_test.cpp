/*
 * Checks how the graph planner lines up signals that reach a node through paths of different
 * latency. A document is validated first, which yields the compile order and resolved inputs, and
 * plan_latency_compensation then works out a delay for each connection and the latency of the
 * whole graph. Small hand-made graphs pin exact numbers, random graphs compare the plan with a
 * separate recursive calculation, and the last tests cover the memory the delay lines cost.
 * Latencies are counted in frames.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "fx/graph/compile.hpp"
#include "fx/graph/latency.hpp"
#include "graph_test_support.hpp"

namespace {

using fx::GraphDocument;
using fx::LatencyPlan;
using fx::NodeKind;
using fx::NodeKindCode;
using fx_test::graph_document;
using fx_test::graph_node;
using fx_test::kind;

using Delays = std::vector<std::vector<std::uint64_t>>;

// Validation has to come first because the planner works from the order, inputs and output index
// it produces. An invalid document throws with the validator's message, so a mistake in a test
// graph isn't taken for a planning result.
LatencyPlan plan_of(const GraphDocument& document) {
    const auto graph = fx::validate_graph(document);
    if (!graph) throw std::runtime_error(graph.error().message);
    return fx::plan_latency_compensation(document.nodes, graph->order, graph->inputs, graph->output_index);
}

TEST(LatencyPlan, GivesEachKindItsOwnLatency) {
    struct Case {
        NodeKind kind;
        std::uint64_t latency;
    };
    // The second argument of the expander is its mode, and its latency depends on it: 0, 96, 240
    // or 480 frames. With a single node fed straight from the input, the graph latency is that
    // node's own.
    for (const Case c : {Case{kind(NodeKindCode::Saturation), 42}, Case{kind(NodeKindCode::HarmonicDrive), 42},
                         Case{kind(NodeKindCode::Limiter), 384}, Case{kind(NodeKindCode::Expander, 0), 0},
                         Case{kind(NodeKindCode::Expander, 1), 96}, Case{kind(NodeKindCode::Expander, 2), 240},
                         Case{kind(NodeKindCode::Expander, 3), 480}, Case{kind(NodeKindCode::Compressor), 0},
                         Case{NodeKind::echo(100.0f), 0}}) {
        SCOPED_TRACE(c.kind.word);
        EXPECT_EQ(plan_of(graph_document({graph_node(1, c.kind, {{0, 1}})}, 1)).graph_latency, c.latency);
    }
}

TEST(LatencyPlan, DelaysTheDirectBranchOfALimiterMix) {
    // The mix node's first input comes through the limiter, its second straight from the input.
    const GraphDocument document = graph_document({graph_node(1, kind(NodeKindCode::Limiter), {{0, 1}}),
                                                   graph_node(2, kind(NodeKindCode::Level), {{1, 1}, {0, 1}})}, 2);
    const LatencyPlan plan = plan_of(document);
    // The outer list follows the nodes' positions in the document, input node first, and the inner
    // one follows each node's connections. The limiter path arrives at frame 384 and needs no
    // delay; the direct path arrives at 0 and waits 384 frames.
    EXPECT_EQ(plan.compensation, (Delays{{}, {}, {0, 384}}));
    EXPECT_EQ(plan.graph_latency, 384u);
}

TEST(LatencyPlan, PlansNothingWithoutLatencyBearingNodes) {
    const GraphDocument document = graph_document({graph_node(1, kind(NodeKindCode::Expander, 0), {{0, 1}}),
                                                   graph_node(2, kind(NodeKindCode::Level), {{1, 1}, {0, 1}})}, 2);
    const LatencyPlan plan = plan_of(document);
    // A node whose inputs already line up gets an empty list, not a list of zeros, so code reading
    // the plan must handle both forms.
    EXPECT_EQ(plan.compensation, (Delays{{}, {}, {}}));
    EXPECT_EQ(plan.graph_latency, 0u);
}

// Latencies in series add up, 42 + 42 = 84, but a node with a single input has nothing to line it
// up with.
TEST(LatencyPlan, ChainsAddUpWithoutCompensation) {
    const GraphDocument document = graph_document({graph_node(1, kind(NodeKindCode::Saturation), {{0, 1}}),
                                                   graph_node(2, kind(NodeKindCode::HarmonicDrive), {{1, 1}})}, 2);
    const LatencyPlan plan = plan_of(document);
    EXPECT_EQ(plan.compensation, (Delays{{}, {}, {}}));
    EXPECT_EQ(plan.graph_latency, 84u);
}

// Both connections carry the limiter's output and arrive together at frame 384. Their differing
// gains play no part in the timing.
TEST(LatencyPlan, SameSourceTwiceNeedsNoCompensation) {
    const GraphDocument document = graph_document({graph_node(1, kind(NodeKindCode::Limiter), {{0, 1}}),
                                                   graph_node(2, kind(NodeKindCode::Level), {{1, 1}, {1, -0.5}})}, 2);
    const LatencyPlan plan = plan_of(document);
    EXPECT_EQ(plan.compensation, (Delays{{}, {}, {}}));
    EXPECT_EQ(plan.graph_latency, 384u);
}

TEST(LatencyPlan, FollowsCompileOrderWhenNodesAreListedBackwards) {
    // The consumer is listed before its sources; identities put it last in the order as well.
    GraphDocument document = graph_document({graph_node(9, kind(NodeKindCode::Level), {{2, 1}, {5, 1}}),
                                             graph_node(5, kind(NodeKindCode::Saturation), {{2, 1}}),
                                             graph_node(2, kind(NodeKindCode::Expander, 1), {{0, 1}})}, 9);
    const LatencyPlan plan = plan_of(document);
    // Identity 9 sits at position 1, so its delays do too. Its sources finish at 96 (identity 2)
    // and at 96 + 42 = 138 (identity 5), so the first input waits 42 frames and the graph latency
    // is 138.
    EXPECT_EQ(plan.compensation, (Delays{{}, {42, 0}, {}, {}}));
    EXPECT_EQ(plan.graph_latency, 138u);
}

// Random graphs: the latency of every node computed recursively from its sources (no ordering
// involved) must make every compensated input arrive at the same time.
TEST(LatencyPlan, AlignsEveryInputOfRandomGraphs) {
    // The fixed seed makes a failing trial repeatable.
    std::mt19937 rng(38);
    const std::vector<NodeKind> kinds = {kind(NodeKindCode::Level), kind(NodeKindCode::Saturation),
                                         kind(NodeKindCode::Limiter), kind(NodeKindCode::Expander, 2),
                                         kind(NodeKindCode::HarmonicDrive), kind(NodeKindCode::Compressor)};
    for (int trial = 0; trial < 200; ++trial) {
        GraphDocument document = fx::new_graph_document();
        const std::uint32_t count = 2 + rng() % 20;
        for (std::uint32_t id = 1; id < count; ++id) {
            auto node = graph_node(id, kinds[rng() % kinds.size()]);
            const std::uint32_t fan_in = 1 + rng() % 3;
            // Sources are drawn from lower identities, so no cycle can form. Nodes are appended in
            // identity order, which lets the checks below use an identity as a position in the
            // document and in the plan.
            for (std::uint32_t k = 0; k < fan_in; ++k) node = fx::with_graph_input(std::move(node), rng() % id, 1.0);
            document.nodes.push_back(std::move(node));
        }
        document.format = 18;
        document.output = count - 1;
        const LatencyPlan plan = plan_of(document);

        std::vector<std::optional<std::uint64_t>> memo(count);
        // The arrival time of a node is the latest finish among its sources, and 0 for the input
        // node, which has none. It is a std::function so that it can call itself, and the memo
        // stops shared sources from being walked again for each path that leads to them.
        std::function<std::uint64_t(std::uint32_t)> arrival = [&](std::uint32_t id) -> std::uint64_t {
            if (memo[id]) return *memo[id];
            std::uint64_t latest = 0;
            for (const auto& input : document.nodes[id].inputs) latest = std::max(latest, arrival(input.source) +
                                                                             fx::node_own_latency(document.nodes[input.source].kind));
            memo[id] = latest;
            return latest;
        };
        const auto output_latency = [&](std::uint32_t id) { return arrival(id) + fx::node_own_latency(document.nodes[id].kind); };
        // Nodes that don't lead to the output are checked as well, so the plan has to align them
        // too.
        for (std::uint32_t id = 0; id < count; ++id) {
            const auto& inputs = document.nodes[id].inputs;
            const auto& delays = plan.compensation[id];
            // An empty list claims that the inputs arrive together by themselves, so that claim is
            // tested instead of a delay.
            if (delays.empty()) {
                for (const auto& input : inputs) ASSERT_EQ(output_latency(input.source), arrival(id));
                continue;
            }
            ASSERT_EQ(delays.size(), inputs.size());
            for (std::size_t k = 0; k < inputs.size(); ++k) {
                ASSERT_EQ(output_latency(inputs[k].source) + delays[k], arrival(id)) << "trial " << trial;
            }
        }
        EXPECT_EQ(plan.graph_latency, output_latency(count - 1));
    }
}

// Each delayed frame costs 8 bytes, so 384 frames take 3072, and a delay of 0 costs nothing. 2^60
// frames would need 2^63 bytes; that one line makes the whole plan fail, although the line of 1
// frame beside it would fit.
TEST(LatencyPlan, PricesDelayMemoryAndRefusesImpossibleLines) {
    const std::vector<std::uint64_t> delays = {0, 384, fx::kMaxDelayFrames};
    const auto memory = fx::plan_delay_memory(delays);
    ASSERT_TRUE(memory);
    EXPECT_EQ(*memory, (std::vector<fx::DelayMemory>{{0, 0}, {384, 3072}, {fx::kMaxDelayFrames, fx::kMaxDelayFrames * 8}}));
    const std::vector<std::uint64_t> too_long = {1, std::uint64_t{1} << 60};
    EXPECT_EQ(fx::plan_delay_memory(too_long).error(), fx::storage_error(fx::StorageErrorKind::CapacityOverflow));
}

TEST(LatencyPlan, CompiledGraphCarriesThePlanAndPricesItsLines) {
    const GraphDocument mix = graph_document({graph_node(1, kind(NodeKindCode::Limiter), {{0, 1}}),
                                              graph_node(2, kind(NodeKindCode::Level), {{1, 1}, {0, 1}})}, 2);
    // The two graphs have the same nodes and differ in one connection, so subtracting their
    // storage figures leaves just the cost of the delay line, 40 + 3072 = 3112 bytes.
    GraphDocument aligned = mix;
    aligned.nodes[2].inputs[1].source = 1;  // both inputs through the limiter: no line
    const auto with_line = fx::compile_graph(mix, 48000.0f);
    const auto without = fx::compile_graph(aligned, 48000.0f);
    ASSERT_TRUE(with_line);
    ASSERT_TRUE(without);
    EXPECT_EQ(with_line->latency.compensation, (Delays{{}, {}, {0, 384}}));
    // One 40-byte line record and 384 frames of 8 bytes, two allocations.
    EXPECT_EQ(with_line->storage.bytes - without->storage.bytes, 40u + 384u * 8u);
    EXPECT_EQ(with_line->storage.allocations - without->storage.allocations, 2u);
}

}  // namespace
