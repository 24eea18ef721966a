// The surface painters through the shape log and the frame's vertices.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using dravo_studio::SurfaceMaterial;
using gui::Color32;
using gui::ShapeKind;
using gui::ShapeRecord;

// Copies the matching records in paint order, so the result stays usable after a later run
// replaces the harness's log.
std::vector<ShapeRecord> of_kind(const gui::testing::UiHarness& h, ShapeKind kind) {
    std::vector<ShapeRecord> out;
    for (const ShapeRecord& s : h.log().shapes())
        if (s.kind == kind) out.push_back(s);
    return out;
}

// The vertices of the frame's runs drawn with `texture`.
std::vector<gui::Vertex> vertices_of(const gui::FrameOutput& out, gui::TextureId texture) {
    // Follows the index list instead of the vertex list, so a corner shared by two triangles
    // appears once for each use. A quad drawn as two triangles gives six entries, which is why
    // counts taken here differ from a shape's `points`.
    std::vector<gui::Vertex> v;
    for (const gui::ClippedPrimitive& p : out.primitives)
        if (p.texture == texture)
            for (std::uint16_t i : p.indices) v.push_back(p.vertices[i]);
    return v;
}

TEST(HardwareTexture, TilesFromTheTopLeftAndCutsTheLastColumnWithoutStretching) {
    gui::testing::UiHarness h;
    const auto& out = h.run([](gui::Ui& ui) {
        // The rect is 300 points wide and 96 high. With tiles of 256 × 96, the first spans x 10 to
        // 266 and the second only 266 to 310, in a single row.
        dravo_studio::paint_hardware_texture(SurfaceMaterial::Brushed, ui.painter(), {{10, 20}, {310, 116}});
    });
    const auto meshes = of_kind(h, ShapeKind::Mesh);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].points, 8u);  // two tiles, one row
    const auto v = vertices_of(out, meshes[0].texture);
    ASSERT_EQ(v.size(), 12u);
    float first_max_u = 0, second_max_u = 0, max_v = 0;
    for (const gui::Vertex& x : v) {
        // Vertices on the seam at x = 266 belong to both tiles, with u = 1 ending the first and u
        // = 0 starting the second. Counting them here is harmless because only the maximum is
        // kept, and it leaves the second group with just the cut edge at x = 310.
        if (x.pos.x <= 266.0f) first_max_u = std::max(first_max_u, x.uv.x);
        if (x.pos.x > 266.0f) second_max_u = std::max(second_max_u, x.uv.x);
        max_v = std::max(max_v, x.uv.y);
        // A white tint multiplies the texture by one, so its own colours reach the screen
        // unchanged.
        EXPECT_EQ(x.color, Color32::white().to_u32());
    }
    EXPECT_FLOAT_EQ(first_max_u, 1.0f);          // 256 points wide
    EXPECT_FLOAT_EQ(second_max_u, 0.171875f);    // 44 of 256
    EXPECT_FLOAT_EQ(max_v, 1.0f);
    // The last tile must end exactly on the rect's right edge, since a cut in u alone could still
    // let the quad overhang.
    const auto right = std::max_element(v.begin(), v.end(), [](auto& a, auto& b) { return a.pos.x < b.pos.x; });
    EXPECT_FLOAT_EQ(right->pos.x, 310.0f);

    // A rect far beyond the window lays only the tiles that meet the 1080 × 694 screen, still
    // aligned to the rect's corner.
    h.run([](gui::Ui& ui) {
        dravo_studio::paint_hardware_texture(SurfaceMaterial::Fine, ui.painter(), {{-1e7f, -1e7f}, {1e7f, 1e7f}});
    });
    const auto huge = of_kind(h, ShapeKind::Mesh);
    ASSERT_EQ(huge.size(), 1u);
    // Four vertices per quad. 1080 / 256 needs 5 columns and 694 / 96 needs 8 rows; one more of
    // each allows for tiles that start part-way off screen, giving 6 × 9 quads at most.
    EXPECT_LE(huge[0].points, 4u * 6u * 9u);
    // The upper limit on points would also pass if too few tiles were laid, so the mesh must still
    // span the full screen width.
    EXPECT_LE(huge[0].rect.min.x, 0.0f);
    EXPECT_GE(huge[0].rect.max.x, 1080.0f);
}

