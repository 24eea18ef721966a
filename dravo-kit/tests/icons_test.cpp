#include "dravo/icons/icons.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "gui/testing/ui_harness.hpp"

namespace {

constexpr gui::Color32 kInk{230, 230, 230, 255};

// One harness for the file: making one builds the fonts, which costs far more than a frame.
gui::testing::UiHarness& harness() {
    static gui::testing::UiHarness h;
    return h;
}

std::vector<gui::ShapeRecord> paint(std::uint8_t id, gui::Rect rect, gui::Color32 color = kInk) {
    gui::testing::UiHarness& h = harness();
    h.run([&](gui::Ui& ui) { dravo::paint_icon(id, ui.painter(), rect, color); });
    EXPECT_TRUE(h.problems().empty());
    return h.log().shapes();
}

TEST(PaintIcon, CheckMatchesTheWorkedExample) {
    struct Case {
        gui::Rect rect;
        gui::Vec2 origin;
    };
    // 16 x 16, and 24 x 16 where the square is centred with 4 points either side.
    for (const Case& c : {Case{{{100, 40}, {116, 56}}, {100, 40}}, Case{{{0, 0}, {24, 16}}, {4, 0}}}) {
        SCOPED_TRACE(c.origin.x);
        const auto shapes = paint(static_cast<std::uint8_t>(dravo::IconId::Check), c.rect);
        ASSERT_EQ(shapes.size(), 3u);
        EXPECT_EQ(shapes[0].kind, gui::ShapeKind::Path);
        EXPECT_EQ(shapes[0].points, 8u);  // two ends and six points on the rounded corner
        EXPECT_FALSE(shapes[0].closed);
        EXPECT_NEAR(shapes[0].stroke.width, 1.136f, 1e-5f);
        // The ends (4, 10.2) and (16, 6) at scale 0.8. The corner (8, 14.2) is cut by an arc of
        // radius 0.38 whose centre lies 0.5407 above it (0.38 / sin 44.65 degrees), so the arc
        // bottoms out at y 14.039: 11.231 points, less the little that six samples miss.
        EXPECT_NEAR(shapes[0].rect.min.x, c.origin.x + 3.2f, 1e-4f);
        EXPECT_NEAR(shapes[0].rect.max.x, c.origin.x + 12.8f, 1e-4f);
        EXPECT_NEAR(shapes[0].rect.min.y, c.origin.y + 4.8f, 1e-4f);
        EXPECT_NEAR(shapes[0].rect.max.y, c.origin.y + 11.231f, 0.01f);
        const gui::Vec2 ends[] = {{c.origin.x + 3.2f, c.origin.y + 8.16f}, {c.origin.x + 12.8f, c.origin.y + 4.8f}};
        for (int i = 0; i < 2; ++i) {
            const auto& cap = shapes[std::size_t(i) + 1];
            EXPECT_EQ(cap.kind, gui::ShapeKind::Circle);
            EXPECT_EQ(cap.fill, kInk);
            EXPECT_NEAR(cap.rect.width(), 2 * 0.568f, 1e-5f);
            EXPECT_NEAR(cap.rect.center().x, ends[i].x, 1e-4f);
            EXPECT_NEAR(cap.rect.center().y, ends[i].y, 1e-4f);
        }
    }
}

TEST(PaintIcon, EveryIdBelongsToExactlyOneFamily) {
    using Family = bool (*)(std::uint8_t, const dravo::IconCanvas&);
    const Family families[] = {dravo::paint_navigation_icon, dravo::paint_layout_icon, dravo::paint_file_icon,
                               dravo::paint_edit_icon,       dravo::paint_media_icon,  dravo::paint_status_icon,
                               dravo::paint_system_icon,     dravo::paint_data_icon,   dravo::paint_device_icon,
                               dravo::paint_social_icon};
    // The first id of each family, in dispatch order.
    const int firsts[] = {0, 30, 50, 74, 100, 131, 153, 177, 195, 213, 230};
    gui::testing::UiHarness h;
    h.run([&](gui::Ui& ui) {
        const auto canvas = dravo::fit_icon(ui.painter(), {{0, 0}, {20, 20}}, kInk);
        ASSERT_TRUE(canvas);
        for (int id = 0; id < 256; ++id) {
            int claims = 0;
            int owner = -1;
            for (int f = 0; f < 10; ++f)
                if (families[f](std::uint8_t(id), *canvas)) ++claims, owner = f;
            SCOPED_TRACE(id);
            if (id >= 230) {
                EXPECT_EQ(claims, 0);
            } else {
                ASSERT_EQ(claims, 1);
                EXPECT_GE(id, firsts[owner]);
                EXPECT_LT(id, firsts[owner + 1]);
            }
        }
    });
}

TEST(PaintIcon, NothingForUnknownIdsOrEmptyRects) {
    const gui::Rect good{{10, 10}, {26, 26}};
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (int id : {230, 231, 255}) EXPECT_TRUE(paint(std::uint8_t(id), good).empty()) << id;
    const gui::Rect bad[] = {{{10, 10}, {10, 26}}, {{10, 10}, {5, 26}},     {{kNaN, 10}, {26, 26}},
                             {{10, 10}, {kInf, kInf}}, {{-kInf, 0}, {kInf, 16}}, {{kNaN, kNaN}, {kNaN, kNaN}}};
    for (const gui::Rect& r : bad) EXPECT_TRUE(paint(0, r).empty()) << r.min.x << " " << r.max.x;
    // A NaN width falls back on the height.
    gui::testing::UiHarness h;
    h.run([&](gui::Ui& ui) {
        const auto canvas = dravo::fit_icon(ui.painter(), {{0, 0}, {kNaN, 16}}, kInk);
        EXPECT_FALSE(canvas);  // the centre is not a number either, so there is nowhere to draw
        const auto tall = dravo::fit_icon(ui.painter(), {{0, 0}, {16, 40}}, kInk);
        ASSERT_TRUE(tall);
        EXPECT_EQ(tall->origin, (gui::Vec2{0, 12}));
        EXPECT_EQ(tall->scale, 0.8f);
    });
}

// Every glyph, at scale 1: its ink (strokes grown by half their width) stays inside
// 1.49..18.61, fills are convex (the painter refuses others) and no two glyphs are the same.
TEST(PaintIcon, GlyphsStayInsideTheirMarginsAndDiffer) {
    std::vector<std::vector<gui::ShapeRecord>> seen;
    for (int id = 0; id < 230; ++id) {
        SCOPED_TRACE(id);
        const auto shapes = paint(std::uint8_t(id), {{0, 0}, {20, 20}});
        ASSERT_FALSE(shapes.empty());
        for (const auto& s : shapes) {
            EXPECT_TRUE(s.drawn);
            float grow = 0.0f;
            if (s.stroke.width > 0.0f && s.stroke.color.a > 0 &&
                !(s.kind == gui::ShapeKind::Rect && s.stroke_kind == gui::StrokeKind::Inside))
                grow = s.stroke.width / 2.0f;
            EXPECT_GE(s.rect.min.x - grow, 1.49f);
            EXPECT_GE(s.rect.min.y - grow, 1.49f);
            EXPECT_LE(s.rect.max.x + grow, 18.61f);
            EXPECT_LE(s.rect.max.y + grow, 18.61f);
        }
        for (const auto& other : seen) EXPECT_NE(other, shapes);
        seen.push_back(shapes);
    }
}

TEST(PaintIcon, TransportGlyphsAreFilledOrRoundedOutlines) {
    using dravo::IconId;
    struct Case {
        IconId id;
        bool filled;  // the first shape is a fill with no stroke
    };
    const Case cases[] = {{IconId::Play, true},      {IconId::Pause, true},       {IconId::Stop, true},
                          {IconId::Record, true},    {IconId::SkipBack, false},   {IconId::SkipForward, false},
                          {IconId::Rewind, false},   {IconId::FastForward, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.id));
        const auto shapes = paint(std::uint8_t(c.id), {{0, 0}, {20, 20}});
        ASSERT_FALSE(shapes.empty());
        const auto& body = c.id == IconId::SkipBack ? shapes[1] : shapes[0];  // SkipBack leads with its bar
        if (c.filled) {
            EXPECT_EQ(body.fill, kInk);
            EXPECT_EQ(body.stroke.width, 0.0f);
        } else {
            EXPECT_EQ(body.kind, gui::ShapeKind::Path);
            EXPECT_TRUE(body.closed);
            EXPECT_EQ(body.fill, gui::Color32::transparent());
            EXPECT_EQ(body.points, 3u * 6u);  // every corner of the triangle rounded
        }
    }
}

