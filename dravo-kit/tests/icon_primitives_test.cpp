/*
 * Checks how the icon helpers turn icon coordinates into painter shapes. Corner rounding and
 * rectangle radii are tested as plain functions. Everything drawn goes through draw(), which runs
 * one frame on a canvas with a known origin and scale and hands back the recorded shapes. The
 * expected numbers therefore follow from origin + coordinate × scale, together with the lower
 * limits on sizes and segment counts.
 */
#include "dravo/icons/icon_primitives.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "gui/testing/ui_harness.hpp"

namespace {

using gui::Vec2;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Full alpha matters: polylines get round caps in an opaque colour but flat ends in a translucent
// one.
constexpr gui::Color32 kInk{20, 30, 40, 255};

float dist(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The shapes one primitive hands the painter, on a canvas at (100, 50) with the given scale.
std::vector<gui::ShapeRecord> draw(float scale, gui::Color32 color, const std::function<void(const dravo::IconCanvas&)>& f,
                                   gui::Stroke stroke = {}) {
    gui::testing::UiHarness h;
    h.run([&](gui::Ui& ui) {
        // A default Stroke stands for the usual one, 1.42 × scale in the given colour. A test that
        // wants an empty stroke must therefore set at least its width or its colour, or it would
        // be replaced here.
        const gui::Stroke s = stroke.width == 0.0f && stroke.color == gui::Color32{} ? gui::Stroke{1.42f * scale, color} : stroke;
        f(dravo::IconCanvas{ui.painter(), {100.0f, 50.0f}, s, scale, color});
    });
    // The harness dies with this call, so the shapes are returned by value.
    EXPECT_TRUE(h.problems().empty());
    return h.log().shapes();
}

TEST(RoundCorners, RightAngleBecomesSixPointsOnTheCornerCircle) {
    const Vec2 pts[] = {{0, 0}, {5, 0}, {5, 5}};
    const auto out = dravo::round_polyline_corners(pts, 0.38f, false);
    // Two untouched ends plus six arc points for the one corner.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out.front(), pts[0]);
    EXPECT_EQ(out.back(), pts[2]);
    // The arc is tangent to both legs 0.38 from the corner, so its centre sits at (4.62, 0.38).
    const Vec2 centre{4.62f, 0.38f};
    for (std::size_t i = 1; i <= 6; ++i) EXPECT_NEAR(dist(out[i], centre), 0.38f, 1e-5f) << i;
    EXPECT_NEAR(out[1].x, 4.62f, 1e-5f);
    EXPECT_NEAR(out[1].y, 0.0f, 1e-5f);
    EXPECT_NEAR(out[6].x, 5.0f, 1e-5f);
    EXPECT_NEAR(out[6].y, 0.38f, 1e-5f);
}

// Each corner may use at most 0.45 of a leg. Two corners sharing a leg then take 0.9 of it
// together and cannot overlap, however large the radius. Here 2.0 is cut to 0.45 × 0.5 = 0.225.
TEST(RoundCorners, ShortLegsLimitTheTangentDistance) {
    const Vec2 pts[] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}};
    const auto out = dravo::round_polyline_corners(pts, 2.0f, false);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_NEAR(out[1].x, 0.5f - 0.225f, 1e-5f);  // 0.45 of the 0.5 leg
    EXPECT_NEAR(out[6].y, 0.225f, 1e-5f);
}

// Where no sensible arc exists the input must come back unchanged, point for point. A straight
// line has no corner, a reversal would need an endless tangent, and a repeated point leaves a leg
// without direction. A radius of 0.02 still counts as sharp.
TEST(RoundCorners, SharpCasesKeepTheirPoints) {
    struct Case {
        const char* what;
        std::vector<Vec2> pts;
        float radius;
        bool closed;
    };
    const Case cases[] = {
        {"collinear", {{0, 0}, {5, 0}, {10, 0}}, 1.0f, false},
        {"doubles back", {{0, 0}, {5, 0}, {1, 0}}, 1.0f, false},
        {"radius at the threshold", {{0, 0}, {5, 0}, {5, 5}}, 0.02f, false},
        {"NaN radius", {{0, 0}, {5, 0}, {5, 5}}, kNaN, false},
        {"two points", {{0, 0}, {5, 0}}, 1.0f, true},
        {"repeated point", {{0, 0}, {5, 0}, {5, 0}}, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dravo::round_polyline_corners(c.pts, c.radius, c.closed), c.pts);
    }
}

TEST(RoundCorners, ClosedRoundsEveryCornerOpenKeepsItsEnds) {
    const Vec2 square[] = {{2, 2}, {18, 2}, {18, 18}, {2, 18}};
    // Closed: 4 corners × 6 points. Open: the first and last points stay single, leaving 2 + 2 × 6
    // = 14.
    EXPECT_EQ(dravo::round_polyline_corners(square, 1.0f, true).size(), 24u);
    EXPECT_EQ(dravo::round_polyline_corners(square, 1.0f, false).size(), 2u + 2u * 6u);
}

