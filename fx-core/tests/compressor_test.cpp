/*
 * Checks the gain computer, the stereo compressor around it and the node that adds a peak guard.
 * Levels are fed for long enough to settle and then compared with targets worked out from
 * threshold, ratio and knee. Other tests cover exact bypass, state kept or cleared by setting
 * changes, and replacement of unusable settings. The curve initialisers are positional: threshold,
 * ratio, attack, release, knee and makeup.
 */
#include "fx/dynamics/compressor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "fx_test_support.hpp"

namespace {

float db(float linear) { return 20.0f * std::log10(linear); }

// The usage snippet of the compressor header, run on a loud stereo tone: 0 dBFS against the
// default -20 dB threshold at 4:1 settles 15 dB down.
TEST(Compressor, HeaderUsageSnippetCompressesALoudTone) {
    auto comp = fx::new_compressor(48000.0f, fx::CompressorCurve{});
    fx::set_compressor_parameters(comp, fx::CompressorParameters{.rms_window_ms = 20.0f});
    float out_peak = 0.0f;
    for (int i = 0; i < 48000; ++i) {
        // The sign flips on every sample at full scale, so peak and RMS level are both 0 dBFS.
        const float left = (i % 2 == 0) ? 1.0f : -1.0f, right = left;
        const fx::CompressorFrameResult result = fx::process_compressor_frame(comp, left, right);
        auto [out_left, out_right] = fx::compose_compressor_output(left, right, result, /*mix=*/1.0f);
        // Only the last 1000 frames count, after the detector and the attack have settled.
        if (i >= 47000) out_peak = std::max({out_peak, std::abs(out_left), std::abs(out_right)});
    }
    EXPECT_NEAR(db(out_peak), -15.0f, 0.01f);
}

TEST(GainComputer, KneeAndSlopeGiveTheTextbookTargets) {
    const fx::CompressorCurve curve{-20.0f, 4.0f, 10.0f, 120.0f, 6.0f, 0.0f};
    struct Case { float level_db, target_db; };
    // The slope at 4:1 is -0.75. At the threshold the 6 dB knee gives -0.75 * 3^2 / 12 = -0.5625,
    // and at its upper edge -0.75 * 6^2 / 12 = -2.25, which meets the straight line. At 0 dB, 20
    // dB over, the target is -15.
    const Case cases[] = {{-20.0f, -0.5625f}, {-17.0f, -2.25f}, {-23.0f, 0.0f}, {-30.0f, 0.0f}, {0.0f, -15.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level_db);
        EXPECT_FLOAT_EQ(fx::gain_computer_target(curve, c.level_db), c.target_db);
    }
}

TEST(GainComputer, SettlesOnTheTargetAndReleasesToZero) {
    auto gc = fx::new_gain_computer(48000.f, {-20.0f, 4.0f, 1.0f, 50.0f, 6.0f, 0.0f});
    const float at_threshold = std::pow(10.0f, -20.0f / 20.0f);
    // 100 ms is a hundred times the 1 ms attack, so the state has reached the knee target.
    for (int i = 0; i < 4800; ++i) fx::step_gain_computer(gc, at_threshold);
    EXPECT_NEAR(gc.state, -0.5625f, 1e-4);
    // 0.001 is -60 dB, well below the knee, and one second is twenty release times.
    for (int i = 0; i < 48000; ++i) fx::step_gain_computer(gc, 0.001f);
    EXPECT_NEAR(gc.state, 0.0f, 1e-6);
    EXPECT_EQ(fx::step_gain_computer(gc, std::numeric_limits<float>::quiet_NaN()), gc.state);  // -120 dB: release
}

TEST(GainComputer, RangeCapsTheReductionAndHoldFreezesTheGain) {
    auto gc = fx::new_gain_computer(48000.f, {-40.0f, 100.0f, 0.01f, 1.0f, 0.0f, 0.0f});
    // The arguments are a range of 10 dB, a hold of 100 ms and no adaptive release. At 100:1 a
    // full-scale input asks for almost 40 dB of reduction, so the range is what stops it at 10.
    fx::set_gain_computer_dynamics(gc, 10.0f, 100.0f, 0.0f);
    EXPECT_EQ(gc.hold_samples, 4800u);
    for (int i = 0; i < 2000; ++i) fx::step_gain_computer(gc, 1.0f);
    EXPECT_NEAR(gc.state, -10.0f, 1e-4);
    const float held = gc.state;
    // The input drops to -80 dB, yet the gain must stay bit for bit the same for all 4800 hold
    // samples. The step after them is the first to release.
    for (int i = 0; i < 4800; ++i) ASSERT_EQ(fx::step_gain_computer(gc, 1e-4f), held) << i;
    EXPECT_GT(fx::step_gain_computer(gc, 1e-4f), held);
    fx::set_gain_computer_dynamics(gc, std::numeric_limits<float>::quiet_NaN(), 900.0f, 2.0f);
    EXPECT_EQ(gc.range, 0.0f);
    // The hold is capped at 500 ms, which is 24000 samples.
    EXPECT_EQ(gc.hold_samples, 24000u);
    EXPECT_EQ(gc.adaptive, 1.0f);
}

class CompressorFixture : public testing::Test {
protected:
    // A hard knee and no makeup keep the expected reduction simple to work out.
    fx::Compressor comp = fx::new_compressor(48000.f, {-30.0f, 8.0f, 1.0f, 80.0f, 0.0f, 0.0f});
    fx::CompressorFrameResult run(float left, float right, int frames) {
        fx::CompressorFrameResult r;
        // Returns the result of the last frame only. The compressor keeps its state between calls,
        // so a test can run it in stages.
        for (int i = 0; i < frames; ++i) r = fx::process_compressor_frame(comp, left, right);
        return r;
    }
};

TEST_F(CompressorFixture, LinkedDetectionReducesBothChannelsEqually) {
    fx::CompressorParameters p;
    p.link = 1.0f;
    fx::set_compressor_parameters(comp, p);
    const auto r = run(0.5f, 0.0f, 4800);
    EXPECT_EQ(r.gain_left, r.gain_right);
    // 0.5 is about -6 dB, 24 dB over the threshold. At 8:1 that is roughly 21 dB of reduction, so
    // -15 leaves ample margin.
    EXPECT_LT(db(r.gain_left), -15.0f);
    EXPECT_FLOAT_EQ(comp.reduction_db, db(r.gain_left));
}

TEST_F(CompressorFixture, UnlinkedDetectionReducesOnlyTheLoudChannel) {
    fx::CompressorParameters p;
    p.link = 0.0f;
    fx::set_compressor_parameters(comp, p);
    EXPECT_EQ(comp.link.current, 0.0);  // not started: jumps
    const auto r = run(0.5f, 0.0f, 4800);
    EXPECT_LT(db(r.gain_left), -15.0f);
    // The silent channel has its own detector here and must stay at exactly unity gain.
    EXPECT_EQ(r.gain_right, 1.0f);
}

TEST_F(CompressorFixture, ListenGlidesTheCallersOutputToTheFilteredSidechain) {
    fx::CompressorParameters p;
    p.high_pass_hz = 500.0f;
    p.listen = 1;
    fx::set_compressor_parameters(comp, p);
    EXPECT_EQ(comp.listen.current, 1.0);
    const auto r = run(0.25f, 0.25f, 10);
    const auto [l, rr] = fx::compose_compressor_output(0.25f, 0.25f, r, 1.0f);
    // With listen fully on, the composed output is the sidechain signal itself, even though the
    // mix is 1.
    EXPECT_EQ(l, r.sidechain_left);
    EXPECT_EQ(rr, r.sidechain_right);
    p.listen = 0;
    fx::set_compressor_parameters(comp, p);
    run(0.25f, 0.25f, 48 * 8);  // one 8 ms time constant
    EXPECT_NEAR(comp.listen.current, std::exp(-1.0), 0.01);
    run(0.25f, 0.25f, 48000);
    // The glide must end on exactly zero, or some sidechain would remain in the output.
    EXPECT_EQ(comp.listen.current, 0.0);
}

TEST_F(CompressorFixture, MixZeroReturnsTheInputExactlyAndCurveChangesKeepState) {
    run(0.9f, -0.9f, 2000);
    const auto r = fx::process_compressor_frame(comp, 0.9f, -0.9f);
    // The compressor is reducing at this point, so equality shows that mix 0 takes the dry signal
    // rather than a gain that happens to be 1.
    EXPECT_EQ(fx::compose_compressor_output(0.9f, -0.9f, r, 0.0f), (std::pair<float, float>{0.9f, -0.9f}));
    const float state = comp.linked.state;
    // Only the makeup differs from the fixture's curve. The running reduction must survive, or
    // each turn of a control would be heard as a jump.
    fx::set_compressor_curve(comp, {-30.0f, 8.0f, 1.0f, 80.0f, 0.0f, 6.0f});
    EXPECT_EQ(comp.linked.state, state);
    EXPECT_FLOAT_EQ(comp.linked.makeup_gain, std::pow(10.0f, 6.0f / 20.0f));
    fx::reset_compressor(comp);
    EXPECT_EQ(comp.linked.state, 0.0f);
    EXPECT_EQ(comp.started, 0);
    EXPECT_EQ(comp.sidechain.mean_square, (std::array<double, 2>{0.0, 0.0}));
}

TEST_F(CompressorFixture, UnlinkingStartsTheChannelsFromTheLinkedGain) {
    fx::CompressorParameters p;
    fx::set_compressor_parameters(comp, p);
    run(0.5f, 0.5f, 2000);
    p.link = 0.0f;
    fx::set_compressor_parameters(comp, p);
    const float linked = comp.linked.state;
    // A single frame is enough for the check: the attack and release could not carry the channels
    // this close to the linked gain in one step, so they must have been given it.
    fx::process_compressor_frame(comp, 0.5f, 0.5f);
    EXPECT_NEAR(comp.left.state, linked, 0.05f);
    EXPECT_NEAR(comp.right.state, linked, 0.05f);
}

TEST(CompressorParameters, SidechainSettingsAreSanitised) {
    auto comp = fx::new_compressor(std::numeric_limits<float>::infinity(), {});
    EXPECT_EQ(comp.sidechain.sample_rate, 48000.0);
    fx::CompressorParameters p;
    p.rms_window_ms = 500.0f;
    p.rms_blend = 3.0f;
    p.link = std::numeric_limits<float>::quiet_NaN();
    fx::set_compressor_parameters(comp, p);
    // The 500 ms window is cut to 80 ms, and the coefficient is the one-pole form of that time.
    EXPECT_DOUBLE_EQ(comp.sidechain.rms_coeff.current, 1.0 - std::exp(-1000.0 / (80.0 * 48000.0)));
    EXPECT_EQ(comp.sidechain.blend.current, 1.0);
    // A NaN link falls back to fully linked.
    EXPECT_EQ(comp.link.current, 1.0);
    // Each field breaks its own rule: the NaN threshold takes its default, the ratio, attack and
    // makeup are raised to their minimum, and the release and knee are cut to their maximum.
    EXPECT_EQ(fx::sanitize_compressor_curve({std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f, 1e6f, 60.0f, -30.0f}),
              (fx::CompressorCurve{-20.0f, 1.0f, 0.01f, 5000.0f, 48.0f, -24.0f}));
}

TEST(PeakGuardedCompressor, DisabledNodeIsTheGuardAlone) {
    fx::PeakGuardedCompressorSettings s;
    s.enabled = 0;
    s.ceiling = std::numeric_limits<float>::quiet_NaN();
    auto node = fx::new_peak_guarded_compressor(48000.f, s);
    // The NaN ceiling becomes 0.95.
    EXPECT_EQ(node.guard.ceiling, 0.95f);
    const auto [l, r] = fx::process_peak_guarded_compressor_frame(node, 2.0f, 0.5f);
    EXPECT_EQ(l, 0.95f);
    // The guard applies one gain to both channels, 0.95 / 2 = 0.475, so the quieter one drops to
    // 0.2375 and the balance is kept.
    EXPECT_FLOAT_EQ(r, 0.5f * 0.95f / 2.0f);
}

TEST(PeakGuardedCompressor, EnabledNodeCompressesThenGuards) {
    fx::PeakGuardedCompressorSettings s;
    s.curve = {-20.0f, 4.0f, 0.01f, 100.0f, 0.0f, 12.0f};
    s.ceiling = 0.5f;
    auto node = fx::new_peak_guarded_compressor(48000.f, s);
    std::pair<float, float> out;
    // 0.3 is about -10.5 dB, 9.5 dB over the threshold, and loses 7.2 dB. The 12 dB of makeup
    // brings it to -5.6 dB, about 0.52, just above the ceiling of 0.5.
    for (int i = 0; i < 48000; ++i) out = fx::process_peak_guarded_compressor_frame(node, 0.3f, -0.3f);
    EXPECT_EQ(out.first, 0.5f);  // makeup pushes past the ceiling, the guard holds it
    s.enabled = 0;
    fx::configure_peak_guarded_compressor(node, s);
    EXPECT_EQ(node.enabled, 0);
    s.enabled = 1;
    s.ceiling = 1.0f;
    fx::configure_peak_guarded_compressor(node, s);
    EXPECT_EQ(node.gain->state, 0.0f);  // newly enabled: a fresh gain computer
}

}  // namespace