TEST(PaintIcon, SlashedGlyphsDrawTheSlashLast) {
    using dravo::IconId;
    for (IconId id : {IconId::PinOff, IconId::MicOff, IconId::EyeOff, IconId::WifiOff, IconId::BellOff}) {
        SCOPED_TRACE(int(id));
        const auto shapes = paint(std::uint8_t(id), {{0, 0}, {20, 20}});
        ASSERT_FALSE(shapes.empty());
        const auto& slash = shapes.back();
        EXPECT_EQ(slash.kind, gui::ShapeKind::Path);
        EXPECT_EQ(slash.points, 14u);  // a capsule
        // The capsule (3.4, 3.4)-(16.6, 16.6): its rounded ends are sampled every 30 degrees from
        // the perpendicular, so on a diagonal they reach 0.71 cos 15 degrees along each axis.
        const float reach = 0.71f * 0.96593f;
        EXPECT_NEAR(slash.rect.min.x, 3.4f - reach, 0.01f);
        EXPECT_NEAR(slash.rect.max.y, 16.6f + reach, 0.01f);
    }
}

TEST(PaintIcon, LoaderRaysAreAlike) {
    const auto shapes = paint(std::uint8_t(dravo::IconId::Loader), {{0, 0}, {20, 20}}, gui::Color32{200, 100, 50, 255});
    ASSERT_EQ(shapes.size(), 8u);
    for (const auto& ray : shapes) {
        EXPECT_EQ(ray.fill, (gui::Color32{200, 100, 50, 255}));
        EXPECT_EQ(ray.points, 14u);
    }
    // Every 45 degrees from 0: the first ray runs right from x 14 to 17.2 along y 10.
    EXPECT_NEAR(shapes[0].rect.min.x, 14.0f - 0.71f, 0.01f);
    EXPECT_NEAR(shapes[0].rect.max.x, 17.2f + 0.71f, 0.01f);
    EXPECT_NEAR(shapes[0].rect.center().y, 10.0f, 0.01f);
}

TEST(PaintIcon, RandomCallsLeaveNoNonFiniteVertex) {
    std::mt19937 rng(70);
    std::uniform_real_distribution<float> coord(-100.0f, 400.0f);
    const float wild[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f};
    auto value = [&] { return rng() % 8 == 0 ? wild[rng() % 6] : coord(rng); };
    gui::testing::UiHarness h;
    for (int frame = 0; frame < 10; ++frame) {
        h.run([&](gui::Ui& ui) {
            for (int i = 0; i < 1000; ++i) {
                const gui::Color32 color{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
                dravo::paint_icon(std::uint8_t(rng()), ui.painter(), {{value(), value()}, {value(), value()}}, color);
            }
        });
        ASSERT_TRUE(h.problems().empty()) << h.problems().front();
    }
}

}  // namespace
