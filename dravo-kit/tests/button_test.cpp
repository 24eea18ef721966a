/*
 * Checks buttons, icon buttons, badges and a text field at three levels: pure functions that
 * choose colours and sizes, layout computed inside a frame, and the shapes, clicks and
 * accessibility nodes that a whole frame leaves in the harness. Kit prepares the harness with
 * fonts and theme before any of the frame-based checks. Drawing tests read the shape log by
 * position, so they depend on paint order: background first, label or dot last.
 */
#include "dravo/components/button.hpp"
#include "dravo/components/text_field.hpp"

#include <limits>

#include <string>

#include <gtest/gtest.h>

#include "dravo/fonts/fonts.hpp"
#include "dravo/theme/color_mix.hpp"
#include "gui/font_set.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using dravo::ButtonVariant;
using dravo::ControlStyle;
using gui::Color32;

// A harness ready for drawing kit widgets. The order in the constructor matters: fonts and theme
// are installed first, and the empty frame then puts them into effect, so a test may measure text
// before running a frame of its own.
struct Kit {
    gui::testing::UiHarness h;
    dravo::Theme theme;
    explicit Kit(bool dark = true, bool square = false) : theme(dark ? dravo::dark_theme() : dravo::light_theme()) {
        dravo::install_kit_fonts(h.ctx());
        dravo::apply_theme(theme, h.ctx(), square);
        h.run([](gui::Ui&) {});  // builds the fonts
    }
};

// Compares each variant with colours rebuilt from theme slots, in both themes. The braces hold
// outline, fill, a second fill and text, in that order; nullopt as the first means no outline.
TEST(ControlVisuals, EveryVariantSelectionAndTheme) {
    for (const bool dark : {true, false}) {
        const dravo::Theme t = dark ? dravo::dark_theme() : dravo::light_theme();
        struct Case {
            ButtonVariant v;
            bool selected;
            dravo::ControlVisuals want;
        };
        // The solid danger button has a fixed red in the dark theme and uses the error slot only
        // in the light one.
        const Color32 danger_base = dark ? Color32::from_rgb(0xC4, 0x26, 0x22) : t.error;
        // Selected neutral and quiet controls look the same, so both rows share this value.
        const dravo::ControlVisuals tint{t.accent_strong.gamma_multiply(0.24f), t.accent_tint,
                                         dravo::mix_color(t.accent_tint, t.accent_strong, 0.07f), t.accent_strong};
        // The accent row picks the shading direction from the brightness of the text on it: white
        // text has a weighted brightness of 1, above 0.5, so the fill is shaded toward black; dark
        // text makes it go toward white. Either way the contrast with the text grows.
        const Case cases[] = {
            {ButtonVariant::Accent, false,
             {std::nullopt, t.accent, dravo::shade_color(t.accent, (0.299 * t.on_accent.r + 0.587 * t.on_accent.g + 0.114 * t.on_accent.b) / 255 > 0.5, 0.08f), t.on_accent}},
            {ButtonVariant::Neutral, true, tint},
            {ButtonVariant::Quiet, true, tint},
            {ButtonVariant::Neutral, false,
             dark ? dravo::ControlVisuals{std::nullopt, dravo::mix_color(t.surface_raised, t.text, 0.048f),
                                          dravo::mix_color(t.control, t.text, 0.055f), t.text}
                  : dravo::ControlVisuals{t.border, t.surface_raised, dravo::mix_color(t.control, t.text, 0.055f), t.text}},
            {ButtonVariant::Quiet, false, {std::nullopt, Color32::transparent(), t.control, t.text}},
            {ButtonVariant::Danger, false,
             {std::nullopt, dravo::mix_color(t.surface_raised, t.error, dark ? 0.14f : 0.08f),
              dravo::mix_color(t.surface_raised, t.error, dark ? 0.22f : 0.14f), t.error}},
            {ButtonVariant::DangerSolid, true,
             {std::nullopt, danger_base, dravo::shade_color(danger_base, true, 0.08f), Color32::white()}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (dark ? "dark " : "light ") << int(c.v) << (c.selected ? " selected" : ""));
            EXPECT_EQ(dravo::control_visuals(t, c.v, c.selected, std::nullopt), c.want);
        }
        // An accent colour takes over neutral and quiet controls.
        const Color32 a = Color32::from_rgb(200, 120, 20);
        // Passed as selected on purpose: the accent must win over the selection tint as well.
        const auto v = dravo::control_visuals(t, ButtonVariant::Quiet, true, a);
        // The fill is mixed in two steps, the raised surface slightly toward the text colour and
        // then toward the accent. Merging them into one mix would give another colour.
        const Color32 base = dravo::mix_color(t.surface_raised, t.text, dark ? 0.045f : 0.012f);
        EXPECT_EQ(v.fill, dravo::mix_color(base, a, dark ? 0.14f : 0.09f));
        EXPECT_EQ(v.text, a);
        EXPECT_EQ(v.outline, t.border.gamma_multiply(0.69f));
    }
}

