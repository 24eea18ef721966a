/*
 * Checks the runtime that plays a compiled graph: mixing of connections, gliding parameters,
 * resets, latency lines and the engines behind each node kind. Most tests build a runtime from a
 * small document, push frames through process_graph_frame and compare the output with values
 * worked out by hand. Others run two runtimes side by side, block against frame by frame or used
 * against fresh, and require identical results. A runtime carries filter memory, delay lines and
 * parameter positions from call to call, so the order of calls within a test matters.
 */
#include "fx/graph/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "graph_test_support.hpp"
#include "support/internal_error.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using fx::NodeKindCode;
using fx_test::graph_document;
using fx_test::graph_node;
using fx_test::kind;
using fx_test::runtime_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Its single parameter has id 0. The node has identity 1 and sits at position 1, after the input
// node, which is why tests read runtime.nodes[1].
fx::GraphRuntime level_graph(double level) {
    return runtime_of(graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 1.0}}, {{0, level}})}, 1));
}

// Infinities become 0, as NaN does, instead of being clamped to an end of the range. Finite
// samples are limited to 1e6 either way.
TEST(GraphRuntime, InputOnlyGraphReturnsTheClampedInput) {
    struct Case { float left, right, want_left, want_right; };
    const Case cases[] = {
        {static_cast<float>(kNaN), 2e6f, 0.0f, 1e6f},
        {static_cast<float>(kInf), -1e7f, 0.0f, -1e6f},
        {0.25f, -0.5f, 0.25f, -0.5f},
    };
    auto runtime = runtime_of(fx::new_graph_document());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        const auto out = fx::process_graph_frame(runtime, c.left, c.right);
        EXPECT_EQ(out[0], c.want_left);
        EXPECT_EQ(out[1], c.want_right);
    }
}

// Gains of 1 and -1 from the same source must cancel to exactly zero, and two halves must equal a
// single gain of 1 exactly, so the comparisons allow no tolerance.
TEST(GraphRuntime, ConnectionsFromOneSourceSumTheirGains) {
    auto cancel = runtime_of(graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 1.0}, {0, -1.0}})}, 1));
    auto halves = runtime_of(graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 0.5}, {0, 0.5}})}, 1));
    auto whole = level_graph(1.0);
    for (int i = 0; i < 64; ++i) {
        const float x = std::sin(0.1f * static_cast<float>(i));
        EXPECT_EQ(fx::process_graph_frame(cancel, x, -x), (fx::GraphFrame{0.0f, 0.0f}));
        EXPECT_EQ(fx::process_graph_frame(halves, x, 0.5f * x), fx::process_graph_frame(whole, x, 0.5f * x));
    }
}

TEST(GraphRuntime, LevelStartsAtItsValueAndGlidesWithItsTimeConstant) {
    auto runtime = level_graph(0.5);
    // The very first frame already uses the configured 0.5; the value doesn't fade in from zero or
    // from the kind's default.
    EXPECT_EQ(fx::process_graph_frame(runtime, 1.0f, -0.5f), (fx::GraphFrame{0.5f, -0.25f}));
    ASSERT_TRUE(fx::set_graph_parameter(runtime, 1, 0, 1.0));
    // 10 ms at 48 kHz: the distance left after n frames is 0.5 * exp(-n / 480).
    for (int n = 1; n <= 2400; ++n) {
        const auto out = fx::process_graph_frame(runtime, 1.0f, 1.0f);
        if (n % 240 == 0) {
            EXPECT_NEAR(out[0], 1.0 - 0.5 * std::exp(-n / 480.0), 1e-6) << n;
        }
    }
}

// Every slot of a node glides at its own time constant while the others move too, the
// seventeenth and later ones of the long studio kinds included: one frame covers one step of
// the distance, never none and never two.
TEST(GraphRuntime, EverySlotOfALongKindStepsOnceAFrame) {
    constexpr double kRate = 48000.0;
    for (const auto code : {NodeKindCode::MultibandCompressor, NodeKindCode::HarmonicDrive, NodeKindCode::EnvelopeFilter,
                            NodeKindCode::StereoDetune, NodeKindCode::AcousticRoom}) {
        SCOPED_TRACE(static_cast<int>(code));
        auto runtime = runtime_of(graph_document({graph_node(1, kind(code), {{0, 1.0}})}, 1));
        auto& slots = runtime.nodes[1].parameters;
        // Keeps the test meaningful: a kind with 16 slots or fewer would not reach the later ones.
        ASSERT_GT(slots.size(), 16u);
        std::vector<double> before, target;
        for (auto& slot : slots) {
            const auto& d = slot.descriptor;
            before.push_back(slot.value.current);
            // Aims at whichever end of the range is farther away, so the slot has a real distance
            // to cover even when its default sits on a bound.
            ASSERT_TRUE(fx::set_graph_parameter(runtime, 1, d.id, slot.value.current - d.min > d.max - slot.value.current ? d.min : d.max));
            target.push_back(slot.value.target);  // as the slot's range binds it
        }
        fx::process_graph_frame(runtime, 0.25f, -0.25f);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            SCOPED_TRACE(i);
            const double ms = slots[i].descriptor.smoothing_ms;
            // The share of the distance one step covers: 1 - exp(-1 / time constant in frames).
            const double share = ms > 0.0 ? -std::expm1(-1000.0 / (ms * kRate)) : 1.0;
            // The tolerance grows with the distance, since a slot may move by thousands of Hz or
            // by less than one.
            EXPECT_NEAR(slots[i].value.current, before[i] + share * (target[i] - before[i]),
                        1e-9 * std::max(1.0, std::abs(target[i] - before[i])));
        }
    }
}

