/*
 * Paints into small images and compares whole pixels with exact expected values. big_triangle and
 * rect build a paint description, a test changes the few fields it is about, and the fill writes
 * through a surface into the pixels of the Image behind it. Tests that loop over runnable_levels
 * hold each SIMD level to the same bytes, so a level that rounds or saturates differently fails.
 * The rectangle tests also ask covered_rect and plan_textured_rect for their decisions directly,
 * without drawing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "raster/raster/rect.hpp"
#include "raster/surface/buffer.hpp"
#include "raster_oracle.hpp"
#include "raster_test_support.hpp"

namespace raster {
namespace {

using testing::Image;
using testing::make_texture;
using testing::rgba;

const SubpixelPrecision kBoth[] = {SubpixelPrecision::Fine, SubpixelPrecision::Coarse};

// The corners span 12 x 11 pixels, so the triangle fits a 16 x 16 image with uncovered pixels
// around it, while in an 8 x 8 image the clip cuts it.
TrianglePaint big_triangle(const Image& image) {
    TrianglePaint p;
    p.clip_x1 = image.width;
    p.clip_y1 = image.height;
    p.positions = {Point2{0.0f, 0.0f}, Point2{12.0f, 1.0f}, Point2{2.0f, 11.0f}};
    return p;
}

TEST(SpanFills, SolidColoursStoreOrAddExactly) {
    for (SimdLevel level : testing::runnable_levels())
        for (SubpixelPrecision precision : kBoth) {
            SCOPED_TRACE(simd_level_name(level));
            const TriangleFills& fills = triangle_fills(level, precision);
            Image red(16, 16, rgba(3, 200, 90, 17)), dim(16, 16, rgba(230, 10, 40, 200));
            TrianglePaint p = big_triangle(red);
            p.solid_colour = rgba(255, 0, 0, 255);
            PixelSurface s = red.surface();
            EXPECT_EQ(fills.fill_solid_opaque(s, p), FillResult::Drawn);
            p.solid_colour = rgba(40, 40, 40, 0);
            PixelSurface d = dim.surface();
            EXPECT_EQ(fills.fill_solid_blend(d, p), FillResult::Drawn);
            int covered = 0;
            for (std::size_t i = 0; i < red.pixels.size(); ++i) {
                // The opaque fill serves as the mask: a pixel that still holds red's background
                // was not covered, and the blend, run with the same geometry and clip, must have
                // left that pixel alone too.
                if (red.pixels[i] == rgba(3, 200, 90, 17)) {
                    EXPECT_EQ(dim.pixels[i], rgba(230, 10, 40, 200));
                    continue;
                }
                ++covered;
                EXPECT_EQ(red.pixels[i], rgba(255, 0, 0, 255));
                EXPECT_EQ(dim.pixels[i], rgba(255, 50, 80, 200));  // +40 per colour, saturating; alpha kept
            }
            // The triangle's area is (12 x 11 - 2 x 1) / 2 = 65 pixels, so a fill that draws
            // little or nothing fails here.
            EXPECT_GT(covered, 50);
        }
}

TEST(SpanFills, InterpolatedChannelsBeyondTheRangeSaturate) {
    for (SimdLevel level : testing::runnable_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        Image image(16, 16, 0);
        TrianglePaint p = big_triangle(image);
        // Red lies just above 1 and green just below 0 at all three corners, so every interpolated
        // value is out of range too. Unclamped, 1.02 x 255 = 260 would not fit a byte; it must
        // stop at 255. Blue 0.5 gives 127.5, which rounds to 128.
        p.colours = {{{1.02f, -0.03f, 0.5f, 1.0f}, {1.03f, -0.02f, 0.5f, 1.0f}, {1.01f, -0.01f, 0.5f, 1.0f}}};
        p.sampled_texel = rgba(255, 255, 255, 255);
        PixelSurface s = image.surface();
        triangle_fills(level, SubpixelPrecision::Fine).fill_gouraud_blend(s, p);
        for (std::uint32_t px : image.pixels)
            if (px != 0) {
                ASSERT_EQ(px, rgba(255, 0, 128, 255));
            }
    }
}

TEST(SpanFills, ATintedTextureIsBlendedAndOpaqueInputsGiveTheSource) {
    const TextureEntry white = make_texture(2, 2, std::vector<std::uint32_t>(4, rgba(255, 255, 255, 255)));
    for (SimdLevel level : testing::runnable_levels()) {
        Image image(16, 16, rgba(0, 0, 255, 255));
        TrianglePaint p = big_triangle(image);
        p.uvs = {Point2{0, 0}, Point2{1, 0}, Point2{0, 1}};
        p.vertex_colour = rgba(10, 20, 30, 255);
        PixelSurface s = image.surface();
        triangle_fills(level, SubpixelPrecision::Fine).fill_textured_tint(s, p, white);
        for (std::uint32_t px : image.pixels) EXPECT_TRUE(px == rgba(0, 0, 255, 255) || px == rgba(10, 20, 30, 255));
        // A half-transparent tint shows the blend.
        p.vertex_colour = rgba(0, 0, 0, 128);
        triangle_fills(level, SubpixelPrecision::Fine).fill_textured_tint(s, p, white);
        // The surface was not reset between the two fills, so the second tint lands on the colour
        // the first one left. The centre of pixel (2, 2) lies well inside the triangle.
        EXPECT_EQ(image.at(2, 2), oracle::blend_over(rgba(10, 20, 30, 255), rgba(0, 0, 0, 128)));
    }
}

TEST(SpanFills, SkipBrokenSurfacesClipsAndTextures) {
    Image image(8, 8, 5);
    TrianglePaint p = big_triangle(image);
    p.clip_x1 = 9;  // beyond the surface
    PixelSurface s = image.surface();
    const TriangleFills& fills = triangle_fills(SimdLevel::Scalar, SubpixelPrecision::Fine);
    EXPECT_EQ(fills.fill_solid_opaque(s, p), FillResult::Skipped);
    p.clip_x1 = 8;
    PixelSurface short_surface = s;
    // An 8 x 8 surface needs 64 pixels, so 63 is one short. The clip was put back to 8 first, so
    // that only the length can cause the skip.
    short_surface.pixels = short_surface.pixels.first(63);
    EXPECT_EQ(fills.fill_solid_opaque(short_surface, p), FillResult::Skipped);
    TextureEntry broken = make_texture(2, 2, {1, 2, 3});
    EXPECT_EQ(fills.fill_textured_tint(s, p, broken), FillResult::Skipped);
    EXPECT_EQ(fill_rect_textured(SimdLevel::Scalar, s, p, broken), FillResult::Skipped);
    EXPECT_EQ(image.pixels, std::vector<std::uint32_t>(64, 5));
}

// ---- rectangles ----

TrianglePaint rect(float x0, float y0, float x1, float y1, std::uint64_t w = 32, std::uint64_t h = 32) {
    TrianglePaint p;
    p.clip_x1 = w;
    p.clip_y1 = h;
    p.bbox_min = {x0, y0};
    p.bbox_max = {x1, y1};
    p.positions = {p.bbox_min, Point2{x1, y0}, Point2{x0, y1}};
    p.uvs = {Point2{0, 0}, Point2{1, 0}, Point2{0, 1}};
    p.solid_colour = rgba(255, 255, 255, 255);
    p.vertex_colour = rgba(255, 255, 255, 255);
    return p;
}

TEST(RectangleFills, CoverPixelsWhoseCentresLieInside) {
    struct Case {
        float x0, x1;
        std::int64_t c0, c1;
    };
    // The range c0..c1 excludes c1, and a centre exactly on the left edge is out while one on the
    // right edge is in. From 10.5 to 20.5, pixel 10 (centre 10.5) is left out and pixel 20 (centre
    // 20.5) is taken, giving 11..21; rectangles that share such an edge therefore never both take
    // the pixel.
    for (const Case& c : {Case{10.5f, 20.5f, 11, 21}, Case{10.4f, 20.6f, 10, 21}}) {
        const auto covered = covered_rect(rect(c.x0, 2, c.x1, 3));
        ASSERT_TRUE(covered);
        EXPECT_EQ(covered->c0, c.c0);
        EXPECT_EQ(covered->c1, c.c1);
    }
    TrianglePaint clipped = rect(-5, -5, 40, 40);
    clipped.clip_x0 = 3;
    EXPECT_EQ(covered_rect(clipped), (CoveredRect{3, 32, 0, 32}));
    EXPECT_FALSE(covered_rect(rect(NAN, 0, 4, 4)));
    // An infinite edge rejects the rectangle, although the clip alone would have bounded it to 32
    // columns.
    EXPECT_FALSE(covered_rect(rect(0, 0, INFINITY, 4)));
    EXPECT_FALSE(covered_rect(rect(4.2f, 0, 4.4f, 4)));  // no centre inside
}

TEST(RectangleFills, AlphaZeroColoursAddSaturating) {
    for (SimdLevel level : testing::runnable_levels()) {
        Image image(32, 4, rgba(250, 100, 0, 9));
        TrianglePaint p = rect(0, 0, 32, 4, 32, 4);
        p.solid_colour = rgba(20, 20, 20, 0);
        PixelSurface s = image.surface();
        EXPECT_EQ(fill_rect_blend(level, s, p), FillResult::Drawn);
        EXPECT_EQ(image.pixels, std::vector<std::uint32_t>(128, rgba(255, 120, 20, 9)));
    }
}

TEST(RectangleFills, TexturesAtOneTexelPerPixelAreCopiedDirectly) {
    std::vector<std::uint32_t> texels(256);
    for (std::uint32_t i = 0; i < 256; ++i) texels[i] = rgba(i, 255 - i, i / 2, 255);
    const TextureEntry t = make_texture(16, 16, texels);
    const float quarter = 0.25f / 16.0f;
    struct Case {
        const char* what;
        TrianglePaint paint;
        bool direct;
    };
    TrianglePaint offset = rect(4, 4, 20, 20);
    offset.uvs = {Point2{quarter, 0}, Point2{1 + quarter, 0}, Point2{quarter, 1}};
    // Direct copying needs both one texel per pixel and texel-aligned coordinates. At 24 x 24 a
    // pixel steps 16 / 24 of a texel, and the offset case keeps the 1:1 step but starts a quarter
    // of a texel in, so neither may copy.
    const Case cases[] = {
        {"16 x 16 at 1:1", rect(4, 4, 20, 20), true},
        {"24 x 24", rect(4, 4, 28, 28), false},
        {"quarter-texel offset", offset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plan = plan_textured_rect(c.paint, t);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->direct.has_value(), c.direct);
    }
    for (SimdLevel level : testing::runnable_levels()) {
        Image image(32, 32, 0);
        TrianglePaint p = rect(4, 4, 20, 20);
        p.vertex_colour = rgba(255, 255, 255, 255);
        PixelSurface s = image.surface();
        fill_rect_textured(level, s, p, t);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(image.at(4 + x, 4 + y), texels[y * 16 + x]);
    }
}

// A texture stretched over a rectangle at a fractional position is sampled at each covered
// pixel's centre, also where the first covered pixel starts before the rectangle (as the GL
// rendering of the same quad does); sampling from the rectangle's edge instead shifts the texture
// by up to half a pixel.
TEST(RectangleFills, SampleTexturesAtPixelCentresFromAFractionalStart) {
    // Clamping matters for the first pixel: at texel coordinate 0.15 it lies before the first
    // texel's centre, so both taps read texel 0 and give 0. A repeating wrap would mix in 0.35 x
    // 241, about 84.
    const TextureEntry ramp = make_texture(4, 1, {rgba(0, 0, 0, 255), rgba(77, 0, 0, 255), rgba(200, 0, 0, 255), rgba(241, 0, 0, 255)},
                                           {TextureFilter::Linear, TextureFilter::Linear, TextureWrapMode::ClampToEdge, 0});
    for (SimdLevel level : testing::runnable_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        Image image(32, 32, 0);
        TrianglePaint p = rect(10.35f, 2.0f, 14.35f, 3.0f);
        PixelSurface s = image.surface();
        ASSERT_EQ(fill_rect_textured(level, s, p, ramp), FillResult::Drawn);
        // Centres at texel coordinates 0.15, 1.15, 2.15 and 3.15: 0.65 of the way from each texel
        // centre to the next.
        EXPECT_EQ(image.at(10, 2), rgba(0, 0, 0, 255));
        EXPECT_EQ(image.at(11, 2), rgba(50, 0, 0, 255));   // 0.35 x 0 + 0.65 x 77
        EXPECT_EQ(image.at(12, 2), rgba(157, 0, 0, 255));  // 0.35 x 77 + 0.65 x 200
        EXPECT_EQ(image.at(13, 2), rgba(227, 0, 0, 255));  // 0.35 x 200 + 0.65 x 241
        // The centre of pixel 14 is 14.5, past the right edge at 14.35, so it keeps the initial
        // zero.
        EXPECT_EQ(image.at(14, 2), 0u);
    }
}

}  // namespace
}  // namespace raster
