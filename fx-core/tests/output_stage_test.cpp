/*
 * Drives the output stage's peak guard, its lookahead limiter and the true-peak meter with
 * synthetic signals and compares the results with worked values. A stage is built for a sample
 * rate, configured with a level, a limiter flag and guard settings, then fed left and right
 * buffers that it rewrites in place while returning a report. Gain, hold, level and the lookahead
 * ring persist between calls, so the order of configure, process and reset is part of what is
 * tested. Live mode acts on the current frame without delay, while true-peak mode delivers each
 * frame 384 frames later.
 */
#include "fx/outputdynamics/rack.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "fx_test_support.hpp"

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Only the mode differs from the defaults, so the ceiling stays at 0.95 and tests using these
// settings can compare against that figure.
fx::PeakGuardSettings true_peak_settings() {
    fx::PeakGuardSettings s;
    s.mode = fx::PeakGuardMode::TruePeak;
    return s;
}

TEST(PeakGuardSettings, SanitiseClampsAndReplacesNonFiniteValues) {
    // Each NaN field falls back to its own default. The ceiling default of -0.445528 dB is 20
    // log10(0.95), the decibel form of the 0.95 sample ceiling.
    fx::PeakGuardSettings s{kNan, kNan, kNan, kNan, fx::PeakGuardMode::TruePeak};
    fx::sanitize_peak_guard_settings(s);
    EXPECT_EQ(s, (fx::PeakGuardSettings{-0.445528f, 60.0f, 0.0f, 0.0f, fx::PeakGuardMode::TruePeak}));
    fx::PeakGuardSettings wide{-40.0f, 2.0f, 500.0f, 150.0f, fx::PeakGuardMode::Live};
    // Finite values go to the nearest limit instead of the default: -40 dB rises to -18, a 2 ms
    // release to 5, and 500 and 150 both drop to 100.
    fx::sanitize_peak_guard_settings(wide);
    EXPECT_EQ(wide, (fx::PeakGuardSettings{-18.0f, 5.0f, 100.0f, 100.0f, fx::PeakGuardMode::Live}));
}

TEST(PeakGuard, DefaultCeilingIsExactlyPointNineFive) {
    const auto guard = fx::new_peak_guard(48000.f, {});
    // Exact equality matters because the live-mode tests expect clamped samples to equal 0.95f,
    // and a ceiling one rounding step away would break them.
    EXPECT_EQ(guard.ceiling, 0.95f);
    EXPECT_FLOAT_EQ(fx::new_peak_guard(48000.f, {-6.0f, 60, 0, 0, fx::PeakGuardMode::Live}).ceiling,
                    std::pow(10.0f, -6.0f / 20.0f));
    // An unusable rate is replaced by 48000, whereas a finite but too low one is raised to 1000.
    EXPECT_EQ(fx::new_peak_guard(kNan, {}).sample_rate, 48000.0f);
    EXPECT_EQ(fx::new_peak_guard(10.0f, {}).sample_rate, 1000.0f);
}

// Once the gain is back at 1, quiet frames pass bit for bit, and the adaptive envelope keeps
// falling through them, so the next peak releases at the fast rate again. At 1 kHz a 5 ms
// release steps far enough per frame for the gain to land on 1 (at high rates the last float
// steps round away before it gets within the 1e-6 snap).
TEST(PeakGuard, QuietFramesAtFullGainPassUntouchedWhileTheAdaptiveEnvelopeFalls) {
    auto guard = fx::new_peak_guard(1000.f, {fx::kDefaultCeilingDb, 5.0f, 0.0f, 100.0f, fx::PeakGuardMode::Live});
    // Peaks of 1.5 against a 0.95 ceiling pull the gain down to about 0.63, which gives the
    // adaptive envelope something to build up from.
    const auto loud = fx_test::square(400, 10.0, 1.5);
    for (float v : loud) fx::process_peak_guard_frame(guard, v, -v);
    const float worked = guard.adaptive_env;
    ASSERT_GT(worked, 0.5f);
    const auto quiet = fx_test::noise(3000, 0.3, 4);
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        const auto [l, r] = fx::process_peak_guard_frame(guard, quiet[i], -quiet[i]);
        // The first 2000 frames, two seconds at this rate, are left for the gain to release; only
        // after that must frames pass unchanged.
        if (i < 2000) continue;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(l), std::bit_cast<std::uint32_t>(quiet[i])) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r), std::bit_cast<std::uint32_t>(-quiet[i])) << i;
    }
    EXPECT_EQ(guard.gain, 1.0f);
    // Three seconds are 25 of the envelope's 120 ms time constants.
    EXPECT_LT(guard.adaptive_env, worked * 1e-9f);
}

TEST(RackOutputStage, LiveModeClampsAFullScaleSquareWaveToTheCeiling) {
    // The stage is used without a configure call, so this also pins that a new stage starts in
    // live mode with the limiter on.
    auto stage = fx::new_rack_output_stage(48000.f);
    auto left = fx_test::square(4800, 100.0, 1.0);
    auto right = left;
    const auto report = fx::process_rack_output_stage(stage, left, right, false);
    EXPECT_FALSE(report.has_true_peak);
    // A peak of 1.0 needs a gain of 0.95 / 1.0, so the lowest gain equals the ceiling.
    EXPECT_EQ(report.min_gain, 0.95f);
    for (float v : left) ASSERT_EQ(std::abs(v), 0.95f);
}

