/*
 * Checks the biquad designers and the stage that holds one design. The designers are judged by the
 * decibel response computed from their coefficients, and by exact comparison where two calls must
 * give the same filter. The stage tests then follow its sanitised parameters, its design counter
 * and its filter memory through a series of updates.
 */
#include "fft/biquad.hpp"

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace {

using fft::BiquadCoefficients;

// |H(e^{jw})| in dB, evaluated directly from the transfer function.
double response_db(const BiquadCoefficients& c, double frequency, double fs) {
    // One sample of delay at this frequency. At 0 Hz it is 1 and at half the rate it is -1, so the
    // same formula also gives the levels at both ends of the spectrum.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / fs);
    const std::complex<double> z2 = z1 * z1;
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

// Equals 20 * log10(1 / sqrt(2)). The corner tests pass Q 0.7071, close to 1 / sqrt(2), because
// the level of these filters at the corner is Q itself.
constexpr double kMinus3Db = -3.0103;
const BiquadCoefficients kIdentity{1, 0, 0, 0, 0};

TEST(BiquadDesign, PeakingFilterHasItsGainAtTheCentre) {
    // The fields put Q before the rate, while the designer takes the rate before Q, so the call
    // below has to name them rather than follow the order.
    struct Case { double f0, gain, q, fs; };
    const Case cases[] = {{1000, 6, 0.7, 48000},  {100, -12, 2.5, 44100}, {8000, 18, 0.3, 96000},
                          {15000, -3, 8, 48000},  {30, 24, 1, 8000},      {2500, 0.5, 24, 192000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f0 << " Hz " << c.gain << " dB Q " << c.q << " @ " << c.fs);
        EXPECT_NEAR(response_db(fft::design_peaking_biquad(c.f0, c.gain, c.fs, c.q), c.f0, c.fs), c.gain, 0.01);
    }
}

TEST(BiquadDesign, LowAndHighPassAreThreeDecibelsDownAtTheCorner) {
    for (double fs : {8000.0, 44100.0, 48000.0, 192000.0}) {
        // Every corner must stay below half of the lowest rate: 3000 Hz is still under the 4000 Hz
        // limit at 8000 Hz.
        for (double f0 : {50.0, 1000.0, 3000.0}) {
            SCOPED_TRACE(testing::Message() << f0 << " Hz @ " << fs);
            const auto lp = fft::design_lowpass_biquad(f0, fs, 0.7071);
            const auto hp = fft::design_highpass_biquad(f0, fs, 0.7071);
            EXPECT_NEAR(response_db(lp, f0, fs), kMinus3Db, 0.01);
            EXPECT_NEAR(response_db(hp, f0, fs), kMinus3Db, 0.01);
            EXPECT_NEAR(response_db(lp, 0.0, fs), 0.0, 1e-9);
            EXPECT_NEAR(response_db(hp, fs / 2, fs), 0.0, 1e-9);
            // Three octaves above the corner a two-pole low-pass is down by about 36 dB, so -30
            // leaves a margin. At 8000 Hz, eight times 3000 would pass half the rate, so the probe
            // stops at 3920 Hz.
            EXPECT_LT(response_db(lp, std::min(f0 * 8, fs * 0.49), fs), -30.0);
        }
    }
}

TEST(BiquadDesign, ShelvesReachTheirGainAtTheFarEndAndHalfAtTheCorner) {
    // Cuts and boosts are both covered. Half the gain is meant in decibels, so a 15 dB shelf must
    // read 7.5 dB at its corner.
    for (double gain : {-12.0, 6.0, 15.0}) {
        SCOPED_TRACE(gain);
        const auto low = fft::design_low_shelf_biquad(300, gain, 48000, 0.7071);
        const auto high = fft::design_high_shelf_biquad(5000, gain, 48000, 0.7071);
        EXPECT_NEAR(response_db(low, 0.0, 48000), gain, 1e-9);
        EXPECT_NEAR(response_db(low, 24000, 48000), 0.0, 0.01);
        EXPECT_NEAR(response_db(low, 300, 48000), gain / 2, 0.01);
        EXPECT_NEAR(response_db(high, 24000, 48000), gain, 1e-9);
        EXPECT_NEAR(response_db(high, 0.0, 48000), 0.0, 1e-9);
        EXPECT_NEAR(response_db(high, 5000, 48000), gain / 2, 0.01);
    }
}

TEST(BiquadDesign, NonFiniteArgumentsGiveTheIdentity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The bad argument moves from Q to gain, frequency and rate over these calls, since a single
    // one that is not finite must be enough to give the identity.
    EXPECT_EQ(fft::design_peaking_biquad(1000, 3, 48000, nan), kIdentity);
    EXPECT_EQ(fft::design_low_shelf_biquad(1000, 3, 48000, nan), kIdentity);
    EXPECT_EQ(fft::design_high_shelf_biquad(1000, 3, 48000, nan), kIdentity);
    EXPECT_EQ(fft::design_lowpass_biquad(1000, 48000, nan), kIdentity);
    EXPECT_EQ(fft::design_highpass_biquad(1000, 48000, nan), kIdentity);
    EXPECT_EQ(fft::design_peaking_biquad(1000, inf, 48000, 1), kIdentity);
    EXPECT_EQ(fft::design_lowpass_biquad(inf, 48000, 1), kIdentity);
    EXPECT_EQ(fft::design_highpass_biquad(1000, nan, 1), kIdentity);
}

TEST(BiquadDesign, DesignersClampFrequencyGainAndRate) {
    // Equality is exact, so the limit has to land on the very number given on the right: 0.499 *
    // 48000 = 23952.
    EXPECT_EQ(fft::design_lowpass_biquad(30000, 48000, 0.7), fft::design_lowpass_biquad(23952, 48000, 0.7));
    EXPECT_EQ(fft::design_peaking_biquad(1000, 200, 48000, 1), fft::design_peaking_biquad(1000, 120, 48000, 1));
    // A rate of 0 must design the same filter as a rate of 1.
    EXPECT_EQ(fft::design_highpass_biquad(0.2, 0, 0.7), fft::design_highpass_biquad(0.2, 1, 0.7));
    EXPECT_EQ(fft::design_peaking_biquad(1000, 3, 48000, 1e9), fft::design_peaking_biquad(1000, 3, 48000, 1e4));
}

TEST(BiquadDesign, DispatchesOnTypeAndSinglePrecisionFormsRoundTheDoubleDesign) {
    // Type 7 has no designer of its own and falls back to the peaking filter.
    EXPECT_EQ(fft::design_biquad({700, 4, 0.9, 7}, 44100), fft::design_peaking_biquad(700, 4, 44100, 0.9));
    EXPECT_EQ(fft::design_biquad({700, 4, 0.9, 1}, 44100), fft::design_low_shelf_biquad(700, 4, 44100, 0.9));
    EXPECT_EQ(fft::design_biquad({700, 4, 0.9, 2}, 44100), fft::design_high_shelf_biquad(700, 4, 44100, 0.9));
    EXPECT_EQ(fft::design_biquad({700, 4, 0.9, 3}, 44100), fft::design_lowpass_biquad(700, 44100, 0.9));
    EXPECT_EQ(fft::design_biquad({700, 4, 0.9, 4}, 44100), fft::design_highpass_biquad(700, 44100, 0.9));
    // The double design gets the same float literals, because 0.9f widened to double is not 0.9
    // and would give other coefficients.
    EXPECT_EQ(fft::design_peaking_biquad_f32(700.f, 4.f, 44100.f, 0.9f),
              fft::to_f32(fft::design_peaking_biquad(700.f, 4.f, 44100.f, 0.9f)));
    EXPECT_EQ(fft::design_highpass_biquad_f32(70.f, 44100.f, 0.707f),
              fft::to_f32(fft::design_highpass_biquad(70.f, 44100.f, 0.707f)));
}

TEST(BiquadStage, SanitisesItsParametersAndRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto stage = fft::new_biquad_stage(48000.f, {30000, 200, nan, 0});
    // The stage limits the frequency to 0.45 of the rate, lower than the designers' own limit:
    // 0.45 * 48000 = 21600.
    EXPECT_EQ(stage.frequency, 21600.0);
    EXPECT_EQ(stage.gain_db, 24.0);
    EXPECT_EQ(stage.q, 0.707);
    EXPECT_EQ(stage.coefficients, fft::design_peaking_biquad(21600, 24, 48000, 0.707));

    EXPECT_EQ(fft::new_biquad_stage(4000.f, {}).sample_rate, 8000.0);
    EXPECT_EQ(fft::new_biquad_stage(1e6f, {}).sample_rate, 384000.0);
    EXPECT_EQ(fft::new_biquad_stage(std::numeric_limits<float>::quiet_NaN(), {}).sample_rate, 48000.0);
    auto nan_params = fft::new_biquad_stage(48000.f, {nan, nan, 0.01, 3});
    EXPECT_EQ(nan_params.frequency, 1000.0);
    EXPECT_EQ(nan_params.gain_db, 0.0);
    // A finite Q that is too small goes to the lower bound, unlike NaN, which takes the default
    // 0.707.
    EXPECT_EQ(nan_params.q, 0.1);
}

TEST(BiquadStage, RedesignsOnlyWhenSanitisedParametersChangeAndKeepsMemory) {
    auto stage = fft::new_biquad_stage(48000.f, {1000, 3, 1, 0});
    // Values other than zero, so that a redesign that cleared the filter memory would show at the
    // end.
    stage.memory[0] = {0.5, 0.25, 0.125, 1};
    // Read after construction, so designs made while building the stage do not count.
    const auto designs = stage.designs;
    fft::update_biquad_stage(stage, {1000, 3, 1, 0});
    fft::update_biquad_stage(stage, {1000, 3, 1, 0});
    fft::update_biquad_stage(stage, {1000, 30, 1, 0});  // gain 30 sanitises to 24, a change
    EXPECT_EQ(stage.designs, designs + 1);
    fft::update_biquad_stage(stage, {1000, 25, 1, 0});  // still 24 after sanitising
    EXPECT_EQ(stage.designs, designs + 1);
    fft::update_biquad_stage(stage, {1000, 24, 1, 4});  // type change
    EXPECT_EQ(stage.designs, designs + 2);
    EXPECT_EQ(stage.coefficients, fft::design_highpass_biquad(1000, 48000, 1));
    EXPECT_EQ(stage.memory[0][0], 0.5);
}

}  // namespace
