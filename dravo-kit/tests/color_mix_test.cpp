/*
 * Pins down the exact byte results of the colour helpers, since themes and widgets are compared by
 * exact colour and a different rounding would shift them by one. The functions differ in what they
 * do with alpha, with a factor outside 0..1 and with halves, and each test fixes one function's
 * rules through worked rows. NaN and infinite factors are included because turning a non-finite
 * float into a byte has no defined result in C++.
 */
#include "dravo/theme/color_mix.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace dravo {
namespace {

using gui::Color32;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Splits 0xRRGGBB into its bytes; each cast keeps only the lowest eight bits of the shifted value.
Color32 hex(std::uint32_t v) { return Color32::from_rgb(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)); }

// Red in the first row: 0x15 is 21 and 0x4F is 79, so 21 + 58 · 0.14 = 29.12, which gives 29 or
// 0x1D.
TEST(ColorMix, PresetTintsComeOutOfMixRgb) {
    EXPECT_EQ(mix_rgb(hex(0x15171E), hex(0x4F5DF0), 0.14f), hex(0x1D213B));
    EXPECT_EQ(mix_rgb(hex(0xF0F2F7), hex(0x4353FF), 0.08f), hex(0xE2E5F8));
}

TEST(ColorMix, BlendOverComposesPremultipliedTopOverBottom) {
    const Color32 bottom{40, 80, 120, 200};
    EXPECT_EQ(blend_over(bottom, hex(0x123456)), hex(0x123456));  // opaque top wins
    // A fully transparent top leaves the bottom unchanged, including its alpha of 200.
    EXPECT_EQ(blend_over(bottom, Color32::transparent()), bottom);
    // 100·(255−128)/255 = 49.8 → 50, plus the top channel; saturates at 255.
    EXPECT_EQ(blend_over(Color32{100, 255, 0, 255}, Color32{10, 200, 0, 128}), (Color32{60, 255, 0, 255}));
}

// Here the factor is not limited, only the result: with t = 2, red is 100 + 2 · 100 = 300 and ends
// at 255. NaN returns the first colour. In the infinite rows blue is equal on both sides, where 0
// · infinity would be NaN, and it must stay 100.
TEST(ColorMix, LerpTruncatesAfterAddingAHalfOnAllFourChannels) {
    struct Case {
        Color32 a, b;
        float t;
        Color32 expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 0.5f, {128, 128, 128, 128}},   // 127.5 + 0.5
        {{10, 20, 30, 40}, {20, 40, 60, 80}, 0.25f, {13, 25, 38, 50}},      // 12.5+.5, 25+.5, 37.5+.5, 50+.5
        {{100, 100, 100, 255}, {200, 0, 50, 255}, 2.0f, {255, 0, 0, 255}},  // extrapolated, clamped
        {{100, 100, 100, 255}, {200, 0, 50, 255}, kNaN, {100, 100, 100, 255}},
        {{100, 100, 100, 255}, {200, 0, 100, 255}, kInf, {255, 0, 100, 255}},
        {{100, 100, 100, 255}, {200, 0, 100, 255}, -kInf, {0, 255, 100, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(lerp_color32(c.a, c.b, c.t), c.expected);
    }
}

TEST(ColorMix, MixRgbRoundsHalvesAwayFromZeroAndIsAlwaysOpaque) {
    // 0.5, 1.5 and 2.5 become 1, 2 and 3; rounding to even would give 0, 2 and 2. Both input
    // alphas are ignored.
    EXPECT_EQ(mix_rgb(Color32{0, 1, 2, 10}, Color32{1, 2, 3, 0}, 0.5f), (Color32{1, 2, 3, 255}));
    EXPECT_EQ(mix_rgb(hex(0x808080), hex(0x000000), kNaN), hex(0x808080));
    // A negative factor moves away from the second colour: red is 128 - 127 = 1, while green is
    // 128 + 128 = 256, held at 255.
    EXPECT_EQ(mix_rgb(hex(0x808080), hex(0xFF0000), -1.0f), (Color32{1, 255, 255, 255}));
}

// Unlike lerp_color32 and mix_rgb, this one limits the factor itself to 0..1, so infinity gives
// exactly the second colour, and it mixes alpha too.
TEST(ColorMix, MixColorClampsTheFactorAndPremultipliesTranslucentResults) {
    struct Case {
        const char* what;
        Color32 a, b;
        float t;
        Color32 expected;
    };
    const Case cases[] = {
        {"halves away from zero", {0, 1, 2, 255}, {1, 2, 3, 255}, 0.5f, {1, 2, 3, 255}},
        {"t above 1 is 1", hex(0x102030), hex(0xA0B0C0), 7.0f, hex(0xA0B0C0)},
        {"t below 0 is 0", hex(0x102030), hex(0xA0B0C0), -3.0f, hex(0x102030)},
        {"NaN counts as 0", hex(0x102030), hex(0xA0B0C0), kNaN, hex(0x102030)},
        {"infinity clamps to 1", hex(0x102030), hex(0xA0B0C0), kInf, hex(0xA0B0C0)},
        {"toward transparent ends transparent", hex(0x102030), Color32::transparent(), 1.0f, Color32::transparent()},
        // Halfway to transparent: channels (100, 50, 0) at alpha 128 (127.5 away from zero), then
        // premultiplied: 100·128/255 = 50.2, 50·128/255 = 25.1.
        {"halfway toward transparent", Color32{200, 100, 0, 255}, Color32::transparent(), 0.5f, Color32{50, 25, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mix_color(c.a, c.b, c.t), c.expected);
    }
}

// Shading toward white adds a share of what is missing up to 255: 200 + 55 · 0.5 = 227.5, so 228.
// Zero alpha always ends as plain transparent, even if the channels were not zero. An infinite
// amount counts as 1 and NaN as 0.
TEST(ColorMix, ShadeColorKeepsAlpha) {
    struct Case {
        Color32 c;
        bool toward_black;
        float amount;
        Color32 expected;
    };
    const Case cases[] = {
        {Color32{200, 100, 50, 255}, true, 0.5f, Color32{100, 50, 25, 255}},
        {Color32{200, 100, 50, 255}, false, 0.5f, Color32{228, 178, 153, 255}},  // 227.5, 177.5, 152.5 away from zero
        {Color32{0, 0, 0, 0}, false, 0.5f, Color32::transparent()},
        {Color32{30, 30, 30, 0}, true, 0.2f, Color32::transparent()},
        // alpha 128: shaded (100, 50, 26) premultiplied by 128/255 → (50, 25, 13)
        {Color32{200, 100, 51, 128}, true, 0.5f, Color32{50, 25, 13, 128}},
        {Color32{200, 100, 50, 255}, true, kNaN, Color32{200, 100, 50, 255}},
        {Color32{200, 100, 50, 255}, false, kInf, Color32{255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        // Alpha is a byte and would be printed as a character without the cast.
        SCOPED_TRACE(::testing::Message() << int(c.c.a) << " " << c.amount);
        EXPECT_EQ(shade_color(c.c, c.toward_black, c.amount), c.expected);
    }
}

}  // namespace
}  // namespace dravo
