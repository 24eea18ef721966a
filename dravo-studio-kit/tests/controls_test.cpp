// The studio controls through the shape log: tick rings, pointers, needle, digits, lifts.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "dravo_studio/controls/controls.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using gui::Color32;
using gui::ShapeKind;
using gui::ShapeRecord;

constexpr Color32 kLegend = dravo_studio::kFinishLegend;
constexpr Color32 kAccent = dravo_studio::kFinishIndicator;

// Keeps the paint order, which the tests rely on when they take the last line, image or mesh as
// the part drawn on top.
std::vector<ShapeRecord> of_kind(const std::vector<ShapeRecord>& shapes, ShapeKind kind) {
    std::vector<ShapeRecord> out;
    for (const ShapeRecord& s : shapes)
        if (s.kind == kind) out.push_back(s);
    return out;
}

// The first two cases sit on either side of the limit for style 0: nine ticks below a diameter of
// 34, eleven from 34 on. Style 3 has 21 at both 20 and 60. The count is checked twice, as the
// function's answer and as lines really painted.
TEST(KnobScale, DrawsNineElevenOrTwentyOneTicks) {
    struct Case {
        float diameter;
        dravo_studio::CapStyle style;
        int ticks;
    };
    const Case cases[] = {{33.9f, 0, 9}, {34.0f, 0, 11}, {20.0f, 3, 21}, {60.0f, 3, 21}, {20.0f, 14, 9}};
    gui::testing::UiHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.diameter) + " style " + std::to_string(c.style));
        EXPECT_EQ(dravo_studio::knob_tick_count(c.diameter, c.style), c.ticks);
        // The harness is shared by all cases, so the exact counts below depend on the log holding
        // the shapes of this run alone.
        h.run([&](gui::Ui& ui) {
            dravo_studio::paint_knob_scale(ui.painter(), {{100, 100}, {160, 160}}, c.diameter, 0.3f, c.style, kLegend,
                                           kAccent, false);
        });
        // Every tick is a radial line for these styles; the pointer adds one line (style 14 a line
        // and a disc), after the four shadows, the base disc and the texture.
        const auto lines = of_kind(h.log().shapes(), ShapeKind::LineSegment);
        EXPECT_EQ(int(lines.size()), c.ticks + 1);
    }
    // Style 6 lights the arc up to the value in the accent colour, one tick per 5 %.
    h.run([&](gui::Ui& ui) {
        dravo_studio::paint_knob_scale(ui.painter(), {{100, 100}, {160, 160}}, 40, 0.5f, 6, kLegend, kAccent, true);
    });
    int lit = 0;
    for (const ShapeRecord& s : of_kind(h.log().shapes(), ShapeKind::LineSegment)) lit += s.stroke.color == kAccent;
    // With 21 ticks the steps are 0, 0.05 and so on up to 1. A value of 0.5 lights indices 0 to
    // 10, both ends included, which makes eleven.
    EXPECT_EQ(lit, 11);
}

// The sweep starts at 135 degrees and covers 270, so 0.5 gives 135 + 135 = 270. Because y grows
// downwards, 270 degrees points up, and 405 is the same direction as 45, the lower right.
TEST(KnobScale, PointsLowerLeftUpAndLowerRight) {
    struct Case {
        float value;
        float degrees;
    };
    gui::testing::UiHarness h;
    for (const Case& c : {Case{0.0f, 135.0f}, Case{0.5f, 270.0f}, Case{1.0f, 405.0f}}) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(dravo_studio::knob_angle(c.value), c.degrees * std::numbers::pi_v<float> / 180.0f, 1e-5f);
        h.run([&](gui::Ui& ui) {
            dravo_studio::paint_knob_scale(ui.painter(), {{100, 100}, {140, 140}}, 40, c.value, 0, kLegend, kAccent,
                                           false);
        });
        // The pointer is taken as the last line, so this holds only while it is painted after the
        // ticks. At 0.5 its middle lies 0.575 * 20 = 11.5 above the centre, at (120, 108.5).
        const ShapeRecord pointer = of_kind(h.log().shapes(), ShapeKind::LineSegment).back();
        const gui::Vec2 mid = pointer.rect.center();
        const float theta = c.degrees * std::numbers::pi_v<float> / 180.0f;
        // Halfway along P(0.28)–P(0.87) of radius 20, from the centre (120, 120).
        EXPECT_NEAR(mid.x, 120.0f + 0.575f * 20.0f * std::cos(theta), 1e-3f);
        EXPECT_NEAR(mid.y, 120.0f + 0.575f * 20.0f * std::sin(theta), 1e-3f);
    }
}