TEST(GraphRuntime, BalanceSilencesOneSide) {
    struct Case { double balance; fx::GraphFrame want; };
    // A positive balance turns down the left side and leaves the right alone: at 0.5 the left gets
    // 0.5 x 0.5 = 0.25 while the right keeps 0.5.
    const Case cases[] = {{1.0, {0.0f, 0.5f}}, {-1.0, {0.5f, 0.0f}}, {0.0, {0.5f, 0.5f}}, {0.5, {0.25f, 0.5f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.balance);
        auto runtime = runtime_of(graph_document(
            {graph_node(1, kind(NodeKindCode::LevelBalance), {{0, 1.0}}, {{0, 0.5}, {1, c.balance}})}, 1));
        EXPECT_EQ(fx::process_graph_frame(runtime, 1.0f, 1.0f), c.want);
    }
}

TEST(GraphRuntime, SetParameterRefusesBadInputAndClampsToTheRange) {
    struct Case { std::uint32_t identity; std::uint8_t id; double value; bool accepted; double target; };
    // Finite values outside 0..4 are accepted and clamped. An unknown parameter id, an unknown
    // node identity and non-finite values are refused and leave the target at 0.5.
    const Case cases[] = {
        {1, 0, 10.0, true, 4.0},  {1, 0, -3.0, true, 0.0},    {1, 0, 1e7, true, 4.0},
        {1, 1, 0.5, false, 0.5},  {7, 0, 0.5, false, 0.5},    {1, 0, kNaN, false, 0.5},
        {1, 0, kInf, false, 0.5}, {1, 0, -kInf, false, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto runtime = level_graph(0.5);
        EXPECT_EQ(fx::set_graph_parameter(runtime, c.identity, c.id, c.value), c.accepted);
        EXPECT_EQ(runtime.nodes[1].parameters[0].value.target, c.target);
        // Setting a parameter moves just its target; the current value changes once frames are
        // processed.
        EXPECT_EQ(runtime.nodes[1].parameters[0].value.current, 0.5);
    }
}

// A refused tempo keeps the previous one, which starts at 120. Zero and negative values count as
// unusable along with the non-finite ones.
TEST(GraphRuntime, TempoIgnoresValuesTheEnginesCannotUse) {
    auto runtime = level_graph(1.0);
    EXPECT_EQ(runtime.tempo_bpm(), 120.0);
    for (const double bad : {0.0, -90.0, kNaN, kInf, -kInf}) {
        fx::set_graph_tempo(runtime, bad);
        EXPECT_EQ(runtime.tempo_bpm(), 120.0) << bad;
    }
    fx::set_graph_tempo(runtime, 96.5);
    EXPECT_EQ(runtime.tempo_bpm(), 96.5);
}

TEST(GraphRuntime, ResetSnapsToTargetsOrRestoresBuiltValues) {
    auto runtime = level_graph(0.5);
    ASSERT_TRUE(fx::set_graph_parameter(runtime, 1, 0, 2.0));
    // With false, the reset finishes the pending glide at once: 0.25 x 2.0 = 0.5. With true, it
    // returns to the value the runtime was built with, 0.25 x 0.5 = 0.125, and drops the change
    // made since.
    fx::reset_graph_runtime(runtime, false);
    EXPECT_EQ(fx::process_graph_frame(runtime, 0.25f, 0.25f), (fx::GraphFrame{0.5f, 0.5f}));
    fx::reset_graph_runtime(runtime, true);
    EXPECT_EQ(runtime.nodes[1].parameters[0].value.target, 0.5);
    EXPECT_EQ(fx::process_graph_frame(runtime, 0.25f, 0.25f), (fx::GraphFrame{0.125f, 0.125f}));
}

// A level into a peaking filter, whose output is mixed 0.7 to 0.3 with the dry input ahead of a
// low-pass. Filter parameter ids are 2 for frequency, 3 for gain and 4 for Q; the low-pass keeps
// its defaults.
fx::GraphDocument level_biquad_document(double frequency) {
    return graph_document({graph_node(1, kind(NodeKindCode::Level), {{0, 1.0}}, {{0, 0.8}}),
                           graph_node(2, kind(NodeKindCode::Biquad, fx::kBiquadPeaking), {{1, 1.0}},
                                      {{2, frequency}, {3, 6.0}, {4, 1.2}}),
                           graph_node(3, kind(NodeKindCode::Biquad, fx::kBiquadLowPass), {{2, 0.7}, {0, 0.3}})},
                          3);
}

TEST(GraphRuntime, ClearedStateMatchesAFreshRuntime) {
    auto used = runtime_of(level_biquad_document(1000.0));
    for (int i = 0; i < 500; ++i) fx::process_graph_frame(used, std::sin(0.3f * static_cast<float>(i)), 0.1f);
    // The new frequency is still gliding when the reset comes, so to match a runtime built at 2500
    // Hz the reset must clear the filter memory, finish the glide and have the filter use the
    // final value.
    ASSERT_TRUE(fx::set_graph_parameter(used, 2, 2, 2500.0));
    fx::reset_graph_runtime(used, false);
    for (const auto& frame : used.frames) EXPECT_EQ(frame, (fx::GraphFrame{0.0f, 0.0f}));
    auto fresh = runtime_of(level_biquad_document(2500.0));
    for (int i = 0; i < 500; ++i) {
        const float x = std::cos(0.17f * static_cast<float>(i));
        ASSERT_EQ(fx::process_graph_frame(used, x, -x), fx::process_graph_frame(fresh, x, -x)) << i;
    }
}

// A Butterworth low-pass (Q = 1/sqrt 2) passes its cutoff at -3 dB: an oracle independent of the
// coefficient formulas.
TEST(GraphRuntime, BiquadLowPassPassesItsCutoffAtHalfPower) {
    auto runtime = runtime_of(graph_document(
        {graph_node(1, kind(NodeKindCode::Biquad, fx::kBiquadLowPass), {{0, 1.0}}, {{2, 1000.0}, {4, std::numbers::sqrt2 / 2}})},
        1));
    double peak = 0.0;
    for (int i = 0; i < 48000; ++i) {
        const float x = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
        const auto out = fx::process_graph_frame(runtime, x, x);
        // The first half second is left out so that the start-up transient has died away. At 1 kHz
        // a cycle spans 48 samples, and the quarter-cycle lag of such a filter at its cutoff is 12
        // of them, so the crest falls on a sample.
        if (i > 24000) peak = std::max(peak, static_cast<double>(std::abs(out[0])));
    }
    EXPECT_NEAR(peak, std::numbers::sqrt2 / 2, 1e-3);
}

TEST(GraphRuntime, LatencyLineDelaysItsConnectionAndCountsNonZeroFrames) {
    auto runtime = level_graph(1.0);
    // The line is put in by hand, because a single node has no second path and would get none from
    // the compiler.
    fx::LatencyLine line;
    line.length = 3;
    line.buffer.assign(3, fx::GraphFrame{0.0f, 0.0f});
    runtime.nodes[1].latency_lines = {line};
    const float input[] = {1.0f, 2.0f, 0.0f, 4.0f, 5.0f, 0.0f, 0.0f, 0.0f};
    const float want[] = {0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 0.0f, 4.0f, 5.0f};
    // Counts the non-zero frames held in the line after each step. At frame 3 the 4 enters as the
    // 1 leaves, so the count stays at 2; at frames 6 and 7 the 4 and the 5 leave with only zeros
    // entering, and it falls to 1 and then 0.
    const std::uint64_t nonzero[] = {1, 2, 2, 2, 2, 2, 1, 0};
    for (std::size_t i = 0; i < std::size(input); ++i) {
        EXPECT_EQ(fx::process_graph_frame(runtime, input[i], 0.0f)[0], want[i]) << i;
        EXPECT_EQ(runtime.nodes[1].latency_lines[0].nonzero, nonzero[i]) << i;
    }
    // Clearing has to reset the count along with the buffer, or it would report frames that are
    // gone.
    fx::clear_graph_state(runtime);
    EXPECT_EQ(runtime.nodes[1].latency_lines[0].nonzero, 0u);
    EXPECT_EQ(runtime.nodes[1].latency_lines[0].buffer[0], (fx::GraphFrame{0.0f, 0.0f}));
}

TEST(GraphRuntime, BadFramesNeverReachLaterNodes) {
    // One runtime takes all the bad frames in a row, so anything harmful that one of them left in
    // a filter would show in the outputs after it.
    auto runtime = runtime_of(level_biquad_document(1000.0));
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e7f, -1e7f};
    for (const float x : bad) {
        const auto out = fx::process_graph_frame(runtime, x, x);
        EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
        EXPECT_LE(std::abs(out[0]), 1e6f);
    }
}

// Kinds whose engines are still to come; each leaves this list when its engine is registered.
TEST(GraphRuntime, CopiesCompileFigures) {
    const auto document = level_biquad_document(1000.0);
    // Compiled at 44.1 kHz, so a runtime that assumed 48 kHz instead of copying the rate would
    // fail here.
    const auto compiled = fx::compile_graph(document, 44100.0f);
    ASSERT_TRUE(compiled.has_value());
    const auto runtime = fx::build_graph_runtime(*compiled);
    ASSERT_TRUE(runtime.has_value());
    EXPECT_EQ(runtime->storage_bytes, 0u);  // levels and biquads keep no heap of their own
    EXPECT_EQ(runtime->latency_samples, 0u);
    EXPECT_EQ(runtime->sample_rate, 44100.0f);
    EXPECT_EQ(runtime->format, 18u);
    EXPECT_EQ(runtime->output_index, 3u);
    // The storage figure is the heap estimate: one second of echo at 44.1 kHz is 44100 stereo
    // frames of two floats plus 32 bytes.
    const auto echo = runtime_of(graph_document({graph_node(1, fx::NodeKind::echo(1000.0f), {{0, 1.0}})}, 1), 44100.0f);
    // 44100 x 8 + 32 = 352832 bytes.
    EXPECT_EQ(echo.storage_bytes, 44100u * 8u + 32u);
}

TEST(GraphRuntime, ProcessingDoesNotAllocate) {
    auto runtime = runtime_of(level_biquad_document(1000.0));
    // The buffers and the runtime are built before the scope opens, because the scope counts every
    // allocation and free from that point on.
    std::vector<float> left(256, 0.5f), right(256, -0.5f);
    support::testing::AllocationScope scope;
    fx::process_graph_block(runtime, left, right);
    fx::process_graph_frame(runtime, 0.1f, 0.2f);
    fx::set_graph_parameter(runtime, 2, 2, 3000.0);
    fx::reset_graph_runtime(runtime, false);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

// The next of a fixed run of test samples in -1..1 (a 64-bit linear congruential generator).
float next_noise_sample(std::uint64_t& state) {
    // The multiplication wraps modulo 2^64, which is how the generator is meant to run. Shifting
    // right by 12 drops the weaker low bits and leaves the value non-negative once signed, so the
    // remainder is 0..2000 and the sample runs from -1 to 1 in steps of 0.001.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(static_cast<std::int64_t>(state >> 12) % 2001 - 1000) * 1e-3f;
}

// Runs the block through `blocks` as one block and through `frames` frame by frame; the first
// frame whose bits differ, or the block's length.
std::size_t first_block_mismatch(fx::GraphRuntime& blocks, fx::GraphRuntime& frames, std::vector<float> left,
                                 std::vector<float> right) {
    // The block call works in place, so the expected samples need their own copies. Both runtimes
    // advance by the same number of frames and can be compared again on the next block, as the
    // callers do.
    std::vector<float> want_left = left, want_right = right;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const auto out = fx::process_graph_frame(frames, want_left[i], want_right[i]);
        want_left[i] = out[0];
        want_right[i] = out[1];
    }
    fx::process_graph_block(blocks, left, right);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Comparing bits tells -0 from +0, which == treats as equal, and lets identical NaNs
        // match, which == never does.
        if (std::bit_cast<std::uint32_t>(left[i]) != std::bit_cast<std::uint32_t>(want_left[i]) ||
            std::bit_cast<std::uint32_t>(right[i]) != std::bit_cast<std::uint32_t>(want_right[i])) {
            return i;
        }
    }
    return left.size();
}