TEST(RackOutputStage, HoldKeepsTheGainDownForItsFramesBeforeReleasing) {
    auto stage = fx::new_rack_output_stage(48000.f);
    fx::configure_rack_output_stage(stage, 1.0f, 1, {fx::kDefaultCeilingDb, 60.0f, 50.0f, 0.0f, fx::PeakGuardMode::Live});
    // 50 ms at 48 kHz is 0.05 * 48000 = 2400 frames.
    EXPECT_EQ(stage.guard.hold_samples, 2400u);
    std::vector<float> left(6000, 0.5f), right(6000, 0.5f);
    left[0] = 1.9f;  // one over-ceiling frame: gain 0.5
    fx::process_rack_output_stage(stage, left, right, false);
    const float held = 0.95f / 1.9f;
    // The peak at frame 0 sets the gain to 0.95 / 1.9 = 0.5, and the 0.5 samples after it come out
    // at 0.25 for the whole hold. Frame 2401 is the first one allowed to rise.
    for (std::size_t i = 1; i <= 2400; ++i) ASSERT_FLOAT_EQ(left[i], 0.5f * held) << i;
    EXPECT_GT(left[2401], 0.5f * held);
}

TEST(RackOutputStage, MeasureOnlyAndDisabledLimiterLeaveLiveBuffersUntouched) {
    // The first pass measures with the limiter on, the second processes with it off. Either
    // condition alone must leave samples of 1.5 above the ceiling as they are.
    for (bool measure_only : {true, false}) {
        auto stage = fx::new_rack_output_stage(48000.f);
        fx::configure_rack_output_stage(stage, 1.0f, measure_only ? 1 : 0, {});
        auto left = fx_test::square(512, 64.0, 1.5);
        const auto original = left;
        auto right = left;
        const auto report = fx::process_rack_output_stage(stage, left, right, measure_only);
        EXPECT_EQ(left, original);
        // In live mode neither case fills in the report, so it equals a default-constructed one.
        EXPECT_EQ(report, fx::OutputStageReport{});
    }
}

TEST(RackOutputStage, TruePeakModeWithTheLimiterOffIsAPure384FrameDelay) {
    auto stage = fx::new_rack_output_stage(48000.f);
    fx::configure_rack_output_stage(stage, 1.0f, 0, true_peak_settings());
    const auto input = fx_test::noise(2000, 1.5, 3);
    auto left = input, right = input;
    const auto report = fx::process_rack_output_stage(stage, left, right, false);
    EXPECT_TRUE(report.has_true_peak);
    EXPECT_EQ(report.min_gain, 1.0f);
    // A peak above 1 with a minimum gain of 1 shows that the meter still runs while nothing is
    // limited.
    EXPECT_GT(report.true_peak, 1.0f);
    // The ring starts out silent, so the first 384 outputs are zeros and input sample 0 appears at
    // output 384. The delay remains with the limiter off, which keeps timing the same when the
    // flag is toggled.
    for (std::size_t i = 0; i < 384; ++i) ASSERT_EQ(left[i], 0.0f);
    for (std::size_t i = 384; i < input.size(); ++i) ASSERT_EQ(left[i], input[i - 384]);
}

TEST(RackOutputStage, TruePeakModeLimitsLoudMaterialUnderTheCeiling) {
    auto stage = fx::new_rack_output_stage(48000.f);
    fx::configure_rack_output_stage(stage, 1.0f, 1, true_peak_settings());
    auto left = fx_test::noise(9600, 3.0, 8);
    auto right = fx_test::square(9600, 50.0, 2.0);
    float true_peak = 0.0f, min_gain = 1.0f;
    // Blocks of 480 frames make the gain and the lookahead carry over block edges. Each report
    // covers its own call, so the extremes are gathered across all 20.
    for (std::size_t at = 0; at < left.size(); at += 480) {
        const auto report = fx::process_rack_output_stage(stage, std::span(left).subspan(at, 480),
                                                          std::span(right).subspan(at, 480), false);
        true_peak = std::max(true_peak, report.true_peak);
        min_gain = std::min(min_gain, report.min_gain);
    }
    // The helper measures the peaks between samples independently of the stage's own meter, so an
    // error in that meter can't hide an overshoot.
    EXPECT_LE(fx_test::oversampled_peak(left), 0.95);
    EXPECT_LE(fx_test::oversampled_peak(right), 0.95);
    EXPECT_LE(true_peak, 0.95f);
    EXPECT_LT(min_gain, 0.5f);
}