// Space is given up in a fixed order: the shortcut goes first, and the label is cut only if that
// isn't enough.
TEST(Button, ShortcutGoesFirstThenTheLabelIsShortenedWithItsFullTextAsTooltip) {
    Kit k;
    dravo::ButtonSpec spec{.label = "Export the current take"};
    spec.shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key::E};
    dravo::ButtonLayout wide, mid, narrow;
    k.h.run([&](gui::Ui& ui) {
        wide = dravo::layout_button(ui, spec, k.theme);
        // 20 less than the full width is a shortage that dropping the shortcut can cover, so the
        // label stays whole. The same spec is changed in place, so the three layouts must run in
        // this order.
        spec.max_width = wide.width - 20;
        mid = dravo::layout_button(ui, spec, k.theme);
        spec.max_width = 90;
        narrow = dravo::layout_button(ui, spec, k.theme);
    });
    EXPECT_TRUE(wide.shortcut);
    EXPECT_FALSE(wide.shortened);
    EXPECT_FALSE(mid.shortcut);
    EXPECT_FALSE(mid.shortened);
    EXPECT_FALSE(narrow.shortcut);
    ASSERT_TRUE(narrow.shortened);
    EXPECT_TRUE(narrow.label.ends_with("\u2026"));
    // The ellipsis takes 3 bytes in UTF-8; what stands before it must be an unchanged beginning of
    // the label.
    EXPECT_TRUE(spec.label.starts_with(narrow.label.substr(0, narrow.label.size() - 3)));
    const gui::FontId font{12.0f, std::string(dravo::kButtonFamily)};
    // Of the 90, a padding of 12 on each side leaves 66 for the text. These numbers are checked
    // only when the theme isn't the comfortable one.
    if (!k.theme.comfortable) {
        EXPECT_LE(k.h.ctx().fonts().text_width(narrow.label, font), 90 - 2 * 12);
    }
}

TEST(Button, BisectionFindsTheWidestPrefixAtCodePointBoundaries) {
    Kit k;
    gui::FontSet& fonts = k.h.ctx().fonts();
    const gui::FontId font{13.0f, std::string(dravo::kButtonFamily)};
    // Mixes characters of one, two and three bytes, so a cut at an arbitrary byte would often land
    // inside a character.
    const std::string label = "Größenänderung für Übergänge ✓ 音色";
    for (float room : {0.0f, 20.0f, 57.5f, 120.0f, 180.0f}) {
        SCOPED_TRACE(room);
        const std::string cut = dravo::shorten_label(fonts, label, font, room);
        const std::string prefix = cut.substr(0, cut.size() - 3);
        ASSERT_TRUE(label.starts_with(prefix));
        // With no room at all even the ellipsis alone is too wide, so the limit holds only when
        // some of the label is left.
        if (!prefix.empty()) {
            EXPECT_LE(fonts.text_width(cut, font), room);
        }
        // Exhaustively: no longer prefix at a boundary fits.
        for (std::size_t n = prefix.size() + 1; n < label.size(); ++n) {
            // Skips positions inside a character: UTF-8 continuation bytes have the form 10xxxxxx.
            // In "ö", stored as C3 B6, a cut before B6 is no candidate.
            if ((static_cast<unsigned char>(label[n]) & 0xC0) == 0x80) continue;
            // Measures the next possible cut, which must already be too wide. Longer ones are not
            // measured, as more text only adds width.
            EXPECT_GT(fonts.text_width(label.substr(0, n) + "\u2026", font), room) << n;
            break;
        }
    }
}

