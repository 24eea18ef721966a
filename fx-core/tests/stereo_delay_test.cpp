// The stereo delay engine: tempo-synced times, the 24 ms crossfade when a delay changes, the
// feedback low cut's off position and a dry/wet of 0 that keeps the lines running.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fx/spatial/stereo_delay.hpp"
#include "fx_test_support.hpp"
#include "support/internal_error.hpp"
#include "studio_engine_support.hpp"

namespace {

using fx::NodeKindCode;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum : std::size_t { kLeftMs = 0, kRightMs = 1, kFeedback = 2, kLowCut = 4, kDepth = 7, kMix = 12 };

fx::StereoDelayNode make_delay(float fs, std::vector<double> values) {
    return fx::new_stereo_delay_node(fs, *fx::plan_stereo_delay_storage(fs), values);
}

std::vector<double> plain_values() {
    auto v = fx_test::default_values(NodeKindCode::StereoDelay);
    v[kFeedback] = 0.0;
    v[kDepth] = 0.0;
    v[kMix] = 1.0;
    return v;
}

TEST(TempoDelaySamples, BeatsFollowTheTempoInsideOneTo2000Ms) {
    struct Case {
        double ms, beats, tempo, fs, samples;
    };
    const Case cases[] = {
        {340, 0, 120, 48000, 16320},       // milliseconds when the beats are 0
        {340, 1, 120, 48000, 24000},       // one beat at 120 bpm: 500 ms
        {340, 4, 40, 48000, 96000},        // 6000 ms held at 2000
        {340, 0.001, 300, 48000, 48},      // 0.2 ms held at 1
        {340, 1, 0, 48000, 24000},         // tempos that are not positive and finite count as 120
        {340, 1, -1, 48000, 24000},
        {340, 1, kNan, 48000, 24000},
        {340, 1, kInf, 48000, 24000},
        {340, 2, 90, 8000, 8000 * 4.0 / 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beats << " beats at " << c.tempo << " bpm");
        EXPECT_DOUBLE_EQ(fx::tempo_delay_samples(c.ms, c.beats, c.tempo, c.fs), c.samples);
    }
}

// A rising ramp makes every read position visible in the output: at an integer delay d the wet
// output is exactly the input d frames back.
TEST(StereoDelay, DelayChangeCrossfadesOver1152FramesAt48kHz) {
    auto v = plain_values();
    v[kLeftMs] = 100.0;  // 4800 frames
    auto node = make_delay(48000.0f, v);
    const auto ramp = [](std::size_t n) { return static_cast<float>(n) * 1e-3f; };
    std::size_t n = 0;
    for (; n < 12000; ++n) {
        const float out = fx::process_stereo_delay_frame(node, ramp(n), 0.0f, 120.0).first;
        ASSERT_EQ(out, n < 4800 ? 0.0f : ramp(n - 4800)) << n;
    }

    auto block = fx_test::block_of<fx::kStereoDelayParameters>(v);
    block[kLeftMs] = 200.0;  // 9600 frames
    fx::configure_stereo_delay_node(node, block);
    const std::size_t start = n;
    std::vector<float> out;
    for (; n < start + 1200; ++n) out.push_back(fx::process_stereo_delay_frame(node, ramp(n), 0.0f, 120.0).first);
    EXPECT_EQ(out[0], ramp(start - 4800));  // the ramp starts at the old position
    const float old_mid = ramp(start + 576 - 4800), new_mid = ramp(start + 576 - 9600);
    EXPECT_NEAR(out[576], 0.5f * (old_mid + new_mid), 1e-5);  // halfway at the ramp's middle
    EXPECT_NE(out[1151], ramp(start + 1151 - 9600));
    EXPECT_EQ(out[1152], ramp(start + 1152 - 9600));  // 24 ms later: the new position alone
}

TEST(StereoDelay, FeedbackLowCutOfZeroLeavesItsStateAtZero) {
    auto v = fx_test::default_values(NodeKindCode::StereoDelay);
    v[kFeedback] = 0.9;
    v[kLowCut] = 0.0;
    auto node = make_delay(48000.0f, v);
    const auto noise = fx_test::noise(48000, 0.8, 21);
    for (const float x : noise) fx::process_stereo_delay_frame(node, x, -x, 120.0);
    EXPECT_EQ(node.low_cut_state[0], 0.0f);
    EXPECT_EQ(node.low_cut_state[1], 0.0f);
    EXPECT_NE(node.high_cut_state[0], 0.0f);  // the feedback itself ran
}

TEST(StereoDelay, DryWetZeroKeepsTheLinesRunning) {
    auto v = plain_values();
    v[kMix] = 0.0;
    v[kLeftMs] = 10.0;  // 480 frames
    auto node = make_delay(48000.0f, v);
    std::vector<float> out;
    for (std::size_t n = 0; n < 1000; ++n) {
        if (n == 500) {
            auto block = fx_test::block_of<fx::kStereoDelayParameters>(v);
            block[kMix] = 1.0;
            fx::configure_stereo_delay_node(node, block);
        }
        const float x = n == 100 ? 1.0f : 0.0f;
        out.push_back(fx::process_stereo_delay_frame(node, x, 0.0f, 120.0).first);
        if (n < 500) {
            ASSERT_EQ(out.back(), x);
        }
    }
    // The impulse written while the output was dry comes back once the wet side opens.
    out.erase(out.begin(), out.begin() + 500);
    EXPECT_EQ(fx_test::first_nonzero(out), 80);
}

TEST(StereoDelay, ConstructionChecksTheRingsAndTheBlock) {
    const auto values = fx_test::default_values(NodeKindCode::StereoDelay);
    const auto small = fx::plan_stereo_delay_storage(8000.0f);
    EXPECT_THROW((void)fx::new_stereo_delay_node(48000.0f, *small, values), support::InternalError);
    const std::vector<double> short_block(values.begin(), values.end() - 1);
    EXPECT_THROW((void)make_delay(48000.0f, short_block), support::InternalError);
}

}  // namespace
