// The runtime's dispatch of the peak-guarded compressor and the studio engines: values reach the
// engines, tempo and transport reach the synced ones, meters read the right nodes, and latency
// compensation lines the delayed kinds up with their undelayed neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <limits>
#include <numbers>
#include <vector>

#include "fx/graph/runtime.hpp"
#include "graph_test_support.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using fx::NodeKindCode;
using fx_test::graph_document;
using fx_test::graph_node;
using fx_test::kind;
using fx_test::runtime_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds input 0 -> node 1 at unity gain, with node 1 as the output. The input node is pushed
// first, so the tests find the engine under test at runtime.nodes[1] and address it by identity 1.
fx::GraphRuntime one_node(fx::NodeKind k, std::map<std::uint8_t, double> parameters = {}, float rate = 48000.0f) {
    return runtime_of(graph_document({graph_node(1, k, {{0, 1.0}}, std::move(parameters))}, 1), rate);
}

// Deterministic noise in [-amplitude, amplitude].
std::vector<float> noise(std::size_t n, float amplitude) {
    std::vector<float> out(n);
    // The seed is fixed and local, so each call restarts the same sequence: two calls with
    // different amplitudes return scaled copies of one signal. The unsigned multiply and add wrap
    // modulo 2^64, which is defined behaviour.
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    for (auto& x : out) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 24 bits, a width a float holds exactly. Dividing by 2^24 gives
        // [0, 1), and doubling less one gives [-1, 1) before the amplitude is applied.
        x = amplitude * (static_cast<float>(state >> 40) / static_cast<float>(1 << 24) * 2.0f - 1.0f);
    }
    return out;
}

TEST(GraphLevelNode, ClampsItsProductToAMillion) {
    // A gain of 4 on 300000 would give 1.2 million, so both signs have to hit the limit. The very
    // first frame is checked, which means the node's stored value must already be in effect there,
    // with no ramp up to it.
    auto runtime = one_node(kind(NodeKindCode::Level), {{0, 4.0}});
    EXPECT_EQ(fx::process_graph_frame(runtime, 300000.0f, -300000.0f), (fx::GraphFrame{1e6f, -1e6f}));
}

