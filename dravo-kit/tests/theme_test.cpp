/*
 * Pins down how a theme maps to the toolkit's style and back. write_theme_style fills a style from
 * a theme, theme_from_style derives a theme from a style with small losses, and reconcile_theme
 * updates a remembered theme by comparing the style captured with it to the style in force now.
 * apply_theme installs a theme in a context, attach_scoped_theme sets one for a region, and
 * current_theme finds the one that holds for a given Ui. Many expected colours are literal
 * numbers, so a change in a mix or its rounding shows up here.
 */
#include "dravo/theme/theme.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "dravo/theme/color_mix.hpp"
#include "gui/testing/ui_harness.hpp"
#include "support/testing/allocation_counter.hpp"

namespace dravo {
namespace {

using gui::Color32;

// Takes 0xRRGGBB and gives an opaque colour; the casts keep the low eight bits. For 0x4F5DF0 the
// shifts give 0x4F, 0x4F5D cut to 0x5D, and 0xF0.
Color32 hex(std::uint32_t v) { return Color32::from_rgb(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)); }
Color32 gray(std::uint8_t l) { return Color32::from_gray(l); }

// Styles are handed out as shared and const, so a test that wants to edit one needs its own
// object. The copy has equal values but a new address.
std::shared_ptr<gui::Style> copy_of(const std::shared_ptr<const gui::Style>& s) { return std::make_shared<gui::Style>(*s); }

TEST(ThemePresets, SlotsInOrder) {
    // Element i is the colour expected in slot i, so swapping two slots fails even when no colour
    // has changed.
    const std::uint32_t dark[] = {0x0E0F14, 0x15171E, 0x1D202A, 0xF4F5FA, 0x9CA2B2, 0x2D313F, 0x4F5DF0,
                                  0x94A3FF, 0xFFFFFF, 0x1D213B, 0x262A36, 0xFA786C, 0x34D399, 0xFBBF24};
    const std::uint32_t light[] = {0xF8F9FC, 0xF0F2F7, 0xFFFFFF, 0x17191F, 0x5C616E, 0xDFE3EC, 0x4353FF,
                                   0x3442D4, 0xFFFFFF, 0xE2E5F8, 0xE8EBF3, 0xB91C1C, 0x0A7248, 0xA44800};
    const Theme d = dark_theme();
    const Theme l = light_theme();
    for (std::size_t i = 0; i < kThemeSlotCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(*theme_slot(d, i), hex(dark[i]));
        EXPECT_EQ(*theme_slot(l, i), hex(light[i]));
    }
    // The first index past the end gives null instead of an out-of-range slot.
    EXPECT_EQ(theme_slot(d, kThemeSlotCount), nullptr);
    EXPECT_FALSE(d.reduced_motion);
    EXPECT_TRUE(d.dark);
    EXPECT_TRUE(d.comfortable);
    EXPECT_FALSE(l.reduced_motion);
    EXPECT_FALSE(l.dark);
    EXPECT_TRUE(l.comfortable);
}

// The two ways of working out accent_tint differ by one unit in one channel, and both stay.
TEST(ThemePresets, StyleImpliedTintDiffersFromMixRgbByOneUnit) {
    for (const Theme& preset : {dark_theme(), light_theme()}) {
        gui::Style style;
        write_theme_style(preset, style, true);
        const Theme implied = theme_from_style(style);
        if (preset.dark) {
            // The preset's dark tint is 0x1D213B, or (29, 33, 59), so blue is one higher here. The
            // light one is 0xE2E5F8, or (226, 229, 248), so there green is one higher.
            EXPECT_EQ(implied.accent_tint, (Color32{29, 33, 60, 255}));
        } else {
            EXPECT_EQ(implied.accent_tint, (Color32{226, 230, 248, 255}));
        }
        // For dark, surface (21, 23, 30) moved 0.14 of the way to accent (79, 93, 240) gives 29.1,
        // 32.8 and 59.4, which rounds to the preset's (29, 33, 59).
        EXPECT_EQ(mix_rgb(preset.surface, preset.accent, preset.dark ? 0.14f : 0.08f), preset.accent_tint);
        // The hovered weak fill stands for `control`, and it was written from surface_raised.
        EXPECT_EQ(implied.control, preset.dark ? (Color32{36, 41, 70, 255}) : (Color32{242, 243, 255, 255}));
        // Puts back the two slots that do not survive the trip through a style; comparing the
        // whole theme then proves that the others come back exactly.
        Theme rest = implied;
        rest.accent_tint = preset.accent_tint;
        rest.control = preset.control;
        EXPECT_EQ(rest, preset);
    }
}

TEST(ThemeInstall, PresetsRoundTripThroughApplyAndCurrentTheme) {
    for (bool square : {true, false}) {
        for (const Theme& preset : {dark_theme(), light_theme(), dark_theme()}) {
            SCOPED_TRACE(::testing::Message() << "dark " << preset.dark << " square " << square);
            gui::testing::UiHarness h;
            apply_theme(preset, h.ctx(), square);
            // Full equality includes accent_tint and control, which theme_from_style would alter,
            // so the context has to remember the applied theme and not just derive it from the
            // style.
            EXPECT_EQ(context_theme(h.ctx()), preset);
            h.run([&](gui::Ui& ui) {
                EXPECT_EQ(current_theme(ui), preset);
                gui::Ui nested = ui.child(ui.max_rect(), "nested");
                EXPECT_EQ(current_theme(nested), preset);
            });
            EXPECT_EQ(h.ctx().theme(), preset.dark ? gui::ThemePreference::Dark : gui::ThemePreference::Light);
            EXPECT_EQ(h.ctx().style()->visuals.window_corner_radius.is_zero(), square);
            EXPECT_TRUE(h.problems().empty());
        }
    }
}

TEST(ThemeInstall, SecondApplyKeepsTheStyleAndSquareAloneRebuilds) {
    gui::testing::UiHarness h;
    gui::Context& ctx = h.ctx();
    apply_theme(dark_theme(), ctx, true);
    // Holding this pointer keeps the first style alive, so a rebuilt style cannot reuse its
    // address and pass for the same one.
    const auto first = ctx.style();
    apply_theme(dark_theme(), ctx, true);
    EXPECT_EQ(ctx.style().get(), first.get());
    // The theme is the same and only the corner choice differs, which has to be enough for a
    // rebuild.
    apply_theme(dark_theme(), ctx, false);
    EXPECT_NE(ctx.style().get(), first.get());
    EXPECT_EQ(ctx.style()->visuals.window_corner_radius, gui::CornerRadius::same(10.0f));
    EXPECT_EQ(ctx.style()->visuals.widgets.inactive.corner_radius, gui::CornerRadius::same(6.0f));

    // A style replaced behind the kit's back is rebuilt on the next apply, even for the same theme.
    const auto second = ctx.style();
    // The copy equals the old style in its values, so comparing contents would not reveal the
    // replacement.
    ctx.set_style(copy_of(second));
    const auto foreign = ctx.style();
    apply_theme(dark_theme(), ctx, false);
    EXPECT_NE(ctx.style().get(), foreign.get());
}

TEST(ThemeInstall, TextRenderingOptionsCarryIntoBothThemes) {
    gui::testing::UiHarness h;
    gui::Context& ctx = h.ctx();
    auto style = copy_of(ctx.style());
    style->visuals.text_rendering.coverage_gamma = 1.4f;
    ctx.set_style(style);
    // Only the light theme is applied, yet the styles for both preferences must carry the gamma,
    // or switching between them would change how text is drawn.
    apply_theme(light_theme(), ctx, true);
    EXPECT_EQ(ctx.style_of(gui::ThemePreference::Dark)->visuals.text_rendering.coverage_gamma, 1.4f);
    EXPECT_EQ(ctx.style_of(gui::ThemePreference::Light)->visuals.text_rendering.coverage_gamma, 1.4f);
}

// The behaviours a theme must keep when the toolkit style changes under it, as one table.
TEST(ThemeReconcile, EdgeCases) {
    // Each row builds its own styles or harness, so rows do not depend on their order, and the
    // trace set in the loop names the row that failed.
    struct Case {
        const char* what;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"the toolkit's default dark style implies the dark preset with its own colours",
         [] {
             // Slots not overridden below, such as success, keep the dark preset's value, since
             // the style gives no other colour for them.
             Theme expected = dark_theme();
             expected.background = gray(27);
             expected.surface = gray(32);  // 27 + the faint background's 5, added premultiplied
             expected.surface_raised = gray(27);
             expected.text = gray(140);
             // Channels are premultiplied, so they shrink along with alpha: 140 × 0.6 = 84 and 255
             // × 0.6 = 153.
             expected.text_muted = Color32{84, 84, 84, 153};  // text at the weak alpha 0.6
             expected.border = gray(60);
             expected.accent = Color32{0, 92, 128, 255};
             expected.accent_strong = Color32{90, 170, 255, 255};
             expected.on_accent = Color32{192, 222, 255, 255};
             expected.accent_tint = Color32{27, 40, 45, 255};
             expected.control = gray(70);
             expected.error = Color32{255, 0, 0, 255};
             expected.warning = Color32{255, 143, 0, 255};
             expected.comfortable = false;  // interact height 18
             // No theme is applied to this harness, so both lookups have to derive one from the
             // toolkit's style, inside a frame and outside it.
             gui::testing::UiHarness h;
             h.run([&](gui::Ui& ui) { EXPECT_EQ(current_theme(ui), expected); });
             EXPECT_EQ(context_theme(h.ctx()), expected);
         }},
        {"a theme captured dark and asked for under a light style is rebuilt from that style",
         [] {
             gui::testing::UiHarness h;
             apply_theme(dark_theme(), h.ctx(), true);
             const auto light = gui::default_style(gui::ThemePreference::Light);
             h.run([&](gui::Ui& ui) {
                 gui::Ui region = ui.child(ui.max_rect(), "light");
                 // Only the region's style turns light; the context still remembers the dark
                 // theme. Updating that theme setting by setting would keep dark values in slots a
                 // style does not hold, such as success, so it is dropped as a whole.
                 region.set_style(light);
                 EXPECT_EQ(current_theme(region), theme_from_style(*light));
             });
         }},
        {"a new panel fill under a translucent faint background takes surface, accent and tint anew",
         [] {
             gui::Style captured;
             write_theme_style(dark_theme(), captured, true);
             // Set before the copy, so the faint colour is the same in both styles and the panel
             // fill is the only difference to be noticed.
             captured.visuals.faint_bg_color = Color32{10, 10, 10, 40};
             gui::Style current = captured;
             current.visuals.panel_fill = hex(0x303030);
             current.visuals.selection.bg_fill = captured.visuals.selection.bg_fill;
             const Theme t = reconcile_theme(dark_theme(), captured, current);
             EXPECT_EQ(t.background, hex(0x303030));
             // The new panel shows through the faint colour, so surface changes although the faint
             // colour did not: about 10 + 48 × 215/255, or 50 per channel.
             EXPECT_EQ(t.surface, blend_over(hex(0x303030), Color32{10, 10, 10, 40}));
             EXPECT_EQ(t.accent, captured.visuals.selection.bg_fill);
             // The tint is mixed from surface, so it must follow the new surface even though the
             // accent keeps its value.
             EXPECT_EQ(t.accent_tint, mix_rgb(t.surface, t.accent, 0.14f));
         }},
        {"a new panel fill under an opaque faint background leaves surface",
         [] {
             gui::Style captured;
             write_theme_style(dark_theme(), captured, true);
             gui::Style current = captured;
             current.visuals.panel_fill = hex(0x303030);
             const Theme t = reconcile_theme(dark_theme(), captured, current);
             EXPECT_EQ(t.background, hex(0x303030));
             // An opaque faint colour hides the panel, so surface does not depend on the panel
             // fill, and the tint mixed from it stays too.
             EXPECT_EQ(t.surface, dark_theme().surface);
             EXPECT_EQ(t.accent_tint, dark_theme().accent_tint);
         }},
        {"control height exactly 28 is comfortable, animation time exactly 0 is reduced motion",
         [] {
             gui::Style s;
             // Both limits are inclusive: 28 counts as comfortable and 0 as reduced motion. Just
             // below, 27.99 is no longer comfortable, and a NaN time does not count as reduced.
             s.spacing.interact_size.y = 28.0f;
             s.animation_time = 0.0f;
             EXPECT_TRUE(theme_from_style(s).comfortable);
             EXPECT_TRUE(theme_from_style(s).reduced_motion);
             s.spacing.interact_size.y = 27.99f;
             s.animation_time = std::numeric_limits<float>::quiet_NaN();
             EXPECT_FALSE(theme_from_style(s).comfortable);
             EXPECT_FALSE(theme_from_style(s).reduced_motion);
         }},
        {"a changed animation time or a NaN one decides reduced motion anew",
         [] {
             gui::Style captured;
             write_theme_style(dark_theme(), captured, true);
             gui::Style current = captured;
             // A negative time counts as reduced motion just as zero does. The remembered theme
             // has the flag off, so true can only come from the new time.
             current.animation_time = -1.0f;
             EXPECT_TRUE(reconcile_theme(dark_theme(), captured, current).reduced_motion);
             current.animation_time = std::numeric_limits<float>::quiet_NaN();
             Theme reduced = dark_theme();
             // Switched on in the remembered theme, so a false result shows that the flag was
             // worked out again from the NaN time and not carried over.
             reduced.reduced_motion = true;
             EXPECT_FALSE(reconcile_theme(reduced, captured, current).reduced_motion);
         }},
        {"single settings are copied into their slots only when they changed",
         [] {
             gui::Style captured;
             write_theme_style(light_theme(), captured, true);
             gui::Style current = captured;
             // Each of these four settings feeds one slot. Comparing the whole theme also shows
             // that nothing else moved: accent_tint stays because neither surface nor accent
             // changed.
             current.visuals.window_fill = hex(0x010203);
             current.visuals.hyperlink_color = hex(0x040506);
             current.visuals.error_fg_color = hex(0x070809);
             current.visuals.widgets.hovered.weak_bg_fill = hex(0x0A0B0C);
             Theme expected = light_theme();
             expected.surface_raised = hex(0x010203);
             expected.accent_strong = hex(0x040506);
             expected.error = hex(0x070809);
             expected.control = hex(0x0A0B0C);
             EXPECT_EQ(reconcile_theme(light_theme(), captured, current), expected);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST(ThemeScoped, NearestScopedThemeWinsAndOtherTypesArePassedOver) {
    gui::testing::UiHarness h;
    apply_theme(dark_theme(), h.ctx(), true);
    Theme outer = dark_theme();
    outer.accent = hex(0x112233);
    Theme inner = dark_theme();
    inner.accent = hex(0x445566);
    h.run([&](gui::Ui& ui) {
        gui::Ui a = ui.child(ui.max_rect(), "a");
        attach_scoped_theme(a, outer);
        gui::Ui b = a.child(a.max_rect(), "b");
        attach_scoped_theme(b, inner);
        gui::Ui c = b.child(b.max_rect(), "c");
        // From d the search goes up through c, whose tag holds an int and is passed over, to b,
        // which gives the inner accent. A mismatched tag must neither end the search nor be read
        // as a theme.
        c.set_tag<int>(kScopedThemeTag, std::make_shared<const int>(7));  // wrong type
        gui::Ui d = c.child(c.max_rect(), "d");
        EXPECT_EQ(current_theme(a).accent, hex(0x112233));
        EXPECT_EQ(current_theme(d).accent, hex(0x445566));

        gui::Ui e = a.child(a.max_rect(), "e");
        // An empty tag does not hide the theme above it, so e still gets the outer accent from a.
        e.set_tag<ThemeSnapshot>(kScopedThemeTag, nullptr);  // a tag without a value
        EXPECT_EQ(current_theme(e).accent, hex(0x112233));

        // Counts heap allocations from here on. The lookup from d has already run once above, so
        // this measures repeated lookups, which must not allocate even when they pass several
        // levels.
        support::testing::AllocationScope scope;
        Theme seen;
        for (int i = 0; i < 100; ++i) seen = current_theme(d);
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(seen.accent, hex(0x445566));
    });
}

TEST(ThemeScoped, ScopedThemeFollowsLaterChangesToTheRegionsStyle) {
    gui::testing::UiHarness h;
    apply_theme(dark_theme(), h.ctx(), true);
    h.run([&](gui::Ui& ui) {
        gui::Ui menu = ui.child(ui.max_rect(), "menu");
        // Attached before the style changes, so the lookup must notice the later difference and
        // not simply return the theme as it was attached.
        attach_scoped_theme(menu, dark_theme());
        auto changed = copy_of(menu.style());
        changed->visuals.hyperlink_color = hex(0xABCDEF);
        menu.set_style(changed);
        EXPECT_EQ(current_theme(menu).accent_strong, hex(0xABCDEF));
    });
}

TEST(ThemeStyle, WriteThemeStyleTable) {
    for (bool dark : {true, false}) {
        for (bool comfortable : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "dark " << dark << " comfortable " << comfortable);
            Theme t = dark ? dark_theme() : light_theme();
            t.comfortable = comfortable;
            gui::Style s;
            // Set before the write and expected unchanged after it: text rendering belongs to the
            // user of the style, while other values the theme does not set, such as code_bg_color,
            // must match the toolkit's defaults for the mode.
            s.visuals.text_rendering.coverage_gamma = 1.7f;
            write_theme_style(t, s, false);
            const gui::Visuals& v = s.visuals;
            const gui::Widgets& w = v.widgets;
            const gui::Visuals defaults = dark ? gui::dark_visuals() : gui::light_visuals();

            EXPECT_EQ(v.dark_mode, dark);
            EXPECT_EQ(v.text_rendering.coverage_gamma, 1.7f);
            EXPECT_EQ(v.panel_fill, t.background);
            EXPECT_EQ(v.faint_bg_color, t.surface);
            EXPECT_EQ(v.window_fill, t.surface_raised);
            EXPECT_EQ(v.extreme_bg_color, t.surface_raised);
            EXPECT_EQ(v.text_edit_bg_color, t.surface_raised);
            EXPECT_EQ(v.override_text_color, t.text);
            EXPECT_EQ(v.weak_text_color, t.text_muted);
            EXPECT_EQ(v.selection.bg_fill, t.accent);
            EXPECT_EQ(v.selection.stroke, (gui::Stroke{1.0f, t.on_accent}));
            EXPECT_EQ(v.hyperlink_color, t.accent_strong);
            EXPECT_EQ(v.error_fg_color, t.error);
            EXPECT_EQ(v.warn_fg_color, t.warning);
            EXPECT_EQ(v.window_stroke, (gui::Stroke{1.0f, t.border}));
            EXPECT_EQ(v.window_corner_radius, gui::CornerRadius::same(10.0f));
            EXPECT_EQ(v.menu_corner_radius, gui::CornerRadius::same(10.0f));
            const Color32 shadow = Color32::black_alpha(dark ? 150 : 38);
            EXPECT_EQ(v.window_shadow, (gui::Shadow{{0, 10}, dark ? 36.0f : 30.0f, 0.0f, shadow}));
            // In the dark theme the popup shadow falls 14 points down against the window's 10; in
            // the light theme the two shadows are equal.
            EXPECT_EQ(v.popup_shadow, (gui::Shadow{{0, dark ? 14.0f : 10.0f}, dark ? 36.0f : 30.0f, 0.0f, shadow}));
            EXPECT_EQ(v.text_cursor, (gui::Stroke{1.5f, t.accent_strong}));
            EXPECT_EQ(v.focus_stroke, (gui::Stroke{1.5f, t.accent_strong}));
            EXPECT_EQ(v.focus_stroke_weak, (gui::Stroke{1.0f, t.text_muted}));
            EXPECT_TRUE(v.slider_trailing_fill);
            EXPECT_EQ(v.handle_shape, gui::HandleShape::Circle);
            EXPECT_EQ(v.slider_rail_height, 3.0f);
            EXPECT_FALSE(v.interact_cursor_hand);
            EXPECT_EQ(s.interaction.tooltip_delay, 0.45f);
            EXPECT_EQ(v.code_bg_color, defaults.code_bg_color);  // not written: the toolkit's default

            // Widget states; the mixes are worked out independently of the code.
            EXPECT_EQ(w.noninteractive.bg_fill, defaults.widgets.noninteractive.bg_fill);
            EXPECT_EQ(w.noninteractive.bg_stroke, (gui::Stroke{1.0f, t.border}));
            EXPECT_EQ(w.noninteractive.fg_stroke, (gui::Stroke{1.0f, t.text}));
            EXPECT_EQ(w.noninteractive.corner_radius, defaults.widgets.noninteractive.corner_radius);
            const auto R = gui::CornerRadius::same(6.0f);
            EXPECT_EQ(w.inactive, (gui::WidgetVisuals{t.surface, dark ? Color32{27, 30, 38, 255} : Color32{237, 240, 246, 255},
                                                       {1.0f, dark ? Color32{34, 37, 48, 255} : Color32{231, 234, 241, 255}},
                                                       {1.25f, t.text}, R, 0.0f}));
            // In the dark theme the first fill equals accent_tint, but in the light one it is
            // (230, 232, 247) against a tint of (226, 229, 248), so the two are not
            // interchangeable. The dark weak fill agrees with surface_raised (29, 32, 42) moved
            // 0.14 towards the accent: 36, 40.5 and 69.7.
            EXPECT_EQ(w.hovered, (gui::WidgetVisuals{dark ? Color32{29, 33, 59, 255} : Color32{230, 232, 247, 255},
                                                      dark ? Color32{36, 41, 70, 255} : Color32{242, 243, 255, 255},
                                                      {1.0f, dark ? Color32{64, 73, 160, 255} : Color32{137, 148, 246, 255}},
                                                      {1.5f, t.accent_strong}, R, 0.0f}));
            // Active and open share one look, so a button whose menu is open looks the same as one
            // being pressed.
            const gui::WidgetVisuals pressed{t.accent_tint, t.accent_tint, {1.0f, t.accent}, {1.5f, t.accent_strong}, R, 0.0f};
            EXPECT_EQ(w.active, pressed);
            EXPECT_EQ(w.open, pressed);

            const gui::Spacing& sp = s.spacing;
            EXPECT_EQ(sp.item_spacing, comfortable ? gui::Vec2(8, 8) : gui::Vec2(6, 4));
            EXPECT_EQ(sp.button_padding, comfortable ? gui::Vec2(10, 5) : gui::Vec2(8, 3));
            EXPECT_EQ(sp.interact_size, (gui::Vec2{40.0f, comfortable ? 28.0f : 24.0f}));
            EXPECT_EQ(sp.icon_width, comfortable ? 16.0f : 14.0f);
            EXPECT_EQ(sp.icon_width_inner, comfortable ? 10.0f : 8.0f);
            EXPECT_EQ(sp.icon_spacing, comfortable ? 8.0f : 6.0f);
            EXPECT_EQ(sp.menu_margin, 5.0f);
            const gui::ScrollStyle bars{true, 10.0f, 12.0f, 4.0f, 0.0f, 2.0f, 6.0f, false, 1.0f, 1.0f, 0.6f, 1.0f, 1.0f, 0.6f};
            EXPECT_EQ(sp.scroll, bars);
            EXPECT_EQ(s.animation_time, 0.14f);
            EXPECT_EQ(s.scroll_animation, (gui::ScrollAnimation{1000.0f, 0.1f, 0.3f}));
            // The heights 28 and 24 written above fall on either side of the 28-point limit, so
            // the flag survives the trip although the style has no field for it.
            EXPECT_EQ(theme_from_style(s).comfortable, comfortable);
        }
    }
}

TEST(ThemeStyle, SquareCornersAndReducedMotion) {
    Theme t = dark_theme();
    t.reduced_motion = true;
    gui::Style s;
    write_theme_style(t, s, true);
    EXPECT_TRUE(s.visuals.window_corner_radius.is_zero());
    EXPECT_TRUE(s.visuals.menu_corner_radius.is_zero());
    // Square corners must reach the non-interactive state as well, whose radius is otherwise left
    // at the toolkit's default.
    for (const gui::WidgetVisuals* w : {&s.visuals.widgets.noninteractive, &s.visuals.widgets.inactive,
                                        &s.visuals.widgets.hovered, &s.visuals.widgets.active, &s.visuals.widgets.open}) {
        EXPECT_TRUE(w->corner_radius.is_zero());
    }
    EXPECT_EQ(s.animation_time, 0.0f);
    // Any distance at infinite speed takes no time, and zero duration limits do not stretch it, so
    // scrolling jumps straight to its target.
    EXPECT_TRUE(std::isinf(s.scroll_animation.points_per_second));
    EXPECT_EQ(s.scroll_animation.duration_min, 0.0f);
    EXPECT_EQ(s.scroll_animation.duration_max, 0.0f);
    EXPECT_TRUE(theme_from_style(s).reduced_motion);

    // apply_theme_visuals reads the corners from the style it edits.
    gui::Style rounded;
    // The old radius only decides between square and rounded: 1 is not kept but becomes 10, while
    // zero stays zero.
    rounded.visuals.window_corner_radius = gui::CornerRadius::same(1.0f);
    apply_theme_visuals(light_theme(), rounded);
    EXPECT_EQ(rounded.visuals.window_corner_radius, gui::CornerRadius::same(10.0f));
    gui::Style square;
    square.visuals.window_corner_radius = {};
    apply_theme_visuals(light_theme(), square);
    EXPECT_TRUE(square.visuals.window_corner_radius.is_zero());
}

TEST(ThemeStyle, MenuControlSpacingTable) {
    for (bool dark : {true, false}) {
        for (bool comfortable : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "dark " << dark << " comfortable " << comfortable);
            Theme t = dark ? dark_theme() : light_theme();
            t.comfortable = comfortable;
            // Light themes start from the dark default too, so the light colours expected below,
            // such as window_fill, must have been written and not left over from the base style.
            gui::Style s = *gui::default_style(gui::ThemePreference::Dark);  // rounded windows
            apply_menu_popup_style(t, s);
            const gui::Visuals& v = s.visuals;
            const gui::Widgets& w = v.widgets;
            // Only the interactive states lose their outline; the non-interactive stroke keeps the
            // border colour. With a transparent resting fill as well, an idle menu item shows the
            // popup's own background.
            for (const gui::WidgetVisuals* state : {&w.inactive, &w.hovered, &w.active, &w.open}) {
                EXPECT_EQ(state->bg_stroke, (gui::Stroke{0.0f, Color32::transparent()}));
            }
            EXPECT_EQ(w.noninteractive.bg_stroke, (gui::Stroke{1.0f, t.border}));
            EXPECT_EQ(w.inactive.weak_bg_fill, Color32::transparent());
            // The height is 28 even for a compact theme, so theme_from_style would call this style
            // comfortable either way. Among the values checked here, only the horizontal item
            // spacing still follows the flag.
            EXPECT_EQ(s.spacing.interact_size.y, 28.0f);
            EXPECT_EQ(s.spacing.button_padding, (gui::Vec2{8.0f, 4.0f}));
            EXPECT_EQ(s.spacing.item_spacing, (gui::Vec2{comfortable ? 8.0f : 6.0f, 2.0f}));
            EXPECT_EQ(s.spacing.menu_margin, 6.0f);
            EXPECT_EQ(s.spacing.menu_width, 232.0f);
            // Menus get a radius of 6 here, smaller than the 10 that write_theme_style gives them.
            EXPECT_EQ(v.menu_corner_radius, gui::CornerRadius::same(6.0f));
            EXPECT_EQ(v.window_fill, t.surface_raised);
            EXPECT_EQ(v.window_stroke, (gui::Stroke{1.0f, t.border}));
            const gui::Shadow popup = dark ? gui::Shadow{{0, 18}, 44.0f, 0.0f, Color32::black_alpha(168)}
                                           : gui::Shadow{{0, 14}, 36.0f, 0.0f, Color32::black_alpha(36)};
            EXPECT_EQ(v.popup_shadow, popup);
            EXPECT_EQ(w.hovered.weak_bg_fill, t.accent_tint);
            EXPECT_EQ(w.open.weak_bg_fill, t.accent_tint);
            EXPECT_EQ(w.hovered.corner_radius, gui::CornerRadius::same(3.0f));
            EXPECT_EQ(w.active.corner_radius, gui::CornerRadius::same(6.0f));
        }
    }
}

TEST(ThemeStyle, NonFiniteStyleValuesGiveAUsableTheme) {
    gui::Style s;
    // An infinite time is above zero, so it does not mean reduced motion, and a NaN height fails
    // the comparison with 28, so the theme comes out compact.
    s.animation_time = std::numeric_limits<float>::infinity();
    s.spacing.interact_size.y = std::numeric_limits<float>::quiet_NaN();
    const Theme t = theme_from_style(s);
    EXPECT_FALSE(t.reduced_motion);
    EXPECT_FALSE(t.comfortable);
    gui::Style captured = s;
    captured.animation_time = std::numeric_limits<float>::quiet_NaN();
    gui::Style current = captured;  // NaN in both: never equal, so decided anew
    EXPECT_FALSE(reconcile_theme(dark_theme(), captured, current).reduced_motion);
}

}  // namespace
}  // namespace dravo
