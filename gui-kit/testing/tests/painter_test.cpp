/*
 * Paints small scenes through the painter and reads the result back in three ways: the colour
 * sampled at a point, the vertices, and a log with one record per requested shape and whether it
 * was drawn. Each scene is painted inside a run callback, and the checks follow once that pass is
 * over. Refused geometry must leave a record marked as not drawn, no vertices and no entry in the
 * harness's problem list. Colours are premultiplied by alpha, so the expected red, green and blue
 * values shrink together with the opacity.
 */
#include "gui/painter.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "gui/testing/ui_harness.hpp"

namespace {

using gui::Color32;
using gui::CornerRadius;
using gui::Rect;
using gui::ShapeKind;
using gui::Stroke;
using gui::StrokeKind;
using gui::Vec2;
using gui::testing::UiHarness;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Painter, InsideStrokeStaysInsideAndOutsideStrokeOutside) {
    const Rect r{{100.0f, 100.0f}, {120.0f, 120.0f}};
    // The square is 20 wide, so its middle is about 10 from each edge. Even the widest inside
    // stroke reaches only 6 plus 1 of fringe, which is why the centre sample can demand exactly
    // zero.
    for (float width : {1.0f, 2.0f, 3.5f, 6.0f}) {
        for (StrokeKind kind : {StrokeKind::Inside, StrokeKind::Outside}) {
            SCOPED_TRACE(testing::Message() << "width " << width << (kind == StrokeKind::Inside ? " inside" : " outside"));
            UiHarness h;
            h.run([&](gui::Ui& ui) { ui.painter().rect_stroke(r, {}, {width, Color32::white()}, kind); });
            ASSERT_TRUE(h.problems().empty());
            auto vertices = h.vertices();
            ASSERT_FALSE(vertices.empty());
            for (const gui::Vertex& v : vertices) {
                if (kind == StrokeKind::Inside) {
                    // The stroke's own band plus ImGui's one-pixel anti-alias fringe.
                    EXPECT_TRUE(r.expand(1.0f + 1e-3f).contains(v.pos)) << v.pos.x << "," << v.pos.y;
                } else {
                    // The outside stroke may reach one pixel of fringe into the rectangle and its
                    // width plus one pixel out of it. For width 6 the vertices must lie between 93
                    // and 127, with 0.001 to spare for float rounding.
                    EXPECT_FALSE(r.shrink(1.0f + 1e-3f).contains(v.pos)) << v.pos.x << "," << v.pos.y;
                    EXPECT_TRUE(r.expand(width + 1.0f + 1e-3f).contains(v.pos)) << v.pos.x << "," << v.pos.y;
                }
            }
            EXPECT_EQ(h.sample({110.3f, 110.7f}).a, 0.0f);  // the middle is never touched
        }
    }
}

TEST(Painter, PerCornerRadiiDrawTheNoticeFrame) {
    // Rounded top corners, square bottom ones: the frame closes the top of a panel.
    const Rect r{{200.0f, 100.0f}, {500.0f, 180.0f}};
    const Color32 fill = Color32::from_rgb(0x1D, 0x20, 0x2A);
    UiHarness h;
    h.run([&](gui::Ui& ui) { ui.painter().rect_filled(r, {12.0f, 12.0f, 0.0f, 0.0f}, fill); });
    ASSERT_TRUE(h.problems().empty());
    ASSERT_EQ(h.log().shapes().size(), 1u);
    // The log keeps the radii as they were passed in, the two top corners first.
    EXPECT_EQ(h.log().shapes()[0].radius, (CornerRadius{12.0f, 12.0f, 0.0f, 0.0f}));
    struct Probe {
        Vec2 p;
        float alpha;
    };
    // The north-west arc is centred on (212, 112). The first probe is 10.7 and 10.8 away along the
    // axes, about 15.2 in all and beyond the radius of 12, so it is empty. The last is about 9.6
    // away and so filled.
    const Probe probes[] = {
        {{201.3f, 101.2f}, 0.0f},  // cut away by the north-west arc
        {{498.7f, 101.3f}, 0.0f},  // and the north-east one
        {{201.3f, 178.7f}, 1.0f},  // square south-west corner
        {{498.6f, 178.8f}, 1.0f},  // square south-east corner
        {{212.1f, 101.4f}, 1.0f},  // past the arc along the top edge
        {{205.1f, 105.3f}, 1.0f},  // inside the arc: (7, 7) from its centre, radius 12
    };
    for (const Probe& pr : probes) {
        SCOPED_TRACE(testing::Message() << pr.p.x << "," << pr.p.y);
        EXPECT_NEAR(h.sample(pr.p).a, pr.alpha, 1e-3f);
    }
}