// Blocks run node by node over chunks; frame by frame must give the same bits, with latency
// lines, mixed gains, glides started between blocks, signed zeros and bad samples.
TEST(GraphRuntime, BlocksMatchFrameByFrameBitForBit) {
    // The limiter's 384 frames force latency lines on the filtered branch into node 4 and on the
    // dry input into node 6. Node 8 does not feed the output, so its result shows up just in the
    // per-node check below.
    const auto document = graph_document(
        {graph_node(1, kind(NodeKindCode::Limiter), {{0, 1.0}}),
         graph_node(2, kind(NodeKindCode::Biquad, fx::kBiquadPeaking), {{0, 1.0}}, {{2, 700.0}, {3, 9.0}}),
         graph_node(3, kind(NodeKindCode::Level), {{2, 1.0}}, {{0, 1.5}}),
         graph_node(4, kind(NodeKindCode::Level), {{1, 0.5}, {3, 0.5}}),
         graph_node(5, fx::NodeKind::echo(30.0f), {{4, 1.0}}, {{5, 7.0}, {6, 0.5}}),
         graph_node(6, kind(NodeKindCode::Chorus), {{5, 1.0}, {0, -0.7}}),
         graph_node(7, kind(NodeKindCode::Biquad, fx::kBiquadLowPass), {{6, 1.0}}),
         graph_node(8, kind(NodeKindCode::Level), {{0, 1.0}}, {{0, 0.5}})},
        7);
    auto blocks = runtime_of(document);
    auto frames = runtime_of(document);
    ASSERT_EQ(blocks.latency_samples, 384u);
    // Sizes just below, at and above 32, an empty block, and one longer than the 384-frame latency
    // line. State carries over from one block to the next.
    const std::size_t sizes[] = {1, 31, 32, 33, 100, 0, 64, 500, 7};
    std::uint64_t state = 12345;
    std::size_t t = 0;
    for (std::size_t b = 0; b < std::size(sizes); ++b) {
        SCOPED_TRACE(b);
        std::vector<float> left(sizes[b]), right(sizes[b]);
        for (std::size_t i = 0; i < left.size(); ++i, ++t) {
            left[i] = next_noise_sample(state);
            // The first matching condition wins: -0 on the last frame of each block and on every
            // 97th frame, then NaN, then a sample far over the limit, and otherwise the left
            // sample negated. t runs on across blocks, so the special samples land at different
            // offsets.
            right[i] = i + 1 == left.size() || t % 97 == 0 ? -0.0f : t % 211 == 0 ? std::numeric_limits<float>::quiet_NaN() : t % 307 == 0 ? 1e7f : -left[i];
        }
        ASSERT_EQ(first_block_mismatch(blocks, frames, left, right), left.size());
        // Also compares the last frame held for every node, which catches a difference that the
        // mix on the way to the output might hide.
        for (std::size_t n = 0; n < blocks.frames.size(); ++n) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(blocks.frames[n]), std::bit_cast<std::uint64_t>(frames.frames[n])) << n;
        }
        // Start a glide between some blocks: the moving biquad takes the frame-wise steps while the
        // settled level and low-pass nodes take the chunked ones.
        for (auto* runtime : {&blocks, &frames}) {
            if (b % 3 == 0) fx::set_graph_parameter(*runtime, 2, 2, 300.0 + 200.0 * static_cast<double>(b));
        }
    }
}

