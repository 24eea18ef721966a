/*
 * Checks the text field on two levels: sizing helpers are called with plain numbers, and whole
 * fields are drawn in a harness whose shape log and accessibility tree are then read. FieldScene
 * is the shared rig for most drawn cases. It owns the string being edited and runs one frame while
 * it is constructed, so a test can inspect results at once. Tests that send input run a further
 * frame before reading the effect.
 */
#include "dravo/components/text_field.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "dravo/fonts/fonts.hpp"
#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(TextField, WidthFromPreferredMinimumAndAvailable) {
    struct Case {
        float available, preferred, minimum, want;
    };
    // Rows of note: 10 available gives 24, the floor; 40 available beats the minimum of 64; with
    // nothing finite to go by the width is 240, unless the minimum is larger, as with 300; a NaN
    // preference falls back to the minimum.
    const Case cases[] = {
        {500, 260, 64, 260}, {200, 260, 64, 200}, {500, kInf, 64, 500}, {10, kInf, 64, 24},
        {kInf, kInf, 64, 240}, {kInf, kInf, 300, 300}, {kInf, kNaN, 64, 64}, {kInf, 100, 64, 100},
        {40, 260, 64, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available << " " << c.preferred << " " << c.minimum);
        EXPECT_FLOAT_EQ(dravo::field_width_for(c.available, c.preferred, c.minimum), c.want);
    }
}

TEST(TextField, TextAreaKeeps24PointsInsideANarrowField) {
    const gui::Rect r{{0, 0}, {30, 24}};
    // The side items ask for 26 + 20 + 30 + 26 = 102 points of a 30-point field, so the width can
    // only come from the floor, which must not push the text past the right edge.
    const gui::Rect t = dravo::field_text_rect(r, {.left = 26, .prefix = 20, .suffix = 30, .reveal = 26, .padding = 10});
    EXPECT_FLOAT_EQ(t.width(), 24);
    EXPECT_LE(t.max.x, r.max.x);
    // The text runs from 10 to 260 - 20 = 240: padding is not added on top of a side that already
    // has an item.
    const gui::Rect wide = dravo::field_text_rect({{0, 0}, {260, 24}}, {.left = 10, .valid = 20, .padding = 10});
    EXPECT_EQ(wide, (gui::Rect{{10, 0}, {240, 24}}));
}

// Must stay where it is constructed: the UI callback captures this and field.text points at the
// scene's own string, so a copy would still refer to the first object.
struct FieldScene {
    gui::testing::UiHarness h;
    dravo::Theme theme = dravo::dark_theme();
    std::string text = "secret";
    dravo::TextField field;
    gui::Rect area{{20, 20}, {600, 200}};
    explicit FieldScene(dravo::TextField f) : field(std::move(f)) {
        dravo::install_kit_fonts(h.ctx());
        dravo::apply_theme(theme, h.ctx(), false);
        field.text = &text;
        h.set_ui([this](gui::Ui& ui) {
            gui::Ui at = ui.child(area, "host");
            dravo::show_text_field(at, field);
        });
        h.frame();
    }
    // Counts only shapes that start right of x = 20 + 200 = 220, which leaves out those beginning
    // at the field's left end. Either stroke or fill may match, and text is skipped so that a
    // message in the same colour cannot pass for an icon.
    bool has_icon_colour(gui::Color32 c) {
        for (const auto& s : h.log().shapes())
            if (s.kind != gui::ShapeKind::Text && (s.stroke.color == c || s.fill == c) && s.rect.min.x > area.min.x + 200)
                return true;
        return false;
    }
};

TEST(TextField, ValidMarkOnlyOnNonSecretFields) {
    dravo::TextField plain{.status = {dravo::FieldStatusKind::Valid, std::nullopt}};
    FieldScene a(plain);
    EXPECT_TRUE(a.has_icon_colour(a.theme.success));
    dravo::TextField secret = plain;
    // The status stays Valid, so the missing mark can only be due to the secret flag.
    secret.secret = true;
    FieldScene b(secret);
    EXPECT_FALSE(b.has_icon_colour(b.theme.success));
}