TEST(Painter, ShadowIsFullBlurHalfInsideAndGoneBlurHalfOutside) {
    const Rect r{{300.0f, 200.0f}, {600.0f, 400.0f}};
    // No offset, a blur of 36 and no spread. The fade is centred on the edge and reaches 18 pixels
    // to either side of it.
    const gui::Shadow shadow{{0.0f, 0.0f}, 36.0f, 0.0f, Color32::black_alpha(150)};
    const float full = 150.0f / 255.0f;
    for (float radius : {0.0f, 10.0f}) {
        SCOPED_TRACE(testing::Message() << "radius " << radius);
        UiHarness h;
        h.run([&](gui::Ui& ui) { ui.painter().shadow(r, CornerRadius::same(radius), shadow); });
        ASSERT_TRUE(h.problems().empty());
        // About 100 pixels from the top and bottom edges, far beyond the blur and the corner
        // radius, so only the left edge shapes the ramp.
        const float y = 300.37f;
        EXPECT_NEAR(h.sample({300.0f + 18.0f, y}).a, full, 1e-4f);
        // Alpha falls linearly from x = 318 to x = 282. At 309 a quarter of those 36 pixels is
        // crossed, leaving 0.75 of the full value; at 300 half is left and at 291 a quarter.
        EXPECT_NEAR(h.sample({300.0f + 9.0f, y}).a, full * 0.75f, 1e-3f);
        EXPECT_NEAR(h.sample({300.0f, y}).a, full * 0.5f, 1e-3f);
        EXPECT_NEAR(h.sample({300.0f - 9.0f, y}).a, full * 0.25f, 1e-3f);
        EXPECT_EQ(h.sample({300.0f - 18.0f, y}).a, 0.0f);
        EXPECT_EQ(h.sample({300.0f - 18.5f, y}).a, 0.0f);
        // Seamless: walking from the core across the ring the shadow only ever fades, with no
        // crack (a dip) or overlap (a bump) where core and ring meet.
        for (Vec2 dir : {Vec2{-1.0f, 0.0f}, Vec2{0.0f, -1.0f}, Vec2{-0.7071f, -0.7071f}}) {
            Vec2 start{450.13f, 300.29f};
            // Starts above any alpha the shadow can have, so the first step always passes.
            float previous = 1.0f;
            for (float t = 0.0f; t < 300.0f; t += 0.731f) {
                float a = h.sample(start + dir * t).a;
                EXPECT_LE(a, previous + 1e-4f) << "t " << t;
                // Going up is the shortest way out of the core: it ends at y = 218, about 82
                // pixels from the start. Up to 80 the alpha must therefore still be full in every
                // direction.
                if (t < 80.0f) {
                    EXPECT_NEAR(a, full, 1e-4f) << "t " << t;
                }
                previous = a;
            }
        }
        for (const gui::Vertex& v : h.vertices()) EXPECT_TRUE(r.expand(18.0f + 1e-3f).contains(v.pos));
    }
}

// Special values mixed into otherwise ordinary geometry.
float wild(std::mt19937& rng) {
    // One value in four comes from this table, the others from an ordinary range. The large finite
    // entries matter as much as NaN and infinity: they pass a plain finiteness test but can
    // overflow in later arithmetic, 3e38 being close to the largest float.
    static const float specials[] = {kNaN, kInf, -kInf, -50.0f, 0.0f, 1e30f, -1e30f, 3e38f};
    std::uniform_real_distribution<float> coord(-100.0f, 1200.0f);
    return rng() % 4 == 0 ? specials[rng() % std::size(specials)] : coord(rng);
}

