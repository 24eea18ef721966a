/*
 * Exercises triangle rasterising from the setup stage to the written pixels. The early tests draw
 * small triangles through count_into and read the coverage back from the image, which pins down
 * what happens to centres lying exactly on an edge. The later ones call setup_triangle,
 * EdgeDivisor and the row walk directly and compare them with derived values, plain 64-bit
 * division and a reference model. The random tests use fixed seeds, so a failing case can be
 * repeated.
 */
#include "raster/surface/triangle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "raster/surface/buffer.hpp"
#include "raster_oracle.hpp"
#include "raster_test_support.hpp"

namespace raster {
namespace {

using testing::Image;
using testing::rgba;

TrianglePaint triangle(Point2 a, Point2 b, Point2 c, std::uint64_t w = 16, std::uint64_t h = 16) {
    TrianglePaint p;
    p.clip_x1 = w;
    p.clip_y1 = h;
    p.positions = {a, b, c};
    p.solid_colour = rgba(255, 0, 0, 255);
    return p;
}

// Fills the triangle with colour 1 added per covered pixel, so a pixel drawn twice shows 2.
int count_into(Image& image, const TrianglePaint& paint, SubpixelPrecision precision = SubpixelPrecision::Fine) {
    // Works on a copy, so the caller's paint keeps its colour and clip. The clip has to shrink to
    // the image because triangle() defaults to 16 by 16 while many tests draw on 8 by 8.
    TrianglePaint p = paint;
    p.clip_x1 = std::min<std::uint64_t>(p.clip_x1, image.width);
    p.clip_y1 = std::min<std::uint64_t>(p.clip_y1, image.height);
    // With alpha 0 the blend keeps what is already there, so a second hit adds to the low byte
    // instead of replacing it.
    p.solid_colour = rgba(1, 0, 0, 0);
    PixelSurface s = image.surface();
    triangle_fills(SimdLevel::Scalar, precision).fill_solid_blend(s, p);
    int n = 0;
    // The sum is total coverage, not a count of distinct pixels: one pixel drawn twice contributes
    // 2.
    for (std::uint32_t px : image.pixels) n += static_cast<int>(px & 0xFF);
    return n;
}

TEST(TriangleSetup, FillsOnlyClockwiseTrianglesWithTheirEdgeCentres) {
    Image image(8, 8);
    // Centres on the slanted edge count as inside: pixel (3, 0) has its centre at (3.5, 0.5),
    // exactly on x + y = 4, and is filled.
    EXPECT_EQ(count_into(image, triangle({0, 0}, {4, 0}, {0, 4})), 10);
    for (int y = 0; y < 4; ++y)  // 4, 3, 2, 1 pixels in rows 0..3
        for (int x = 0; x < 8; ++x) EXPECT_EQ(image.at(x, y) & 0xFF, x < 4 - y ? 1u : 0u) << x << "," << y;
    Image reverse(8, 8);
    EXPECT_EQ(count_into(reverse, triangle({0, 0}, {0, 4}, {4, 0})), 0);
    Image collinear(8, 8);
    EXPECT_EQ(count_into(collinear, triangle({0, 0}, {2, 2}, {4, 4})), 0);
}

TEST(TriangleSetup, TwoTrianglesOfASquareFillEachPixelOnce) {
    Image image(8, 8);
    EXPECT_EQ(count_into(image, triangle({0, 0}, {4, 0}, {0, 4})), 10);
    // The sum still includes the first triangle's 10. The four centres on the shared diagonal
    // belong to that triangle; if this one took them too, the result would be 20.
    EXPECT_EQ(count_into(image, triangle({0, 4}, {4, 0}, {4, 4})), 16);  // 6 more
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(image.at(x, y) & 0xFF, x < 4 && y < 4 ? 1u : 0u);
}

TEST(TriangleSetup, ATopEdgeOnPixelCentresLeavesTheRowABottomEdgeTakesIt) {
    Image top(8, 8);
    count_into(top, triangle({0, 0.5f}, {6, 0.5f}, {0, 3.5f}));
    EXPECT_EQ(top.at(0, 0), 0u);
    EXPECT_NE(top.at(0, 1), 0u);
    Image bottom(8, 8);
    count_into(bottom, triangle({0, 0.5f}, {6, 3.5f}, {0, 3.5f}));
    EXPECT_NE(bottom.at(0, 3), 0u);  // bottom edge through row 3's centres
    EXPECT_EQ(bottom.at(0, 0), 0u);  // apex on row 0's centre: the top rule leaves it out
}

TEST(TriangleSetup, PlacesVerticesOnTheGridByTruncation) {
    struct Case {
        SubpixelPrecision precision;
        float x;
        std::int64_t min_x;
        double placed;
    };
    // 1000.3 px sits at 1000.25 Coarse and 1000.296875 Fine; the first covered column and the edge
    // step reveal where.
    for (const Case& c : {Case{SubpixelPrecision::Coarse, 1000.3f, 1000, 1000.25}, Case{SubpixelPrecision::Fine, 1000.3f, 1000, 1000.296875}}) {
        TrianglePaint p = triangle({c.x, 0}, {c.x + 10, 0}, {c.x, 10}, 2000, 2000);
        const auto s = setup_triangle(p, c.precision);
        ASSERT_TRUE(s);
        const double scale = c.precision == SubpixelPrecision::Fine ? 256 : 4;
        // Edge 1 runs from vertex 2 to vertex 0 along x = X0: its value at the first centre is
        // (centre - X0) * (Y2 - Y0).
        const double centre = (static_cast<double>(s->min_x) + 0.5) * scale;
        // With min_x at 1000, Coarse gives (4002 - 4001) * 40 = 40 and Fine gives (256128 -
        // 256076) * 2560 = 133120. Rounding 256076.8 up to 256077 would change the Fine value, so
        // this case tells truncation from rounding.
        EXPECT_EQ(s->edges[1].value, static_cast<std::int64_t>((centre - c.placed * scale) * (10 * scale)));
    }
}

TEST(TriangleSetup, RefusesWhatItCannotPlace) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        TrianglePaint paint;
        SubpixelPrecision precision;
    };
    const float big = std::ldexp(1.0f, 45);  // beyond 2^52 / 256 but not 2^52 / 4
    TrianglePaint empty_clip = triangle({0, 0}, {4, 0}, {0, 4});
    // The vertices stay valid, so only the clip can cause the refusal.
    empty_clip.clip_x1 = 0;
    TrianglePaint outside = triangle({20, 20}, {24, 20}, {20, 24});
    const Case cases[] = {
        {"NaN", triangle({NAN, 0}, {4, 0}, {0, 4}), SubpixelPrecision::Fine},
        {"infinite", triangle({0, 0}, {inf, 0}, {0, 4}), SubpixelPrecision::Coarse},
        {"beyond 2^52 / scale", triangle({0, 0}, {big, 0}, {0, 4}), SubpixelPrecision::Fine},
        {"zero area", triangle({1, 1}, {1, 1}, {1, 1}), SubpixelPrecision::Fine},
        {"negative area", triangle({0, 0}, {0, 4}, {4, 0}), SubpixelPrecision::Fine},
        {"empty clip", empty_clip, SubpixelPrecision::Fine},
        {"outside the clip", outside, SubpixelPrecision::Fine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(setup_triangle(c.paint, c.precision));
        // The image starts with a non-zero pattern so that any stray write, even of zeros, shows
        // up in the comparison.
        Image image(16, 16, rgba(9, 9, 9, 9));
        PixelSurface s = image.surface();
        EXPECT_EQ(triangle_fills(SimdLevel::Scalar, c.precision).fill_solid_opaque(s, c.paint), FillResult::Skipped);
        EXPECT_EQ(image.pixels, std::vector<std::uint32_t>(256, rgba(9, 9, 9, 9)));
    }
    // The same huge vertex fits the Coarse grid, and the triangle clips to the surface.
    EXPECT_TRUE(setup_triangle(triangle({0, 0}, {big, 0}, {0, 4}), SubpixelPrecision::Coarse));
}

TEST(TriangleSetup, DividersAreExact) {
    std::mt19937_64 rng(7);
    std::vector<std::int64_t> divisors{1, 2, 3, 5, 7, 255, 256, 1000, 65535, 65536, 65537, (std::int64_t{1} << 40) + 1,
                                       -3, -256, -1000003, std::numeric_limits<std::int64_t>::max()};
    for (int i = 0; i < 200; ++i) divisors.push_back(static_cast<std::int64_t>(rng() >> (rng() % 63)) * (rng() % 2 ? 1 : -1));
    for (std::int64_t step : divisors) {
        const EdgeDivisor d(step);
        // A step of 0 is expected to act as divisor 1, which also keeps the reference divisions
        // below defined.
        const std::uint64_t dv = step == 0 ? 1 : static_cast<std::uint64_t>(step < 0 ? -step : step);
        ASSERT_EQ(d.divisor(), dv);
        for (int k = 0; k < 2000; ++k) {
            std::uint64_t n = rng() >> (rng() % 64);
            // The offset cycles through -1, 0 and 1: for dv 7, k = 3, 4, 5 give 20, 28, 36. At k =
            // 0 the unsigned result wraps to the largest 64-bit value, which tests the top of the
            // range.
            if (k < 40) n = dv * static_cast<std::uint64_t>(k) + (k % 3) - 1;  // around multiples
            ASSERT_EQ(d.quotient(n), n / dv) << n << " / " << dv;
            // Adding the remainder test avoids n + dv - 1, which could overflow for large n.
            ASSERT_EQ(d.ceil_quotient(n), n / dv + (n % dv != 0)) << n << " / " << dv;
        }
    }
}

TEST(TriangleSetup, SpansNeverLeaveTheBoxAndMatchTheFillRule) {
    std::mt19937_64 rng(121);
    // The range reaches past the 20 by 20 clip on every side, so clipped and fully outside
    // triangles occur as well.
    std::uniform_real_distribution<float> coord(-6.0f, 26.0f);
    for (int n = 0; n < 20000; ++n) {
        TrianglePaint p = triangle({coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}, 20, 20);
        p.clip_x0 = rng() % 6;
        p.clip_y0 = rng() % 6;
        const auto precision = static_cast<SubpixelPrecision>(rng() % 2);
        auto s = setup_triangle(p, precision);
        const auto ref = oracle::setup(p, precision);
        // Both must agree on refusal before either result is read.
        ASSERT_EQ(s.has_value(), ref.has_value()) << n;
        if (!s) continue;
        EXPECT_EQ(s->min_x, ref->x0);
        EXPECT_EQ(s->max_y, ref->y1);
        const std::int64_t width = s->max_x - s->min_x;
        // The callback reads s->row_values from the setup being walked, so the scan comparison
        // depends on those values belonging to row y at that moment.
        walk_triangle_rows(*s, build_edge_divisors(s->edges), [&](std::int64_t y, const std::optional<RowSpan>& span) {
            if (span) {
                // A failed ASSERT inside the lambda leaves only this callback, so later rows are
                // still visited.
                ASSERT_LE(span->end, static_cast<std::uint64_t>(width));
            }
            // Narrow boxes find their runs by testing pixels; the runs must be the divisions'.
            if (width <= kScanWidth) {
                ASSERT_EQ(scan_row_span(s->edges, s->row_values, width), span) << n << " row " << y;
            }
            for (std::int64_t x = s->min_x; x < s->max_x; ++x) {
                // Spans are half-open and relative to min_x: with min_x 3, a span from 2 to 5
                // covers columns 5, 6 and 7. A row without a span must have no covered pixel in
                // the box.
                const bool in_span = span && static_cast<std::uint64_t>(x - s->min_x) >= span->start &&
                                     static_cast<std::uint64_t>(x - s->min_x) < span->end;
                ASSERT_EQ(in_span, ref->covers(x, y)) << n << " at " << x << "," << y;
            }
        });
    }
}

}  // namespace
}  // namespace raster
