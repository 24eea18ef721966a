// Stereo phaser: the all-pass chain against its transfer function, the 12-frame coefficient
// blocks at 48 kHz, tempo-synchronised rates (bad tempos count as 120 bpm), and the stage-count
// crossfade.
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "fx/spatial/phaser.hpp"
#include "fx_test_support.hpp"
#include "studio_engine_support.hpp"

namespace {

using Values = std::vector<double>;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

Values phaser_values() { return fx_test::default_values(fx::NodeKindCode::StereoPhaser); }

// Amplitude of the component at f in y (a whole number of its periods is not needed over many).
double amplitude_at(const std::vector<float>& y, double f, double fs) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < y.size(); ++n) sum += static_cast<double>(y[n]) * std::polar(1.0, -2.0 * std::numbers::pi * f * n / fs);
    return 2.0 * std::abs(sum) / static_cast<double>(y.size());
}

// Steady-state gain at f (left channel) after a second of settling.
double steady_gain(const Values& v, double f, double fs, double amplitude) {
    auto phaser = fx::new_stereo_phaser(static_cast<float>(fs), v);
    const auto x = fx_test::sine(96000, f, fs, amplitude);
    std::vector<float> y;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const float out = fx::process_stereo_phaser_frame(phaser, x[n], x[n], 120.0).first;
        if (n >= 48000) y.push_back(out);
    }
    return amplitude_at(y, f, fs) / amplitude;
}

TEST(StereoPhaser, StaticChainMatchesTwelveFirstOrderAllPasses) {
    constexpr double fs = 48000.0, centre = 1000.0;
    auto v = phaser_values();
    v[1] = 0.0;     // no sweep
    v[2] = 0.0;     // no regeneration
    v[3] = 0.5;     // dry/wet
    v[4] = 3.0;     // twelve stages
    v[5] = centre;
    v[8] = 0.0;     // no spread: every stage at the centre
    const double k = std::tan(std::numbers::pi * centre / fs);
    const double a = (k - 1.0) / (k + 1.0);
    for (const double f : {150.0, 400.0, 700.0, 1000.0, 1300.0, 2500.0, 6000.0}) {
        SCOPED_TRACE(f);
        const auto z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
        const auto stage = (a + z1) / (1.0 + a * z1);
        const double want = std::abs(0.5 * (1.0 + std::pow(stage, 12)));
        EXPECT_NEAR(steady_gain(v, f, fs, 0.5), want, 0.003);
    }
}

TEST(StereoPhaser, RegenerationFeedsTheDampedTapMixBack) {
    constexpr double fs = 48000.0, centre = 1000.0, regeneration = 0.7, damping = 3000.0;
    auto v = phaser_values();
    v[1] = 0.0;
    v[2] = regeneration;
    v[3] = 1.0;  // wet only
    v[4] = 0.0;  // the four-stage tap
    v[5] = centre;
    v[8] = 0.0;
    v[11] = damping;
    const double k = std::tan(std::numbers::pi * centre / fs);
    const double a = (k - 1.0) / (k + 1.0);
    const double s = std::sin(std::numbers::pi * damping / fs), y = 2.0 * s * s;
    const double c = static_cast<float>(std::sqrt((2.0 + y) * y) - y);  // the one-pole at -3 dB
    for (const double f : {200.0, 800.0, 1000.0, 2000.0, 5000.0}) {
        SCOPED_TRACE(f);
        // m = A^4 (x + r z^-1 fb), fb = c m / (1 - (1 - c) z^-1)
        const auto z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
        const auto a4 = std::pow((a + z1) / (1.0 + a * z1), 4);
        const auto loop = regeneration * z1 * c / (1.0 - (1.0 - c) * z1);
        EXPECT_NEAR(steady_gain(v, f, fs, 0.25), std::abs(a4 / (1.0 - a4 * loop)), 0.003);
    }
}