TEST(TextField, RevealToggleIconAtOnceMaskingNextFrameOnceForSpaceOrEnter) {
    FieldScene s({.id_salt = 3, .hint = "Token", .secret = true});
    const gui::AccessNode* toggle = s.h.a11y().find(gui::Role::Button, "Show password");
    ASSERT_NE(toggle, nullptr);
    // Copied now so that it can be compared later: the toggle must keep its id when its label
    // changes, or focus would be lost.
    const gui::Id eye = toggle->id;
    // Returns a number of shapes, not a yes or no, so callers compare two counts.
    const auto icon_is_eye_off = [&] {
        // The toggle's icon strokes in the muted colour right of the text; Eye and EyeOff differ in count.
        std::size_t n = 0;
        for (const auto& r : s.h.log().shapes())
            if (r.kind != gui::ShapeKind::Text && r.rect.min.x >= 255 && r.rect.max.x <= 278 && r.rect.min.y > 20) ++n;
        return n;
    };
    const gui::Vec2 c = toggle->rect.center();
    s.h.move(c.x, c.y).press().frame();
    // Counted while the button is held, so the difference seen next is caused by the release.
    const std::size_t hidden_icon = icon_is_eye_off();
    s.h.release().frame();
    EXPECT_NE(icon_is_eye_off(), hidden_icon);  // the icon at once
    EXPECT_NE(s.h.a11y().find(gui::Role::Button, "Show password"), nullptr);  // the label next frame
    s.h.frame();
    EXPECT_NE(s.h.a11y().find(gui::Role::Button, "Hide password"), nullptr);
    // Keyboard: focus the toggle and press Space, then Enter; each flips once.
    const gui::AccessNode* hide = s.h.a11y().find(gui::Role::Button, "Hide password");
    ASSERT_NE(hide, nullptr);
    EXPECT_EQ(hide->id, eye);
    s.h.ctx().interaction().request_focus(hide->id);
    s.h.frame();
    // Two frames per key, as the label follows one frame after the flip. A key that flipped twice
    // would leave the old label and fail the check.
    s.h.key(gui::Key::Space).frame();
    s.h.frame();
    EXPECT_NE(s.h.a11y().find(gui::Role::Button, "Show password"), nullptr);
    s.h.key(gui::Key::Enter).frame();
    s.h.frame();
    EXPECT_NE(s.h.a11y().find(gui::Role::Button, "Hide password"), nullptr);
}

TEST(TextField, DisabledFieldPaintsTheSurfaceFillWithoutGlow) {
    gui::testing::UiHarness h;
    const dravo::Theme theme = dravo::light_theme();
    dravo::apply_theme(theme, h.ctx(), false);
    std::string text;
    h.run([&](gui::Ui& ui) {
        gui::Ui off = ui.child({{10, 10}, {400, 100}});
        off.set_enabled(false);
        dravo::show_text_field(off, {.text = &text, .hint = "Name"});
    });
    const auto& s = h.log().shapes();
    bool fill = false;
    for (const auto& r : s) {
        // The glow is recognised by its stroke, 2 points wide and outside the rect; no shape in
        // the log may have it.
        EXPECT_NE(r.stroke_kind == gui::StrokeKind::Outside && r.stroke.width == 2.0f, true);
        fill = fill || r.fill == theme.surface.gamma_multiply(gui::kDisabledOpacity);
    }
    EXPECT_TRUE(fill);
}

TEST(TextField, AccessibilityLabelInvalidFlagAndMessage) {
    FieldScene s({.hint = "Port", .accessibility_label = "Server port",
                  .status = {dravo::FieldStatusKind::Error, "Port must be 1..65535"}});
    const gui::AccessNode* node = s.h.a11y().find(gui::Role::TextEdit, "Server port");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->info.invalid);
    EXPECT_EQ(node->info.description, "Port must be 1..65535");
    bool message = false;
    for (const auto& r : s.h.log().shapes()) message = message || (r.kind == gui::ShapeKind::Text && r.fill == s.theme.error);
    EXPECT_TRUE(message);
    // Without an accessibility label the hint becomes the name. A warning still publishes its
    // message as the description but does not mark the field invalid.
    FieldScene w({.hint = "Name", .status = {dravo::FieldStatusKind::Warning, "Unusual"}});
    const gui::AccessNode* warn = w.h.a11y().find(gui::Role::TextEdit, "Name");
    ASSERT_NE(warn, nullptr);
    EXPECT_FALSE(warn->info.invalid);
    EXPECT_EQ(warn->info.description, "Unusual");
}

TEST(TextField, SizesAndMonospaceHalfPointSmaller) {
    EXPECT_EQ(dravo::field_metrics(dravo::ControlSize::Default, false), (dravo::FieldMetrics{24, 12, 6}));
    EXPECT_EQ(dravo::field_metrics(dravo::ControlSize::Default, true), (dravo::FieldMetrics{28, 13, 6}));
    EXPECT_EQ(dravo::field_metrics(dravo::ControlSize::Large, true), (dravo::FieldMetrics{34, 13.5f, 8}));
    // The editor's row is its font size plus the 4-point margins of a comfortable theme.
    FieldScene mono({.id_salt = 9, .hint = "Key", .monospace = true, .size = dravo::ControlSize::Medium});
    const gui::AccessNode* m = mono.h.a11y().find(gui::Role::TextEdit, "Key");
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->rect.height(), 12.5f + 8);
    FieldScene plain({.id_salt = 9, .hint = "Key", .size = dravo::ControlSize::Medium});
    EXPECT_FLOAT_EQ(plain.h.a11y().find(gui::Role::TextEdit, "Key")->rect.height(), 13 + 8);
    EXPECT_TRUE(mono.h.problems().empty());
}

}  // namespace
