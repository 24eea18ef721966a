// A million random spans, rectangles and triangles: every SIMD build writes the same bytes, and
// those bytes are the reference's.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "raster/color/ops.hpp"
#include "raster/raster/rect.hpp"
#include "raster/surface/buffer.hpp"
#include "raster_oracle.hpp"
#include "raster_test_support.hpp"

namespace raster {
namespace {

using Rng = std::mt19937_64;

// Pixels with a bias toward the alphas that take shortcuts (0 and 255).
std::uint32_t random_pixel(Rng& rng) {
    // A quarter of the pixels get alpha 0 and a quarter 255. The colour bytes stay as drawn, so
    // they may exceed the alpha, which a valid premultiplied pixel never does.
    const auto p = static_cast<std::uint32_t>(rng());
    switch (rng() % 4) {
        case 0: return p & 0x00FFFFFFu;
        case 1: return p | 0xFF000000u;
        default: return p;
    }
}

// Channels mostly in range, sometimes beyond it, rarely not finite.
float random_channel(Rng& rng) {
    switch (rng() % 16) {
        case 0: return std::uniform_real_distribution<float>(-2.0f, 3.0f)(rng);
        case 1: return (rng() % 2) ? INFINITY : NAN;
        default: return static_cast<float>(rng() % 256) / 255.0f;
    }
}

// Most draws fall on the surface or up to 4 pixels outside it. One in 24 is extreme, one in 24 is
// not finite and one in 24 sits on a half-pixel step.
float random_coordinate(Rng& rng, float size) {
    switch (rng() % 24) {
        // Powers of two from 2^20 to 2^59. At Fine the sub-pixel grid takes coordinates up to
        // 2^44, since 2^44 * 256 = 2^52, so the draws fall on both sides of that limit.
        case 0: return std::ldexp(1.0f, 20 + static_cast<int>(rng() % 40)) * ((rng() % 2) ? 1.0f : -1.0f);  // extreme
        case 1: return (rng() % 3 == 0) ? NAN : ((rng() % 2) ? INFINITY : -INFINITY);
        // Half-pixel steps from -2 to 6. Here an edge value can be exactly zero at a pixel centre,
        // and then the edge's bias alone decides whether the pixel is covered.
        case 2: return static_cast<float>(rng() % 17) * 0.5f - 2.0f;  // on pixel centres and edges
        default: return std::uniform_real_distribution<float>(-4.0f, size + 4.0f)(rng);
    }
}

TextureEntry random_texture(Rng& rng) {
    const std::size_t w = 1 + rng() % 9, h = 1 + rng() % 9;
    std::vector<std::uint32_t> texels(w * h);
    // A third are grey (four equal bytes per texel, as the font atlas), which filter one channel.
    const bool grey = rng() % 3 == 0;
    // The multiplication copies the low byte into all four: 0x80 becomes 0x80808080. Masking first
    // keeps the upper bytes from spilling into the copies.
    for (auto& t : texels) t = grey ? (random_pixel(rng) & 0xFFu) * 0x01010101u : random_pixel(rng);
    const auto filter = static_cast<TextureFilter>(rng() % 2);
    return testing::make_texture(w, h, std::move(texels), {filter, filter, static_cast<TextureWrapMode>(rng() % 3), 0});
}

// Gathers the SIMD levels this processor can run. A level it lacks gives a note and no failure,
// because the levels that do run are still compared with the oracle.
class Equivalence : public ::testing::Test {
protected:
    std::vector<SimdLevel> levels = testing::runnable_levels();
    void SetUp() override {
        if (levels.size() < 3) std::fprintf(stderr, "note: this processor runs only %zu of the three builds\n", levels.size());
    }
};

// Each case works out a row pixel by pixel with the oracle, then runs the matching bulk operation
// of each level on a copy of the same row. The fixed seed repeats the same cases in the same
// build, so a case number from a failure can be found again.
TEST_F(Equivalence, SpansOfEveryBulkOperation) {
    Rng rng(1);
    for (int n = 0; n < 400000; ++n) {
        // Lengths from 0 to 69 include the empty row and rows that leave a few pixels over after
        // the last whole vector.
        const std::size_t len = rng() % 70;
        std::vector<std::uint32_t> dst(len), src(len);
        for (auto& p : dst) p = random_pixel(rng);
        for (auto& p : src) p = random_pixel(rng);
        const std::uint32_t colour = random_pixel(rng);
        ColorGradient g;
        for (int c = 0; c < 4; ++c) {
            g.current[c] = random_channel(rng);
            // At 0.05 a pixel, 69 pixels add up to 3.45, so a channel can leave the 0 to 1 range
            // partway along the row.
            g.step_x[c] = std::uniform_real_distribution<float>(-0.05f, 0.05f)(rng);
        }
        // The number pairs an oracle formula in the first switch with a bulk call in the second,
        // so both switches must keep the same numbering.
        const int op = static_cast<int>(rng() % 6);

        std::vector<std::uint32_t> expected = dst;
        std::array<float, 4> current = g.current;
        for (std::size_t i = 0; i < len; ++i) {
            std::uint32_t& e = expected[i];
            switch (op) {
                case 0: e = oracle::blend_over(e, src[i]); break;
                case 1: e = colour; break;
                case 2: e = oracle::blend_over(e, colour); break;
                case 3: e = oracle::blend_over(e, oracle::modulate(src[i], colour)); break;
                case 4: e = oracle::blend_over(e, oracle::modulate(oracle::to_pixel(current), colour)); break;
                case 5: e = oracle::modulate(oracle::to_pixel(current), colour); break;
            }
            // Repeated addition is part of what is compared: start plus i times the step would
            // round differently and could change a byte. Only ops 4 and 5 read the result.
            for (int c = 0; c < 4; ++c) current[c] += g.step_x[c];
        }
        for (SimdLevel level : levels) {
            const PixelOps& ops = pixel_ops(level);
            std::vector<std::uint32_t> out = dst;
            // The gradient operations advance current in the gradient they are given, so each
            // level needs its own copy.
            ColorGradient gl = g;
            switch (op) {
                case 0: ops.blend_over_row(out.data(), src.data(), len); break;
                case 1: ops.store_solid_run(out.data(), len, colour); break;
                case 2: ops.blend_solid_run(out.data(), len, colour); break;
                case 3: ops.blend_tinted_row(src.data(), colour, out.data(), len); break;
                case 4: ops.blend_color_span(colour, gl, out.data(), len); break;
                case 5: ops.store_color_span(colour, gl, out.data(), len); break;
            }
            ASSERT_EQ(out, expected) << "case " << n << " op " << op << " at " << simd_level_name(level);
            using Bits = std::array<std::uint32_t, 4>;
            // The gradient must come out advanced by len steps. It is compared as bits because a
            // NaN channel would never equal itself as a float, and -0 would pass for +0.
            if (op >= 4) {
                ASSERT_EQ(std::bit_cast<Bits>(gl.current), std::bit_cast<Bits>(current));
            }
        }
    }
}

TrianglePaint random_paint(Rng& rng, std::size_t w, std::size_t h) {
    TrianglePaint p;
    // The two sides of the clip are drawn independently, so it may be empty or reversed. With x0 =
    // 7 and x1 = 3, the triangle setup clamps both of its bounds to 3, finds no width and refuses.
    p.clip_x0 = rng() % 3 == 0 ? rng() % (w + 1) : 0;
    p.clip_y0 = rng() % 3 == 0 ? rng() % (h + 1) : 0;
    p.clip_x1 = rng() % 3 == 0 ? rng() % (w + 1) : w;
    p.clip_y1 = rng() % 3 == 0 ? rng() % (h + 1) : h;
    for (int i = 0; i < 3; ++i) {
        p.positions[i] = {random_coordinate(rng, static_cast<float>(w)), random_coordinate(rng, static_cast<float>(h))};
        p.uvs[i] = {std::uniform_real_distribution<float>(-1.5f, 2.5f)(rng), std::uniform_real_distribution<float>(-1.5f, 2.5f)(rng)};
        for (int c = 0; c < 4; ++c) p.colours[i][c] = random_channel(rng);
    }
    // Sometimes an edge along a row with one colour at both ends: the colour then changes only
    // down the rows, as in a panel's shading.
    const bool shaded = rng() % 4 == 0;
    if (shaded) {
        p.positions[1].y = p.positions[0].y;
        p.colours[1] = p.colours[0];
    }
    // Mostly the orientation the mesh preparation guarantees, sometimes the other one.
    const auto& q = p.positions;
    // The test is true when the area in setup_triangle_into would be negative, and swapping two
    // vertices flips the sign. For (0,0), (0,4), (4,0) it compares 16 > 0 and swaps, which makes
    // the area +16 in square pixels. A NaN makes the compare false and leaves the order alone.
    if (rng() % 5 != 0 && (q[2].x - q[0].x) * (q[1].y - q[0].y) > (q[2].y - q[0].y) * (q[1].x - q[0].x)) {
        std::swap(p.positions[1], p.positions[2]);
        // The level edge has moved with vertex 1 to slot 2, so its colour must follow, or the two
        // ends of that edge would no longer match.
        if (shaded) std::swap(p.colours[1], p.colours[2]);
    }
    // fmin and fmax pass over a NaN operand, so a bound is NaN only if all three coordinates are.
    p.bbox_min = {std::fmin(std::fmin(q[0].x, q[1].x), q[2].x), std::fmin(std::fmin(q[0].y, q[1].y), q[2].y)};
    p.bbox_max = {std::fmax(std::fmax(q[0].x, q[1].x), q[2].x), std::fmax(std::fmax(q[0].y, q[1].y), q[2].y)};
    p.sampled_texel = random_pixel(rng);
    p.vertex_colour = random_pixel(rng);
    p.solid_colour = random_pixel(rng);
    return p;
}

// Draws one random triangle per case, with one fill kind at one precision. The oracle and each
// level must agree on whether it was drawn and on the whole surface, so a pixel written outside
// the triangle fails as well.
TEST_F(Equivalence, Triangles) {
    Rng rng(2);
    using Kind = oracle::Kind;
    int drawn_count = 0;
    for (int n = 0; n < 300000; ++n) {
        const std::size_t w = 1 + rng() % 18, h = 1 + rng() % 18;
        std::vector<std::uint32_t> background(w * h);
        for (auto& p : background) p = random_pixel(rng);
        const TrianglePaint paint = random_paint(rng, w, h);
        const TextureEntry texture = random_texture(rng);
        const auto kind = static_cast<Kind>(rng() % 6);
        const auto precision = static_cast<SubpixelPrecision>(rng() % 2);

        std::vector<std::uint32_t> expected = background;
        const bool drawn = oracle::fill_triangle(kind, precision, expected, w, paint, &texture);
        drawn_count += drawn ? 1 : 0;
        for (SimdLevel level : levels) {
            // Each level gets a fresh background, since the blending fills read the pixels they
            // write over.
            std::vector<std::uint32_t> out = background;
            // The optional is empty only for a zero side, and w and h start at 1. The surface is a
            // view of out, so the fill's pixels land there.
            PixelSurface s = *new_pixel_surface(out, w, h);
            const TriangleFills& f = triangle_fills(level, precision);
            FillResult r{};
            switch (kind) {
                case Kind::TexturedGouraud: r = f.fill_textured_gouraud(s, paint, texture); break;
                case Kind::GouraudOpaque: r = f.fill_gouraud_opaque(s, paint); break;
                case Kind::GouraudBlend: r = f.fill_gouraud_blend(s, paint); break;
                case Kind::TexturedTint: r = f.fill_textured_tint(s, paint, texture); break;
                case Kind::SolidBlend: r = f.fill_solid_blend(s, paint); break;
                case Kind::SolidOpaque: r = f.fill_solid_opaque(s, paint); break;
            }
            // The oracle answers only yes or no, so all results other than Drawn count as one
            // here.
            ASSERT_EQ(r == FillResult::Drawn, drawn) << "case " << n;
            ASSERT_EQ(out, expected) << "case " << n << " kind " << static_cast<int>(kind) << " at " << simd_level_name(level);
        }
    }
    EXPECT_GT(drawn_count, 60000);  // the random cases reach the span walk, not only the refusals
}

// Wide gouraud runs whose colour barely changes along the row (as rounding leaves a panel's
// vertical shading), many of them near a byte boundary: a run is one colour only where every
// pixel's bytes agree.
TEST_F(Equivalence, NearlyFlatGouraudRuns) {
    Rng rng(4);
    using Kind = oracle::Kind;
    for (int n = 0; n < 20000; ++n) {
        const std::size_t w = 20 + rng() % 300, h = 1 + rng() % 6;
        std::vector<std::uint32_t> background(w * h);
        for (auto& p : background) p = random_pixel(rng);
        // Supplies the uvs and packed colours; the clip, positions, vertex colours and bounds are
        // replaced below, which also removes the values that are not finite.
        TrianglePaint paint = random_paint(rng, w, h);
        paint.clip_x0 = paint.clip_y0 = 0;
        paint.clip_x1 = w;
        paint.clip_y1 = h;
        // A triangle over the whole box, its far corners at (nearly) the first corner's colour.
        const float wf = static_cast<float>(w), hf = static_cast<float>(h);
        paint.positions = {Point2{-1.0f, -1.0f}, Point2{wf + 1.0f, -1.0f}, Point2{-1.0f, 2.0f * hf + 2.0f}};
        // The order above has a positive area, (w + 2) * (2h + 3). The swap makes it negative,
        // which setup_triangle_into refuses, so both outcomes occur.
        if (rng() % 2) std::swap(paint.positions[1], paint.positions[2]);
        // From 2^-8, about one byte level (1 / 255), down to 2^-23, the spacing of floats just
        // above 1.
        const float spread = std::ldexp(1.0f, -8 - static_cast<int>(rng() % 16));
        for (int c = 0; c < 4; ++c) {
            // Puts the channel on a byte level or half a level to either side: level 100 becomes
            // 99.5, 100 or 100.5 over 255. Truncation changes bytes at whole levels and rounding
            // to nearest at half levels, so a tiny slope can cross either kind of boundary.
            paint.colours[0][c] = static_cast<float>(rng() % 256) / 255.0f + (static_cast<float>(rng() % 3) - 1.0f) * 0.5f / 255.0f;
            for (int i = 1; i < 3; ++i)
                paint.colours[i][c] = paint.colours[0][c] + std::uniform_real_distribution<float>(-spread, spread)(rng);
        }
        const auto& q = paint.positions;
        paint.bbox_min = {std::fmin(std::fmin(q[0].x, q[1].x), q[2].x), std::fmin(std::fmin(q[0].y, q[1].y), q[2].y)};
        paint.bbox_max = {std::fmax(std::fmax(q[0].x, q[1].x), q[2].x), std::fmax(std::fmax(q[0].y, q[1].y), q[2].y)};
        const auto kind = rng() % 2 ? Kind::GouraudBlend : Kind::GouraudOpaque;
        const auto precision = static_cast<SubpixelPrecision>(rng() % 2);
        std::vector<std::uint32_t> expected = background;
        // Neither gouraud kind samples a texture, so none is passed.
        const bool drawn = oracle::fill_triangle(kind, precision, expected, w, paint, nullptr);
        for (SimdLevel level : levels) {
            std::vector<std::uint32_t> out = background;
            PixelSurface s = *new_pixel_surface(out, w, h);
            const TriangleFills& f = triangle_fills(level, precision);
            const FillResult r = kind == Kind::GouraudBlend ? f.fill_gouraud_blend(s, paint) : f.fill_gouraud_opaque(s, paint);
            ASSERT_EQ(r == FillResult::Drawn, drawn) << "case " << n;
            ASSERT_EQ(out, expected) << "case " << n << " at " << simd_level_name(level);
        }
    }
}

// Compares the three rectangle fills with the oracle on random paints. A third of the cases get
// bounds and uvs reshaped toward the direct texture copy, which unrelated random values would
// seldom meet.
TEST_F(Equivalence, Rectangles) {
    Rng rng(3);
    using Kind = oracle::RectKind;
    int drawn_count = 0, direct_count = 0;
    for (int n = 0; n < 300000; ++n) {
        const std::size_t w = 1 + rng() % 24, h = 1 + rng() % 12;
        std::vector<std::uint32_t> background(w * h);
        for (auto& p : background) p = random_pixel(rng);
        TrianglePaint paint = random_paint(rng, w, h);
        TextureEntry texture = random_texture(rng);
        if (rng() % 3 == 0) {
            // One texel per pixel, often on texel centres: the direct copy and its near misses.
            const float x0 = static_cast<float>(rng() % w), y0 = static_cast<float>(rng() % h);
            const std::size_t tw = texture.width, th = texture.height;
            // A 5-texel texture normally gets a box 5 pixels wide. A left side moved by 0.25 or an
            // extra pixel on the right makes it 4.75, 6 or 5.75, just off one texel per pixel. The
            // box may also run past the surface, so it needs clipping.
            paint.bbox_min = {x0 + (rng() % 4 == 0 ? 0.25f : 0.0f), y0};
            paint.bbox_max = {x0 + static_cast<float>(tw) + static_cast<float>(rng() % 2), y0 + static_cast<float>(th)};
            paint.uvs = {Point2{0, 0}, Point2{1, 0}, Point2{0, 1}};
        }
        const auto kind = static_cast<Kind>(rng() % 3);
        std::vector<std::uint32_t> expected = background;
        const bool drawn = oracle::fill_rect(kind, expected, w, paint, &texture);
        drawn_count += drawn ? 1 : 0;
        // The plan is made here only for counting. Equal bytes do not show which path a fill took,
        // so the count tells whether the direct copy was planned often enough.
        if (kind == Kind::Textured) {
            const auto plan = plan_textured_rect(paint, texture);
            direct_count += plan && plan->direct ? 1 : 0;
        }
        for (SimdLevel level : levels) {
            std::vector<std::uint32_t> out = background;
            PixelSurface s = *new_pixel_surface(out, w, h);
            FillResult r{};
            switch (kind) {
                case Kind::Opaque: r = fill_rect_opaque(level, s, paint); break;
                case Kind::Blend: r = fill_rect_blend(level, s, paint); break;
                case Kind::Textured: r = fill_rect_textured(level, s, paint, texture); break;
            }
            ASSERT_EQ(r == FillResult::Drawn, drawn) << "case " << n;
            ASSERT_EQ(out, expected) << "case " << n << " kind " << static_cast<int>(kind) << " at " << simd_level_name(level);
        }
    }
    // Two refusals also count as a match, so without a floor on drawn cases the test could pass
    // while comparing little but untouched backgrounds.
    EXPECT_GT(drawn_count, 100000);
    EXPECT_GT(direct_count, 5000);  // the direct copy is among the cases
}

}  // namespace
}  // namespace raster