TEST(IconPrimitives, LongOutlinesKeepEveryRoundedPoint) {
    // 64 corners of a circle: 384 rounded points, more than any catalogue glyph needs.
    std::vector<Vec2> ring;
    for (int i = 0; i < 64; ++i) {
        const float a = 2.0f * 3.1415927f * float(i) / 64.0f;
        ring.push_back({10 + 8 * std::cos(a), 10 + 8 * std::sin(a)});
    }
    EXPECT_EQ(dravo::round_polyline_corners(ring, 0.3f, true).size(), 64u * 6u);
    const auto shapes = draw(1.0f, kInk, [&](auto& c) { dravo::stroke_icon_polygon(c, ring, 0.3f); });
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].points, 64u * 6u);
    const auto curve = draw(1.0f, kInk, [](auto& c) { dravo::stroke_icon_ellipse(c, 10, 10, 8, 8, 500); });
    ASSERT_EQ(curve.size(), 1u);
    // A closed curve has as many points as segments, because the last segment returns to the first
    // point.
    EXPECT_EQ(curve[0].points, 500u);
}

TEST(IconPrimitives, ShapesHandedToThePainter) {
    struct Case {
        const char* what;
        float scale;
        gui::Color32 color;
        std::function<void(const dravo::IconCanvas&)> f;
        gui::ShapeKind kind;
        std::size_t points;  // paths only
        float width;         // of the shape's bounding box
        std::size_t shapes;
    };
    // Spans 4 to 16 in x, hence the width of 12 expected for the polylines; the stroke's own
    // thickness is not part of the recorded box.
    const Vec2 tick[] = {{4, 10}, {8, 14}, {16, 6}};
    // Open curves have one point more than segments, so minimums of 4, 6 and 8 give 5, 7 and 9
    // points. The capsule is (10 + 2) × 2 = 24 wide. The dot's radius of 0.5 × 0.5 = 0.25 is
    // raised to 0.75, giving 1.5, while the ring keeps 0.25 and measures 0.5.
    const Case cases[] = {
        {"capsule with equal ends is one circle of at least 0.9 points", 1.0f, kInk,
         [](auto& c) { dravo::fill_icon_capsule(c, 3, 3, 3, 3, 0.1f); }, gui::ShapeKind::Circle, 0, 0.9f, 1},
        {"capsule is a closed 14-point path", 2.0f, kInk, [](auto& c) { dravo::fill_icon_capsule(c, 2, 5, 12, 5, 2); },
         gui::ShapeKind::Path, 14, 24.0f, 1},
        {"opaque polyline gets two round caps", 1.0f, kInk, [&](auto& c) { dravo::stroke_icon_polyline(c, tick, 0.0f); },
         gui::ShapeKind::Path, 3, 12.0f, 3},
        {"translucent polyline has flat ends", 1.0f, gui::Color32{10, 10, 10, 200},
         [&](auto& c) { dravo::stroke_icon_polyline(c, tick, 0.0f); }, gui::ShapeKind::Path, 3, 12.0f, 1},
        {"ellipse below 12 segments gets 12", 1.0f, kInk, [](auto& c) { dravo::stroke_icon_ellipse(c, 10, 10, 5, 3, 4); },
         gui::ShapeKind::Path, 12, 10.0f, 1},
        {"arc below 4 segments gets 4", 1.0f, gui::Color32{1, 1, 1, 100},
         [](auto& c) { dravo::stroke_icon_arc(c, 10, 10, 5, 0, 3.1415927f, 2); }, gui::ShapeKind::Path, 5, 10.0f, 1},
        {"ellipse arc below 6 segments gets 6", 1.0f, gui::Color32{1, 1, 1, 100},
         [](auto& c) { dravo::stroke_icon_ellipse_arc(c, 10, 10, 5, 2, 0, 3.1415927f, 1); }, gui::ShapeKind::Path, 7,
         10.0f, 1},
        {"bezier below 8 segments gets 8", 1.0f, gui::Color32{1, 1, 1, 100},
         [](auto& c) { dravo::stroke_icon_bezier(c, {0, 0}, {0, 5}, {10, 5}, {10, 0}, 3); }, gui::ShapeKind::Path, 9,
         10.0f, 1},
        {"dot never under 0.75 points", 0.5f, kInk, [](auto& c) { dravo::fill_icon_dot(c, 10, 10, 0.5f); },
         gui::ShapeKind::Circle, 0, 1.5f, 1},
        {"ring keeps its exact radius", 0.5f, kInk, [](auto& c) { dravo::stroke_icon_ring(c, 10, 10, 0.5f); },
         gui::ShapeKind::Circle, 0, 0.5f, 1},
        {"polygon with two points draws nothing", 1.0f, kInk,
         [&](auto& c) { dravo::stroke_icon_polygon(c, std::span(tick).first(2), 1.0f); }, gui::ShapeKind::Path, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shapes = draw(c.scale, c.color, c.f);
        ASSERT_EQ(shapes.size(), c.shapes);
        // The two-point polygon yields no shape, so there is nothing to index.
        if (shapes.empty()) continue;
        EXPECT_EQ(shapes[0].kind, c.kind);
        if (c.kind == gui::ShapeKind::Path) {
            EXPECT_EQ(shapes[0].points, c.points);
        }
        EXPECT_NEAR(shapes[0].rect.width(), c.width, 1e-3f);
        EXPECT_TRUE(shapes[0].drawn);
    }
}

// The path comes first, then the caps at its start and end. With the origin at (100, 50) and scale
// 2, x = 2 maps to 104, x = 12 to 124 and y = 3 to 56. The stroke is 1.42 × 2 = 2.84.
TEST(IconPrimitives, OpaqueCapsSitOnTheMappedEnds) {
    const Vec2 line[] = {{2, 3}, {12, 3}};
    const auto shapes = draw(2.0f, kInk, [&](auto& c) { dravo::stroke_icon_polyline(c, line, 0.38f); });
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].stroke, (gui::Stroke{2.84f, kInk}));
    EXPECT_EQ(shapes[0].fill, gui::Color32::transparent());
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(shapes[i].fill, kInk);
        EXPECT_NEAR(shapes[i].rect.width(), 2.84f, 1e-4f);  // radius = half the stroke
    }
    EXPECT_NEAR(shapes[1].rect.center().x, 104.0f, 1e-4f);
    EXPECT_NEAR(shapes[2].rect.center().x, 124.0f, 1e-4f);
    EXPECT_NEAR(shapes[2].rect.center().y, 56.0f, 1e-4f);
}