TEST(Painter, RandomWildGeometryNeverReachesTheVertexBuffers) {
    std::mt19937 rng(7);
    UiHarness h;
    // Summed over all frames, because the log is read after each run. Ten frames of 1000 shapes
    // give 10,000 attempts in total.
    std::size_t refused = 0;
    for (int frame = 0; frame < 10; ++frame) {
        h.run([&](gui::Ui& ui) {
            for (int i = 0; i < 1000; ++i) {
                gui::Painter p = ui.painter();
                // One painter in ten gets a wild clip rectangle and, independently, one in ten a
                // wild opacity, so most shapes are tested for their own geometry.
                if (rng() % 10 == 0) p = p.with_clip_rect({{wild(rng), wild(rng)}, {wild(rng), wild(rng)}});
                if (rng() % 10 == 0) p = p.with_opacity(wild(rng));
                Rect r{{wild(rng), wild(rng)}, {wild(rng), wild(rng)}};
                Color32 c = Color32::from_unmultiplied(std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()),
                                                       std::uint8_t(rng()));
                // Dividing by 100 brings ordinary values down to widths between -1 and 12. NaN and
                // infinity survive the division, so bad widths still occur.
                Stroke s{wild(rng) / 100.0f, c};
                CornerRadius cr{wild(rng), wild(rng), wild(rng), wild(rng)};
                switch (rng() % 7) {
                    case 0: p.rect(r, cr, c, s, StrokeKind(rng() % 3)); break;
                    case 1: p.circle(r.min, wild(rng), c, s, StrokeKind(rng() % 3)); break;
                    case 2: p.line_segment(r.min, r.max, s); break;
                    case 3: {
                        Vec2 pts[5] = {r.min, r.max, {wild(rng), wild(rng)}, {wild(rng), wild(rng)}, {wild(rng), wild(rng)}};
                        // Passes the first 2 to 5 points, never more than the array holds.
                        p.path({pts, 2 + rng() % 4}, rng() % 2 == 0, c, s);
                        break;
                    }
                    case 4: p.shadow(r, cr, {{wild(rng), wild(rng)}, wild(rng), wild(rng), c}); break;
                    case 5: p.image(gui::TextureId::user(7), r, {{wild(rng), wild(rng)}, {1, 1}}, c); break;
                    default: {
                        gui::Mesh m;
                        for (int k = 0; k < 4; ++k) m.vertices.push_back({{wild(rng), wild(rng)}, {0, 0}, c.to_u32()});
                        // The last index runs from 0 to 4, while only 0 to 3 exist, so about one
                        // mesh in five points past its vertices.
                        m.indices = {0, 1, 2, 2, 3, std::uint32_t(rng() % 5)};
                        p.mesh(m);
                    }
                }
            }
        });
        // The message is streamed only when the assertion fails, so front() is never called on an
        // empty list.
        ASSERT_TRUE(h.problems().empty()) << h.problems().front();
        for (const gui::ShapeRecord& s : h.log().shapes()) refused += s.drawn ? 0 : 1;
    }
    EXPECT_GT(refused, 1000u);  // the wild values really were refused, not just lucky
}