// The reverb kinds run settled chunks through their engines' block entries: frame by frame must
// still give the same bits, through ring wraps and with glides started between blocks.
TEST(GraphRuntime, ReverbBlocksMatchFrameByFrameBitForBit) {
    struct Case {
        NodeKindCode code;
        std::uint8_t moved;  // a slot whose glide starts between some blocks
        double low, high;
    };
    const Case cases[] = {{NodeKindCode::PlateReverb, 11, 0.3, 0.9},  // feedback decay
                          {NodeKindCode::Room, 41, 0.6, 1.8},          // room size
                          {NodeKindCode::AcousticRoom, 13, 5.0, 60.0}};  // predelay
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        const auto document = graph_document({graph_node(1, kind(c.code), {{0, 1.0}})}, 1);
        auto blocks = runtime_of(document);
        auto frames = runtime_of(document);
        // 21426 frames in all, with single blocks of up to 9000, so long delays inside the reverbs
        // are filled and read back across block edges.
        const std::size_t sizes[] = {1, 31, 32, 33, 100, 0, 64, 500, 7, 4096, 511, 2048, 5000, 3, 9000};
        std::uint64_t state = 777;
        std::size_t t = 0;
        for (std::size_t b = 0; b < std::size(sizes); ++b) {
            SCOPED_TRACE(b);
            std::vector<float> left(sizes[b]), right(sizes[b]);
            for (std::size_t i = 0; i < left.size(); ++i, ++t) {
                left[i] = next_noise_sample(state);
                right[i] = t % 97 == 0 ? -0.0f : t % 211 == 0 ? std::numeric_limits<float>::quiet_NaN() : -0.5f * left[i];
            }
            ASSERT_EQ(first_block_mismatch(blocks, frames, left, right), left.size());
            for (auto* runtime : {&blocks, &frames}) {
                // Acts after blocks 1, 5, 9 and 13, alternating between low and high so that each
                // call starts a new glide. Both runtimes must get the same change at the same
                // frame, or they would drift apart.
                if (b % 4 == 1) fx::set_graph_parameter(*runtime, 1, c.moved, b % 8 == 1 ? c.low : c.high);
            }
        }
    }
}