TEST(KnobCap, DrawsNoPointerWithoutADirectionOrForStyleNine) {
    gui::testing::UiHarness h;
    // Styles 0 and 10 get a zero direction, while style 9 gets a valid one and still must show no
    // pointer.
    for (const auto& [style, dir] : {std::pair<int, gui::Vec2>{0, {0, 0}}, {9, {1, 0}}, {10, {0, 0}}}) {
        h.run([&](gui::Ui& ui) {
            dravo_studio::paint_knob_cap(ui.painter(), {50, 50}, 20, std::uint8_t(style), dir, kAccent);
        });
        ASSERT_EQ(h.log().shapes().size(), 6u);  // four shadows, the base disc, the texture
        EXPECT_EQ(h.log().shapes().back().kind, ShapeKind::Image);
        EXPECT_EQ(h.log().shapes().back().rect, (gui::Rect{{30, 30}, {70, 70}}));
    }
    // The same style 10 that added nothing for a zero direction adds three shapes once it has one.
    h.run([&](gui::Ui& ui) { dravo_studio::paint_knob_cap(ui.painter(), {50, 50}, 20, 10, {0, -1}, kAccent); });
    EXPECT_EQ(h.log().shapes().size(), 6u + 3u);  // chicken-head body and two lines
}

// The scale has two slopes that meet at -12 dB, where -12/24 + 1 and (-12 + 36)/48 are both 0.5,
// so the needle doesn't jump there. A level of 4 is about +12 dB and would give 1.5, but stops at
// 1. Silence, NaN and a meter that isn't live all rest at 0.
TEST(LevelMeter, NeedleStandsWhereTheLevelReads) {
    struct Case {
        float level;
        bool live;
        float position;
    };
    // 20·log10(0.5) = −6.0206 dB: (−6.0206/24 + 1) = 0.749142, just below the −6 tick at 0.75.
    const Case cases[] = {{1.0f, true, 1.0f},   {0.5f, true, 0.749142f}, {0.0f, true, 0.0f},
                          {1.0f, false, 0.0f},  {std::nanf(""), true, 0.0f},
                          {0.25f, true, 0.499142f},  // −12.04 dB, just below the knee: (−12.04 + 36)/48
                          {4.0f, true, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(dravo_studio::meter_position(c.level, c.live), c.position, 1e-4f);
    }
    EXPECT_LT(dravo_studio::meter_position(0.5f, true), 0.75f);
}

// The number of texts falls with the chord: six at 129.6, three at 63.2 and none at 47.4.
TEST(LevelMeter, ShowsLabelsByChordLength) {
    struct Case {
        gui::Rect rect;
        float chord;
        int texts;
    };
    const Case cases[] = {{{{0, 0}, {180, 60}}, 129.6f, 6},  // five labels and "dBFS"
                          {{{0, 0}, {80, 60}}, 63.2f, 3},
                          {{{0, 0}, {60, 30}}, 47.4f, 0}};
    gui::testing::UiHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chord);
        EXPECT_NEAR(dravo_studio::meter_chord(c.rect), c.chord, 1e-3f);
        // The chord is measured at the origin but the meter is painted 50 points away, so the
        // expected counts assume that only the size matters.
        h.run([&](gui::Ui& ui) { dravo_studio::paint_level_meter(ui.painter(), c.rect.translate({50, 50}), 0.5f, true); });
        EXPECT_EQ(int(of_kind(h.log().shapes(), ShapeKind::Text).size()), c.texts);
        EXPECT_TRUE(h.problems().empty());
    }
}

// All seven segments are painted for any character, lit in full colour or unlit at 9 %, so lit and
// dim must add up to seven. Each lit segment also brings one line. An unsupported letter such as A
// leaves every segment dim.
TEST(SevenSegment, LightsTheMaskedSegments) {
    const Color32 red = Color32::from_rgb(255, 40, 30);
    const Color32 faint = red.linear_multiply(0.09f);
    struct Case {
        char32_t c;
        int lit;
        bool bar;
    };
    gui::testing::UiHarness h;
    for (const Case& c : {Case{U'8', 7, false}, Case{U'A', 0, false}, Case{U'+', 1, true}, Case{U'1', 2, false},
                          Case{U'.', 0, false}}) {
        SCOPED_TRACE(std::to_string(int(c.c)));
        h.run([&](gui::Ui& ui) { dravo_studio::paint_seven_segment_glyph(ui.painter(), {50, 50}, 10, c.c, red); });
        const auto paths = of_kind(h.log().shapes(), ShapeKind::Path);
        ASSERT_EQ(paths.size(), 7u);
        int lit = 0, dim = 0;
        for (const ShapeRecord& p : paths) {
            lit += p.fill == red;
            dim += p.fill == faint;
        }
        EXPECT_EQ(lit, c.lit);
        EXPECT_EQ(dim, 7 - c.lit);
        const auto lines = of_kind(h.log().shapes(), ShapeKind::LineSegment);
        EXPECT_EQ(int(lines.size()), c.lit + (c.bar ? 1 : 0));
        // The plus sign is one lit segment and an extra vertical bar, painted last. At size 10 the
        // bar reaches 4.6 either side of the centre.
        if (c.bar) {
            EXPECT_EQ(lines.back().rect, (gui::Rect{{50, 45.4f}, {50, 54.6f}}));
        }
    }
    // 102 is 64 + 32 + 4 + 2, so bits 1, 2, 5 and 6 are set: the four segments b, c, f and g when
    // a is bit 0.
    EXPECT_EQ(dravo_studio::seven_segment_mask(U'4'), 102);
    EXPECT_EQ(dravo_studio::seven_segment_mask(U'*'), 0);
    EXPECT_EQ(dravo_studio::seven_segment_mask(U':'), 0);
}