// Every engine that keeps its value block sees each slot at its own position: set every parameter
// to its bound maximum, snap, and the block holds exactly those maxima.
TEST(GraphStudioDispatch, EverySlotReachesItsEnginePosition) {
    struct Case {
        NodeKindCode code;
        std::uint8_t option;
        // Returns a view into the engine that the runtime owns, so the span may only be read while
        // that runtime is alive. Each lambda names the engine's variant alternative, and std::get
        // throws if the kind was built as another type.
        std::function<std::span<const double>(const fx::NodeEngine&)> block;
    };
    const Case cases[] = {
        {NodeKindCode::StereoMotionTremolo, 0, [](const fx::NodeEngine& e) { return std::span<const double>(std::get<std::unique_ptr<fx::StereoMotion>>(e)->values); }},
        {NodeKindCode::StereoMotionAutoPan, 0, [](const fx::NodeEngine& e) { return std::span<const double>(std::get<std::unique_ptr<fx::StereoMotion>>(e)->values); }},
        {NodeKindCode::DynamicEq, 0, [](const fx::NodeEngine& e) { return std::span<const double>(std::get<std::unique_ptr<fx::DynamicEq>>(e)->values); }},
        {NodeKindCode::Expander, 2, [](const fx::NodeEngine& e) { return std::span<const double>(std::get<std::unique_ptr<fx::StereoExpander>>(e)->values); }},
        {NodeKindCode::RotarySpeaker, 0, [](const fx::NodeEngine& e) { return std::span<const double>(std::get<std::unique_ptr<fx::RotarySpeaker>>(e)->values); }},
        {NodeKindCode::StereoPhaser, 0, [](const fx::NodeEngine& e) { return std::span<const double>(std::get<std::unique_ptr<fx::StereoPhaser>>(e)->values); }},
        {NodeKindCode::PatternDelay, 0, [](const fx::NodeEngine& e) { return std::span<const double>(std::get<std::unique_ptr<fx::PatternDelay>>(e)->settings); }},
        {NodeKindCode::StereoChorus, 0, [](const fx::NodeEngine& e) { return std::span<const double>(std::get<fx::StereoChorusNode>(e).applied); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{static_cast<std::uint8_t>(c.code)});
        auto runtime = one_node(kind(c.code, c.option));
        auto& node = runtime.nodes[1];
        // 1e9 lies beyond the ranges, yet the setter must accept it and hold the value at the
        // slot's own maximum instead of refusing it. The assertion stops the test at the first
        // slot the runtime does not know.
        for (const auto& slot : node.parameters) ASSERT_TRUE(fx::set_graph_parameter(runtime, 1, slot.descriptor.id, 1e9));
        // The frame and the reset both come before the block is read: the comparison below is for
        // exact equality, so a value still gliding towards its target would fail it.
        fx::process_graph_frame(runtime, 0.1f, 0.1f);
        fx::reset_graph_runtime(runtime, false);
        const auto block = c.block(node.engine);
        // Equal sizes are asserted first because the loop indexes both sequences with one counter.
        // A block with a spare or missing position fails here and is not read out of range.
        ASSERT_EQ(block.size(), node.parameters.size());
        for (std::size_t i = 0; i < block.size(); ++i) EXPECT_EQ(block[i], node.parameters[i].descriptor.max) << i;
    }
}

TEST(GraphStudioDispatch, StereoChorusVoicesBecomeAWholeCount) {
    auto runtime = one_node(kind(NodeKindCode::StereoChorus), {{28, 3.0}});
    // Checks the path through the runtime: parameter 28, given in the document, has to arrive in
    // the chorus engine's own settings. The cases below then call the conversion directly.
    EXPECT_EQ(std::get<fx::StereoChorusNode>(runtime.nodes[1].engine).chorus->settings.voices, 3u);
    struct Case { double voices; std::uint8_t want; };
    // Fractions are cut off, not rounded (3.9 gives 3), and the rest saturate: 300 gives 255, -2
    // gives 0 and NaN gives 0. Casting those last three straight to an 8-bit integer would be
    // undefined, so the range has to be settled before the cast.
    for (const Case c : {Case{3.0, 3}, Case{3.9, 3}, Case{300.0, 255}, Case{-2.0, 0}, Case{kNaN, 0}}) {
        fx::ParameterBlock<fx::kStereoChorusParameters> values{};
        values[0] = c.voices;
        EXPECT_EQ(fx::stereo_chorus_settings_of(values).voices, c.want) << c.voices;
    }
}

// The limiter's settings read the node's values by name, whatever the two orders are.
TEST(GraphStudioDispatch, LimiterSettingsTakeEachValueByName) {
    const auto rows = fx::catalogue_rows(static_cast<std::uint8_t>(NodeKindCode::Limiter));
    ASSERT_EQ(rows.size(), fx::kLimiterParameters);
    std::array<double, fx::kLimiterParameters> values{};
    // Gives each catalogue row its own number, 10, 11, 12 and so on, so that any two settings read
    // from swapped positions would differ from what their names call for.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 10.0 + static_cast<double>(i);
    // Looks a name up in the catalogue and returns the value stored at the same index. A name that
    // is not found records a failure and returns 0, which no row holds. The failure is non-fatal
    // because gtest's fatal assertions need a function returning void.
    const auto at = [&](std::string_view name) {
        for (std::size_t i = 0; i < rows.size(); ++i) if (rows[i].name == name) return static_cast<float>(values[i]);
        ADD_FAILURE() << name;
        return 0.0f;
    };
    const fx::LimiterSettings s = fx::limiter_settings_of(values);
    EXPECT_EQ(s.input_trim_db, at("Input trim"));
    EXPECT_EQ(s.ceiling_db, at("True-peak ceiling"));
    EXPECT_EQ(s.release_ms, at("Limiter release"));
    EXPECT_EQ(s.hold_ms, at("Gain hold"));
    EXPECT_EQ(s.program_release, at("Program release"));
    EXPECT_EQ(s.transient_link, at("Transient link"));
    EXPECT_EQ(s.release_link, at("Release link"));
    EXPECT_EQ(s.gain_contour, at("Gain contour"));
}

// A harmonic tremolo on division 3 (a quarter-note triplet, 2/3 of a beat) at 120 bpm cycles at
// 3 Hz: the same output as the free-running tremolo at a rate of 3 Hz, and unlike 5 Hz.
TEST(GraphStudioDispatch, HarmonicTremoloDivisionFollowsTheTempo) {
    // The free rate, parameter 25, is set to 11 Hz on purpose: if the division in parameter 199
    // were ignored, this node would run at 11 Hz and drift far from the 3 Hz reference.
    auto synced = one_node(kind(NodeKindCode::HarmonicTremolo), {{199, 3.0}, {25, 11.0}}, 8000.0f);
    auto free = one_node(kind(NodeKindCode::HarmonicTremolo), {{25, 3.0}}, 8000.0f);
    auto faster = one_node(kind(NodeKindCode::HarmonicTremolo), {{25, 5.0}}, 8000.0f);
    fx::set_graph_tempo(synced, 120.0);
    double synced_gap = 0.0, rate_gap = 0.0;
    // 8000 frames at 8000 Hz are one second, or three full cycles at 3 Hz, so a small error in the
    // rate has time to build up into a visible gap. The input is constant, so differences between
    // the outputs come from the modulation alone.
    for (int i = 0; i < 8000; ++i) {
        const float x = 0.5f;
        const auto a = fx::process_graph_frame(synced, x, x);
        const auto b = fx::process_graph_frame(free, x, x);
        const auto c = fx::process_graph_frame(faster, x, x);
        synced_gap = std::max(synced_gap, static_cast<double>(std::abs(a[0] - b[0])));
        rate_gap = std::max(rate_gap, static_cast<double>(std::abs(c[0] - b[0])));
    }
    EXPECT_LT(synced_gap, 1e-4);
    // Guards the check above: if the tremolo did nothing, or the gap could not tell rates apart, a
    // tiny synced gap would prove nothing.
    EXPECT_GT(rate_gap, 1e-2);
}

TEST(GraphTransport, ReachesHarmonicTremolosUnlessPlayingAtNoPosition) {
    auto runtime = runtime_of(graph_document({graph_node(1, kind(NodeKindCode::HarmonicTremolo), {{0, 1.0}}),
                                              graph_node(2, kind(NodeKindCode::Level), {{1, 1.0}})},
                                             2));
    // A reference into the runtime's own engine, so each check below sees the state left by the
    // latest transport call.
    const auto& tremolo = *std::get<std::unique_ptr<fx::HarmonicTremolo>>(runtime.nodes[1].engine);
    fx::set_graph_transport(runtime, true, 6.5);
    EXPECT_TRUE(tremolo.sync_pending);
    EXPECT_EQ(tremolo.transport_position, 6.5);
    // Playing at a position that is not a number must be ignored as a whole: the pending sync and
    // the position 6.5 from the call before both stay.
    fx::set_graph_transport(runtime, true, kNaN);
    EXPECT_TRUE(tremolo.sync_pending);
    EXPECT_EQ(tremolo.transport_position, 6.5);
    // Stopping needs no valid position, so the flag clears even with NaN. The infinite position
    // that follows is ignored like NaN was, which shows as the flag staying false.
    fx::set_graph_transport(runtime, false, kNaN);
    EXPECT_FALSE(tremolo.sync_pending);
    fx::set_graph_transport(runtime, true, std::numeric_limits<double>::infinity());
    EXPECT_FALSE(tremolo.sync_pending);
}

TEST(GraphMeters, ReadOnlyTheirOwnKinds) {
    auto runtime = runtime_of(graph_document({graph_node(1, kind(NodeKindCode::Expander), {{0, 1.0}}),
                                              graph_node(2, kind(NodeKindCode::DynamicEq), {{1, 1.0}}),
                                              graph_node(3, kind(NodeKindCode::PeakGuardedCompressor), {{2, 1.0}})},
                                             3));
    // Silence sits far below the expander's threshold: it attenuates by up to its maximum.
    for (int i = 0; i < 48000; ++i) fx::process_graph_frame(runtime, 0.0f, 0.0f);
    // After one second of silence the reading has settled at the expander's default maximum of 30
    // dB. Both channels had the same input, so the pair must match exactly.
    const auto reduction = fx::read_graph_reduction_meter(runtime, 1);
    ASSERT_TRUE(reduction.has_value());
    EXPECT_NEAR(reduction->first, 30.0, 0.01);
    EXPECT_EQ(reduction->first, reduction->second);
    EXPECT_EQ(fx::read_graph_dynamics_meter(runtime, 2), std::optional<float>(0.0f));
    // Identity 0 is the input, 9 does not exist, and the others are nodes of the wrong kind. Each
    // must give an empty result and not a reading of zero, since zero is a real reading, as the
    // dynamic equaliser shows above.
    for (const std::uint32_t identity : {0u, 2u, 3u, 9u}) EXPECT_FALSE(fx::read_graph_reduction_meter(runtime, identity)) << identity;
    for (const std::uint32_t identity : {0u, 1u, 3u, 9u}) EXPECT_FALSE(fx::read_graph_dynamics_meter(runtime, identity)) << identity;
}

// The peak guard holds every sample under the ceiling; the compressor, once on, settles a steady
// level on the textbook static curve: threshold + (level - threshold) / ratio above the knee.
TEST(GraphPeakGuardedCompressor, GuardsTheCeilingAndCompressesOnceSwitchedOn) {
    // Parameter 22 is the ceiling as a linear level. The left sine peaks at 2.0 and the right sits
    // at -1.5, so both channels exceed 0.5 from early on, one moving and one steady.
    auto runtime = one_node(kind(NodeKindCode::PeakGuardedCompressor), {{22, 0.5}});
    for (int i = 0; i < 4800; ++i) {
        const auto out = fx::process_graph_frame(runtime, 2.0f * std::sin(0.05f * static_cast<float>(i)), -1.5f);
        ASSERT_LE(std::abs(out[0]), 0.5f) << i;
        ASSERT_LE(std::abs(out[1]), 0.5f) << i;
    }
    // The ceiling of 1.0 is above the 0.5 input, which keeps the peak guard out of the way and
    // leaves the compressor's curve as the only gain at work. Parameter 15 switches the compressor
    // on.
    auto compressed = one_node(kind(NodeKindCode::PeakGuardedCompressor), {{22, 1.0}});
    ASSERT_TRUE(fx::set_graph_parameter(compressed, 1, 15, 1.0));
    fx::GraphFrame out{};
    for (int i = 0; i < 48000; ++i) out = fx::process_graph_frame(compressed, 0.5f, 0.5f);
    // An input of 0.5 is -6.02 dB, which is 13.98 dB over the -20 dB threshold. A ratio of 4
    // leaves 3.49 dB of that, so the output should settle near -16.51 dB.
    const double want_db = -20.0 + (20.0 * std::log10(0.5) + 20.0) / 4.0;
    EXPECT_NEAR(20.0 * std::log10(out[0]), want_db, 0.05);
    EXPECT_EQ(out[0], out[1]);
}

// Input -> delayed kind and input -> level, mixed half and half: compensation delays the level
// branch by the kind's latency, so the mix is the input delayed by exactly that many frames.
TEST(GraphLatency, DelayedKindsLineUpWithTheirNeighboursSampleExactly) {
    struct Case { fx::NodeKind k; std::map<std::uint8_t, double> parameters; std::uint64_t latency; };
    // At 48 kHz the latencies are 8, 2, 5 and 10 ms. The expander rows set parameter 16 to -96 so
    // that the noise, peaking near -12 dB, passes without attenuation; any gain change would break
    // the sample comparison.
    const Case cases[] = {
        {kind(NodeKindCode::Limiter), {}, 384},
        {kind(NodeKindCode::Expander, 1), {{16, -96.0}}, 96},
        {kind(NodeKindCode::Expander, 2), {{16, -96.0}}, 240},
        {kind(NodeKindCode::Expander, 3), {{16, -96.0}}, 480},
    };
    const auto input = noise(4000, 0.25f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latency);
        auto runtime = runtime_of(graph_document({graph_node(1, c.k, {{0, 1.0}}, c.parameters),
                                                  graph_node(2, kind(NodeKindCode::Level), {{0, 1.0}}),
                                                  graph_node(3, kind(NodeKindCode::Level), {{1, 0.5}, {2, 0.5}})},
                                                 3));
        EXPECT_EQ(runtime.latency_samples, c.latency);
        for (std::size_t i = 0; i < input.size(); ++i) {
            const auto out = fx::process_graph_frame(runtime, input[i], -input[i]);
            // Both branches are silent until the latency has passed. After that each half must
            // carry the same input sample: a misaligned level branch would mix two unrelated noise
            // values, far outside the 1e-6 tolerance.
            const float want = i < c.latency ? 0.0f : input[i - c.latency];
            ASSERT_NEAR(out[0], want, 1e-6f) << i;
            ASSERT_NEAR(out[1], -want, 1e-6f) << i;
        }
    }
}

