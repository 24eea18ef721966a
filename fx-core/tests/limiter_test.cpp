/*
 * Checks the true-peak limiter at two levels. The whole limiter is fed signals frame by frame and
 * judged by its output: the delay of 384 frames, the ceiling, hold, channel linking, reset and
 * settings. The peak detector beneath it is then driven directly, with the same frame layout and
 * block position that the limiter gives it, and its shortcuts are compared with the exact
 * estimate. Detector state builds up over 129 taps, so tests that expect a steady reading push
 * more frames than that first.
 */
#include "fx/loudness/limiter.hpp"
#include "fx/loudness/reconstruction.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "fx_test_support.hpp"

namespace {

struct Output {
    std::vector<float> left, right;
};

// The limiter keeps its state between calls, so a second run carries on from the first unless it
// is reset. The right input must be at least as long as the left, which sets the length.
Output run(fx::TruePeakLimiter& limiter, const std::vector<float>& left, const std::vector<float>& right) {
    Output out{std::vector<float>(left.size()), std::vector<float>(left.size())};
    for (std::size_t i = 0; i < left.size(); ++i) {
        std::tie(out.left[i], out.right[i]) = fx::process_true_peak_limiter_frame(limiter, left[i], right[i]);
    }
    return out;
}

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

TEST(TruePeakLimiter, DelaysQuietSignalsByExactly384Frames) {
    auto limiter = fx::new_true_peak_limiter(48000.f, {});
    const auto left = fx_test::noise(2000, 0.3, 1);
    const auto right = fx_test::noise(2000, 0.3, 2);
    const Output out = run(*limiter, left, right);
    for (std::size_t i = 0; i < 384; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    for (std::size_t i = 384; i < 2000; ++i) {
        // Exact equality holds only if the gain is exactly 1 throughout; even a tiny dip from a
        // false peak would fail here.
        ASSERT_EQ(out.left[i], left[i - 384]) << i;
        ASSERT_EQ(out.right[i], right[i - 384]) << i;
    }
}

TEST(TruePeakLimiter, KeepsTheOversampledPeakOfLoudSignalsUnderTheCeiling) {
    struct Case {
        const char* name;
        std::vector<float> left, right;
        float ceiling_db;
        float contour;
    };
    const std::size_t frames = 12000;
    const Case cases[] = {
        {"loud noise", fx_test::noise(frames, 4.0, 11), fx_test::noise(frames, 2.0, 12), -1.0f, 0.65f},
        {"full-scale square", fx_test::square(frames, 110.0, 1.0), fx_test::square(frames, 96.0, 1.0), -1.0f, 0.65f},
        {"hot square, linear contour", fx_test::square(frames, 37.0, 3.0), fx_test::square(frames, 37.0, 3.0), -6.0f, 0.0f},
        {"sine near fs/4", fx_test::sine(frames, 11990.0, 48000.0, 1.5, 0.7), fx_test::sine(frames, 300.0, 48000.0, 0.2),
         -0.5f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx::LimiterSettings settings;
        settings.ceiling_db = c.ceiling_db;
        settings.gain_contour = c.contour;
        auto limiter = fx::new_true_peak_limiter(48000.f, settings);
        // Silence after the material flushes the lookahead before the peak is measured.
        auto left = c.left, right = c.right;
        // The delay is 384 frames, so 1000 more bring out everything still inside, with time to
        // spare.
        left.resize(frames + 1000, 0.0f);
        right.resize(frames + 1000, 0.0f);
        const Output out = run(*limiter, left, right);
        // The limiter estimates at 8x with a cos(pi/16) margin; an unbounded-onset sine near
        // fs/4 may read up to 0.05 dB over on another interpolator.
        const double ceiling = db_to_gain(c.ceiling_db + 0.05);
        EXPECT_LE(fx_test::oversampled_peak(out.left), ceiling);
        EXPECT_LE(fx_test::oversampled_peak(out.right), ceiling);
        EXPECT_GT(fx_test::oversampled_peak(out.left), 0.5 * ceiling);  // limited, not muted
    }
}

TEST(TruePeakLimiter, ResetSilencesTheNext384FramesAndKeepsSettings) {
    fx::LimiterSettings settings;
    settings.ceiling_db = -3.0f;
    auto limiter = fx::new_true_peak_limiter(44100.f, settings);
    run(*limiter, fx_test::noise(5000, 3.0, 5), fx_test::noise(5000, 3.0, 6));
    fx::reset_true_peak_limiter(*limiter);
    EXPECT_EQ(limiter->settings.ceiling_db, -3.0f);
    // Silence is fed after loud noise, so any sample left in the delay line would show up in the
    // output.
    const Output out = run(*limiter, std::vector<float>(1000, 0.0f), std::vector<float>(1000, 0.0f));
    EXPECT_EQ(out.left, std::vector<float>(1000, 0.0f));
    EXPECT_EQ(out.right, std::vector<float>(1000, 0.0f));
}

TEST(TruePeakLimiter, HoldKeepsTheReducedGainForWholeBlocks) {
    // hold 200 ms at 48 kHz = ceil(200 / 2.6667) = 75 blocks; release then starts.
    fx::LimiterSettings settings;
    settings.hold_ms = 200.0f;
    settings.release_ms = 5.0f;
    auto limiter = fx::new_true_peak_limiter(48000.f, settings);
    std::vector<float> input(128 * 100, 0.25f);
    for (std::size_t i = 0; i < 128; ++i) input[i] = 4.0f;  // one loud block
    const Output out = run(*limiter, input, input);
    // Steady region: frames of block j leave during block j + 3 and carry the applied gain of j.
    auto gain_of_block = [&](std::size_t block) { return out.left[(block + 3) * 128 + 64] / 0.25f; };
    // The loud block needs about 0.874 / 4 = 0.22, well under the 0.5 checked below.
    const float held = gain_of_block(5);
    EXPECT_LT(held, 0.5f);
    // Exact equality: a hold repeats the gain and does not let it creep up. Block 70 is inside the
    // 75 held blocks, and block 85 is some way past them.
    EXPECT_EQ(gain_of_block(70), held);
    EXPECT_GT(gain_of_block(85), 0.99f);
}

TEST(TruePeakLimiter, TransientLinkSharesTheSmallerGainBetweenChannels) {
    for (float link : {1.0f, 0.0f}) {
        SCOPED_TRACE(link);
        fx::LimiterSettings settings;
        settings.transient_link = link;
        // Both links are set together, since either one could tie the channels and hide what the
        // other does.
        settings.release_link = link;
        auto limiter = fx::new_true_peak_limiter(48000.f, settings);
        const std::vector<float> loud(128 * 20, 3.0f), quiet(128 * 20, 0.25f);
        const Output out = run(*limiter, loud, quiet);
        // Frame 0 of a block has a glide weight of 0, so this reads the gain of one block alone.
        const float right_gain = out.right[128 * 10] / 0.25f;
        // The left channel needs about 0.874 / 3 = 0.29.
        EXPECT_LT(out.left[128 * 10] / 3.0f, 0.35f);
        if (link == 1.0f) {
            EXPECT_FLOAT_EQ(right_gain, out.left[128 * 10] / 3.0f);
        } else {
            // Unlinked, the quiet channel must not be touched at all, hence the exact 1.
            EXPECT_EQ(right_gain, 1.0f);
        }
    }
}

TEST(TruePeakLimiter, SanitisesItsSettings) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN takes the default, such as -1 for the ceiling and 0.65 for the contour; a finite value
    // out of range goes to the nearest limit, as 30 goes to 24 and 500 to 200.
    const auto s = fx::sanitize_limiter_settings({30.0f, nan, 1.0f, 500.0f, nan, -1.0f, 2.0f, nan});
    EXPECT_EQ(s, (fx::LimiterSettings{24.0f, -1.0f, 5.0f, 200.0f, 0.35f, 0.0f, 1.0f, 0.65f}));
    // The lower limits themselves are allowed values.
    EXPECT_EQ(fx::sanitize_limiter_settings({-24.0f, -24.0f, 75, 0, 0, 1, 1, 1}).ceiling_db, -24.0f);
    // A sample rate that is not a number falls back to 48 kHz, so the block times derived from it
    // stay finite.
    auto limiter = fx::new_true_peak_limiter(nan, {});
    EXPECT_EQ(limiter->sample_rate, 48000.0f);
    EXPECT_FLOAT_EQ(limiter->ceiling_gain, static_cast<float>(db_to_gain(-1.0) * 0.98078525));
    fx::configure_true_peak_limiter(*limiter, {6.0f, -2.0f, 75, 0, 0.35f, 1, 1, 0.65f});
    EXPECT_FLOAT_EQ(limiter->trim_target, static_cast<float>(db_to_gain(6.0)));
    EXPECT_EQ(limiter->trim_gain, 1.0f);  // glides over 6 ms
    // Unlike the trim, the ceiling changes at once.
    EXPECT_FLOAT_EQ(limiter->ceiling_gain, static_cast<float>(db_to_gain(-2.0) * 0.98078525));
}

class Reconstruction : public testing::Test {
protected:
    void SetUp() override { fx::init_reconstruction_state(state); }
    // Adds one frame and returns its estimate. The detector wants each sample twice, plain and
    // multiplied by its glide weight; remaining counts the frames left in the block including this
    // one, from 128 down to 1.
    fx::TruePeakEstimate push(float left, float right, float weight, std::uint64_t remaining, float ceiling) {
        return fx::reconstruct_true_peak(state, {left, right, left * weight, right * weight}, remaining, ceiling);
    }
    fx::ReconstructionState state;
};

TEST_F(Reconstruction, KernelPhaseZeroIsAPureDelayAndPhasesHaveUnityDcGain) {
    const auto& t = fx::reconstruction_tables();
    // The table is interleaved, eight phases for each of 129 taps. Phase 0 has a single 1 at tap
    // 64, so the detector looks 64 frames behind the newest input.
    for (std::size_t k = 0; k < 129; ++k) EXPECT_EQ(t.kernel[k * 8], k == 64 ? 1.0f : 0.0f);
    for (std::size_t p = 1; p < 8; ++p) {
        double sum = 0.0;
        for (std::size_t k = 0; k < 129; ++k) sum += t.kernel[k * 8 + p];
        // Each in-between phase must sum to 1, or a constant signal would read louder or quieter
        // between samples than on them.
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    EXPECT_EQ(t.partial_sum_bounds[63], 0.0f);
}

TEST_F(Reconstruction, SilenceAndQuietDcReportNothingLoudDcReportsItsLevel) {
    EXPECT_EQ(push(0.0f, 0.0f, 0.0f, 128, 0.5f), fx::TruePeakEstimate{});
    for (int i = 0; i < 300; ++i) push(0.4f, -0.4f, 0.0f, 128 - (i % 128), 0.5f);
    // 0.4 is under the ceiling of 0.5, so the result is the empty estimate and not a peak of 0.4.
    EXPECT_EQ(push(0.4f, -0.4f, 0.0f, 100, 0.5f), fx::TruePeakEstimate{});
    fx::init_reconstruction_state(state);
    fx::TruePeakEstimate e;
    // 300 frames fill all 129 taps, so the step at the start has left the window by the last push.
    for (int i = 0; i < 300; ++i) e = push(0.8f, 0.6f, 0.0f, 100, 0.5f);
    EXPECT_NEAR(e.left_peak, 0.8f, 1e-5);
    EXPECT_NEAR(e.right_peak, 0.6f, 1e-5);
    // With 100 frames of the block still to come, the window reaches back into the block before
    // but not ahead into the next.
    EXPECT_TRUE(e.concerns_previous);
    EXPECT_TRUE(e.concerns_current);
    EXPECT_FALSE(e.concerns_next);
}

TEST_F(Reconstruction, FindsInterSamplePeaksOfASineNearAQuarterOfTheRate) {
    // Four samples per cycle starting at 45 degrees all land on 0.707, while the wave itself
    // reaches 1 between them. A plain sample peak would miss 3 dB.
    const auto x = fx_test::sine(400, 12000.0, 48000.0, 1.0, std::numbers::pi / 4);
    float sample_peak = 0.0f, reported = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Boundary at the newest tap: the split leaves the centre's neighbourhood in one part.
        const auto e = push(x[i], x[i], 0.0f, 128, 0.1f);
        if (i >= 129) {
            // Offset by 64 frames to compare the sample at the window's centre with the estimate
            // made around it. The first 129 frames are left out because the sudden onset would add
            // its own overshoot.
            sample_peak = std::max(sample_peak, std::abs(x[i - 64]));
            reported = std::max(reported, e.left_peak);
        }
    }
    EXPECT_NEAR(sample_peak, std::sqrt(0.5f), 1e-4);
    EXPECT_GT(reported, 0.99f);
    EXPECT_LT(reported, 1.01f);
}

TEST_F(Reconstruction, FastBoundNeverFallsBelowTheExactEstimate) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<float> level(-2.0f, 2.0f);
    for (std::uint64_t n = 0; n < 3000; ++n) {
        const std::uint64_t b = n % 128;
        const float w = static_cast<float>(b) / 128.0f;
        // Bursts of noise and silence so that both the window and the steps vary widely.
        const bool loud = (n / 200) % 2 == 0;
        const float l = loud ? level(rng) : 0.0f, r = loud ? level(rng) * 0.5f : 0.0f;
        // A ceiling of 0 keeps the call from settling for the quick answer; here it serves to add
        // the frame, and the two results are then taken from the same state.
        fx::reconstruct_true_peak(state, {l, r, l * w, r * w}, 128 - b, 0.0f);
        const auto exact = fx::reconstruction_exact(state, 128 - b);
        // The bound may be too high, which only costs time. If it were too low, a real peak would
        // be skipped and pass the ceiling.
        ASSERT_GE(fx::reconstruction_fast_bound(state), std::max(exact.left_peak, exact.right_peak)) << n;
    }
}

TEST_F(Reconstruction, SkipsTheExactEstimateOnlyWhenItCouldNotLowerASettledGain) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<float> level(-1.5f, 1.5f);
    std::uniform_real_distribution<float> settled_gain(0.3f, 1.0f);
    const float ceiling = 0.9f;
    int skipped = 0;
    for (std::uint64_t n = 0; n < 4000; ++n) {
        const std::uint64_t b = n % 128;
        const float w = static_cast<float>(b) / 128.0f;
        const float l = level(rng), r = level(rng);
        // A new random gain on each frame mixes cases that allow the skip with cases that forbid
        // it.
        const float settled = settled_gain(rng);
        const auto e = fx::reconstruct_true_peak(state, {l, r, l * w, r * w}, 128 - b, ceiling, settled);
        const auto exact = fx::reconstruction_exact(state, 128 - b);
        const float peak = std::max(exact.left_peak, exact.right_peak);
        // An empty estimate with a real peak above the ceiling means that the exact step was
        // skipped.
        if (e == fx::TruePeakEstimate{} && peak > ceiling) {
            ++skipped;
            // For a peak of 1.2 the gain asked for is 0.9 / 1.2 = 0.75, so a settled gain of 0.7
            // allows the skip and one of 0.8 does not.
            ASSERT_GE(ceiling / peak, settled) << n;  // the gain it would ask for is no lower
        } else if (peak > ceiling) {
            ASSERT_EQ(e, exact) << n;
        }
    }
    // Without this the test would also pass if the skip never happened.
    EXPECT_GT(skipped, 0);
}

