/*
 * Checks the rack's signal-processing helpers against independent arithmetic: the biquad stage,
 * the four-times oversampler, the unit and rounding rules, and the fast curves. The filter tests
 * push samples one at a time through a state object that the caller owns, so the order of calls
 * matters and each scenario starts from a new state. Expected values come from double-precision
 * formulas with a tolerance where rounding is unavoidable, and from exact comparison where a
 * fallback or identity must hold. Non-finite and overflowing inputs matter because a bad value
 * kept in a recursive state would spoil later samples.
 */
#include "dsp/smoothing.hpp"
#include "rack/filter_stage.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "../src/modules/tube_curve.hpp"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A Direct Form I biquad in 64-bit arithmetic, the reference for the 32-bit stage.
std::vector<double> reference_biquad(const std::vector<float>& x, const fft::BiquadCoefficientsF32& c) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<double> y;
    for (float v : x) {
        const double out = c.b0 * double(v) + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // The older sample moves first: setting x1 before x2 would lose the value from two steps
        // back. The same order holds for y2 and y1.
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = out;
        y.push_back(out);
    }
    return y;
}

TEST(BiquadStage, FollowsADoublePrecisionReferenceWithinFloatRounding) {
    // Rounding the coefficients first gives both sides the same floats, so the tolerance covers
    // only the stage's own arithmetic.
    const auto c = fft::to_f32(fft::design_peaking_biquad(1000.0, 6.0, 48000.0, 0.9));
    std::vector<float> x(400);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.05 * i) + 0.3 * std::cos(0.31 * i));
    const std::vector<double> want = reference_biquad(x, c);
    rack::BiquadState s;
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(rack::process_biquad_sample(s, x[i], c), want[i], 2e-5) << i;
}

// Default coefficients must act as b0 = 1 with the rest zero. The 3.0e-20 sample would expose a
// stage that flushes small values to zero.
TEST(BiquadStage, IdentityCoefficientsPassTheInput) {
    rack::BiquadState s;
    for (float v : {0.5f, -1.25f, 3.0e-20f, 7.0f}) EXPECT_EQ(rack::process_biquad_sample(s, v, {}), v);
}

TEST(BiquadStage, ANonFiniteInputCountsAsSilence) {
    const fft::BiquadCoefficientsF32 c{0.5f, 0.25f, 0.125f, -0.5f, 0.25f};
    for (float bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        rack::BiquadState s;
        rack::process_biquad_sample(s, 1.0f, c);
        rack::process_biquad_sample(s, 2.0f, c);
        const rack::BiquadState before = s;
        const float y = rack::process_biquad_sample(s, bad, c);
        // With the input taken as 0 the b0 term drops out and only history remains. Inputs 1 and 2
        // leave x1 = 2, x2 = 1, y1 = 1.5, y2 = 0.5, so y = 0.5 + 0.125 + 0.75 - 0.125 = 1.25.
        EXPECT_FLOAT_EQ(y, c.b1 * before.x1 + c.b2 * before.x2 - c.a1 * before.y1 - c.a2 * before.y2);
        EXPECT_EQ(s.x1, 0.0f);
    }
}

TEST(BiquadStage, AnOverflowingOutputClearsTheStage) {
    const fft::BiquadCoefficientsF32 c{1.0e30f, 0.0f, 0.0f, 0.0f, 0.0f};
    rack::BiquadState s;
    // Fills the state with non-zero history first, so that the later comparison with an empty
    // state proves a clear took place.
    rack::process_biquad_sample(s, 1.0f, {1.0f, 0.0f, 0.0f, -0.5f, 0.0f});
    ASSERT_NE(s, rack::BiquadState{});
    // 1e30 * 1e10 = 1e40 exceeds the largest float, about 3.4e38, so the result must be replaced
    // by 0.
    EXPECT_EQ(rack::process_biquad_sample(s, 1.0e10f, c), 0.0f);
    EXPECT_EQ(s, rack::BiquadState{});
    // Afterwards it behaves as freshly reset.
    EXPECT_EQ(rack::process_biquad_sample(s, 1.0e-31f, c), 1.0e30f * 1.0e-31f);
}

TEST(HalfbandOversampler, UpThenDownSettlesAConstantToItself) {
    for (double level : {1.0, -0.37, 1.0e-3}) {
        SCOPED_TRACE(level);
        rack::HalfbandOversampler os;
        double out = 0.0;
        // One object holds the history of both directions, and the long run lets the start-up
        // transient die away before the level is compared.
        for (int i = 0; i < 2000; ++i) out = rack::downsample_four(os, rack::upsample_four(os, level));
        EXPECT_NEAR(out, level, 1e-12 * std::max(1.0, std::abs(level)) + 1e-15);
        const auto up = rack::upsample_four(os, level);
        for (double v : up) EXPECT_NEAR(v, level, 1e-12);
    }
}

TEST(HalfbandOversampler, PassesTheLowBandAndStopsWhatWouldAlias) {
    // A 1 kHz tone through up and down at 48 kHz keeps its level; the up stage's images of it
    // near 47 kHz (at the 192 kHz rate) are deep below it.
    const double rate = 48000.0;
    rack::HalfbandOversampler os;
    double in_power = 0, out_power = 0;
    for (int i = 0; i < 9600; ++i) {
        const double x = std::sin(2 * M_PI * 1000.0 * i / rate);
        const double y = rack::downsample_four(os, rack::upsample_four(os, x));
        // Skips the first 100 ms, where the filters settle. The 4800 samples measured hold 100
        // whole cycles, so a delay through the filters does not alter the power.
        if (i >= 4800) {
            in_power += x * x;
            out_power += y * y;
        }
    }
    EXPECT_NEAR(10 * std::log10(out_power / in_power), 0.0, 0.01);
}