TEST(StereoPhaser, CoefficientsAreComputedInBlocksAndRampLinearly) {
    struct Case { float fs; std::uint64_t block; };
    for (const auto c : {Case{48000.0f, 12}, Case{44100.0f, 11}, Case{96000.0f, 24}, Case{8000.0f, 2}}) {
        SCOPED_TRACE(c.fs);
        auto v = phaser_values();
        v[0] = 12.0;  // fast sweep: every block moves
        auto phaser = fx::new_stereo_phaser(c.fs, v);
        std::vector<double> increments, coefficients;
        for (int n = 0; n < 20 * static_cast<int>(c.block); ++n) {
            fx::process_stereo_phaser_frame(phaser, 0.1f, 0.1f, 120.0);
            increments.push_back(phaser.channels[0].stages[0].increment);
            coefficients.push_back(phaser.channels[0].stages[0].coefficient);
        }
        for (std::size_t n = 1; n < increments.size(); ++n) {
            if (n % c.block == 0) EXPECT_NE(increments[n], increments[n - 1]) << n;
            else ASSERT_EQ(increments[n], increments[n - 1]) << n;
        }
        // The ramp of a block lands on the coefficient designed for the next block.
        for (std::size_t n = 2 * c.block; n + c.block < coefficients.size(); n += c.block) {
            EXPECT_NEAR(coefficients[n - 1] + increments[n] * static_cast<double>(c.block), coefficients[n + c.block - 1], 1e-12);
        }
    }
}

TEST(StereoPhaser, TempoSyncedRatesAndBadTempos) {
    struct Case { double beats, tempo, hz; };
    const Case cases[] = {
        {1.0, 120.0, 2.0}, {1.0, kNan, 2.0}, {1.0, -60.0, 2.0}, {1.0, 0.0, 2.0},
        {0.05, 120.0, 16.0},   // below 0.125 beats counts as 0.125
        {0.125, 480.0, 40.0},  // 64 Hz asked, capped at 40
        {0.5, std::numeric_limits<double>::infinity(), 40.0},
        {0.0, 120.0, 0.45},    // free running at "Modulation rate"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beats << " beats at " << c.tempo);
        auto v = phaser_values();
        v[7] = c.beats;
        auto phaser = fx::new_stereo_phaser(48000.0f, v);
        const int frames = 4800;
        for (int n = 0; n < frames; ++n) fx::process_stereo_phaser_frame(phaser, 0.0f, 0.0f, c.tempo);
        const double cycles = c.hz * frames / 48000.0;
        EXPECT_NEAR(phaser.lfo_phase, cycles - std::floor(cycles), 1e-9);
    }
}

TEST(StereoPhaser, StageChoiceCrossfadesOverAboutThreeAndAHalfMilliseconds) {
    auto v = phaser_values();
    v[4] = 3.0;
    auto phaser = fx::new_stereo_phaser(48000.0f, v);
    EXPECT_EQ(phaser.weights, (std::array<double, 4>{0, 0, 0, 1}));
    v[4] = 0.0;
    fx::configure_stereo_phaser(phaser, fx_test::block_of<fx::kStereoPhaserParameters>(v));
    for (int n = 0; n < 168; ++n) fx::process_stereo_phaser_frame(phaser, 0.1f, 0.1f, 120.0);  // 3.5 ms
    EXPECT_NEAR(phaser.weights[0], 1.0 - std::exp(-1.0), 0.01);
    EXPECT_NEAR(phaser.weights[3], std::exp(-1.0), 0.01);
    for (int n = 0; n < 2400; ++n) fx::process_stereo_phaser_frame(phaser, 0.1f, 0.1f, 120.0);
    EXPECT_EQ(phaser.weights, (std::array<double, 4>{1, 0, 0, 0}));
}

TEST(StereoPhaser, BassProtectionKeepsTheLowestFrequenciesDry) {
    auto v = phaser_values();
    v[3] = 1.0;     // fully wet: without protection a 40 Hz tone comes out phase-shifted
    v[12] = 400.0;  // bass protection
    auto phaser = fx::new_stereo_phaser(48000.0f, v);
    const auto x = fx_test::sine(96000, 40.0, 48000.0, 0.5);
    double error = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const float y = fx::process_stereo_phaser_frame(phaser, x[n], x[n], 120.0).first;
        if (n >= 48000) error = std::max(error, static_cast<double>(std::abs(y - x[n])));
    }
    EXPECT_LT(error, 0.05);
}

}  // namespace