TEST_F(Reconstruction, WideAndBaselineBuildsOfTheExactEstimateAgreeBitForBit) {
    // Without AVX2 there is no second build to compare, so the test is skipped and does not count
    // as a pass.
    if (!fx::reconstruction_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    for (std::uint64_t n = 0; n < 3000; ++n) {
        const std::uint64_t b = n % 128;
        const float w = static_cast<float>(b) / 128.0f;
        // Levels from a whisper to the input clamp, with silences, so that signed zeros, tiny
        // and huge products all pass through both builds.
        const float scale = (n / 300) % 3 == 0 ? 0.0f : std::pow(10.0f, 6.0f * level(rng));
        const float l = scale * level(rng), r = scale * level(rng);
        fx::reconstruct_true_peak(state, {l, r, l * w, r * w}, 128 - b, 0.0f);
        const auto wide = fx::reconstruction_exact(state, 128 - b);
        const auto baseline = fx::reconstruction_exact_baseline(state, 128 - b);
        // The two builds must add in the same order, since float sums depend on it; a tolerance
        // here would hide a difference.
        ASSERT_EQ(wide, baseline) << n;
    }
}

TEST(LimiterInput, ScalesClampsAndZeroesNonFiniteChannels) {
    EXPECT_EQ(fx::scale_limiter_input({0.5f, -2.0f}, 2.0f), (std::array<float, 2>{1.0f, -4.0f}));
    // Too large but finite is clamped to 1e6, while NaN and infinity become 0. Each channel is
    // handled alone, so one bad input does not silence the other.
    EXPECT_EQ(fx::scale_limiter_input({1e7f, std::numeric_limits<float>::quiet_NaN()}, 1.0f),
              (std::array<float, 2>{1e6f, 0.0f}));
    EXPECT_EQ(fx::scale_limiter_input({std::numeric_limits<float>::infinity(), 1.0f}, 1.0f),
              (std::array<float, 2>{0.0f, 1.0f}));
}

}  // namespace