// Where the label has no useful room beside the icon, it is left out entirely instead of being cut
// to a few letters.
TEST(Button, NarrowButtonWithLeadingIconShowsOnlyTheIcon) {
    Kit k;
    dravo::ButtonSpec spec{.label = "Settings", .leading_icon = std::uint8_t(dravo::IconId::Close), .max_width = 30};
    dravo::ButtonLayout lay;
    k.h.run([&](gui::Ui& ui) { lay = dravo::layout_button(ui, spec, k.theme); });
    EXPECT_TRUE(lay.compact);
    EXPECT_FALSE(lay.label_shown);
    EXPECT_FLOAT_EQ(lay.pad_left, 5);
    EXPECT_FLOAT_EQ(lay.width, 30);  // the maximum width
}

// The label's top edge follows the content offset.
float label_top(const gui::testing::ShapeLog& log) {
    // Takes the first text shape in paint order, which is enough for a frame with a single button;
    // -1 means no text was drawn.
    for (const auto& s : log.shapes())
        if (s.kind == gui::ShapeKind::Text) return s.rect.min.y;
    return -1;
}

TEST(Button, AccentedContentMovesDownWhenPressedOnlyUnderTheRaisedStyle) {
    for (const ControlStyle style : {ControlStyle::Raised, ControlStyle::Flat}) {
        for (const bool accent : {true, false}) {
            SCOPED_TRACE(testing::Message() << int(style) << (accent ? " accent" : ""));
            // A new Kit for each combination, so no hover or press state carries over from the one
            // before.
            Kit k;
            dravo::set_control_style(k.h.ctx(), style);
            dravo::ButtonSpec spec{.label = "Play"};
            if (accent) spec.accent = Color32::from_rgb(230, 140, 30);
            k.h.set_ui([&](gui::Ui& ui) {
                // A fixed position for the button, so that the pointer at (115, 112) lands 15 to
                // the right of and 12 below its corner.
                gui::Ui at = ui.child({{100, 100}, {400, 200}});
                dravo::show_button(at, spec);
            });
            // The pointer is placed and a further frame run before the first measurement. Hovering
            // is then already in effect, and the press is the only difference between `up` and
            // `down`.
            k.h.move(115, 112).frame();
            k.h.frame();
            const float up = label_top(k.h.log());
            k.h.press().frame();
            const float down = label_top(k.h.log());
            k.h.release().frame();
            // Of the four combinations only the raised style with an accent moves its content.
            const float moved = style == ControlStyle::Raised && accent ? 1.45f : 0.0f;
            EXPECT_NEAR(down - up, moved, 1e-4);
        }
    }
}

TEST(Button, DisabledAccentButtonIsFilledWithSlot2AndLabelledInSlot4) {
    Kit k;
    dravo::set_control_style(k.h.ctx(), ControlStyle::Flat);
    k.h.run([&](gui::Ui& ui) {
        gui::Ui off = ui.child({{10, 10}, {300, 100}});
        // Disabling the surrounding region reaches the button inside it, which then uses muted
        // slots in place of the accent.
        off.set_enabled(false);
        dravo::show_button(off, {.label = "Save", .variant = ButtonVariant::Accent});
    });
    const auto& shapes = k.h.log().shapes();
    // At least two shapes, so that the first, the fill, and the last, the label, are not the same
    // one.
    ASSERT_GE(shapes.size(), 2u);
    // The disabled region paints at half opacity.
    EXPECT_EQ(shapes[0].fill, k.theme.surface_raised.gamma_multiply(gui::kDisabledOpacity));
    EXPECT_EQ(shapes.back().fill, k.theme.text_muted.gamma_multiply(gui::kDisabledOpacity));
}

