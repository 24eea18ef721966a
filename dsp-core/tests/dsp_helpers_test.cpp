// Each helper gives the same bits as the expression the processors wrote out before they shared
// it: the same operations in the same order and precision. A helper that reorders a product or
// promotes a float to double fails here, long before a fingerprint drifts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/decibels.hpp"
#include "dsp/ring.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"

namespace {

// Turns a value into its bit pattern, so comparisons are stricter than ==: 0.0 and -0.0 differ,
// and a last-place difference shows in the failure message. `if constexpr` is needed because
// `bit_cast` does not compile between types of different sizes.
template <typename T>
auto bits(T x) {
    if constexpr (sizeof(T) == 8) return std::bit_cast<std::uint64_t>(x);
    else return std::bit_cast<std::uint32_t>(x);
}

// Includes both ends of the standard guard's range, 8 kHz and 384 kHz.
const std::vector<double> kRates = {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0};
// The same numbers serve as milliseconds and as seconds. As seconds the largest gives 1999 ×
// 384000 = 767616000 frames, where the float exponential rounds to 1 and the coefficient to 0; the
// helper must reproduce that too.
const std::vector<double> kTimes = {0.0003, 0.0014, 0.015, 0.12, 1.0, 2.5, 3.5, 7.0, 12.0, 29.0, 250.0, 1999.0};
const std::vector<double> kLevels = {-120.0, -88.0, -46.3, -6.0, -0.445528, 0.0, 0.01, 3.0, 12.0, 24.0};

TEST(DspHelpers, CoefficientsMatchTheirWrittenOutFormsInBothPrecisions) {
    for (double fs : kRates) {
        for (double t : kTimes) {
            // The inputs are narrowed before the call so that the whole float formula runs in
            // single precision. Narrowing a double result instead would round differently.
            const float ff = static_cast<float>(fs);
            const float tf = static_cast<float>(t);
            SCOPED_TRACE(testing::Message() << "time " << t << " rate " << fs);
            EXPECT_EQ(bits(dsp::time_constant_coefficient_ms(t, fs)), bits(1.0 - std::exp(-1000.0 / (t * fs))));
            EXPECT_EQ(bits(dsp::time_constant_coefficient_ms(tf, ff)), bits(1.0f - std::exp(-1000.0f / (tf * ff))));
            EXPECT_EQ(bits(dsp::time_constant_coefficient_seconds(t, fs)), bits(1.0 - std::exp(-1.0 / (t * fs))));
            EXPECT_EQ(bits(dsp::time_constant_coefficient_seconds(tf, ff)), bits(1.0f - std::exp(-1.0f / (tf * ff))));
            EXPECT_EQ(bits(dsp::decay_factor_ms(t, fs)), bits(std::exp(-1000.0 / (t * fs))));
            EXPECT_EQ(bits(dsp::decay_factor_seconds(tf, ff)), bits(std::exp(-1.0f / (tf * ff))));
            // Gives corners from 0.03 Hz to 199900 Hz. Some lie above half the sample rate, which
            // does not matter here because only the arithmetic is compared.
            const double hz = t * 100.0;
            EXPECT_EQ(bits(dsp::one_pole_lowpass_coefficient(hz, fs)), bits(1.0 - std::exp(-2.0 * std::numbers::pi * hz / fs)));
            const float hzf = static_cast<float>(hz);
            // Doubling is exact in binary floating point, so this named constant gives the same
            // bits as the helper's product of -2 and pi once negated. The multiplication by the
            // frequency must still come before the division.
            const float two_pi = 2.0f * std::numbers::pi_v<float>;
            EXPECT_EQ(bits(dsp::one_pole_lowpass_coefficient(hzf, ff)), bits(1.0f - std::exp(-two_pi * hzf / ff)));
            // The guarded forms: the millisecond one multiplies rate, time and 0.001 in that
            // order; the seconds one multiplies in single precision.
            EXPECT_EQ(bits(dsp::smoothing_coefficient_ms(t, fs)), bits(1.0 - std::exp(-1.0 / (fs * t * 0.001))));
            // The shortest time here is 0.0003 × 8000 = 2.4 frames, and 0.0024 in the millisecond
            // form. Both are well above epsilon, so the guards stay out of the way and the plain
            // formula is compared.
            EXPECT_EQ(bits(dsp::smoothing_coefficient_seconds(tf, ff)), bits(1.0f - std::exp(-1.0f / (tf * ff))));
        }
    }
}

TEST(DspHelpers, GuardedCoefficientsGiveNoSmoothingForDegenerateTimes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double samples;
        double expected;
    };
    // 0x1p-52 is the double epsilon itself, so this case pins the guard as inclusive. Without the
    // guard, -3 would give a negative coefficient that moves away from the target, and infinity
    // would give 0, which never moves at all.
    for (const Case c : {Case{0.0, 1.0}, Case{-3.0, 1.0}, Case{0x1p-52, 1.0}, Case{nan, 1.0}, Case{inf, 1.0}}) {
        EXPECT_EQ(dsp::one_pole_coefficient(c.samples), c.expected) << c.samples;
        // Narrowed to float, 0x1p-52 lies far below that type's own epsilon of 2^-23, so it still
        // counts as too small.
        EXPECT_EQ(dsp::one_pole_coefficient(static_cast<float>(c.samples)), static_cast<float>(c.expected)) << c.samples;
    }
    // An ordinary time constant of 480 frames must pass the guard and give about 0.00208.
    EXPECT_EQ(bits(dsp::one_pole_coefficient(480.0)), bits(1.0 - std::exp(-1.0 / 480.0)));
    // The time is raised to 0, which makes zero frames, and the guard then returns 1.
    EXPECT_EQ(dsp::smoothing_coefficient_ms(-5.0, 48000.0), 1.0);      // negative time: no smoothing
    EXPECT_EQ(dsp::smoothing_coefficient_ms(10.0, -1.0), dsp::smoothing_coefficient_ms(10.0, 1.0));
    EXPECT_EQ(dsp::smoothing_coefficient_seconds(0.0f, 48000.0f), 1.0f);
    // `std::max` returns its first argument when that is NaN, so the rate floor does not catch it.
    // The product becomes NaN and the guard in `one_pole_coefficient` handles it.
    EXPECT_EQ(dsp::smoothing_coefficient_seconds(0.015f, nan), 1.0f);
}

