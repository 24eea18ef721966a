// The float gains derived without the library call are the library's own floats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "dsp/decibels.hpp"
#include "fx/library_float.hpp"

namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

TEST(LibraryFloat, DecibelGainsAreTheLibrarysFloats) {
    // Gliding parameters sweep every value in between, so a dense random sweep over the ranges
    // gains take (and well past the estimate's own limit of +-120 dB) stands in for all of them.
    std::mt19937_64 rng(95);
    struct Range {
        double lo, hi;
    };
    for (const Range r : {Range{-1.0, 1.0}, Range{-60.0, 24.0}, Range{-140.0, 140.0}, Range{-400.0, 400.0}}) {
        SCOPED_TRACE(r.hi);
        std::uniform_real_distribution<double> db(r.lo, r.hi);
        for (int i = 0; i < 300000; ++i) {
            const double x = db(rng);
            ASSERT_EQ(bits(fx::db_gain_float(x)), bits(static_cast<float>(dsp::db_to_gain(x)))) << x;
            ASSERT_EQ(bits(fx::db_gain_product_float(x)), bits(static_cast<float>(dsp::db_to_gain_product(x)))) << x;
        }
    }
}

TEST(LibraryFloat, DecibelGainsAtTheEdges) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const double x : {0.0, -0.0, 6.0, -6.0, 20.0, -20.0, 120.0, -120.0, 120.00000000000001, 1e-300, -1e-300,
                           2400.0, -2400.0, inf, -inf}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(bits(fx::db_gain_float(x)), bits(static_cast<float>(dsp::db_to_gain(x))));
        EXPECT_EQ(bits(fx::db_gain_product_float(x)), bits(static_cast<float>(dsp::db_to_gain_product(x))));
    }
    EXPECT_TRUE(std::isnan(fx::db_gain_float(nan)));
    EXPECT_TRUE(std::isnan(fx::db_gain_product_float(nan)));
}

TEST(LibraryFloat, ExpEstimateHoldsItsRelativeError) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> t(-16.0, 16.0);
    double worst = 0.0;
    for (int i = 0; i < 200000; ++i) {
        const double x = t(rng);
        worst = std::max(worst, std::abs(fx::exp_estimate(x) / std::exp(x) - 1.0));
    }
    EXPECT_LT(worst, 0x1p-50);
}

}  // namespace