namespace {

// The quiet-level shortcut skips the gain computer only where its target is provably 0: with the
// shortcut defeated (a quiet level of -1 skips nothing) random curves on random material, silence
// included, give the same gains bit for bit.
TEST(GainComputer, QuietLevelShortcutChangesNothing) {
    // A fixed seed repeats the same curves and levels, so a failing trial can be reproduced.
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 40; ++trial) {
        // A third of the curves put the knee's lower edge near or under the -120 dB floor.
        const float threshold = trial % 3 == 0 ? -120.0f + 30.0f * unit(rng) : -60.0f * unit(rng);
        const fx::CompressorCurve curve{threshold, 1.0f + 19.0f * unit(rng), 0.1f + 20.0f * unit(rng),
                                        5.0f + 200.0f * unit(rng), 48.0f * unit(rng), 0.0f};
        SCOPED_TRACE(::testing::Message() << "threshold " << curve.threshold << " knee " << curve.knee);
        auto fast = fx::new_gain_computer(48000.f, curve);
        // Odd trials get a 12 dB range and every fourth one a 5 ms hold, so the shortcut is also
        // tried while the gain is capped or held.
        fx::set_gain_computer_dynamics(fast, trial % 2 ? 12.0f : 0.0f, trial % 4 ? 0.0f : 5.0f, unit(rng));
        // Copied after the setup, so the two differ in nothing but the quiet level set next.
        auto slow = fast;
        slow.quiet_level = -1.0f;
        float level = 0.0f;
        for (int n = 0; n < 4000; ++n) {
            // A new level is drawn every 250 samples: silence three times in ten, otherwise
            // between 0 and -130 dB, which reaches below the detector floor.
            if (n % 250 == 0) level = unit(rng) < 0.3f ? 0.0f : std::pow(10.0f, -130.0f * unit(rng) / 20.0f);
            const float detector = level * unit(rng);
            ASSERT_EQ(fx::step_gain_computer(fast, detector), fx::step_gain_computer(slow, detector)) << n;
        }
    }
}

// When the knee reaches the detector's -120 dB floor, digital silence sits inside it and gets
// the knee's reduction.
TEST(GainComputer, SilenceInsideTheKneeIsReduced) {
    struct Case { float threshold, knee, silence_target_db; };
    // At -120 dB: -0.75 x (-120 - threshold + knee / 2)^2 / (2 knee) at 4:1.
    const Case cases[] = {{-120.0f, 6.0f, -0.5625f}, {-118.0f, 8.0f, -0.1875f}, {-116.0f, 8.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        auto gc = fx::new_gain_computer(48000.f, {c.threshold, 4.0f, 0.1f, 50.0f, c.knee, 0.0f});
        for (int i = 0; i < 48000; ++i) fx::step_gain_computer(gc, 0.0f);
        EXPECT_NEAR(gc.state, c.silence_target_db, 1e-4);
    }
}

}  // namespace
