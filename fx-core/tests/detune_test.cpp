// The stereo detune and its splice search: the search's answers on silence, on its range and
// between equal matches; the voices' pitch measured by FFT with splices running; a static tap
// never splices while a delay change splices over 6 ms; and random settings never hand the
// search a reversed range.
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <fftw3.h>
#include <gtest/gtest.h>

#include "fx/spatial/detune.hpp"
#include "fx/spatial/splice.hpp"
#include "fx_test_support.hpp"
#include "studio_engine_support.hpp"
#include "support/internal_error.hpp"

namespace {

using fx::NodeKindCode;
enum : std::size_t {
    kDry, kWet, kDetuneA, kDetuneB, kDelayA, kLevelA, kPanA, kDelayB, kLevelB, kPanB, kLowCut, kHighCut, kDriftDepth,
    kDriftRate, kProtection, kRecovery, kVoiceInput,
};

fx::StereoDetune make_detune(float fs, const std::vector<double>& values) {
    return fx::new_stereo_detune(fs, *fx::plan_stereo_detune_storage(fs), values);
}

// A memory holding a sine of `period` samples: positions one period apart match exactly.
auto periodic(double period) {
    return [period](double d) { return std::sin(2.0 * std::numbers::pi * d / period); };
}

TEST(SpliceSearch, SilenceReturnsTheTarget) {
    const auto silent = [](double) { return 0.0; };
    EXPECT_EQ(fx::find_splice_position(silent, 100.0, 120.0, 220.0, 151.25, 48000.0), 151.25);
    const auto faint = [](double d) { return 1e-6 * std::sin(d); };  // energy below 1e-8
    EXPECT_EQ(fx::find_splice_position(faint, 100.0, 120.0, 220.0, 151.25, 48000.0), 151.25);
}

TEST(SpliceSearch, OfEqualMatchesTheNearerToTheTargetWins) {
    struct Case {
        double target, expected;
    };
    // Reference at 100, period 40: 140 and 180 match equally, and both lie on the coarse grid of
    // [120, 216] (steps of 2), so only the distance penalty tells them apart.
    for (const auto& c : {Case{175.0, 180.0}, Case{150.0, 140.0}, Case{165.0, 180.0}, Case{155.0, 140.0}}) {
        SCOPED_TRACE(c.target);
        EXPECT_NEAR(fx::find_splice_position(periodic(40.0), 100.0, 120.0, 216.0, c.target, 48000.0), c.expected, 0.3);
    }
}

TEST(SpliceSearch, ResultLiesInsideTheRangeAndAReversedRangeIsABrokenInvariant) {
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const double period = 5.0 + 200.0 * u(rng), phase = u(rng);
        const auto read = [&](double d) { return std::sin(2.0 * std::numbers::pi * (d / period + phase)) + 0.3 * std::sin(d * 0.37); };
        const double lo = 50.0 + 400.0 * u(rng), hi = lo + 1000.0 * u(rng);
        const double target = lo + (hi - lo) * u(rng);
        const double x = fx::find_splice_position(read, 300.0 * u(rng), lo, hi, target, 48000.0);
        ASSERT_GE(x, lo) << trial;
        ASSERT_LE(x, hi) << trial;
    }
    EXPECT_THROW((void)fx::find_splice_position(periodic(40.0), 100.0, 220.0, 120.0, 150.0, 48000.0),
                 support::InternalError);
}