TEST(GraphDriveNode, ShapesEachChannelByItsCurve) {
    struct Case { std::uint8_t curve; double drive_db; float in; float want; };
    // Parameter 24 is the drive in dB and 0 the output level. The cubic curve is x - x^3/3 with x
    // limited to 1, so 1.7 gives 1 - 1/3. At 60 dB the gain is 1000, and 0.0031 becomes 3.1, which
    // is cut to 3 before tanh. Feeding -in to the right channel checks that each curve is
    // symmetric.
    const Case cases[] = {
        {fx::kDriveHardClip, 0.0, 0.5f, 0.5f},
        {fx::kDriveHardClip, 0.0, 1.7f, 1.0f},
        {fx::kDriveCubic, 0.0, 1.7f, 0.6666667f},
        {fx::kDriveCubic, 0.0, -0.5f, -0.5f + 0.125f / 3.0f},
        {fx::kDriveTanh, 60.0, 0.0031f, 0.9950548f},  // tanh(3): the pre-gain product stops at 3
        {fx::kDriveTanh, 60.0, 0.9f, 0.9950548f},
        {fx::kDriveExponential, 0.0, 0.5f, 0.6321206f},  // 1 - 1/e
        {fx::kDriveExponential, 0.0, -0.5f, -0.6321206f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.curve} << " " << c.in);
        auto runtime = runtime_of(graph_document(
            {graph_node(1, kind(NodeKindCode::Drive, c.curve), {{0, 1.0}}, {{24, c.drive_db}, {0, 1.0}})}, 1));
        const auto out = fx::process_graph_frame(runtime, c.in, -c.in);
        EXPECT_NEAR(out[0], c.want, 2e-7);
        EXPECT_NEAR(out[1], -c.want, 2e-7);
    }
}

