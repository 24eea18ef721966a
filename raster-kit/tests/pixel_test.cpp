/*
 * Checks pixel arithmetic down to the exact byte. The scalar functions are compared with
 * hand-worked values, and blending also runs through the oracle so that both are held to the same
 * numbers. The row and span operations then run once for each SIMD level this machine can execute,
 * with the oracle giving the expected pixels. The last test covers how a level is chosen from CPU
 * features and how a level name is parsed. Tests share no state.
 */
#include "raster/color/pixel.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "raster/color/ops.hpp"
#include "raster_oracle.hpp"
#include "raster_test_support.hpp"

namespace raster {
namespace {

using testing::rgba;

TEST(PixelArithmetic, Div255IsTheQuotientRoundedHalfUpOverItsWholeRange) {
    // 65025 is 255 * 255, the largest product of two channels. A tie cannot occur, because 2t +
    // 255 is odd and 510 is even: t = 127 gives 509 / 510 = 0 and t = 128 gives 511 / 510 = 1.
    for (std::uint32_t t = 0; t <= 65025; ++t) {
        // Exact rational rounding: t/255 + 1/2 floored.
        const std::uint32_t expected = (2 * t + 255) / 510;
        ASSERT_EQ(div255(t), expected) << t;
        const std::uint32_t u = t + 128;  // the vector form, u in 128..65153
        ASSERT_EQ((u * 257) >> 16, expected) << t;
    }
    EXPECT_EQ(div255(0), 0u);
    EXPECT_EQ(div255(65025), 255u);
}

TEST(PixelArithmetic, BlendAndModulateFollowTheFormula) {
    struct Case {
        const char* what;
        std::uint32_t dst, src, expected;
    };
    const std::uint32_t d = rgba(10, 200, 90, 255);
    const Case cases[] = {
        {"opaque source replaces", d, rgba(1, 2, 3, 255), rgba(1, 2, 3, 255)},
        {"all-zero source keeps", d, 0, d},
        {"alpha-0 source adds, saturating", rgba(10, 250, 0, 40), rgba(20, 20, 20, 0), rgba(30, 255, 20, 40)},
        // colour 128 + div255(d * 127) over an opaque destination, alpha 255.
        {"half-alpha source over opaque", rgba(100, 0, 255, 255), rgba(128, 128, 128, 128),
         rgba(128 + 50, 128, 128 + 127, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(blend_over(c.dst, c.src), c.expected);
        EXPECT_EQ(oracle::blend_over(c.dst, c.src), c.expected);
    }
    EXPECT_EQ(modulate(rgba(255, 128, 0, 255), rgba(255, 255, 255, 128)), rgba(255, 128, 0, 128));
    // 100 * 128 / 255 is 50.2, which rounds to 50, and 100 * 1 / 255 is 0.39, which rounds to 0,
    // so a faint alpha can vanish.
    EXPECT_EQ(modulate(rgba(100, 100, 100, 100), rgba(128, 0, 255, 1)), rgba(50, 0, 100, 0));
}

TEST(PixelArithmetic, FloatChannelsBecomeBytesByTheRoundingRule) {
    struct Case {
        float f;
        std::uint32_t expected;
    };
    // A channel becomes f * 255 + 0.5 with the fraction dropped, so 0.5 gives exactly 128. NaN has
    // to land on 0, and values outside 0..1 must saturate, not wrap.
    const Case cases[] = {{0.0f, 0},       {-0.001f, 0},   {1.0f, 255},     {1.0001f, 255},      {0.5f, 128},
                          {127.0f / 255.0f, 127}, {NAN, 0}, {INFINITY, 255}, {-INFINITY, 0}, {1e30f, 255}};
    for (const Case& c : cases) EXPECT_EQ(byte_from_channel(c.f), c.expected) << c.f;
}

TEST(PixelArithmetic, ByteOrdersPassThroughUnchanged) {
    // Every operation treats the first three bytes alike: swapping red and blue on the way in
    // swaps them on the way out.
    const auto swap = [](std::uint32_t p) { return (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16); };
    const std::uint32_t dst = rgba(10, 60, 200, 230), src = rgba(90, 20, 5, 100);
    EXPECT_EQ(swap(blend_over(dst, src)), blend_over(swap(dst), swap(src)));
    EXPECT_EQ(swap(modulate(dst, src)), modulate(swap(dst), swap(src)));
}

TEST(PixelOps, EveryBuildHandlesRaggedRunsAndLeavesNeighboursAlone) {
    const std::uint32_t tint = rgba(200, 100, 50, 180);
    for (SimdLevel level : testing::runnable_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        const PixelOps& ops = pixel_ops(level);
        for (std::size_t n : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 31u, 33u, 70u}) {
            // One extra pixel on each side acts as a guard: the rows start at index 1, so a build
            // that writes before or past its n pixels changes front() or back(). With n = 0 only
            // the guards are checked.
            std::vector<std::uint32_t> dst(n + 2, rgba(1, 2, 3, 4)), src(n + 2);
            for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint32_t>(i * 0x9E3779B9u);
            ops.blend_over_row(dst.data() + 1, src.data() + 1, n);
            // This runs on the output of the previous call, so the expected value below blends
            // twice, first with the plain source and then with the tinted one.
            ops.blend_tinted_row(src.data() + 1, tint, dst.data() + 1, n);
            EXPECT_EQ(dst.front(), rgba(1, 2, 3, 4));
            EXPECT_EQ(dst.back(), rgba(1, 2, 3, 4));
            for (std::size_t i = 1; i <= n; ++i) {
                const std::uint32_t once = oracle::blend_over(rgba(1, 2, 3, 4), src[i]);
                ASSERT_EQ(dst[i], oracle::blend_over(once, oracle::modulate(src[i], tint))) << n << " " << i;
            }
        }
    }
}

TEST(PixelOps, ColourSpanAdvancesTheGradientPastTheLastPixel) {
    for (SimdLevel level : testing::runnable_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        ColorGradient g;
        g.current = {0.9f, -0.1f, 0.5f, 1.0f};
        g.step_x = {0.05f, 0.05f, 0.0f, 0.0f};
        std::vector<std::uint32_t> dst(5, 0);
        blend_color_span(level, rgba(255, 255, 255, 255), g, dst);
        // The expected gradient is stepped by repeated addition because the final comparison is
        // exact. Computing start + i * step could round differently. Five pixels mean five steps,
        // including the one after the last pixel.
        std::array<float, 4> c = {0.9f, -0.1f, 0.5f, 1.0f};
        for (std::size_t i = 0; i < dst.size(); ++i) {
            EXPECT_EQ(dst[i], oracle::to_pixel(c)) << i;  // above 1.0 -> 255, below 0 -> 0
            c[0] += 0.05f;
            c[1] += 0.05f;
        }
        EXPECT_EQ(g.current, c);
        EXPECT_EQ(dst[4] & 0xFF, 255u);
        EXPECT_EQ(dst[0] >> 8 & 0xFF, 0u);
    }
}

TEST(SimdLevel, PicksTheWidestBuildThatTheFeaturesAllow) {
    EXPECT_EQ(pick_simd_level(true, true), SimdLevel::Avx2);
    EXPECT_EQ(pick_simd_level(true, false), SimdLevel::Sse41);
    EXPECT_EQ(pick_simd_level(false, false), SimdLevel::Scalar);
    EXPECT_EQ(pick_simd_level(false, true), SimdLevel::Scalar);  // AVX2 without SSE4.1
    EXPECT_EQ(parse_simd_cap("sse41"), SimdLevel::Sse41);
    // Names are matched by case: the upper-case spelling yields no cap.
    EXPECT_EQ(parse_simd_cap("AVX2"), std::nullopt);
}

}  // namespace
}  // namespace raster