TEST(DspHelpers, DecibelFormsMatchTheirWrittenOutForms) {
    for (double db : kLevels) {
        const float f = static_cast<float>(db);
        EXPECT_EQ(bits(dsp::db_to_gain(db)), bits(std::pow(10.0, db / 20.0))) << db;
        EXPECT_EQ(bits(dsp::db_to_gain(f)), bits(std::pow(10.0f, f / 20.0f))) << db;
        EXPECT_EQ(bits(dsp::db_to_gain_product(db)), bits(std::pow(10.0, 0.05 * db))) << db;
        // Attenuation by a positive amount can be written with the minus sign on the level or on
        // the constant. Negation is exact, so both must give the same bits.
        EXPECT_EQ(bits(dsp::db_to_gain_product(-db)), bits(std::pow(10.0, -0.05 * db))) << db;
        const double gain = std::pow(10.0, db / 20.0);
        EXPECT_EQ(bits(dsp::gain_to_db(gain)), bits(20.0 * std::log10(gain))) << db;
    }
    // These values come out exact, so plain equality is enough: 20 / 20 = 1 gives 10, and the
    // logarithm of 0.1 rounds to -1.
    EXPECT_EQ(dsp::db_to_gain(0.0), 1.0);
    EXPECT_EQ(dsp::db_to_gain(20.0f), 10.0f);
    EXPECT_EQ(dsp::gain_to_db(0.1), -20.0);
}