// Keyboard activation is reported through clicked_primary, just like a mouse click, and uses up
// the key press.
TEST(Button, SpaceOrEnterActivatesTheFocusedButtonOnceAndNoOtherWidget) {
    for (const gui::Key key : {gui::Key::Space, gui::Key::Enter}) {
        Kit k;
        int first = 0, second = 0;
        bool other_saw_key = false;
        // A fixed id lets the test request focus from outside the frame.
        const gui::Id id = gui::Id::from("first");
        k.h.set_ui([&](gui::Ui& ui) {
            if (dravo::show_button(ui, {.label = "One", .id = id}).clicked_primary()) ++first;
            if (dravo::show_button(ui, {.label = "Two"}).clicked_primary()) ++second;
            // Must come after both buttons: by then the focused one has taken the key, so nothing
            // drawn later in the frame may still see it.
            other_saw_key = other_saw_key || ui.ctx().interaction().key_pressed(key);
        });
        // The button has to exist before it can be focused, and the focus needs a frame to settle
        // before the key arrives.
        k.h.frame();
        k.h.ctx().interaction().request_focus(id);
        k.h.frame();
        k.h.key(key).frame();
        // Runs the remaining frames, so a key press that triggered a second time would show up in
        // the counter.
        k.h.run_until_idle();
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 0);
        EXPECT_FALSE(other_saw_key);
    }
}

// Only the default size depends on the comfortable setting: 28 with it, 24 without. The Large
// button is wider than high.
TEST(IconButton, SizesAndDot) {
    struct Case {
        dravo::ControlSize size;
        bool comfortable;
        dravo::IconButtonMetrics want;
    };
    const Case cases[] = {
        {dravo::ControlSize::Small, true, {{24, 24}, 14, 5}},
        {dravo::ControlSize::Large, true, {{30, 26}, 15.5f, 5}},
        {dravo::ControlSize::ExtraLarge, false, {{34, 34}, 17.5f, 8}},
        {dravo::ControlSize::Medium, false, {{28, 28}, 16, 6}},
        {dravo::ControlSize::Default, true, {{28, 28}, 16, 6}},
        {dravo::ControlSize::Default, false, {{24, 24}, 14.5f, 6}},
    };
    for (const Case& c : cases) EXPECT_EQ(dravo::icon_button_metrics(c.size, c.comfortable, false), c.want);
    // The last argument enlarges the icon by 18 percent: 16 becomes 18.88 and 15.5 becomes 18.29.
    EXPECT_FLOAT_EQ(dravo::icon_button_metrics(dravo::ControlSize::Medium, true, true).icon, 16 * 1.18f);
    EXPECT_FLOAT_EQ(dravo::icon_button_metrics(dravo::ControlSize::Large, true, true).icon, 15.5f * 1.18f);

    Kit k;
    k.h.run([&](gui::Ui& ui) {
        // The 28 × 28 button at (40, 40) ends at x = 68, and its centred 16-wide icon spans 46 to
        // 62 both ways. These are the edges that the dot's position is computed from.
        gui::Ui at = ui.child({{40, 40}, {400, 400}});
        dravo::show_icon_button(at, {.icon = std::uint8_t(dravo::IconId::Close), .label = "Close",
                                     .size = dravo::ControlSize::Medium, .dot = dravo::Tone::Danger});
    });
    const auto& s = k.h.log().shapes();
    ASSERT_GE(s.size(), 2u);
    // Dot: x = min(right − 4, icon right + 0.5) = 62.5; y = max(top + 4, icon top + 0.5) = 46.5.
    EXPECT_EQ(s[s.size() - 2].kind, gui::ShapeKind::Circle);
    EXPECT_EQ(s[s.size() - 2].rect.center(), (gui::Vec2{62.5f, 46.5f}));
    // The dot is two circles with one centre: 8 wide in the surface colour, then 5.5 wide in the
    // tone colour. The 1.25 that shows around the inner one separates it from the icon.
    EXPECT_FLOAT_EQ(s[s.size() - 2].rect.width(), 8);
    EXPECT_EQ(s[s.size() - 2].fill, k.theme.surface);
    EXPECT_FLOAT_EQ(s.back().rect.width(), 5.5f);
    EXPECT_EQ(s.back().fill, k.theme.error);
}