TEST(IconPrimitives, EmptyStrokeGoesOutAsWidthZeroTransparent) {
    const Vec2 tri[] = {{2, 2}, {18, 2}, {10, 16}};
    // Zero width, negative width and a transparent colour are three ways to be empty. They must
    // all arrive as the same stroke, and the shape is still handed over.
    for (const gui::Stroke s : {gui::Stroke{0.0f, kInk}, gui::Stroke{-1.0f, kInk}, gui::Stroke{2.0f, gui::Color32{}}}) {
        const auto shapes = draw(1.0f, gui::Color32{1, 1, 1, 100}, [&](auto& c) { dravo::stroke_icon_polygon(c, tri, 0.0f); }, s);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0].stroke, (gui::Stroke{0.0f, gui::Color32::transparent()}));
    }
    const auto filled = draw(1.0f, kInk, [&](auto& c) { dravo::fill_icon_polygon(c, tri, 1.0f); });
    ASSERT_EQ(filled.size(), 1u);
    EXPECT_EQ(filled[0].fill, kInk);
    // Three corners × 6 points.
    EXPECT_EQ(filled[0].points, 18u);
    EXPECT_TRUE(filled[0].closed);
    EXPECT_TRUE(filled[0].drawn);  // a rounded convex polygon stays convex
}

TEST(IconPrimitives, RectRadiusIsWholePointsOnAllCorners) {
    struct Case {
        float radius, scale, points;
    };
    // The radius is scaled, rounded and held within 0 to 127: 2 × 0.8 = 1.6 gives 2, 1.25 × 2 =
    // 2.5 gives 3, and 200 gives 127. Negative and NaN radii give 0.
    const Case cases[] = {{2, 0.8f, 2}, {100, 2, 127}, {0.2f, 1, 0}, {-3, 1, 0}, {kNaN, 1, 0}, {1.25f, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " at scale " << c.scale);
        EXPECT_EQ(dravo::icon_rect_radius(c.radius, c.scale), c.points);
    }
    const auto shapes = draw(0.8f, kInk, [](auto& c) {
        dravo::fill_icon_rect(c, 2, 2, 18, 18, 2);
        dravo::stroke_icon_rect_inside(c, 2, 2, 18, 18, 2);
        dravo::stroke_icon_rect(c, 2, 2, 18, 18, 2);
    });
    ASSERT_EQ(shapes.size(), 3u);
    // The three calls share one geometry: 100 + 2 × 0.8 = 101.6 to 100 + 18 × 0.8 = 114.4 in x,
    // and 50 less in y. The two outlines differ only in where the stroke sits on that edge.
    for (const auto& s : shapes) {
        EXPECT_EQ(s.radius, gui::CornerRadius::same(2.0f));
        EXPECT_NEAR(s.rect.min.x, 101.6f, 1e-4f);
        EXPECT_NEAR(s.rect.min.y, 51.6f, 1e-4f);
        EXPECT_NEAR(s.rect.max.x, 114.4f, 1e-4f);
        EXPECT_NEAR(s.rect.max.y, 64.4f, 1e-4f);
    }
    EXPECT_EQ(shapes[0].fill, kInk);
    EXPECT_EQ(shapes[1].stroke_kind, gui::StrokeKind::Inside);
    EXPECT_EQ(shapes[2].stroke_kind, gui::StrokeKind::Middle);
    EXPECT_EQ(shapes[2].stroke, (gui::Stroke{1.42f * 0.8f, kInk}));
}

}  // namespace
