#include "fx/turn_sine.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

// Angles in turns around every quadrant boundary, both signs, and the far range the chorus
// phases never leave.
const double kAngles[] = {0.0,    1e-12, 0.125,  0.1250001, 0.2499999, 0.25,  0.375,   0.5,   0.625,   0.75,
                          0.8749, 0.999, 1.0,    1.3,       -0.03,     -0.25, -0.6251, 2.3,   17.77,   1234.5678};

TEST(TurnSine, MatchesLibmToWithinAFewUnitsInTheLastPlace) {
    for (double x : kAngles) {
        SCOPED_TRACE(x);
        const long double angle = 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(x);
        const auto [s, c] = fx::sin_cos_turns(x);
        // The angle itself is held to about 2^-52 turn of x; allow that plus the series error.
        const double tolerance = 4e-16 + 8.0 * std::abs(x) * 0x1p-52;
        EXPECT_NEAR(s, static_cast<double>(std::sin(angle)), tolerance);
        EXPECT_NEAR(c, static_cast<double>(std::cos(angle)), tolerance);
    }
}

TEST(TurnSine, PairLanesEqualTheScalarForm) {
    for (std::size_t i = 0; i + 1 < std::size(kAngles); ++i) {
        SCOPED_TRACE(kAngles[i]);
        const fx::SinCosPair both = fx::sin_cos_turns(fx::TurnPair{kAngles[i], kAngles[i + 1]});
        for (int lane = 0; lane < 2; ++lane) {
            const auto [s, c] = fx::sin_cos_turns(kAngles[i + lane]);
            EXPECT_EQ(both.sin[lane], s);
            EXPECT_EQ(both.cos[lane], c);
        }
    }
}

}  // namespace
