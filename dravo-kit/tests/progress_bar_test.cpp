/*
 * Tests the progress bar at three levels: the pure busy_band function, whole rows drawn in a
 * harness, and the editor connection indicator that contains a busy strip. BarScene draws one
 * frame at a chosen time and then answers questions about that frame from the shape log, the frame
 * output and the stored response. Time is set by hand, and the bar's animation state lives on
 * between frames of one scene, so the order and spacing of show calls matter. Tests that need a
 * bar without a past create a new scene.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dravo/animation/progress.hpp"
#include "dravo/components/editor_connection.hpp"
#include "dravo/icons/icon_id.hpp"
#include "gui/font_set.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const gui::Rect kArea{{100, 100}, {300, 200}};  // the row's region: 200 points wide

// The sweep position c is mapped so that the band stays inside the bar: centre = w + c * (1 - 2w).
// At the right end that is 0.1 + 1 * 0.8 = 0.9, and in the middle 0.19 + 0.5 * 0.62 = 0.5. When
// stopped, the phase has no influence.
TEST(BusyBand, SweepWidthAndCentreOverTheCycle) {
    struct Case {
        float phase;
        bool running;
        float c, w, n;
    };
    const Case cases[] = {
        {0.0f, true, 0.0f, 0.1f, 0.1f},    // at the left end: narrowest, touching the edge
        {0.5f, true, 1.0f, 0.1f, 0.9f},    // at the right end
        {0.25f, true, 0.5f, 0.19f, 0.5f},  // mid-sweep: widest
        {0.7f, false, 0.5f, 0.19f, 0.5f},  // stopped: the static band in the middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << (c.running ? " running" : " stopped"));
        const dravo::BusyBand b = dravo::busy_band(c.phase, c.running);
        EXPECT_NEAR(b.sweep, c.c, 1e-6f);
        EXPECT_NEAR(b.half_width, c.w, 1e-6f);
        EXPECT_NEAR(b.centre, c.n, 1e-6f);
    }
    // The band never leaves the bar.
    for (float p = 0; p < 1; p += 0.01f) {
        const dravo::BusyBand b = dravo::busy_band(p, true);
        EXPECT_GE(b.centre - b.half_width, -1e-6f);
        EXPECT_LE(b.centre + b.half_width, 1 + 1e-6f);
    }
}

// Call show first: painted and booked describe the last frame only, and painted divides by the
// width of the response stored there.
struct BarScene {
    gui::testing::UiHarness h;
    dravo::Theme theme = dravo::dark_theme();
    bool enabled = true;
    gui::Response response;

    BarScene() { dravo::apply_theme(theme, h.ctx(), false); }
    const gui::FrameOutput& show(const dravo::ProgressBar& bar, double time) {
        h.set_time(time);
        // The bar is captured by value because the harness holds on to the closure. It also holds
        // this, so a scene must stay where it is once shown.
        h.set_ui([this, bar](gui::Ui& ui) {
            // Attached on every frame, so a test that changes theme after construction, for
            // instance reduced_motion, has the change reach the bar.
            dravo::attach_scoped_theme(ui, theme);
            gui::Ui row = ui.child(kArea);
            row.set_enabled(enabled);
            response = dravo::show_progress_bar(row, bar);
        });
        const gui::FrameOutput& out = h.frame();
        EXPECT_TRUE(h.problems().empty());
        return out;
    }
    std::vector<gui::ShapeRecord> of(gui::ShapeKind kind) const {
        std::vector<gui::ShapeRecord> out;
        for (const auto& s : h.log().shapes())
            if (s.kind == kind) out.push_back(s);
        return out;
    }
    // How far the fill (or band) reaches, in bar widths; -1 when none is drawn.
    std::pair<float, float> painted() const {
        const auto meshes = of(gui::ShapeKind::Mesh);
        if (meshes.empty()) return {-1, -1};
        // The last mesh in paint order is taken as the fill or band. With the bar from 100 to 300,
        // a mesh ending at 220 gives (220 - 100) / 200 = 0.6.
        const gui::Rect r = meshes.back().rect;
        const gui::Rect bar = response.rect;
        return {(r.min.x - bar.min.x) / bar.width(), (r.max.x - bar.min.x) / bar.width()};
    }
    bool booked(std::string_view cause) const {
        for (const auto& c : h.output().repaint_causes)
            if (c.cause == cause) return true;
        return false;
    }
};

dravo::ProgressBar determinate(float f) {
    dravo::ProgressBar bar;
    bar.fraction = f;
    bar.bar_height = 6;
    return bar;
}

TEST(ProgressRow, CaptionLineValueWidthAndAccessibility) {
    BarScene s;
    dravo::ProgressBar bar = determinate(0.6f);
    bar.show_percent = true;
    bar.label = "Rendering the take to a file";
    s.show(bar, 1.0);
    const auto texts = s.of(gui::ShapeKind::Text);
    // The value is painted before the label, so texts[0] is the percentage and texts[1] the label.
    ASSERT_EQ(texts.size(), 2u);
    // Measured with the font and size the row is expected to use, so the check does not depend on
    // a fixed glyph width.
    const float value_w = s.h.ctx().fonts().text_width(dravo::format_percent(dravo::Language::English, 60),
                                                       {11.5f, std::string(gui::kProportional)});
    EXPECT_FLOAT_EQ(texts[0].rect.max.x, 300);  // right-aligned
    EXPECT_NEAR(texts[0].rect.width(), value_w, 1e-3f);
    EXPECT_FLOAT_EQ(texts[1].rect.min.x, 100);
    EXPECT_LE(texts[1].rect.max.x, 300 - value_w - 8 + 1e-3f);  // elided before the value
    // Both texts are centred on the caption line: it starts at 100 and is 16 points high, so the
    // middle is at 108.
    for (const auto& t : texts) EXPECT_NEAR((t.rect.min.y + t.rect.max.y) / 2, 108, 1e-3f);
    // The bar 5 points under the 16-point caption line, the full width.
    EXPECT_EQ(s.response.rect, (gui::Rect{{100, 121}, {300, 127}}));
    const gui::AccessNode* node = s.h.a11y().find(gui::Role::Other, "Rendering the take to a file");
    ASSERT_NE(node, nullptr);
    // Assistive technology gets the percentage, 60, and not the fraction 0.6.
    EXPECT_EQ(node->info.value, 60.0);

    // Busy: no percentage (even asked for), no value; a caller's own value text still shows.
    bar.busy = true;
    // Takes the place of the visible label as the accessible name, so the node is looked up as
    // Export from here on.
    bar.accessibility_label = "Export";
    s.show(bar, 1.1);
    EXPECT_EQ(s.of(gui::ShapeKind::Text).size(), 1u);
    node = s.h.a11y().find(gui::Role::Other, "Export");
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->info.value.has_value());
    bar.value_text = "3 of 4";
    s.show(bar, 1.2);
    EXPECT_EQ(s.of(gui::ShapeKind::Text).size(), 2u);

    // No caption at all: the bar sits at the top.
    s.show(determinate(0.3f), 1.3);
    EXPECT_EQ(s.response.rect, (gui::Rect{{100, 100}, {300, 106}}));
}

TEST(ProgressRow, LabelNeedsTwelvePointsBesideTheValue) {
    // Measured in a harness of its own, so the row widths below follow the real text width.
    const float value_w = [] {
        gui::testing::UiHarness h;
        h.run([](gui::Ui&) {});
        return h.ctx().fonts().text_width("3 of 4", {11.5f, std::string(gui::kProportional)});
    }();
    BarScene s;
    dravo::ProgressBar bar = determinate(0.5f);
    bar.label = "Label";
    bar.value_text = "3 of 4";
    for (const auto& [room, labels] : {std::pair{11.9f, 0u}, std::pair{12.1f, 1u}}) {
        SCOPED_TRACE(room);
        s.h.set_ui([&](gui::Ui& ui) {
            // The row is the value, the 8-point gap and the room under test, so 11.9 and 12.1 lie
            // just on either side of the 12 points a label needs.
            gui::Ui row = ui.child({{0, 0}, {value_w + 8 + room, 40}});
            dravo::show_progress_bar(row, bar);
        });
        s.h.frame();
        EXPECT_EQ(s.of(gui::ShapeKind::Text).size(), 1u + labels);
    }
}

TEST(ProgressBarPaint, FillEasesForwardJumpsBackAndSettles) {
    BarScene s;
    s.show(determinate(0.2f), 1.0);
    EXPECT_NEAR(s.painted().second, 0.2f, 1e-5f);  // the first frame shows the target
    // An infinite delay means that no further frame was asked for.
    EXPECT_TRUE(std::isinf(s.h.output().repaint_after));

    s.show(determinate(0.6f), 2.0);  // forward: eases out over 0.2 s
    // The frame that brings the new target still shows the old value, because the easing starts at
    // this moment.
    EXPECT_NEAR(s.painted().second, 0.2f, 1e-5f);
    EXPECT_TRUE(s.booked("transition"));
    s.show(determinate(0.6f), 2.1);
    // Half of the 0.2 s has passed, and a cubic ease-out gives 1 - 0.5^3 = 0.875 of the way: 0.2 +
    // 0.4 * 0.875 = 0.55.
    EXPECT_NEAR(s.painted().second, 0.2f + 0.4f * 0.875f, 1e-4f);
    s.show(determinate(0.6f), 2.3);
    EXPECT_NEAR(s.painted().second, 0.6f, 1e-5f);
    // Settled: an idle frame books nothing.
    s.show(determinate(0.6f), 2.4);
    EXPECT_TRUE(s.h.output().repaint_causes.empty());

    s.show(determinate(0.8f), 3.0);
    // Well past the easing time, so the bar rests at 0.8 and the step back that follows does not
    // start in mid-movement.
    s.show(determinate(0.8f), 3.5);
    s.show(determinate(0.6f), 3.6);  // backward: jumps
    EXPECT_NEAR(s.painted().second, 0.6f, 1e-5f);
    EXPECT_FALSE(s.booked("transition"));
    // A step forward that would normally ease; reaching 1.0 is the exception.
    s.show(determinate(1.0f), 3.7);  // completion: jumps
    EXPECT_NEAR(s.painted().second, 1.0f, 1e-5f);
    s.show(determinate(0.0f), 3.8);  // nothing to fill: the track alone
    EXPECT_EQ(s.painted().second, -1);
    EXPECT_EQ(s.of(gui::ShapeKind::Rect).size(), 1u);

    // Reduced motion and a disabled bar jump too.
    for (const bool reduced : {true, false}) {
        BarScene r;
        r.theme.reduced_motion = reduced;
        // Each pass tests one cause alone: first reduced motion with the bar enabled, then normal
        // motion with it disabled.
        r.enabled = reduced;
        r.show(determinate(0.1f), 1.0);
        // Only 20 ms later, when an eased bar would still be far short of 0.9.
        r.show(determinate(0.9f), 1.02);
        EXPECT_NEAR(r.painted().second, 0.9f, 1e-5f);
        EXPECT_TRUE(r.h.output().repaint_causes.empty());
    }
}

TEST(ProgressBarPaint, BusyBandSweepsAndBooksSixteenMilliseconds) {
    BarScene s;
    dravo::ProgressBar bar = determinate(0.7f);
    bar.busy = true;
    s.show(bar, 10.0);  // the cycle starts: the band at the left end
    EXPECT_NEAR(s.painted().first, 0.0f, 1e-5f);
    // The fraction 0.7 is ignored while busy. At the start the band has centre 0.1 and half width
    // 0.1, so it covers 0 to 0.2.
    EXPECT_NEAR(s.painted().second, 0.2f, 1e-5f);
    bool sixteen = false;
    for (const auto& c : s.h.output().repaint_causes) sixteen |= c.after == 0.016;
    EXPECT_TRUE(sixteen);
    // One cycle takes 1.9 s. At a quarter of it the band covers 0.5 - 0.19 = 0.31 to 0.5 + 0.19 =
    // 0.69, and at half of it the right edge reaches 0.9 + 0.1 = 1.
    s.show(bar, 10.0 + 1.9 / 4);  // a quarter period: the middle, widest
    EXPECT_NEAR(s.painted().first, 0.31f, 1e-4f);
    EXPECT_NEAR(s.painted().second, 0.69f, 1e-4f);
    s.show(bar, 10.0 + 1.9 / 2);
    EXPECT_NEAR(s.painted().second, 1.0f, 1e-4f);

    // Reduced motion: the static band in the middle, and no repaint.
    BarScene r;
    r.theme.reduced_motion = true;
    r.show(bar, 10.0);
    r.show(bar, 10.3);
    EXPECT_NEAR(r.painted().first, 0.31f, 1e-4f);
    EXPECT_NEAR(r.painted().second, 0.69f, 1e-4f);
    EXPECT_TRUE(std::isinf(r.h.output().repaint_after));
}

TEST(ProgressBarPaint, BadNumbersDrawNothingUnsound) {
    BarScene s;
    const float values[] = {kNaN, kInf, -kInf, -1.0f, 2.0f, 0.5f};
    double t = 1.0;
    for (const float f : values) {
        // Combines each fraction with each height, both determinate and busy. The check sits in
        // show, which expects the harness to report no problems for any frame.
        for (const float height : {kNaN, kInf, -4.0f, 0.0f, 6.0f}) {
            dravo::ProgressBar bar = determinate(f);
            bar.bar_height = height;
            bar.show_percent = true;
            s.show(bar, t += 0.05);
            bar.busy = true;
            s.show(bar, t += 0.05);
        }
    }
    // A clock that is not a number, and rects no bar fits in, paint nothing unsound either.
    s.show(determinate(0.5f), kNaN);
    // In turn a coordinate that is not a number, an infinite width, a right edge left of the left
    // one, and an empty rect.
    for (const gui::Rect rect : {gui::Rect{{kNaN, 0}, {10, 10}}, gui::Rect{{0, 0}, {kInf, 10}},
                                 gui::Rect{{10, 10}, {0, 20}}, gui::Rect{{0, 0}, {0, 0}}}) {
        s.h.run([&](gui::Ui& ui) {
            // Painted directly and not through a row, since layout would choose the rect itself
            // and these could not be passed in.
            dravo::paint_progress_bar(determinate(0.5f), ui, rect, gui::Id::from("bad"), s.theme, s.theme.accent);
        });
        EXPECT_TRUE(s.h.problems().empty());
        EXPECT_TRUE(s.of(gui::ShapeKind::Mesh).empty());
    }
}

TEST(EditorConnectionIndicator, StripIconAndCaptionAroundTheCentre) {
    gui::testing::UiHarness h;
    const dravo::Theme theme = dravo::dark_theme();
    const gui::Rect rect{{100, 100}, {500, 400}};  // centre (300, 250)
    const std::vector<std::string> texts{"Connecting to the plug-in", "not shown"};
    h.run([&](gui::Ui& ui) {
        dravo::editor_connection_indicator(ui, rect, 8, theme, std::uint8_t(dravo::IconId::Plug), texts);
    });
    ASSERT_TRUE(h.problems().empty());
    const auto& shapes = h.log().shapes();
    // At least the background, one mesh for the strip, one icon shape and the caption; the exact
    // number depends on how the icon is built.
    ASSERT_GE(shapes.size(), 4u);
    EXPECT_EQ(shapes[0].rect, rect);
    EXPECT_EQ(shapes[0].fill, theme.background);
    EXPECT_EQ(shapes[0].radius, gui::CornerRadius::same(8));
    // The busy strip: the top 3 points only.
    std::size_t i = 1;
    // Passes over what the strip paints before its band and stops at the first mesh; the assertion
    // after it makes sure one was found before it is read.
    for (; i < shapes.size() && shapes[i].kind != gui::ShapeKind::Mesh; ++i) {
        EXPECT_LE(shapes[i].rect.max.y, 103.0f);
    }
    ASSERT_LT(i, shapes.size());
    EXPECT_GE(shapes[i].rect.min.y, 100.0f);
    EXPECT_LE(shapes[i].rect.max.y, 103.0f);
    // The icon in the 20-point square around (300, 237), the caption centred on (300, 264).
    const gui::ShapeRecord& caption = shapes.back();
    ASSERT_EQ(caption.kind, gui::ShapeKind::Text);
    EXPECT_EQ(caption.fill, theme.text_muted);
    EXPECT_NEAR((caption.rect.min.x + caption.rect.max.x) / 2, 300, 1e-3f);
    EXPECT_NEAR((caption.rect.min.y + caption.rect.max.y) / 2, 264, 1e-3f);
    // Matches the 25 characters of the first text, so the caption is complete and the second text
    // is not part of it.
    EXPECT_EQ(caption.points, texts[0].size());
    // What lies between the band and the caption is the icon; the condition k + 1 < size leaves
    // out the last shape. The limits are the centre plus and minus 10, with half a point of
    // tolerance.
    for (std::size_t k = i + 1; k + 1 < shapes.size(); ++k) {
        EXPECT_EQ(shapes[k].stroke.color == theme.accent_strong || shapes[k].fill == theme.accent_strong, true);
        EXPECT_GE(shapes[k].rect.min.x, 290 - 0.5f);
        EXPECT_LE(shapes[k].rect.max.x, 310 + 0.5f);
        EXPECT_GE(shapes[k].rect.min.y, 227 - 0.5f);
        EXPECT_LE(shapes[k].rect.max.y, 247 + 0.5f);
    }
    // The caption is the strip's accessibility label.
    EXPECT_NE(h.a11y().find(gui::Role::Other, "Connecting to the plug-in"), nullptr);

    // Off-screen or empty: nothing.
    for (const gui::Rect r : {gui::Rect{{2000, 2000}, {2100, 2100}}, gui::Rect{{0, 0}, {0, 50}},
                              gui::Rect{{kNaN, 0}, {10, 10}}}) {
        h.run([&](gui::Ui& ui) { dravo::editor_connection_indicator(ui, r, 8, theme, 3, texts); });
        EXPECT_TRUE(h.log().shapes().empty());
    }
}

}  // namespace