// The frequency of the strongest component in [lo, hi] Hz: Hann window, FFTW, then a parabola
// through the log magnitudes around the peak bin.
double peak_frequency(const std::vector<float>& x, double fs, double lo, double hi) {
    const int n = static_cast<int>(x.size());
    std::vector<double> in(x.size());
    for (int i = 0; i < n; ++i) in[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
    std::vector<std::complex<double>> spectrum(n / 2 + 1);
    auto* plan = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    const double bin = fs / n;
    int best = static_cast<int>(lo / bin);
    for (int k = best; k <= static_cast<int>(hi / bin); ++k) {
        if (std::abs(spectrum[k]) > std::abs(spectrum[best])) best = k;
    }
    const double a = std::log(std::abs(spectrum[best - 1])), b = std::log(std::abs(spectrum[best])),
                 c = std::log(std::abs(spectrum[best + 1]));
    return (best + 0.5 * (a - c) / (a - 2.0 * b + c)) * bin;
}

TEST(StereoDetune, VoicesComeOutAtTheirDetunedPitchesThroughSplices) {
    constexpr double kFs = 48000.0;
    auto v = fx_test::default_values(NodeKindCode::StereoDetune);
    v[kDry] = 0.0;
    v[kDriftDepth] = 0.0;
    v[kDetuneA] = -9.0;
    v[kDetuneB] = 9.0;
    auto node = make_detune(kFs, v);
    const std::size_t warm = 4800, frames = 1 << 18;  // 5.5 s: a splice every 1.9 s or so
    const auto sine = fx_test::sine(warm + frames, 1000.0, kFs, 0.5);
    std::vector<float> left, right;
    std::size_t splices = 0;
    bool was_splicing = false;
    for (std::size_t i = 0; i < sine.size(); ++i) {
        const auto [l, r] = fx::process_stereo_detune_frame(node, sine[i], sine[i]);
        splices += node.voices[0].splicing && !was_splicing;
        was_splicing = node.voices[0].splicing;
        if (i >= warm) {
            left.push_back(l);
            right.push_back(r);
        }
    }
    EXPECT_GE(splices, 2u);
    const double cent = std::pow(2.0, 1.0 / 1200.0);
    const double want_left = 1000.0 * std::pow(2.0, -9.0 / 1200.0), want_right = 1000.0 * std::pow(2.0, 9.0 / 1200.0);
    const double got_left = peak_frequency(left, kFs, 980.0, 1020.0);
    const double got_right = peak_frequency(right, kFs, 980.0, 1020.0);
    EXPECT_LT(std::abs(std::log(got_left / want_left)), std::log(cent)) << got_left;
    EXPECT_LT(std::abs(std::log(got_right / want_right)), std::log(cent)) << got_right;
}

TEST(StereoDetune, StaticTapNeverSplicesAndADelayChangeSplicesOverSixMs) {
    auto v = fx_test::default_values(NodeKindCode::StereoDetune);
    v[kDetuneA] = 0.0;
    v[kDriftDepth] = 0.0;
    auto node = make_detune(48000.0f, v);
    const auto in = fx_test::noise(48000, 0.5, 51);
    for (const float x : in) {
        fx::process_stereo_detune_frame(node, x, x);
        ASSERT_FALSE(node.voices[0].splicing);
        ASSERT_EQ(node.voices[0].offset, 0.0);
    }
    auto block = fx_test::block_of<fx::kStereoDetuneParameters>(v);
    block[kDelayA] = 40.0;
    fx::configure_stereo_detune(node, block);
    std::size_t spliced = 0;
    for (const float x : in) {
        fx::process_stereo_detune_frame(node, x, x);
        spliced += node.voices[0].splicing;
    }
    EXPECT_EQ(spliced, 287u);  // 288 frames of 6 ms: the last one ends the splice
    EXPECT_EQ(node.voices[0].nominal, 40.0 * 48.0);
}

// Settings drawn at random and changed mid-stream: the engine stays finite and never throws,
// which it would if the search were handed a reversed range.
TEST(StereoDetune, RandomSettingsNeverBreakTheSpliceSearch) {
    std::mt19937_64 rng(61);
    const auto rows = fx::catalogue_rows(static_cast<std::uint8_t>(NodeKindCode::StereoDetune));
    const auto draw = [&] {
        fx::ParameterBlock<fx::kStereoDetuneParameters> block{};
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = std::uniform_real_distribution<double>(rows[i].min, rows[i].max)(rng);
        }
        return block;
    };
    for (const float fs : {8000.0f, 48000.0f}) {
        const auto in = fx_test::noise(static_cast<std::size_t>(fs), 0.7, 71);
        for (int trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(testing::Message() << fs << " trial " << trial);
            const auto first = draw();
            auto node = make_detune(fs, std::vector<double>(first.begin(), first.end()));
            for (std::size_t i = 0; i < in.size(); ++i) {
                if (i % 2000 == 999) fx::configure_stereo_detune(node, draw());
                const auto [l, r] = fx::process_stereo_detune_frame(node, in[i], in[(i * 7) % in.size()]);
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << i;
            }
        }
    }
}

TEST(StereoDetune, VoiceInputOneFeedsBothVoicesTheMeanOfTheChannels) {
    auto v = fx_test::default_values(NodeKindCode::StereoDetune);
    v[kDry] = 0.0;
    v[kDetuneA] = v[kDetuneB] = 0.0;
    v[kDriftDepth] = 0.0;
    v[kDelayB] = v[kDelayA];
    v[kLevelA] = v[kLevelB] = 1.0;
    v[kPanA] = -1.0;  // voice A alone on the left, B alone on the right
    v[kPanB] = 1.0;
    v[kProtection] = 0.0;
    v[kVoiceInput] = 1.0;
    auto node = make_detune(48000.0f, v);
    const auto in = fx_test::noise(4800, 0.8, 81);
    double energy = 0.0;
    for (const float x : in) {
        // Only the left channel carries signal, yet both voices hear it at half level.
        const auto [l, r] = fx::process_stereo_detune_frame(node, x, 0.0f);
        ASSERT_NEAR(l, r, 1e-6);
        energy += r * r;
    }
    EXPECT_GT(energy, 1.0);
}

TEST(StereoDetune, VoiceBDriftRunsSqrtTwoFasterFromPointThreeSevenCycles) {
    auto v = fx_test::default_values(NodeKindCode::StereoDetune);
    v[kDriftRate] = 0.5;
    auto node = make_detune(48000.0f, v);
    EXPECT_EQ(node.voices[0].drift_phase, 0.0);
    EXPECT_EQ(node.voices[1].drift_phase, 0.37);
    for (int n = 0; n < 24000; ++n) fx::process_stereo_detune_frame(node, 0.0f, 0.0f);
    // Half a second at 0.5 Hz: A a quarter cycle on, B sqrt(2) quarter cycles.
    EXPECT_NEAR(node.voices[0].drift_phase, 0.25, 1e-9);
    EXPECT_NEAR(node.voices[1].drift_phase, std::fmod(0.37 + 0.25 * std::sqrt(2.0), 1.0), 1e-9);
}

}  // namespace