TEST(PushControls, PressedButtonLiftsOnePointAndPressedLeverIsShorter) {
    gui::testing::UiHarness h;
    // Reads the cap's height from the last image painted. With the body centred at y = 100, the
    // cap sits 4 points above it at rest and 1 point when pressed.
    auto cap_centre_y = [&](bool pressed) {
        h.run([&](gui::Ui& ui) { dravo_studio::paint_knob_body(ui.painter(), {100, 100}, 20, pressed, 0); });
        return of_kind(h.log().shapes(), ShapeKind::Image).back().rect.center().y;
    };
    EXPECT_FLOAT_EQ(cap_centre_y(true), 99.0f);
    EXPECT_FLOAT_EQ(cap_centre_y(false), 96.0f);
    auto lever_length = [&](bool up, bool pressed) {
        h.run([&](gui::Ui& ui) { dravo_studio::paint_toggle_lever(ui.painter(), {100, 100}, up, pressed); });
        return of_kind(h.log().shapes(), ShapeKind::Mesh).back().rect;  // the bat's gradient
    };
    // The lever starts at y = 100 and is 7 wide. It is 12 long at rest, 8.5 when pressed, and the
    // down position mirrors the up one.
    EXPECT_EQ(lever_length(true, true), (gui::Rect{{96.5f, 91.5f}, {103.5f, 100}}));
    EXPECT_EQ(lever_length(true, false), (gui::Rect{{96.5f, 88}, {103.5f, 100}}));
    EXPECT_EQ(lever_length(false, false), (gui::Rect{{96.5f, 100}, {103.5f, 112}}));
}

TEST(StudioControls, BadInputsDrawNoNonFiniteVertex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A NaN corner, an infinite corner, a rectangle with its corners swapped and one with no area.
    const gui::Rect rects[] = {{{nan, 0}, {10, 10}}, {{0, 0}, {inf, 10}}, {{50, 50}, {10, 10}}, {{5, 5}, {5, 5}}};
    const float sizes[] = {nan, inf, -inf, -3.0f, 0.0f, 1e9f};
    const gui::Vec2 centres[] = {{nan, 10}, {inf, inf}, {10, 10}};
    gui::testing::UiHarness h;
    h.run([&](gui::Ui& ui) {
        const gui::Painter& p = ui.painter();
        for (const gui::Rect& r : rects)
            for (float v : {nan, inf, -1.0f, 0.5f}) {
                dravo_studio::paint_knob_scale(p, r, 30, v, 6, kLegend, kAccent, true);
                dravo_studio::paint_fader(p, r, 100, v, true, kLegend, kAccent, kAccent);
                dravo_studio::paint_level_meter(p, r, v, true);
                // The response is filled in by hand, so the outline code runs without a widget
                // behind it.
                gui::Response response;
                response.hovered = true;
                dravo_studio::paint_focus_outline(p, r, response, kAccent);
            }
        for (float s : sizes)
            for (const gui::Vec2& c : centres) {
                // Style 200 lies beyond the table. Each style gets a NaN direction and then a
                // proper unit vector, since 0.36 + 0.64 = 1, so bad centres and sizes are also met
                // when the direction is good.
                for (std::uint8_t style : {0, 2, 6, 10, 13, 200}) {
                    dravo_studio::paint_knob_cap(p, c, s, style, {nan, 1}, kAccent);
                    dravo_studio::paint_knob_cap(p, c, s, style, {0.6f, 0.8f}, kAccent);
                    dravo_studio::paint_knob_body(p, c, s, true, style);
                }
                dravo_studio::paint_knob_scale(p, {{0, 0}, {40, 40}}, s, 0.5f, 1, kLegend, kAccent, false);
                dravo_studio::paint_fader(p, {{0, 0}, {40, 200}}, s, 0.5f, false, kLegend, kAccent, kAccent);
                dravo_studio::paint_hex_nut(p, c, s);
                dravo_studio::paint_toggle_lever(p, c, true, false);
                dravo_studio::paint_led(p, c, s, kAccent, true);
                dravo_studio::paint_seven_segment_glyph(p, c, s, U'8', kAccent);
            }
    });
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(h.problems().empty()) << h.problems().front();
}

}  // namespace