TEST(Painter, BadGeometryDrawsNothing) {
    struct Case {
        const char* what;
        std::function<void(gui::Painter&)> paint;
    };
    const Color32 c = Color32::white();
    // Each case spoils one property of an otherwise ordinary shape, so a refusal can be put down
    // to that property. A bad stroke width refuses the fill as well, and the far-off line shows
    // that a finite coordinate can be refused for its size.
    const Case cases[] = {
        {"NaN rect", [&](gui::Painter& p) { p.rect_filled({{kNaN, 0}, {10, 10}}, {}, c); }},
        {"infinite rect", [&](gui::Painter& p) { p.rect_filled({{0, 0}, {kInf, 10}}, {}, c); }},
        {"negative size", [&](gui::Painter& p) { p.rect_filled({{50, 50}, {40, 60}}, {}, c); }},
        {"NaN radius", [&](gui::Painter& p) { p.rect_filled({{0, 0}, {10, 10}}, {kNaN, 0, 0, 0}, c); }},
        {"NaN stroke width", [&](gui::Painter& p) { p.rect({{0, 0}, {10, 10}}, {}, c, {kNaN, c}); }},
        {"negative circle", [&](gui::Painter& p) { p.circle({50, 50}, -3.0f, c, {}); }},
        {"infinite circle", [&](gui::Painter& p) { p.circle({50, 50}, kInf, c, {}); }},
        {"NaN line", [&](gui::Painter& p) { p.line_segment({0, 0}, {kNaN, 4}, {1.0f, c}); }},
        {"far-off line", [&](gui::Painter& p) { p.line_segment({0, 0}, {3e38f, 4}, {1.0f, c}); }},
        {"NaN shadow blur", [&](gui::Painter& p) { p.shadow({{0, 0}, {10, 10}}, {}, {{0, 0}, kNaN, 0, c}); }},
        {"negative shadow blur", [&](gui::Painter& p) { p.shadow({{0, 0}, {10, 10}}, {}, {{0, 0}, -4, 0, c}); }},
        {"NaN mesh vertex", [&](gui::Painter& p) {
             p.mesh({{{{0, 0}, {}, c.to_u32()}, {{kNaN, 1}, {}, c.to_u32()}, {{1, 1}, {}, c.to_u32()}}, {0, 1, 2}});
         }},
        {"mesh index out of range", [&](gui::Painter& p) {
             // Three vertices allow the indices 0 to 2, so 3 is the first one out of range.
             p.mesh({{{{0, 0}, {}, c.to_u32()}, {{9, 1}, {}, c.to_u32()}, {{1, 9}, {}, c.to_u32()}}, {0, 1, 3}});
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new harness for each case, so the log must hold exactly one record and no vertices
        // from an earlier case.
        UiHarness h;
        h.run([&](gui::Ui& ui) {
            // paint takes a non-const reference, which cannot bind to a temporary, so the painter
            // needs a name.
            gui::Painter p = ui.painter();
            k.paint(p);
        });
        EXPECT_TRUE(h.problems().empty());
        EXPECT_TRUE(h.vertices().empty());
        ASSERT_EQ(h.log().shapes().size(), 1u);
        EXPECT_FALSE(h.log().shapes()[0].drawn);
    }
}

TEST(Painter, ConcaveFillIsRefusedAndAnticlockwiseFillIsTurned) {
    UiHarness h;
    // The corner at (10, 10) turns inwards, which makes the outline concave.
    const Vec2 l_shape[] = {{0, 0}, {40, 0}, {40, 10}, {10, 10}, {10, 40}, {0, 40}};
    // With y pointing down, the path goes down the left side, right along the bottom and back up
    // the slope, which is anticlockwise on screen.
    const Vec2 triangle_ccw[] = {{100, 100}, {100, 160}, {160, 160}};
    h.run([&](gui::Ui& ui) {
        ui.painter().path(l_shape, true, Color32::white(), {});
        ui.painter().path(triangle_ccw, true, Color32::white(), {});
    });
    ASSERT_EQ(h.log().shapes().size(), 2u);
    EXPECT_FALSE(h.log().shapes()[0].drawn);
    EXPECT_TRUE(h.log().shapes()[1].drawn);
    // This point is inside the L, so it would be opaque had the shape been filled.
    EXPECT_EQ(h.sample({5.3f, 5.2f}).a, 0.0f);
    EXPECT_NEAR(h.sample({105.3f, 150.2f}).a, 1.0f, 1e-4f);
    // The one-pixel fringe is centred on the outline, fading from 1 at half a pixel inside to 0
    // at half a pixel outside. Wound the other way it would fill half a pixel beyond the outline
    // at full colour.
    EXPECT_NEAR(h.sample({100.1f, 130.3f}).a, 0.6f, 0.01f);
    EXPECT_NEAR(h.sample({99.7f, 130.3f}).a, 0.2f, 0.01f);
}

TEST(Painter, LargeMeshesAreSplitIntoRunsOf16BitIndices) {
    // A strip of 70,000 vertices: more than one 16-bit run.
    gui::Mesh m;
    // Two vertices per column give 70,000, while a 16-bit index reaches only 65,536 different
    // ones.
    const int columns = 35000;
    for (int i = 0; i < columns; ++i) {
        float x = 10.0f + 1000.0f * float(i) / float(columns - 1);
        m.vertices.push_back({{x, 100.0f}, {0, 0}, Color32::from_rgb(0, 0, 255).to_u32()});
        m.vertices.push_back({{x, 200.0f}, {0, 0}, Color32::from_rgb(0, 0, 255).to_u32()});
    }
    // The loop stops one column early because each quad also uses the next column. The highest
    // index is 2 * 34,998 + 3 = 69,999, the last vertex.
    for (std::uint32_t i = 0; i + 1 < std::uint32_t(columns); ++i) {
        // a and b are the top and bottom of this column, c and d those of the next. The two
        // triangles share the edge from b to c, so the strip has no gap.
        std::uint32_t a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
    }
    UiHarness h;
    h.run([&](gui::Ui& ui) { ui.painter().mesh(m); });
    ASSERT_TRUE(h.problems().empty()) << h.problems().front();
    std::size_t indices = 0;
    for (const gui::ClippedPrimitive& p : h.output().primitives) indices += p.indices.size();
    // Splitting may renumber indices but must not lose or repeat a triangle, so the total stays at
    // 34,999 * 6 = 209,994.
    EXPECT_EQ(indices, m.indices.size());
    EXPECT_GE(h.output().primitives.size(), 2u);
    // Samples near the left end, the middle and the right end, so that a run lost or placed
    // wrongly would show up.
    for (float x : {11.13f, 500.29f, 1009.7f}) EXPECT_NEAR(h.sample({x, 150.31f}).b, 1.0f, 1e-4f) << x;
}

TEST(Painter, OpacityAndDisabledRegionsScaleAllFourChannels) {
    UiHarness h;
    h.run([&](gui::Ui& ui) {
        // The disabled state is set on a child, so it does not reach the second rectangle, which
        // is painted through the parent and scaled by 0.25 alone.
        gui::Ui off = ui.child({{0, 0}, {100, 100}});
        off.set_enabled(false);
        off.painter().rect_filled({{10, 10}, {50, 50}}, {}, Color32(200, 100, 50, 255));
        ui.painter().with_opacity(0.25f).rect_filled({{60, 10}, {90, 50}}, {}, Color32(200, 100, 50, 255));
    });
    ASSERT_EQ(h.log().shapes().size(), 2u);
    // Disabling halves each channel, with 255 / 2 = 127.5 rounded up to 128. At a quarter, 50
    // becomes 12.5 and rounds to 13, and 255 becomes 63.75 and rounds to 64.
    EXPECT_EQ(h.log().shapes()[0].fill, Color32(100, 50, 25, 128));
    EXPECT_EQ(h.log().shapes()[1].fill, Color32(50, 25, 13, 64));
    gui::testing::Sample s = h.sample({30.3f, 30.3f});
    EXPECT_NEAR(s.r, 100 / 255.0f, 1e-4f);
    EXPECT_NEAR(s.a, 128 / 255.0f, 1e-4f);
}

TEST(Painter, FringeVerticesCarryNoColour) {
    UiHarness h;
    h.run([&](gui::Ui& ui) {
        ui.painter().rect_filled({{10.5f, 10.5f}, {60.2f, 40.7f}}, CornerRadius::same(6), Color32::from_rgb(250, 20, 20));
        ui.painter().circle({200, 200}, 30, Color32::from_rgb(20, 250, 20), {2.5f, Color32::white()});
    });
    ASSERT_TRUE(h.problems().empty());
    std::size_t fringe = 0;
    for (const gui::Vertex& v : h.vertices()) {
        // Alpha is the top byte. In premultiplied blending, a vertex with zero alpha but some
        // colour left would still add light along the edge, so the whole word must be zero.
        if ((v.color >> 24) == 0) {
            ++fringe;
            EXPECT_EQ(v.color, 0u);
        }
    }
    EXPECT_GT(fringe, 10u);  // anti-aliased shapes do have fringes

    // Tests the clearing step directly at its boundary: alpha 0 loses its colour, while alpha 1,
    // the smallest visible value, stays as it is.
    std::vector<gui::Vertex> raw = {{{0, 0}, {0, 0}, 0x00FFFFFFu}, {{0, 0}, {0, 0}, 0x01FFFFFFu}};
    gui::clear_transparent_fringes(raw);
    EXPECT_EQ(raw[0].color, 0u);
    EXPECT_EQ(raw[1].color, 0x01FFFFFFu);
}

TEST(Painter, SlotsLayDownInSlotOrder) {
    UiHarness h;
    h.run([&](gui::Ui& ui) {
        // A higher slot lies on top whatever the order of painting. Red goes into slot 1 first and
        // blue into slot 0 afterwards, so plain painting order would give the opposite result.
        gui::PaintSlots slots(ui.painter(), 2);
        slots.select(1);
        ui.painter().rect_filled({{10, 10}, {50, 50}}, {}, Color32::from_rgb(255, 0, 0));
        slots.select(0);  // painted later, but underneath
        ui.painter().rect_filled({{0, 0}, {100, 100}}, {}, Color32::from_rgb(0, 0, 255));
    });
    ASSERT_TRUE(h.problems().empty());
    // Both rectangles cover this point and red must win, while (80.3, 80.3) lies in the blue one
    // only and shows that it was drawn at all.
    EXPECT_NEAR(h.sample({30.3f, 30.3f}).r, 1.0f, 1e-4f);
    EXPECT_NEAR(h.sample({30.3f, 30.3f}).b, 0.0f, 1e-4f);
    EXPECT_NEAR(h.sample({80.3f, 80.3f}).b, 1.0f, 1e-4f);
}

TEST(Painter, ClipRectLimitsThePrimitive) {
    UiHarness h;
    h.run([&](gui::Ui& ui) {
        // The rectangle runs from 10 to 50 and the clip ends at 30. The point at 20.3 is inside
        // both; the one at 40.3 is inside the rectangle but clipped away.
        ui.painter().with_clip_rect({{0, 0}, {30, 30}}).rect_filled({{10, 10}, {50, 50}}, {}, Color32::white());
    });
    EXPECT_NEAR(h.sample({20.3f, 20.3f}).a, 1.0f, 1e-4f);
    EXPECT_EQ(h.sample({40.3f, 40.3f}).a, 0.0f);
}

}  // namespace
