/*
 * Checks the modal, scrim, card and status strip helpers by value and by the shapes they paint.
 * The pure functions, such as modal_enter_at and card_colors, are called directly and compared
 * with numbers worked out by hand. The rest run inside a UiHarness: a test queues input or a UI
 * callback, steps a frame, then reads the output, the shape log or the problem list. Frame order
 * matters there, because the entrance animation and the scrim's press and release depend on what
 * happened in earlier frames.
 */
#include "dravo/components/containers.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "dravo/theme/color_mix.hpp"
#include "gui/interaction.hpp"
#include "gui/layer.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using gui::Color32;

// The spring divides by 1 - 9e^-8, its own raw value at f = 1, so that it lands on 1 and does not
// stop just short. Ease-out cubic at half time gives 1 - 0.5³ = 0.875. At 0.065 s, f is about
// 0.295 and the spring about 0.686.
TEST(ModalEnter, CurvesAndSpringReachOneAtTheEnd) {
    const auto rest = dravo::modal_enter_at(0.22);
    EXPECT_NEAR(rest.spring, 1.0, 1e-6);
    EXPECT_NEAR(rest.offset, 0.0, 1e-5);
    const auto start = dravo::modal_enter_at(0.0);
    EXPECT_EQ(start, (dravo::ModalEnter{0, 0, 0, 12}));
    // Independent: ease-out cubic at half of 0.13 s, and the spring at f = 0.5.
    const auto mid = dravo::modal_enter_at(0.065);
    EXPECT_NEAR(mid.progress_fast, 0.875, 1e-6);
    const double f = 0.065 / 0.22;
    EXPECT_NEAR(mid.spring, (1 - (1 + 8 * f) * std::exp(-8 * f)) / (1 - 9 * std::exp(-8.0)), 1e-6);
}

// The animation's start belongs to the id in the context, so a frame in which modal_enter is not
// called makes the next call begin again.
TEST(ModalEnter, ReplaysAfterASkippedFrameAndRestsUnderReducedMotionOrInstant) {
    gui::testing::UiHarness h;
    const gui::Id id = gui::Id::from("modal");
    dravo::ModalEnter seen;
    bool show = true, instant = false;
    h.set_ui([&](gui::Ui& ui) {
        if (show) seen = dravo::modal_enter(ui.ctx(), id, instant);
    });
    h.frame();
    EXPECT_EQ(seen.spring, 0);
    // A delay of zero asks for the next frame at once, which keeps the animation moving without
    // input.
    EXPECT_EQ(h.output().repaint_after, 0.0);
    // 0.3 s is past the 0.22 s of the spring. The comparison is exact, so a finished entrance has
    // to equal the default ModalEnter, not merely come close to it.
    h.advance(0.3).frame();
    EXPECT_EQ(seen, dravo::ModalEnter{});
    show = false;
    h.frame();  // skipped
    show = true;
    h.frame();
    EXPECT_EQ(seen.spring, 0);  // replayed
    // The replay has just begun at spring 0, so this shows that instant cuts short an entrance
    // already under way.
    instant = true;
    h.frame();
    EXPECT_EQ(seen, dravo::ModalEnter{});
    dravo::Theme calm = dravo::dark_theme();
    calm.reduced_motion = true;
    dravo::apply_theme(calm, h.ctx(), false);
    instant = false;
    // Hiding for one frame would normally restart the entrance at spring 0, as above. Under
    // reduced motion the modal must appear at rest and must not ask for an immediate repaint.
    show = false;
    h.frame();
    show = true;
    h.frame();
    EXPECT_EQ(seen, dravo::ModalEnter{});
    EXPECT_GT(h.output().repaint_after, 0.0);
}

TEST(ModalSafeArea, MarginsAndThe32PointFloor) {
    // The large screen gets margins of 12 and 8. On the 50 × 20 one they are a tenth of each side,
    // 5 and 2, and the remaining height of 16 is raised to 32. The top edge stays at 2, so the
    // area ends at 34, below the screen.
    EXPECT_EQ(dravo::modal_safe_area_of({{0, 0}, {1080, 694}}), (gui::Rect{{12, 8}, {1068, 686}}));
    EXPECT_EQ(dravo::modal_safe_area_of({{0, 0}, {50, 20}}), (gui::Rect{{5, 2}, {45, 34}}));
    const auto tiny = dravo::modal_safe_area_of({{0, 0}, {10, 10}});
    EXPECT_FLOAT_EQ(tiny.width(), 32);
    EXPECT_FLOAT_EQ(tiny.height(), 32);
}