TEST(GraphDriveNode, UnknownCurveShapesAsCubicAndChangesApplyOnlyWhenMoved) {
    // Drive in dB, then output level. 0 dB is a gain of 1, which matches the hand-written shaper
    // with gain 1 and output 1 in the comparison.
    const double values[] = {0.0, 1.0};
    fx::DriveNode node = fx::new_drive_node(7, values);
    EXPECT_EQ(fx::process_drive_sample(node.left, 1.7f), fx::process_drive_sample({1.0f, 1.0f, fx::kDriveCubic}, 1.7f));
    fx::apply_drive_node_parameters(node, 20.0, 0.5);
    EXPECT_FLOAT_EQ(node.right.gain, 10.0f);
    EXPECT_EQ(node.right.output, 0.5f);
    EXPECT_EQ(node.left, node.right);
    // The odd gain of 3 acts as a marker: if the node recomputed its shapers for an unchanged
    // pair, the marker would be overwritten with 10.
    node.left.gain = 3.0f;  // an equal pair must leave the shapers alone
    fx::apply_drive_node_parameters(node, 20.0, 0.5);
    EXPECT_EQ(node.left.gain, 3.0f);
    // A list with one value instead of the two the node needs is treated as a programming error
    // and throws.
    EXPECT_THROW(fx::new_drive_node(0, std::span(values, 1)), support::InternalError);
}

TEST(GraphChorusNode, ResetSnapsTheBanksAndSteadyValuesNeverReconfigure) {
    auto runtime = runtime_of(graph_document({graph_node(1, kind(NodeKindCode::Chorus), {{0, 1.0}})}, 1));
    auto& chorus = std::get<fx::ChorusNode>(runtime.nodes[1].engine);
    // 9 is above the parameter's maximum of 4, so no parameter value could produce it. If it
    // survives 100 frames, the banks were not reconfigured.
    chorus.left.settings.voices = 9;  // steady values must leave the banks alone
    for (int i = 0; i < 100; ++i) fx::process_graph_frame(runtime, 0.5f, 0.5f);
    EXPECT_EQ(chorus.left.settings.voices, 9u);
    ASSERT_TRUE(fx::set_graph_parameter(runtime, 1, 7, 1.0));
    ASSERT_TRUE(fx::set_graph_parameter(runtime, 1, 28, 2.0));
    // No frame runs between the reset and the checks, so the reset itself must carry the new mix
    // and voice count into both banks.
    fx::reset_graph_runtime(runtime, false);
    for (const auto* bank : {&chorus.left, &chorus.right}) {
        EXPECT_EQ(bank->mix.current, 1.0f);
        EXPECT_EQ(bank->settings.voices, 2u);
    }
}

// One node of every kind the runtime carries, fed by the input, at the rates the rack allows.
std::vector<fx::NodeKind> registered_kinds() {
    std::vector<fx::NodeKind> kinds;
    for (std::uint8_t code = 1; code < fx::kNodeKindCount; ++code) {
        fx::NodeKind k = fx::NodeKind::make(static_cast<NodeKindCode>(code));
        // The phaser and the echo are rebuilt through their own factories because they need an
        // argument. An echo of 1 ms holds just 8 frames at 8 kHz, so its buffer wraps constantly.
        if (k.is(NodeKindCode::Phaser)) k = fx::NodeKind::phaser(12);
        if (k.is(NodeKindCode::Echo)) k = fx::NodeKind::echo(1.0f);
        // A kind that fails to compile is skipped without a failure here; the test that lists the
        // codes 1 to 34 is what notices it missing.
        if (!fx::compile_graph_runtime(graph_document({graph_node(1, k, {{0, 1.0}})}, 1), 48000.0f)) continue;
        kinds.push_back(k);
        if (k.is(NodeKindCode::Biquad) || k.is(NodeKindCode::Drive)) {
            // Option 0 was added just above, so these two kinds end up with five forms each.
            for (std::uint8_t option = 1; option <= 4; ++option) kinds.push_back(fx::NodeKind::make(static_cast<NodeKindCode>(k.code()), option));
        }
        if (k.is(NodeKindCode::Expander)) {
            for (std::uint8_t mode = 1; mode <= fx::kMaxExpanderMode; ++mode) kinds.push_back(fx::NodeKind::make(NodeKindCode::Expander, mode));
        }
    }
    return kinds;
}

