#include "gui/color.hpp"

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

using gui::Color32;

TEST(Color32, FromUnmultipliedIsTheToolkitsConversion) {
    struct Case {
        Color32 in;  // unmultiplied
        Color32 out;
    };
    const Case cases[] = {
        {{12, 12, 12, 180}, {8, 8, 8, 180}},
        {{255, 128, 0, 255}, {255, 128, 0, 255}},  // opaque keeps its channels
        {{255, 128, 7, 0}, {0, 0, 0, 0}},           // transparent is all zero
        {{255, 255, 255, 1}, {1, 1, 1, 1}},
        {{255, 0, 100, 128}, {128, 0, 50, 128}},    // (100·128 + 127) / 255 = 50.7 → 50
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b) << "," << int(c.in.a));
        EXPECT_EQ(Color32::from_unmultiplied(c.in.r, c.in.g, c.in.b, c.in.a), c.out);
    }
}

TEST(Color32, RoundTripLosesAtMostTheRoundingOfPremultiplying) {
    // Every channel value at every alpha. Premultiplying rounds c·a/255 to a whole number, which
    // is worth up to 255/(2a) after dividing back: at most 1 from alpha 85 up.
    for (int a = 1; a < 255; ++a) {
        int bound = a >= 85 ? 1 : int(std::ceil(255.0 / (2.0 * a)));
        for (int c = 0; c < 256; ++c) {
            Color32 back = Color32::from_unmultiplied(std::uint8_t(c), 0, 255, std::uint8_t(a)).to_unmultiplied();
            ASSERT_LE(std::abs(int(back.r) - c), bound) << "c=" << c << " a=" << a;
            ASSERT_EQ(back.a, a);
        }
    }
    EXPECT_EQ(Color32(1, 2, 3, 0).to_unmultiplied(), Color32::transparent());
    EXPECT_EQ(Color32(1, 2, 3, 255).to_unmultiplied(), Color32(1, 2, 3, 255));
}

TEST(Color32, OpacityScalesAllFourChannels) {
    EXPECT_EQ(Color32(200, 100, 50, 200).gamma_multiply(0.5f), Color32(100, 50, 25, 100));
    EXPECT_EQ(Color32(200, 100, 50, 200).gamma_multiply(1.0f), Color32(200, 100, 50, 200));
    EXPECT_EQ(Color32(200, 100, 50, 200).gamma_multiply(0.0f), Color32::transparent());
    EXPECT_EQ(Color32(200, 100, 50, 200).gamma_multiply(NAN), Color32::transparent());
}

TEST(Color32, LinearMultiplyWorksInLinearLight) {
    // sRGB 188 is 0.5029 in linear light; half of it (0.2514) encodes as 137 (Python's
    // colour-science formulas, worked by hand). Alpha is linear: 255·0.5 → 128.
    EXPECT_EQ(Color32(188, 188, 188, 255).linear_multiply(0.5f), Color32(137, 137, 137, 128));
    EXPECT_EQ(Color32(255, 255, 255, 255).linear_multiply(1.0f), Color32(255, 255, 255, 255));
    EXPECT_EQ(Color32(255, 10, 0, 255).linear_multiply(0.0f), Color32::transparent());
    EXPECT_EQ(Color32(255, 10, 0, 255).linear_multiply(-1.0f), Color32::transparent());
    EXPECT_EQ(Color32(255, 10, 0, 255).linear_multiply(INFINITY), Color32::transparent());
}

TEST(Color32, LinearMultiplyScalesAllFourLinearComponents) {
    // Expected values from the sRGB transfer formulas in Python (double precision): each colour
    // channel decoded to linear light, times f, encoded and rounded; alpha (already linear) times
    // f and rounded. A gamma-space multiply would give 166 for 244 × 0.68, not 206.
    struct Case {
        Color32 in;
        float f;
        Color32 out;
    };
    const Case cases[] = {
        {{244, 230, 199, 255}, 0.07f, {71, 67, 56, 18}},   {{244, 230, 199, 255}, 0.68f, {206, 194, 167, 173}},
        {{244, 230, 199, 255}, 0.96f, {240, 226, 195, 245}}, {{255, 180, 75, 255}, 0.32f, {153, 107, 41, 82}},
        {{255, 180, 75, 255}, 0.13f, {101, 69, 24, 33}},   {{92, 200, 255, 255}, 0.07f, {21, 57, 75, 18}},
        {{92, 200, 255, 255}, 1.5f, {112, 239, 255, 255}}, {{60, 30, 10, 128}, 0.32f, {32, 13, 3, 41}},
        {{60, 30, 10, 128}, 1.5f, {74, 38, 14, 192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(c.in.linear_multiply(c.f), c.out);
    }
}

TEST(Color32, PacksRedInTheLowByte) {
    EXPECT_EQ(Color32(1, 2, 3, 4).to_u32(), 0x04030201u);
    EXPECT_EQ(Color32::from_u32(0x04030201u), Color32(1, 2, 3, 4));
}

}  // namespace