TEST(DspHelpers, OnePoleStepMovesByItsCoefficient) {
    // From 0 towards 1 with coefficient 0.25: 0 + 0.25 × (1 - 0) = 0.25.
    EXPECT_EQ(dsp::one_pole_step(0.0, 1.0, 0.25), 0.25);
    EXPECT_EQ(dsp::one_pole_step(1.0f, 1.0f, 0.5f), 1.0f);  // settled stays settled
    EXPECT_EQ(dsp::one_pole_step(2.0, -2.0, 1.0), -2.0);    // coefficient 1 lands on the target
    const double c = 0.0123;
    double x = 0.37;
    // Each step keeps 0.9877 of the remaining distance, so after 100 steps x has gone from 0.37 to
    // about -0.46, still on its way to -0.8. The steps therefore keep working on changing values.
    for (int i = 0; i < 100; ++i) {
        // Must be computed before `x` is overwritten, as both sides start from the same previous
        // value.
        const double expected = x + c * (-0.8 - x);
        x = dsp::one_pole_step(x, -0.8, c);
        // Stops at the first difference, because each step feeds the next and later mismatches
        // would only repeat it.
        ASSERT_EQ(bits(x), bits(expected));
    }
}

TEST(DspHelpers, SampleRateGuardsHoldTheirOwnRanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        float standard;  // 8 kHz..384 kHz
        float wide;      // 1 kHz..768 kHz
        float at_least_8k;
    };
    // Negative infinity takes the fallback, not the lower limit, since the finite check comes
    // before the clamp; -44100 is finite and is clamped. 500000 separates the guards: the standard
    // one lowers it to 384000, while the other two let it through.
    const Case cases[] = {
        {nan, 48000.0f, 48000.0f, 48000.0f},         {inf, 48000.0f, 48000.0f, 48000.0f},
        {-inf, 48000.0f, 48000.0f, 48000.0f},        {0.0f, 8000.0f, 1000.0f, 8000.0f},
        {-44100.0f, 8000.0f, 1000.0f, 8000.0f},      {4000.0f, 8000.0f, 4000.0f, 8000.0f},
        {44100.0f, 44100.0f, 44100.0f, 44100.0f},    {500000.0f, 384000.0f, 500000.0f, 500000.0f},
        {1.0e6f, 384000.0f, 768000.0f, 1.0e6f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::sanitize_sample_rate(c.in), c.standard) << c.in;
        // Every value here converts from float to double exactly, so the double version can be
        // held to the same table.
        EXPECT_EQ(dsp::sanitize_sample_rate(static_cast<double>(c.in)), static_cast<double>(c.standard)) << c.in;
        EXPECT_EQ(dsp::sanitize_wide_sample_rate(c.in), c.wide) << c.in;
        EXPECT_EQ(dsp::sanitize_sample_rate_at_least(c.in, 8000.0f), c.at_least_8k) << c.in;
        // A rate is supported exactly when the standard guard leaves it unchanged. NaN fits this
        // rule because it equals nothing, not even the fallback.
        EXPECT_EQ(dsp::is_supported_sample_rate(c.in), c.in == c.standard) << c.in;
    }
    // The floor is the caller's own and may lie far below the standard minimum.
    EXPECT_EQ(dsp::sanitize_sample_rate_at_least(0.5f, 1.0f), 1.0f);
    // Both limits are inclusive, so the outermost supported rates are accepted while 7999.99 is
    // not.
    EXPECT_TRUE(dsp::is_supported_sample_rate(8000.0f));
    EXPECT_TRUE(dsp::is_supported_sample_rate(384000.0f));
    EXPECT_FALSE(dsp::is_supported_sample_rate(7999.99f));
}

TEST(DspHelpers, RingPositionWrapsAtItsLength) {
    std::uint64_t pos = 0;
    std::vector<std::uint64_t> seen;
    for (int i = 0; i < 7; ++i) {
        // Position and length are separate template parameters, so an unsigned counter of one type
        // can be used with a length of another.
        dsp::advance_ring(pos, std::size_t{3});
        seen.push_back(pos);
    }
    // Seven steps pass the end of the three-slot ring twice; the length itself never appears as a
    // position.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 0, 1, 2, 0, 1}));
    std::uint32_t one = 0;
    // The increment gives 1, which already equals the length, so the position returns to 0 within
    // the same call.
    dsp::advance_ring(one, 1u);
    EXPECT_EQ(one, 0u);  // a one-slot ring stays on its slot
}

}  // namespace