TEST(GraphRuntime, EveryRegisteredKindStaysFiniteFallsSilentAfterResetAndNeverAllocates) {
    const auto kinds = registered_kinds();
    EXPECT_GE(kinds.size(), 5u);
    for (const float rate : {8000.0f, 48000.0f, 384000.0f}) {
        for (const auto k : kinds) {
            SCOPED_TRACE(testing::Message() << int{k.code()} << "/" << int{k.option()} << " at " << rate);
            auto runtime = runtime_of(graph_document({graph_node(1, k, {{0, 1.0}})}, 1), rate);
            std::uint64_t state = 0x9E3779B97F4A7C15ull;
            // Results are gathered in one flag so that a faulty kind reports once rather than for
            // every frame of a second of audio.
            bool finite = true;
            support::testing::AllocationScope scope;
            for (int i = 0; i < static_cast<int>(rate); ++i) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                // Dropping 11 bits keeps the value non-negative once signed, so the sample covers
                // -1 to 1 in steps of 0.000001.
                const float x = static_cast<float>(static_cast<std::int64_t>(state >> 11) % 2000001 - 1000000) * 1e-6f;
                const auto out = fx::process_graph_frame(runtime, x, -x);
                finite = finite && std::isfinite(out[0]) && std::isfinite(out[1]);
            }
            // Bad frames reach the node clamped (0 or +-1e6) and still leave a finite output.
            for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e7f, -1e7f}) {
                const auto out = fx::process_graph_frame(runtime, bad, -bad);
                finite = finite && std::isfinite(out[0]) && std::isfinite(out[1]);
            }
            EXPECT_TRUE(finite);
            fx::reset_graph_runtime(runtime, false);
            // With silence going in, any delay, filter or envelope memory that the reset missed
            // would leak out as a non-zero frame.
            for (int i = 0; i < 64; ++i) ASSERT_EQ(fx::process_graph_frame(runtime, 0.0f, 0.0f), (fx::GraphFrame{0.0f, 0.0f}));
            EXPECT_EQ(scope.allocations(), 0u);
        }
    }
}

// The input plus 63 nodes cycling through every registered kind in a shuffled order; each node
// hears the one before it (so every node reaches the output) and up to two earlier ones.
fx::GraphDocument random_full_graph(std::uint32_t seed) {
    auto kinds = registered_kinds();
    std::mt19937 rng(seed);
    std::shuffle(kinds.begin(), kinds.end(), rng);
    fx::GraphDocument document = fx::new_graph_document();
    document.format = 18;
    for (std::uint32_t id = 1; id < fx::kMaxGraphNodes; ++id) {
        // Cycling by identity uses every kind once before any repeats, so all of them appear as
        // long as there are no more kinds than free nodes. The caller asserts that.
        fx::GraphNode node{{}, kinds[(id - 1) % kinds.size()], {}, id};
        node = fx::with_graph_input(std::move(node), id - 1, 0.6);
        const auto extra = rng() % 3;
        // Sources come from lower identities, which rules out cycles. The input gains of a node
        // add up to at most 0.6 + 2 x 0.3 = 1.2.
        for (std::uint32_t k = 0; k < extra; ++k) node = fx::with_graph_input(std::move(node), rng() % id, 0.3);
        document.nodes.push_back(std::move(node));
    }
    document.output = fx::kMaxGraphNodes - 1;
    return document;
}

TEST(GraphRuntime, ARandomGraphOfEveryKindRunsASecondFiniteWithoutAllocating) {
    const auto kinds = registered_kinds();
    ASSERT_LE(kinds.size(), fx::kMaxGraphNodes - 1u);
    for (const std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        const auto document = random_full_graph(seed);
        // Collects the distinct pairs of code and option, to prove that the shuffled graph really
        // contains every registered form.
        std::set<std::pair<int, int>> used;
        for (const auto& node : document.nodes) used.insert({node.kind.code(), node.kind.option()});
        EXPECT_EQ(used.size(), kinds.size() + 1);  // and the input
        auto runtime = runtime_of(document);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        bool finite = true;
        double energy = 0.0;
        support::testing::AllocationScope scope;
        for (int i = 0; i < 48000; ++i) {
            const auto out = fx::process_graph_frame(runtime, noise(rng), noise(rng));
            finite = finite && std::isfinite(out[0]) && std::isfinite(out[1]);
            energy += double{out[0]} * out[0];
        }
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_TRUE(finite);
        // Finite output alone would also hold for a graph stuck at silence, so some energy must
        // come through.
        EXPECT_GT(energy, 0.0);
    }
}