// The cut-off includes 0.01 itself, and a NaN opacity also gives an empty optional.
TEST(ModalPieces, ShadowAndOutlineVanishAtOpacityOneHundredth) {
    EXPECT_FALSE(dravo::modal_panel_shadow({{0, 0}, {100, 100}}, 12, true, 0.01f));
    EXPECT_FALSE(dravo::modal_panel_shadow({{0, 0}, {100, 100}}, 12, true, std::numeric_limits<float>::quiet_NaN()));
    const auto dark = dravo::modal_panel_shadow({{0, 0}, {100, 100}}, 12, true, 1.0f);
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->shadow, (gui::Shadow{{0, 10}, 28, 0, Color32::black_alpha(96)}));
    const auto light = dravo::modal_panel_shadow({{0, 0}, {100, 100}}, 12, false, 0.5f);
    EXPECT_EQ(light->shadow, (gui::Shadow{{0, 6}, 24, 0, Color32::black_alpha(12)}));
    gui::testing::UiHarness h;
    h.run([](gui::Ui& ui) { dravo::paint_modal_outline(ui.painter(), {{0, 0}, {300, 200}}, 12, dravo::dark_theme(), 0.01f); });
    EXPECT_TRUE(h.log().shapes().empty());
    h.run([](gui::Ui& ui) { dravo::paint_modal_outline(ui.painter(), {{0, 0}, {300, 200}}, 12, dravo::dark_theme(), 1.0f); });
    ASSERT_EQ(h.log().shapes().size(), 2u);
    // The second shape is a highlight one point below the top edge. It is inset by the corner
    // radius at both ends: 0 + 12 and 300 - 12.
    EXPECT_EQ(h.log().shapes()[1].rect, (gui::Rect{{12, 1}, {288, 1}}));
    EXPECT_EQ(h.log().shapes()[1].stroke.color, Color32::white_alpha(16));
}

// A scrim over the screen with a panel at 300..700 × 200..500.
struct ScrimScene {
    gui::testing::UiHarness h;
    gui::Rect panel{{300, 200}, {700, 500}};
    int dismissed = 0;
    // The callback captures this and runs on later frames, so a scene has to stay where it was
    // built.
    ScrimScene() {
        h.set_ui([this](gui::Ui& ui) {
            const gui::Id id = gui::Id::from("scrim");
            // The scrim's area also covers the panel, so a click on the panel reaches the same
            // response. That is why scrim_dismissed needs the panel rectangle to tell the two
            // apart.
            const gui::Response scrim = gui::interact(ui, {{0, 0}, {1080, 694}}, id, gui::Sense::click_only());
            if (dravo::scrim_dismissed(ui.ctx(), id, scrim, panel)) ++dismissed;
        });
        h.frame();
    }
};

TEST(Scrim, DismissesOnAPressAndReleaseOutsideThePanelOnly) {
    struct Case {
        gui::Vec2 press, release;
        int want;
    };
    const Case cases[] = {
        {{100, 100}, {120, 110}, 1},  // press and release on the scrim
        {{400, 300}, {100, 100}, 0},  // a drag out of the panel
        {{100, 100}, {400, 300}, 0},  // released on the panel
        {{300, 200}, {700, 500}, 0},  // the panel's edges count as inside
        {{299, 100}, {299, 150}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.press.x << "," << c.press.y << " → " << c.release.x << "," << c.release.y);
        // A fresh scene per case starts the count at zero and carries over no pointer state.
        ScrimScene s;
        // Moving, pressing and releasing get separate frames, so the press and release positions
        // are seen apart. Since dismissed is a counter, a double dismissal would fail too.
        s.h.move(c.press.x, c.press.y).frame();
        s.h.press().frame();
        s.h.move(c.release.x, c.release.y).frame();
        s.h.release().frame();
        s.h.run_until_idle();
        EXPECT_EQ(s.dismissed, c.want);
    }
}

// No pointer position exists here, so the outside-the-panel test must not block an activation by
// key.
TEST(Scrim, KeyboardActivationWithoutAPointerDismisses) {
    ScrimScene s;
    s.h.ctx().interaction().request_focus(gui::Id::from("scrim"));
    s.h.frame();
    s.h.key(gui::Key::Enter).frame();
    EXPECT_EQ(s.dismissed, 1);
}