TEST(GraphStudioDispatch, TempoAndMetersAndTransportNeverAllocate) {
    auto runtime = runtime_of(graph_document({graph_node(1, kind(NodeKindCode::HarmonicTremolo), {{0, 1.0}}),
                                              graph_node(2, kind(NodeKindCode::Expander, 3), {{1, 1.0}}),
                                              graph_node(3, kind(NodeKindCode::DynamicEq), {{2, 1.0}}),
                                              graph_node(4, kind(NodeKindCode::StereoChorus), {{3, 1.0}})},
                                             4));
    auto left = noise(512, 0.5f), right = noise(512, 0.3f);
    // Opened only after the runtime and the noise buffers exist, since building those allocates.
    // From here to the final check, each call has to work in storage set up at compile time.
    support::testing::AllocationScope scope;
    fx::set_graph_tempo(runtime, 97.0);
    fx::set_graph_transport(runtime, true, 3.0);
    // Parameter 28 is the chorus voice count, so the block processed next also covers a settings
    // change reaching an engine while the scope is counting.
    fx::set_graph_parameter(runtime, 4, 28, 1.0);
    fx::process_graph_block(runtime, left, right);
    EXPECT_TRUE(fx::read_graph_reduction_meter(runtime, 2).has_value());
    EXPECT_TRUE(fx::read_graph_dynamics_meter(runtime, 3).has_value());
    fx::reset_graph_runtime(runtime, true);
    EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