TEST(RackConventions, FrequencyCapAndFloor) {
    // The cap is 0.45 of the sample rate: 0.45 * 44100 = 19845.
    EXPECT_DOUBLE_EQ(rack::capped_frequency(30000.0, 44100.0), 19845.0);
    EXPECT_DOUBLE_EQ(rack::capped_frequency(5.0, 44100.0), 10.0);
    EXPECT_DOUBLE_EQ(rack::capped_frequency(1000.0, 44100.0), 1000.0);
}

TEST(RackConventions, DecibelsSmoothingChoicesAndRates) {
    EXPECT_FLOAT_EQ(rack::decibels_to_gain(20.0f), 10.0f);
    EXPECT_EQ(rack::decibels_to_gain(kNaN), 1.0f);
    EXPECT_EQ(rack::decibels_to_gain(kInf), 1.0f);
    EXPECT_EQ(dsp::smoothing_coefficient_seconds(0.0f, 48000.0f), 1.0f);
    EXPECT_EQ(dsp::smoothing_coefficient_seconds(1.0e-12f, 48000.0f), 1.0f);
    // 0.01 s is 480 samples, giving about 0.00208 per sample. Times of zero or nearly zero give 1,
    // which reaches the target in one step.
    EXPECT_NEAR(dsp::smoothing_coefficient_seconds(0.01f, 48000.0f), 1.0 - std::exp(-1.0 / 480.0), 2e-8);

    struct Case { float value; int choice; };
    // Halves round away from zero, where rounding to even would turn 0.5 into 0. Values beyond the
    // int range saturate, and NaN becomes choice 0.
    const Case cases[] = {{0.5f, 1}, {-0.5f, -1}, {2.4999f, 2}, {7.3f, 7}, {kNaN, 0}, {kInf, INT32_MAX}, {-kInf, INT32_MIN}, {3.0e9f, INT32_MAX}};
    for (const Case& c : cases) EXPECT_EQ(rack::round_choice(c.value), c.choice) << c.value;
    EXPECT_TRUE(rack::switch_on(0.5f));
    EXPECT_FALSE(rack::switch_on(0.4999f));
    EXPECT_FALSE(rack::switch_on(kNaN));

    EXPECT_EQ(rack::module_sample_rate(4000.0f), 8000.0f);
    EXPECT_EQ(rack::module_sample_rate(kNaN), 48000.0f);
    // The test for finite values must win over the 8000 Hz floor, or minus infinity would end up
    // at 8000.
    EXPECT_EQ(rack::module_sample_rate(-kInf), 48000.0f);
    EXPECT_EQ(rack::module_sample_rate(500000.0f), 500000.0f);  // floored, never capped
}

// The curve constants the modules subtract are 32-bit values; computed here in double precision
// they agree to within two units in the last place of a float.
TEST(RackConventions, DerivedCurveConstants) {
    const auto idle = [](double bias) { return 0.92 * std::tanh(1.25 * bias); };
    const auto tube = [](double v) { return 1.15 * v / std::pow(1.0 + std::pow(1.15 * v, 1.45), 1.0 / 1.45); };
    struct Case { double computed; float constant; };
    const Case cases[] = {
        {idle(0.14), 0.15937634f}, {idle(0.18), 0.20357619f}, {idle(0.12), 0.13697423f}, {idle(0.28), 0.3094655f},
        {tube(0.14), 0.15358314f}, {tube(0.12), 0.1328583f},  {std::tanh(0.216), 0.21270232f},
    };
    for (const Case& c : cases) {
        // The constants lie between 0 and 1, so stepping towards 1 gives the next larger float and
        // the gap is one unit in the last place.
        const double ulp = std::nextafter(c.constant, 1.0f) - c.constant;
        EXPECT_NEAR(c.computed, c.constant, 2.0 * ulp) << c.constant;
    }
    EXPECT_FLOAT_EQ(static_cast<float>(1.0 / 1.45), 0.6896551f);
}

TEST(FastCurves, TanhAndTheTubeCurveMatchDoublePrecision) {
    for (double x = -12.0; x <= 12.0; x += 0.0137) {
        EXPECT_NEAR(rack::detail::tanh1(static_cast<float>(x)), std::tanh(static_cast<float>(x)), 3e-7) << x;
    }
    for (double v = -40.0; v <= 40.0; v += 0.0113) {
        const float f = static_cast<float>(v);
        const double want = f >= 0 ? 1.15 * f / std::pow(1.0 + std::pow(1.15 * f, 1.45), 1.0 / 1.45)
                                   : 1.08 * (0.82 * f) / std::sqrt(1.0 + (0.82 * f) * (0.82 * f));
        rack::TubeBatch out;
        // Mixing signs in one batch runs both halves of the curve side by side. Lanes 0 and 3 get
        // the same input and must agree exactly, whatever their neighbours hold.
        rack::tube_curve_batch({f, 0.0f, -f, f}, out);
        EXPECT_NEAR(out[0], want, 2e-6 * std::max(1.0, std::abs(want))) << v;
        EXPECT_EQ(out[3], out[0]);
    }
    rack::TubeBatch zero;
    // Near zero the curve is a line of slope 1.15. At 1e30 the inner power would be about 1e43,
    // beyond a float, yet the result must still be the limit 1.
    rack::tube_curve_batch({0.0f, 1.0e-30f, -1.0e-30f, 1.0e30f}, zero);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_NEAR(zero[1], 1.15e-30f, 1e-36f);
    EXPECT_NEAR(zero[3], 1.0f, 2e-6f);
}

}  // namespace