TEST(HardwarePanel, PaintsFaceTextureShadeAndBevelWithinItsQuadBudget) {
    gui::testing::UiHarness h;
    const Color32 colour = Color32::from_rgb(48, 52, 51);
    const gui::Rect rect{{0, 0}, {1080, 200}};
    h.run([&](gui::Ui& ui) { dravo_studio::paint_hardware_panel({colour, SurfaceMaterial::Fine}, ui.painter(), rect); });
    const auto& shapes = h.log().shapes();
    ASSERT_EQ(shapes.size(), 1u + 2u + 5u);  // face, texture and gradient meshes, five bevel lines
    EXPECT_EQ(shapes[0].kind, ShapeKind::Rect);
    EXPECT_EQ(shapes[0].fill, colour);
    EXPECT_LE(shapes[1].points, 4u * 5u * 3u);  // ⌈1080/256⌉ × ⌈200/96⌉ quads
    EXPECT_EQ(shapes[2].points, 8u);            // four gradient stops
    struct Bevel {
        gui::Vec2 a, b;
        Color32 colour;
    };
    // Strokes one point wide are centred on half coordinates so that each fills exactly one row or
    // column. For a height of 200, the centres 198.5 and 199.5 are the last two rows. The order
    // here is the paint order.
    const Bevel bevels[] = {{{0, 0.5f}, {1080, 0.5f}, Color32::white_alpha(57)},
                            {{0, 198.5f}, {1080, 198.5f}, Color32::black_alpha(65)},
                            {{0, 199.5f}, {1080, 199.5f}, Color32::black_alpha(197)},
                            {{0.5f, 0}, {0.5f, 200}, Color32::white_alpha(22)},
                            {{1079.5f, 0}, {1079.5f, 200}, Color32::black_alpha(80)}};
    for (int i = 0; i < 5; ++i) {
        // Indices 0 to 2 are the face, texture and gradient, so the bevel lines start at 3.
        const ShapeRecord& s = shapes[3 + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.kind, ShapeKind::LineSegment);
        EXPECT_EQ(s.stroke, (gui::Stroke{1.0f, bevels[i].colour}));
        EXPECT_EQ(s.rect, (gui::Rect{bevels[i].a, bevels[i].b}));
        EXPECT_EQ(s.clip, rect);
    }
    // The shade's stops, read back from the gradient's vertices: the panel colour at opacity
    // 0.55 at 18 %, lightened by 0.115 at opacity 0.65 at the top.
    const auto v = vertices_of(h.output(), shapes[2].texture);
    // Compares y exactly, so it finds only vertices placed on a stop and does not interpolate
    // between stops. With no match it returns transparent, which fails the colour checks below.
    auto at_y = [&](float y) {
        for (const gui::Vertex& x : v)
            if (x.pos.y == y) return Color32::from_u32(x.color);
        return Color32::transparent();
    };
    // red: 48·0.885 + 255·0.115 + 0.5 = 72.3 → 72, then × 0.65 + 0.5 → 47
    EXPECT_EQ(at_y(0.0f), Color32(47, 49, 48, 166));
    // 36 is 18 % of the height of 200. The channels are premultiplied: red is 48 × 0.55 + 0.5 =
    // 26.9 → 26, and alpha is 0.55 × 255 = 140.25 → 140.
    EXPECT_EQ(at_y(36.0f), Color32(26, 29, 28, 140));
}

TEST(HardwareSurfaces, DegenerateRectsDrawNothing) {
    gui::testing::UiHarness h;
    h.run([](gui::Ui& ui) {
        // This rect has height but zero width; one empty side is enough to suppress the whole
        // panel.
        dravo_studio::paint_hardware_panel({Color32::white(), SurfaceMaterial::Fine}, ui.painter(), {{5, 5}, {5, 50}});
        // Five points wide is still too narrow for a display window, while the six-point rect in
        // the next run draws. The two calls pin the limit from both sides.
        dravo_studio::paint_display_window(ui.painter(), {{10, 10}, {15, 50}}, Color32::white());
    });
    EXPECT_TRUE(h.log().shapes().empty());
    h.run([](gui::Ui& ui) { dravo_studio::paint_display_window(ui.painter(), {{10, 10}, {16, 50}}, Color32::white()); });
    EXPECT_FALSE(h.log().shapes().empty());
}