TEST(RackOutputStage, FlagChangesKeepTheRingButModeChangesClearIt) {
    auto stage = fx::new_rack_output_stage(48000.f);
    fx::configure_rack_output_stage(stage, 1.0f, 1, true_peak_settings());
    // 384 frames are exactly one lookahead delay, so none of the loud block has come out when the
    // flag changes.
    std::vector<float> loud(384, 4.0f), copy = loud;
    fx::process_rack_output_stage(stage, loud, copy, false);  // stored with the limited flag
    fx::configure_rack_output_stage(stage, 1.0f, 0, true_peak_settings());
    std::vector<float> quiet(384, 0.1f), quiet_copy = quiet;
    fx::process_rack_output_stage(stage, quiet, quiet_copy, false);
    // After the call this buffer holds the delayed loud block, not the 0.1 samples written into
    // it. Frames keep the limiter flag they were stored with, so 4.0 still comes out under the
    // ceiling with the limiter now off.
    for (float v : quiet) ASSERT_LE(std::abs(v), 0.95f);  // the loud frames left limited

    fx::configure_rack_output_stage(stage, 1.0f, 0, {});  // back to live: histories cleared
    EXPECT_EQ(stage.lookahead->write_index, 0u);
    EXPECT_EQ(stage.lookahead->ring[5].left, 0.0f);
}

TEST(RackOutputStage, ResetSilencesTheLookaheadAndSnapsTheLevel) {
    auto stage = fx::new_rack_output_stage(48000.f);
    fx::configure_rack_output_stage(stage, 0.5f, 1, true_peak_settings());
    auto left = fx_test::noise(1000, 1.0, 4), right = left;
    fx::process_rack_output_stage(stage, left, right, false);
    // A NaN level is ignored and the earlier target of 0.5 stays in force.
    fx::configure_rack_output_stage(stage, kNan, 1, true_peak_settings());
    EXPECT_EQ(stage.target_level, 0.5f);
    fx::reset_rack_output_stage(stage);
    // Reset jumps straight to the target instead of ramping there from the level reached so far.
    EXPECT_EQ(stage.current_level, 0.5f);
    std::vector<float> zeros(1000, 0.0f), zeros_right(1000, 0.0f);
    fx::process_rack_output_stage(stage, zeros, zeros_right, false);
    // Without clearing the ring, the last 384 noise frames would come out ahead of these zeros.
    EXPECT_EQ(zeros, std::vector<float>(1000, 0.0f));
}

TEST(RackOutputStage, LevelRampMovesFifteenMillisecondsPerTimeConstant) {
    auto stage = fx::new_rack_output_stage(48000.f);
    fx::configure_rack_output_stage(stage, 0.0f, 1, {});
    // 720 frames at 48 kHz are 15 ms, one time constant. Going from level 1 towards 0, e^-1 or
    // about 0.368 is left at the end.
    std::vector<float> left(720, 1.0f), right(720, 1.0f);
    fx::apply_rack_output_level(stage, left, right);
    EXPECT_NEAR(left.back(), std::exp(-1.0f), 1e-3);
}

TEST(TruePeakMeter, ReadsDcExactlyAndFindsInterSamplePeaks) {
    auto meter = fx::new_true_peak_meter();
    float level = 0.0f;
    // The meter needs a run of equal samples to fill its filter history before a constant reads as
    // its own value.
    for (int i = 0; i < 30; ++i) level = fx::process_true_peak_meter_sample(meter, 0.5f);
    EXPECT_NEAR(level, 0.5f, 1e-6);
    fx::clear_true_peak_meter(meter);
    // At a quarter of the sample rate with a 45 degree offset, the samples land on plus or minus
    // 0.707 while the wave crests at 1 between them. The true ratio is 1.414, and 1.3 leaves room
    // for the interpolation filter. The 0.5 still in level from the first part is too small to
    // meet that bound.
    const auto x = fx_test::sine(200, 12000.0, 48000.0, 1.0, std::numbers::pi / 4);
    float sample_peak = 0.0f;
    for (float v : x) {
        level = std::max(level, fx::process_true_peak_meter_sample(meter, v));
        sample_peak = std::max(sample_peak, std::abs(v));
    }
    EXPECT_GT(level, sample_peak * 1.3f);
}

TEST(TruePeakMeter, StereoPairReadsWhatTwoSingleMetersRead) {
    auto left = fx::new_true_peak_meter(), right = fx::new_true_peak_meter();
    auto single_left = fx::new_true_peak_meter(), single_right = fx::new_true_peak_meter();
    const auto l = fx_test::noise(3000, 1.5, 4), r = fx_test::noise(3000, 0.2, 5);
    for (std::size_t i = 0; i < l.size(); ++i) {
        // For 100 of every 700 frames the right channel is exactly zero, so the pair is also
        // compared while one side is silent and as it goes in and out of silence.
        const auto [a, b] = fx::process_true_peak_meter_pair(left, right, l[i], i % 700 < 100 ? 0.0f : r[i]);
        ASSERT_EQ(a, fx::process_true_peak_meter_sample(single_left, l[i])) << i;
        ASSERT_EQ(b, fx::process_true_peak_meter_sample(single_right, i % 700 < 100 ? 0.0f : r[i])) << i;
    }
}

}  // namespace
