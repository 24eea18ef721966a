/*
 * Drives the echo with impulses, silence and steady input, and checks both when sound comes out
 * and which delay the engine reports. Delays are set in milliseconds but held in samples, so 10 ms
 * at 48 kHz reads as 480. The first tests build the echo directly with a chosen history length.
 * The last two compile a graph around it, set it through numbered parameters and read its state
 * back from the runtime.
 */
#include "fx/delay/echo.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "fx/graph/runtime.hpp"
#include "graph_test_support.hpp"

namespace {

// delay ms, feedback, dry/wet, feedback low-pass, time constant, ping-pong
std::vector<double> echo_values(double delay_ms, double feedback, double time_constant_ms, double ping_pong = 0.0) {
    // Fully wet, so an impulse is first heard as its echo and not as dry signal at frame 0.
    return {delay_ms, feedback, 1.0, 20000.0, time_constant_ms, ping_pong};
}

// Frames until the first non-zero output of an impulse on the left (or right) input.
std::size_t first_echo(fx::EchoState& echo, bool left_impulse, bool read_left, std::size_t limit) {
    for (std::size_t i = 0; i < limit; ++i) {
        float l = i == 0 && left_impulse ? 1.0f : 0.0f;
        float r = i == 0 && !left_impulse ? 1.0f : 0.0f;
        // Rendering is in place, one frame per call, so i is the delay in samples as long as the
        // history starts silent.
        fx::render_echo(echo, std::span(&l, 1), std::span(&r, 1));
        if ((read_left ? l : r) != 0.0f) return i;
    }
    return limit;
}

TEST(Echo, LongDelayStopsTwoSamplesShortOfTheHistory) {
    auto echo = fx::new_echo(48000, 48000.0f, echo_values(350.0, 0.0, 0.0));
    // 5000 ms would need 240000 samples; the 48000-sample history holds the target at 48000 - 2.
    fx::configure_echo(echo, 5000.0, 0.0, 1.0, 20000.0, 0.0, false);
    EXPECT_EQ(echo.target_delay, 47998.0);
    EXPECT_EQ(first_echo(echo, true, true, 48000), 47998u);
}

TEST(Echo, DelayChangesJumpWithoutTimeConstantAndGlideHalfASampleOtherwise) {
    auto jumping = fx::new_echo(4800, 48000.0f, echo_values(10.0, 0.0, 0.0));
    auto gliding = fx::new_echo(4800, 48000.0f, echo_values(10.0, 0.0, 80.0));
    std::vector<float> l(1, 0.0f), r(1, 0.0f);
    fx::render_echo(jumping, l, r);
    fx::render_echo(gliding, l, r);
    fx::configure_echo(jumping, 50.0, 0.0, 1.0, 20000.0, 0.0, false);
    // The target is 1920 samples away, so a plain 1 ms exponential would move about 40 samples in
    // its first frame; the half-sample limit has to act.
    fx::configure_echo(gliding, 50.0, 0.0, 1.0, 20000.0, 1.0, false);
    fx::render_echo(jumping, l, r);
    EXPECT_EQ(jumping.current_delay, 2400.0);
    double before = gliding.current_delay;
    // At half a sample per frame, 200 frames cover at most 100 of the 1920 samples, so the delay
    // is still rising at the end.
    for (int i = 0; i < 200; ++i) {
        fx::render_echo(gliding, l, r);
        EXPECT_LE(gliding.current_delay - before, 0.5);
        EXPECT_GT(gliding.current_delay, before);
        before = gliding.current_delay;
    }
}

TEST(Echo, PingPongCrossesTheFeedback) {
    for (const bool ping_pong : {false, true}) {
        SCOPED_TRACE(ping_pong);
        auto echo = fx::new_echo(480, 48000.0f, echo_values(1.0, 0.9, 0.0, ping_pong ? 1.0 : 0.0));
        // The first echo of a left impulse is on the left; its repeat crosses only with ping-pong.
        std::vector<float> right_out;
        // 1 ms is 48 samples: the echo comes at 48 and its first repeat near 96, well within 200
        // frames.
        for (int i = 0; i < 200; ++i) {
            float l = i == 0 ? 1.0f : 0.0f;
            float r = 0.0f;
            fx::render_echo(echo, std::span(&l, 1), std::span(&r, 1));
            right_out.push_back(r);
        }
        const bool right_heard = std::any_of(right_out.begin(), right_out.end(), [](float v) { return v != 0.0f; });
        EXPECT_EQ(right_heard, ping_pong);
    }
}

TEST(Echo, OneMillisecondAtEightKilohertzHoldsTwelveSamplesAndPlays) {
    auto runtime = fx::compile_graph_runtime(
        fx_test::graph_document({fx_test::graph_node(1, fx::NodeKind::echo(1.0f), {{0, 1.0}}, {{7, 1.0}, {6, 0.0}})}, 1),
        8000.0f);
    ASSERT_TRUE(runtime.has_value());
    const auto& echo = std::get<fx::EchoNode>(runtime->nodes[1].engine).echo;
    EXPECT_EQ(echo.left.samples.size(), 12u);
    EXPECT_EQ(echo.target_delay, 8.0);  // 1 ms at 8 kHz
    std::size_t heard = 0;
    for (int i = 0; i < 20; ++i) {
        const auto out = fx::process_graph_frame(*runtime, i == 0 ? 1.0f : 0.0f, 0.0f);
        if (out[0] != 0.0f && heard == 0) heard = static_cast<std::size_t>(i);
    }
    EXPECT_EQ(heard, 8u);
}

TEST(Echo, ResetReturnsTheGraphToSilence) {
    auto runtime = fx::compile_graph_runtime(
        fx_test::graph_document({fx_test::graph_node(1, fx::NodeKind::echo(100.0f), {{0, 1.0}}, {{5, 20.0}, {6, 0.9}})}, 1),
        48000.0f);
    ASSERT_TRUE(runtime.has_value());
    for (int i = 0; i < 2000; ++i) fx::process_graph_frame(*runtime, 0.5f, -0.5f);
    // The new delay is 40 ms, or 1920 samples; with no frame rendered before the reset, the reset
    // itself must bring the current delay there.
    ASSERT_TRUE(fx::set_graph_parameter(*runtime, 1, 5, 40.0));
    fx::reset_graph_runtime(*runtime, false);
    const auto& echo = std::get<fx::EchoNode>(runtime->nodes[1].engine).echo;
    EXPECT_EQ(echo.left.nonzero, 0u);
    EXPECT_EQ(echo.current_delay, 1920.0);
    // 4000 frames span the 1920-sample delay twice, so anything left in the history would be
    // heard.
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(fx::process_graph_frame(*runtime, 0.0f, 0.0f), (fx::GraphFrame{0.0f, 0.0f}));
}

}  // namespace