TEST(ScrimFill, DarkHalfOpacityIsTheDarkInkAtAlpha64) {
    gui::testing::UiHarness h;
    h.run([](gui::Ui& ui) { dravo_studio::paint_scrim_fill(ui.painter(), {{0, 0}, {100, 100}}, 6, true, 0.5f); });
    ASSERT_EQ(h.log().shapes().size(), 1u);
    // Alpha is 64, not the 128 that half of an opaque ink would give, so the dark ink is itself
    // translucent. The colour is given unmultiplied and converted before the comparison.
    EXPECT_EQ(h.log().shapes()[0].fill, Color32::from_unmultiplied(0x08, 0x0A, 0x0E, 64));
    EXPECT_EQ(h.log().shapes()[0].radius, gui::CornerRadius::same(6));
    struct Case {
        gui::Rect rect;
        float opacity;
    };
    // Each case fails in one way only: an opacity too small to show, a rect too narrow at full
    // opacity, and a NaN opacity, which must not reach the colour arithmetic.
    for (const Case& c : {Case{{{0, 0}, {100, 100}}, 0.002f}, Case{{{0, 0}, {2, 100}}, 1.0f},
                          Case{{{0, 0}, {100, 100}}, std::nanf("")}}) {
        h.run([&](gui::Ui& ui) { dravo_studio::paint_scrim_fill(ui.painter(), c.rect, 0, true, c.opacity); });
        EXPECT_TRUE(h.log().shapes().empty());
    }
}

TEST(GradientRect, MakesTwoVerticesPerStopInOneMesh) {
    gui::testing::UiHarness h;
    // The stops are unevenly spaced on purpose for the check: were the offsets ignored, the green
    // stop would land at x = 150 instead of 125.
    const dravo_studio::GradientStop stops[] = {{0.0f, Color32::from_rgb(255, 0, 0)},
                                                {0.25f, Color32::from_rgb(0, 255, 0)},
                                                {1.0f, Color32::from_rgb(0, 0, 255)}};
    const auto& out = h.run([&](gui::Ui& ui) {
        dravo_studio::paint_gradient_rect(ui.painter(), {{100, 10}, {200, 30}}, true, stops);
    });
    ASSERT_EQ(h.log().shapes().size(), 1u);
    EXPECT_EQ(h.log().shapes()[0].points, 6u);
    EXPECT_EQ(vertices_of(out, h.log().shapes()[0].texture).size(), 12u);  // two bands, two triangles each
    // The second stop sits a quarter of the way across, green.
    const auto s = h.sample({125.0f, 20.0f});
    EXPECT_NEAR(s.g, 1.0f, 0.02f);
    EXPECT_NEAR(s.r, 0.0f, 0.02f);
}

class FittedLabelTest : public ::testing::Test {
protected:
    // One harness serves both the measuring and the painting, so expected widths come from the
    // same fonts as the label.
    gui::testing::UiHarness h;
    float width_at(std::string_view text, float size) {
        // The natural width on one line. Both tests run an empty frame before measuring here,
        // outside a frame.
        return h.ctx().fonts().layout(text, {size, std::string(gui::kProportional)})->size.x;
    }
    dravo_studio::FittedLabel fit(gui::Rect rect, std::string_view text, float size) {
        dravo_studio::FittedLabel got;
        // The painter's result leaves the frame through the captured `got`. Afterwards the log
        // holds only this label's shapes.
        h.run([&](gui::Ui& ui) {
            got = dravo_studio::paint_fitted_label(ui.painter(), rect, text, {size, std::string(gui::kProportional)},
                                                   Color32::white());
        });
        return got;
    }
};