TEST(Badge, SizeAndTones) {
    // The numbers fit 14 of extra width, rounded to whole units, and 6 of extra height with a
    // minimum of 20: 30.4 + 14 = 44.4 gives 44, 30.6 + 14 = 44.6 gives 45, and 13 + 6 = 19 is
    // raised to 20.
    EXPECT_EQ(dravo::badge_size({30.4f, 13}), (gui::Vec2{44, 20}));
    EXPECT_EQ(dravo::badge_size({30.6f, 16}), (gui::Vec2{45, 22}));
    Kit k;
    const dravo::Tone tones[] = {dravo::Tone::Neutral, dravo::Tone::Accent, dravo::Tone::Success, dravo::Tone::Warning,
                                 dravo::Tone::Danger};
    // Paired with `tones` by index, so both lists must keep the same order and length.
    const Color32 want[] = {k.theme.text_muted, k.theme.accent_strong, k.theme.success, k.theme.warning, k.theme.error};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        k.h.run([&](gui::Ui& ui) { dravo::show_badge(ui, "Beta", tones[i]); });
        const auto& s = k.h.log().shapes();
        ASSERT_EQ(s.size(), 2u);
        // Box and border reuse the tone colour at alpha 20 and 44. The colour is taken back to
        // unmultiplied form first, so that the new alpha is applied to the full channels.
        const Color32 u = want[i].to_unmultiplied();
        EXPECT_EQ(s[0].fill, Color32::from_unmultiplied(u.r, u.g, u.b, 20));
        EXPECT_EQ(s[0].stroke, (gui::Stroke{1, Color32::from_unmultiplied(u.r, u.g, u.b, 44)}));
        EXPECT_EQ(s[0].radius, gui::CornerRadius::same(6));
        EXPECT_EQ(s[1].fill, want[i]);
        EXPECT_EQ(k.h.a11y().find(gui::Role::Label, "Beta") != nullptr, true);
    }
}

}  // namespace

namespace {

// Asks for no particular look. Each frame must only finish without the harness noting a problem,
// whatever the sizes or the length of the text.
TEST(Widgets, OddSizesWidthsOpacitiesAndLabelsDrawSoundFrames) {
    Kit k;
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), -5.0f, 0.0f};
    const std::string huge(10000, 'W');
    // The text field takes a pointer to a string it may edit, so it gets its own copy, which has
    // to outlive the frames.
    std::string text = huge;
    for (const float v : odd) {
        SCOPED_TRACE(v);
        k.h.run([&](gui::Ui& ui) {
            // Minimum and maximum take the same odd value, so neither limit can make up for the
            // other.
            dravo::show_button(ui, {.label = "", .min_width = v, .max_width = v});
            dravo::show_button(ui, {.label = huge, .max_width = 200});
            dravo::show_button(ui, {.label = huge, .min_width = v, .fill_width = true});
            dravo::show_icon_button(ui, {.icon = 76, .min_width = v});
            dravo::show_badge(ui, huge, dravo::Tone::Warning);
            // With v = -5 the rectangle runs from y = 0 to y = -5 and is inside out; with NaN it
            // has no valid corner at all.
            dravo::paint_surface_shape(ui.painter(), {{v, 0}, {10, v}}, v, Color32::white(), std::nullopt, {}, true);
            dravo::show_text_field(ui, {.text = &text, .hint = huge, .prefix = huge, .padding = v, .width = v,
                                        .height = v, .font_size = v});
        });
        EXPECT_TRUE(k.h.problems().empty());
    }
}

}  // namespace