TEST(Cards, ColoursBySelectionHoverAndBorder) {
    for (const bool dark : {true, false}) {
        const dravo::Theme t = dark ? dravo::dark_theme() : dravo::light_theme();
        const auto sel = dravo::card_colors(t, true, false, true, 0.8f);
        EXPECT_EQ(sel, dravo::card_colors(t, true, true, true, 0.0f));  // selection ignores hover and border
        EXPECT_EQ(sel.fill, dravo::mix_color(t.surface_raised, t.accent_tint, dark ? 0.65f : 0.52f));
        const auto rest = dravo::card_colors(t, false, true, false, 0.0f);
        EXPECT_EQ(rest.fill, t.surface);
        EXPECT_EQ(rest.stroke, dravo::mix_color(t.surface, t.border, dark ? 0.42f : 0.34f));
        // Without the second flag and without hover, the stroke is fully transparent.
        EXPECT_TRUE(dravo::card_colors(t, false, false, false, 0.0f).stroke.is_transparent());
        // Hover alone fades a stroke in: its alpha is the mixed colour's alpha times 0.5, rounded
        // half up. An alpha of 255 would give 127.5 + 0.5 = 128.
        const auto half = dravo::card_colors(t, false, false, false, 0.5f);
        const Color32 full = dravo::mix_color(t.border, t.accent, 0.225f);
        EXPECT_EQ(half.stroke.a, std::uint8_t(full.a * 0.5f + 0.5f));
    }
}

TEST(Cards, HairlineSkipsNarrowTopsAndTranslucentColours) {
    gui::testing::UiHarness h;
    h.run([](gui::Ui& ui) {
        dravo::paint_hairline_frame(ui.painter(), {{0, 0}, {62, 40}}, gui::CornerRadius::same(30), Color32::white());
    });
    EXPECT_TRUE(h.log().shapes().empty());  // 62 − 60 ≤ 2
    h.run([](gui::Ui& ui) {
        dravo::paint_hairline_frame(ui.painter(), {{10, 10}, {110, 40}}, {6, 4, 0, 0}, Color32::white_alpha(14));
    });
    ASSERT_EQ(h.log().shapes().size(), 1u);
    // The line runs between the top corners, one point down: 10 + 6 = 16 to 110 - 4 = 106, at y =
    // 10 + 1.
    EXPECT_EQ(h.log().shapes()[0].rect, (gui::Rect{{16, 11}, {106, 11}}));
    EXPECT_EQ(h.log().shapes()[0].stroke.color, Color32::white_alpha(8));  // round(14 × 0.55)
}

TEST(StatusStrip, TwentyNinePointsAlongTheBottomWithATopLine) {
    gui::testing::UiHarness h;
    const dravo::Theme t = dravo::dark_theme();
    // show_card_frame takes no theme argument, so the theme has to be in the context before the
    // frame runs.
    dravo::apply_theme(t, h.ctx(), false);
    gui::Rect inner, strip;
    h.run([&](gui::Ui& ui) {
        strip = dravo::show_card_frame(ui, gui::Id::from("tessaly-status"), [&](gui::Ui& in) { inner = in.max_rect(); });
    });
    // 694 - 29 = 665. The content is inset by 14 on the left and 12 on the right but keeps the
    // full height.
    EXPECT_EQ(strip, (gui::Rect{{0, 665}, {1080, 694}}));
    EXPECT_EQ(inner, (gui::Rect{{14, 665}, {1068, 694}}));
    const auto& s = h.log().shapes();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].fill, t.surface);
    EXPECT_EQ(s[1].stroke, (gui::Stroke{1, t.border}));
}

}  // namespace

namespace {

TEST(ModalPieces, OddOpacitiesAndRectanglesPaintNothingOrStaySound) {
    gui::testing::UiHarness h;
    // Each value serves as a size, a position and an opacity in turn. The check is that the
    // harness reports no problem, whatever was painted.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f, 2.0f};
    for (const float v : odd) {
        h.run([&](gui::Ui& ui) {
            dravo::paint_modal_outline(ui.painter(), {{0, 0}, {v, 100}}, 12, dravo::dark_theme(), v);
            if (auto s = dravo::modal_panel_shadow({{10, 10}, {200, 200}}, 12, true, v)) dravo::paint_modal_shadow(ui.painter(), *s);
            dravo::paint_card_decor(ui.painter(), {{v, v}, {100, 100}}, gui::CornerRadius::same(255), dravo::light_theme(),
                                    true, true, Color32::white());
            dravo::paint_hairline_frame(ui.painter(), {{0, 0}, {v, v}}, {}, Color32::white());
            (void)dravo::card_colors(dravo::dark_theme(), true, false, false, v);
        });
        EXPECT_TRUE(h.problems().empty()) << v;
    }
    // A NaN time gives the starting offset of 12, the same as for a modal that has not moved yet.
    EXPECT_EQ(dravo::modal_enter_at(std::numeric_limits<double>::quiet_NaN()).offset, 12.0f);
}

}  // namespace