TEST(GraphPhaserNode, KeepsItsRateAndClampsTheRest) {
    const fx::PhaserNodePlan plan{6};
    // Rate, depth, feedback and mix in that order. The last three lie outside their limits and end
    // up at 1, -0.95 and 1, while the rate of 40 passes through unchanged.
    const double values[] = {40.0, 1.5, -2.0, 7.0};
    fx::PhaserNode node = fx::new_phaser_node(plan, values, 48000.0f);
    for (const auto* core : {&node.left, &node.right}) {
        EXPECT_EQ(core->rate, 40.0f);
        EXPECT_EQ(core->depth, 1.0f);
        EXPECT_EQ(core->feedback, -0.95f);
        EXPECT_EQ(core->dry_wet, 1.0f);
        EXPECT_EQ(core->stages, 6u);
    }
    // The node remembers the values as given, before clamping. Remembering the clamped ones would
    // make the same input look like a change on every call.
    EXPECT_EQ(node.applied, (std::array<float, 4>{40.0f, 1.5f, -2.0f, 7.0f}));
    node.left.depth = 0.25f;  // equal values must leave the cores alone
    fx::apply_phaser_node_parameters(node, values);
    EXPECT_EQ(node.left.depth, 0.25f);
}

TEST(GraphRuntime, RegisteredKindsIncludeEveryFormBuiltSoFar) {
    std::vector<std::uint8_t> codes;
    // Keeping option 0 alone leaves one entry per code, as the extra forms of the biquad, drive
    // and expander carry other options.
    for (const auto k : registered_kinds()) if (k.option() == 0) codes.push_back(k.code());
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34}));
}

TEST(GraphPlateNode, AppliesEveryValueAtConstruction) {
    // By id: 42 input diffusion, 62 tank diffusion, 11 decay, 7 mix, 13 predelay in milliseconds,
    // 14 width.
    auto runtime = runtime_of(graph_document({graph_node(1, kind(NodeKindCode::PlateReverb), {{0, 1.0}},
                                                         {{42, 0.3}, {62, 0.6}, {11, 0.5}, {7, 0.9}, {13, 50.0}, {14, 1.5}})},
                                             1));
    const auto& plate = std::get<fx::PlateNode>(runtime.nodes[1].engine);
    EXPECT_EQ(plate.reverb.input_diffusion.current, 0.3f);
    EXPECT_EQ(plate.reverb.tank_diffusion.current, 0.6f);
    EXPECT_EQ(plate.reverb.decay, 0.5f);
    EXPECT_EQ(plate.reverb.mix, 0.9f);
    EXPECT_EQ(plate.reverb.predelay_ms, 50.0f);
    EXPECT_EQ(plate.reverb.post.width.target, 1.5);
    EXPECT_EQ(plate.applied[4], 0.3);
    fx::process_graph_frame(runtime, 0.5f, 0.5f);
    // Running a frame must not move the diffusion, which shows that it started at its target
    // rather than gliding there from a default.
    EXPECT_EQ(plate.reverb.input_diffusion.current, 0.3f);
}

TEST(StepParameter, FollowsTheOnePoleStep) {
    std::vector<fx::SmoothedParameter> slots(2);
    // Current value, target and coefficient. Each step covers a quarter of the remaining distance:
    // 0 to 0.25, then 0.25 + 0.25 x 0.75 = 0.4375. An infinite target is reached in one step, and
    // an index past the slots throws.
    slots[0].value = {0.0, 1.0, 0.25};
    slots[1].value = {0.0, kInf, 0.25};
    EXPECT_EQ(fx::step_parameter(slots, 0), 0.25);
    EXPECT_EQ(fx::step_parameter(slots, 0), 0.4375);
    EXPECT_EQ(fx::step_parameter(slots, 1), kInf);
    EXPECT_THROW(fx::step_parameter(slots, 2), support::InternalError);
}

TEST(NewSmoothedValue, CoefficientFollowsTheTimeConstant) {
    struct Case { double initial, ms, rate, current, coefficient; };
    // A NaN start becomes 0. A zero, negative or NaN time, or an infinite rate, gives a
    // coefficient of 1, which jumps straight to the target. A rate of 0 behaves like 1 Hz: 10 ms
    // is then 0.01 frames, hence exp(-100).
    const Case cases[] = {
        {0.5, 10.0, 48000.0, 0.5, 1.0 - std::exp(-1.0 / 480.0)},
        {kNaN, 10.0, 48000.0, 0.0, 1.0 - std::exp(-1.0 / 480.0)},
        {1.0, 0.0, 48000.0, 1.0, 1.0},
        {1.0, -5.0, 48000.0, 1.0, 1.0},
        {1.0, kNaN, 48000.0, 1.0, 1.0},
        {1.0, 10.0, kInf, 1.0, 1.0},
        {1.0, 1e-300, 48000.0, 1.0, 1.0},
        {1.0, 10.0, 0.0, 1.0, 1.0 - std::exp(-100.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        const auto v = fx::new_smoothed_value(c.initial, c.ms, c.rate);
        EXPECT_EQ(v.current, c.current);
        EXPECT_EQ(v.target, c.current);
        EXPECT_NEAR(v.coefficient, c.coefficient, 1e-15);
    }
}

}  // namespace
