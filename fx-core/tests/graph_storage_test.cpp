/*
 * Checks how much memory graph effects are expected to take, from a single node up to a compiled
 * graph. A node code and a sample rate give a shape, the shape is priced in bytes and allocations,
 * and the estimate adds the node prices to a base amount and holds the total to a heap budget.
 * Many expected sizes are worked out from delay times and sample rates, others are fixed totals.
 * Failures come back as error values and are compared with the exact error expected. The tests
 * share helpers but no mutable state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fx/graph/compile.hpp"
#include "fx/graph/storage_plan.hpp"
#include "fx/graph/studio_shape.hpp"
#include "fx/reverb/dattorro.hpp"
#include "fx/resonance/analyzer.hpp"
#include "graph_test_support.hpp"

namespace {

using fx::GraphBuildErrorKind;
using fx::GraphNode;
using fx::NodeKind;
using fx::NodeKindCode;
using fx::StorageSize;
using fx::StudioShapeKind;
using fx_test::graph_node;
using fx_test::kind;

// The lookup has two layers: the outer result fails for an invalid shape, and the inner optional
// is empty for a code that has no studio shape. Both become an exception here, so tests that need
// a shape can use it directly.
fx::StudioShape shape_of(std::uint32_t code, float fs) {
    auto shape = fx::shape_for_node_code(code, fs);
    if (!shape || !*shape) throw std::runtime_error("no shape");
    return std::move(**shape);
}

// Shape lookup and the graph estimate report build errors, while sum_storage_sizes reports plain
// storage errors. This wraps the plain form so it can be compared with the first two.
fx::GraphBuildError storage_fault(fx::StorageErrorKind kind) {
    return fx::storage_build_error(fx::storage_error(kind));
}

TEST(StudioShapes, MapCodesToShapes) {
    EXPECT_EQ(shape_of(12, 48000.0f).kind, StudioShapeKind::StereoDelay);
    EXPECT_EQ(shape_of(16, 48000.0f).mode, 0);
    EXPECT_EQ(shape_of(17, 48000.0f).kind, StudioShapeKind::StereoMotion);
    EXPECT_EQ(shape_of(17, 48000.0f).mode, 1);
    EXPECT_EQ(shape_of(21, 48000.0f).kind, StudioShapeKind::Limiter);
    EXPECT_EQ(fx::studio_shape_text(StudioShapeKind::Limiter), "limiter");
    EXPECT_EQ(fx::studio_shape_text(StudioShapeKind::StereoChorus), "stereo chorus");
    // Having no studio shape is a successful, empty answer, not an error. The ASSERT on the outer
    // result must come first because the next line dereferences it.
    for (const std::uint32_t code : {0u, 4u, 11u, 35u, 255u}) {
        const auto shape = fx::shape_for_node_code(code, 48000.0f);
        ASSERT_TRUE(shape) << code;
        EXPECT_FALSE(*shape) << code;
    }
}

TEST(StudioShapes, ExpanderHeapFollowsItsMode) {
    // Indexed by mode. The mode sits above the low eight bits of the node code, so mode 3 is 24 +
    // 768 = 792. Mode 0 needs no heap at all.
    const std::vector<StorageSize> expected = {{0, 0}, {1536, 1}, {3840, 1}, {7680, 1}};
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        const auto shape = shape_of(24 | (mode << 8), 48000.0f);
        EXPECT_EQ(shape.mode, mode);
        EXPECT_EQ(fx::heap_storage_of_shape(shape), expected[mode]);
    }
    // The first mode past the table is an error, unlike an unknown code, which gives an empty
    // result.
    EXPECT_EQ(fx::shape_for_node_code(24 | (4u << 8), 48000.0f).error(),
              storage_fault(fx::StorageErrorKind::InvalidShape));
}

TEST(StudioShapes, ResonancePlanKeepsBinsWithin38Hz) {
    struct Case {
        float fs;
        std::uint32_t decimation;
        double analysis_rate;
        std::uint64_t size;
    };
    // The sizes are the smallest powers of two that keep a bin within 38 Hz. At 48000 Hz, 1024
    // points would give 46.9 Hz, so 2048 is needed. At 384000 Hz, decimation by 10 leaves 38400
    // Hz, and 1024 points give 37.5 Hz.
    for (const Case c : {Case{48000.0f, 1, 48000.0, 2048}, Case{96000.0f, 2, 48000.0, 2048},
                         Case{44100.0f, 1, 44100.0, 2048}, Case{8000.0f, 1, 8000.0, 256},
                         Case{384000.0f, 10, 38400.0, 1024}}) {
        SCOPED_TRACE(c.fs);
        const auto shape = shape_of(30, c.fs);
        const auto& plan = std::get<fx::ResonancePlan>(shape.plan);
        EXPECT_EQ(plan.decimation, c.decimation);
        EXPECT_EQ(plan.analysis_rate, c.analysis_rate);
        EXPECT_EQ(plan.size, c.size);
        EXPECT_LE(plan.analysis_rate / static_cast<double>(plan.size), 38.0);
        EXPECT_EQ(fx::heap_storage_of_shape(shape), (StorageSize{16 * c.size, 1}));
    }
}

TEST(StudioShapes, HeapsFollowTheEnginesStoragePlans) {
    // Ring length ceil(ms * fs / 1000) + 3 samples of 4 bytes, one allocation per ring.
    const auto ring = [](double ms, double fs) { return (static_cast<std::uint64_t>(std::ceil(ms * fs / 1000.0)) + 3) * 4; };
    struct Case {
        std::uint32_t code;
        StorageSize heap;
    };
    const double fs = 48000.0;
    // As a worked case, code 18 has two rings of 20 ms: 960 + 3 = 963 samples, or 3852 bytes each,
    // so 7704 bytes in two allocations. Codes 14 and 19 need no heap beyond their own record.
    const std::vector<Case> cases = {
        {12, {2 * 96291 * 4, 2}},                       // 2006 ms per channel
        {18, {2 * ring(20.0, fs), 2}},
        {32, {2 * ring(147.0, fs), 2}},
        {28, {2 * ring(6000.0, fs), 2}},
        {20, {2 * ring(78.0, fs), 2}},
        {25, {2 * 4 * ring(7.49271137026239, fs), 8}},  // two banks of four rings
        {21, {12840, 1}},
        {14, {0, 0}},
        {19, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(fx::heap_storage_of_shape(shape_of(c.code, 48000.0f)), c.heap);
    }
    // Room: predelay pair, early pair, six diffusers and eight delay lines.
    std::uint64_t room = 2 * ring(250.0, fs) + ring(54.6, fs) + ring(63.4, fs);
    for (const double ms : {2.31, 4.93, 8.17, 2.83, 5.59, 9.71}) room += ring(ms, fs);
    // A line with delay d gets room for 2d + 2 ms. For 21.48 that is 44.96 ms, which rounds up to
    // 2159 samples, plus 3, or 8648 bytes.
    for (const double d : {21.48, 25.77, 31.23, 36.1, 41.65, 48.73, 55.9, 62.98}) room += ring(2.0 * d + 2.0, fs);
    // The count of 18 is 2 predelay rings, 2 early rings, 6 diffusers and 8 delay lines. Code 27
    // must cost exactly the same as code 13.
    EXPECT_EQ(fx::heap_storage_of_shape(shape_of(13, 48000.0f)), (StorageSize{room, 18}));
    EXPECT_EQ(fx::heap_storage_of_shape(shape_of(27, 48000.0f)), (StorageSize{room, 18}));
}

TEST(StudioShapes, WholeStorageAddsTheRecordOrUsesTheKnownTotals) {
    // These three totals do not follow the rule of heap plus one allocation checked below. Code 21
    // keeps its single allocation although its bytes grow from 12840 to 13104, and code 19 has no
    // separate heap yet totals three allocations.
    EXPECT_EQ(fx::storage_of_shape(shape_of(19, 48000.0f)), (StorageSize{4072, 3}));
    EXPECT_EQ(fx::storage_of_shape(shape_of(29, 48000.0f)), (StorageSize{13840, 7}));
    EXPECT_EQ(fx::storage_of_shape(shape_of(21, 48000.0f)), (StorageSize{13104, 1}));
    // The resonance analyzer's whole storage: at least its 2048-point buffers (ring of 4096 float
    // pairs, window, two inputs, 1025 powers and 1026 prefix sums) beyond the transform tables.
    const auto resonance = fx::storage_of_shape(shape_of(30, 48000.0f));
    ASSERT_TRUE(resonance.has_value());
    EXPECT_EQ(*resonance, fx::resonance_storage(fx::plan_resonance_analysis(48000.0f)));
    // The listed buffers add up to 73752 bytes. The comparison is strict because the transform
    // tables come on top.
    EXPECT_GT(resonance->bytes, 4096u * 8 + 2048 * 4 * 3 + 1025 * 8 + 1026 * 8);
    for (const std::uint32_t code : {12u, 13u, 14u, 20u, 24u | (2u << 8), 25u, 28u, 32u}) {
        SCOPED_TRACE(code);
        const auto shape = shape_of(code, 48000.0f);
        const auto heap = fx::heap_storage_of_shape(shape);
        const auto whole = fx::storage_of_shape(shape);
        ASSERT_TRUE(heap && whole);
        EXPECT_GT(whole->bytes, heap->bytes);
        // The extra allocation is the record itself. Code 14 shows it most plainly: no heap, but
        // one allocation in the whole.
        EXPECT_EQ(whole->allocations, heap->allocations + 1);
    }
}

TEST(StorageSums, RefuseOverflow) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Bytes and allocations are summed separately: 1 + 2 + 3 + 4 = 10 and 1 + 0 + 1 + 1 = 3.
    EXPECT_EQ(fx::sum_storage_sizes({{1, 1}, {2, 0}, {3, 1}, {4, 1}}), (StorageSize{10, 3}));
    // The two large terms are not neighbours, so the overflow has to be caught in the running
    // total. The next check overflows the allocation count while every byte count is zero.
    EXPECT_EQ(fx::sum_storage_sizes({{max, 1}, {0, 0}, {0, 0}, {1, 0}, {0, 0}}).error(),
              fx::storage_error(fx::StorageErrorKind::CapacityOverflow));
    EXPECT_EQ(fx::sum_storage_sizes({{0, max}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}).error(),
              fx::storage_error(fx::StorageErrorKind::CapacityOverflow));
}

TEST(GraphStorageEstimate, PricesEachFixedKind) {
    struct Case {
        const char* what;
        GraphNode node;
        float fs;
        std::uint64_t bytes;
    };
    // One second of echo at 44100 Hz is 44100 frames of 8 bytes plus 32. Short echoes have two
    // floors: 0.4 ms is raised to 1 ms before conversion, giving 48 frames at 48 kHz, and the 8
    // frames of 1 ms at 8 kHz are raised to 12.
    const std::vector<Case> cases = {
        {"echo 1 s at 44.1 kHz", graph_node(1, NodeKind::echo(1000.0f)), 44100.0f, 44100 * 8 + 32},
        {"echo 1 ms at 8 kHz keeps 12 frames", graph_node(1, NodeKind::echo(1.0f)), 8000.0f, 12 * 8 + 32},
        {"echo 0.4 ms counts as 1 ms", graph_node(1, NodeKind::echo(0.4f)), 48000.0f, 48 * 8 + 32},
        {"chorus at 44.1 kHz", graph_node(1, kind(NodeKindCode::Chorus)), 44100.0f, 2646 * 8 + 64},
        {"phaser of 6 stages", graph_node(1, NodeKind::phaser(6)), 48000.0f, 6 * 32},
        {"plate reverb", graph_node(1, kind(NodeKindCode::PlateReverb)), 96000.0f, fx::reverb_storage_bytes(96000.0f)},
        {"level", graph_node(1, kind(NodeKindCode::Level)), 48000.0f, 0},
        {"expander mode 3", graph_node(1, kind(NodeKindCode::Expander, 3)), 48000.0f, 7680},
        {"resonance", graph_node(1, kind(NodeKindCode::Resonance)), 48000.0f, 16 * 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<GraphNode> nodes = {graph_node(0, NodeKind{0}), c.node};
        // The base of 100 must reappear unchanged in the total, and node 0 must add nothing. The
        // expander's 7680 equals its heap alone, so the estimate leaves out the record.
        EXPECT_EQ(fx::estimate_graph_storage(nodes, c.fs, 100), 100 + c.bytes);
    }
    // The plate reverb row takes its expected value from this same function, so that row would
    // also pass if both sides were zero. This check rules that out.
    EXPECT_GT(fx::reverb_storage_bytes(96000.0f), 0u);
}

TEST(GraphStorageEstimate, RefusesBadRatesShapesAndOversizedGraphs) {
    const std::vector<GraphNode> echo = {graph_node(1, NodeKind::echo(1000.0f))};
    // Rates just outside 8000 to 384000 are refused here, whereas the single-effect builders move
    // them into range.
    for (const float fs : {7999.0f, 384001.0f, NAN, INFINITY}) {
        SCOPED_TRACE(fs);
        EXPECT_EQ(fx::estimate_graph_storage(echo, fs, 0).error(),
                  fx::graph_build_error(GraphBuildErrorKind::InvalidSampleRate));
    }
    for (const std::uint32_t stages : {0u, 1u, 13u}) {
        const std::vector<GraphNode> phaser = {graph_node(1, NodeKind::phaser(stages))};
        EXPECT_EQ(fx::estimate_graph_storage(phaser, 48000.0f, 0).error(),
                  storage_fault(fx::StorageErrorKind::InvalidShape)) << stages;
    }
    const auto too_large = fx::graph_build_error(GraphBuildErrorKind::TooLarge);
    // Four pattern delays at 384 kHz hold about 74 MB.
    const std::vector<GraphNode> patterns(4, graph_node(1, kind(NodeKindCode::PatternDelay)));
    // Each delay has two 6000 ms rings. At 384 kHz that is 2304003 samples of 4 bytes per ring,
    // about 18.4 MB per node; at 48 kHz all four need only about 9.2 MB and pass.
    EXPECT_EQ(fx::estimate_graph_storage(patterns, 384000.0f, 0).error(), too_large);
    EXPECT_TRUE(fx::estimate_graph_storage(patterns, 48000.0f, 0));
    EXPECT_EQ(fx::estimate_graph_storage(echo, 48000.0f, fx::kMaxGraphHeapBytes).error(), too_large);
    // Adding the echo to this base would wrap around to a small number. The sum must be reported
    // as too large instead.
    EXPECT_EQ(fx::estimate_graph_storage(echo, 48000.0f, std::numeric_limits<std::uint64_t>::max()).error(), too_large);
    // The budget is inclusive: a total exactly at the limit is accepted, while the echo two checks
    // above pushes the same base over it.
    EXPECT_EQ(fx::estimate_graph_storage({}, 48000.0f, fx::kMaxGraphHeapBytes), fx::kMaxGraphHeapBytes);
    // An infinite delay time has no finite frame count, and it is reported as a size problem, not
    // as an invalid shape.
    const std::vector<GraphNode> endless = {graph_node(1, NodeKind::echo(INFINITY))};
    EXPECT_EQ(fx::estimate_graph_storage(endless, 48000.0f, 0).error(), too_large);
}

TEST(GraphCompile, RefusesGraphsBeyondTheHeapBudget) {
    fx::GraphDocument document = fx::new_graph_document();
    for (std::uint32_t id = 1; id <= 4; ++id) {
        document.nodes.push_back(graph_node(id, kind(NodeKindCode::PatternDelay), {{0, 1}}));
    }
    // Format 11 is the base version of the pattern delay, the kind used by the four added nodes.
    document.format = 11;
    document.output = 4;
    EXPECT_EQ(fx::compile_graph(document, 384000.0f).error(), fx::graph_build_error(GraphBuildErrorKind::TooLarge));
    const auto compiled = fx::compile_graph(document, 48000.0f);
    ASSERT_TRUE(compiled);
    // The estimate covers only the nodes' heap, starting from a base of zero, so the compiled
    // graph's full storage must exceed it.
    EXPECT_GT(compiled->storage.bytes, *fx::estimate_graph_storage(document.nodes, 48000.0f, 0));
    EXPECT_EQ(std::get<fx::StudioShape>(compiled->nodes[1].processor).kind, StudioShapeKind::PatternDelay);
}

}  // namespace