TEST_F(FittedLabelTest, ShrinksToHalfPointsWithAFloorOfSix) {
    h.run([](gui::Ui&) {});
    const std::string text = "Bass";
    const float w = width_at(text, 14.0f);
    // Spare room does not enlarge the text; the requested size is the upper limit.
    EXPECT_EQ(fit({{0, 0}, {w * 2, 20}}, text, 14.0f).size, 14.0f);
    EXPECT_EQ(fit({{0, 0}, {w / 2, 20}}, text, 14.0f).size, 7.0f);
    // A quarter of the width would call for 3.5 points, so the floor of 6 applies and the text is
    // wider than its rect.
    EXPECT_EQ(fit({{10, 10}, {10 + w / 4, 30}}, text, 14.0f).size, 6.0f);
    const auto texts = of_kind(h, ShapeKind::Text);
    ASSERT_EQ(texts.size(), 1u);
    // The clip is the rect grown by 0.75 on every side, and it is what cuts off the text that the
    // floor leaves too wide.
    EXPECT_EQ(texts[0].clip, (gui::Rect{{9.25f, 9.25f}, {10 + w / 4 + 0.75f, 30.75f}}));
}

TEST_F(FittedLabelTest, TriesTwoLinesOnlyForSevenCharactersOrMore) {
    h.run([](gui::Ui&) {});
    const std::string longer = "Reverb tail length";
    // At half the natural width, a single line would have to shrink to 7 points.
    const float w = width_at(longer, 14.0f) / 2.0f;
    const auto two = fit({{0, 0}, {w, 24}}, longer, 14.0f);
    EXPECT_TRUE(two.wrapped);
    // Two lines are limited by the height: 24 / 2.42 is about 9.917, which beats the 7 points of
    // one line. This size is not rounded to a half point.
    EXPECT_NEAR(two.size, 24.0f / 2.42f, 1e-4f);
    EXPECT_NEAR(two.size, 9.917f, 5e-4f);
    // Six scalar values (two of them two bytes long) never wrap, however narrow.
    const std::string six = "Dé lé ";
    const auto one = fit({{0, 0}, {width_at(six, 14.0f) / 2.0f, 24}}, six, 14.0f);
    EXPECT_FALSE(one.wrapped);
    EXPECT_EQ(one.size, 7.0f);
}

TEST(HardwareSurfaces, BadInputsDrawNoNonFiniteVertex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Covers a NaN corner, infinite sides, an inverted rect, an empty one, and finite ones so
    // large that float spacing there exceeds a point or the tile count would explode without
    // culling to the screen.
    const gui::Rect rects[] = {{{nan, 0}, {10, 10}}, {{0, 0}, {inf, 10}}, {{50, 50}, {10, 10}}, {{5, 5}, {5, 5}},
                               {{-inf, -inf}, {inf, inf}}, {{0, 0}, {3e7f, 3e7f}},
                               {{-1e7f, -1e7f}, {1e7f, 1e7f}}};
    const std::string long_label(10000, 'x');
    for (const gui::Rect& r : rects) {
        // A new harness for each rect keeps problems from one rect from being reported against the
        // next.
        gui::testing::UiHarness h;
        h.run([&](gui::Ui& ui) {
            const gui::Painter& p = ui.painter();
            for (int m = 0; m < dravo_studio::kSurfaceMaterialCount; ++m)
                dravo_studio::paint_hardware_panel({Color32::from_rgb(27, 28, 29), SurfaceMaterial(m)}, p, r);
            dravo_studio::paint_display_window(p, r, Color32::from_rgb(0, 255, 0));
            dravo_studio::paint_recessed_slot(p, r, Color32::from_rgb(255, 0, 0), true);
            dravo_studio::paint_label_plate(p, r);
            dravo_studio::paint_inset_well(p, r, Color32::white());
            dravo_studio::paint_scrim_fill(p, r, 4, false, 1.0f);
            dravo_studio::paint_screw(p, r.min, nan);
            // The bytes ff and fe never occur in UTF-8, and the final c3 announces a second byte
            // that is absent, so both kinds of malformed input reach the text layout.
            dravo_studio::paint_fitted_label(p, r, "\xff\xfe broken \xc3", {12.0f}, Color32::white());
            dravo_studio::paint_fitted_label(p, r, long_label, {12.0f}, Color32::white());
            // Here the rect is ordinary and only the font size is NaN, so an early exit on a bad
            // rect cannot hide the size handling.
            dravo_studio::paint_fitted_label(p, {{0, 0}, {40, 24}}, long_label, {nan}, Color32::white());
        });
        // The message after << is evaluated only when the check fails, so `front()` is not called
        // on an empty list.
        EXPECT_TRUE(h.problems().empty()) << h.problems().front();
    }
}

}  // namespace
