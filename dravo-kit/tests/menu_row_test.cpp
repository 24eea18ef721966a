// Menu rows as painted: dimmed disabled rows, aligned widths, icons, the warning hover, focus
// rings and shortcut texts; and command shortcuts under held keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo/menu/menu_bar.hpp"
#include "dravo/menu/menu_row.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"
#include "menu_fixture.hpp"

namespace {

using gui::Key;

// Applied to the harness and also used to compute expected colours, so the tests can compare
// painted colours for equality.
const dravo::Theme kTheme = dravo::dark_theme();

// One top-level menu outside a bar whose rows the test chooses.
struct RowMenu {
    gui::testing::UiHarness h;
    // The drawing callback reads rows and region_enabled through this on every frame, so a test
    // can change them after construction and see the effect in the next frame. The callback keeps
    // the object's address, so a RowMenu has to stay where it was built.
    std::vector<dravo::MenuRow> rows;
    bool region_enabled = true;

    // Returns with the menu already open and settled, so tests can look up rows at once.
    explicit RowMenu(std::vector<dravo::MenuRow> r) : rows(std::move(r)) {
        dravo::apply_theme(kTheme, h.ctx(), false);
        h.set_ui([this](gui::Ui& ui) {
            gui::Ui plain = ui.child({{40, 40}, {600, 600}}, "plain");
            dravo::menu_button(plain, "Menu", [&](gui::Ui& m, const dravo::MenuContext& mc) {
                dravo::keyboard_menu(m, mc, [&](gui::Ui& list) {
                    gui::Ui inner = list.child(list.available_rect(), "rows");
                    // Has to come before the rows are drawn, because they take their enabled state
                    // from the region they are drawn in.
                    if (!region_enabled) inner.set_enabled(false);
                    for (const dravo::MenuRow& row : rows) dravo::menu_row_ui(row, inner);
                    // The rows were laid out in a child region, so the space they used is claimed
                    // from the list explicitly.
                    list.allocate_space(inner.used_rect().size());
                });
            });
        });
        // The button can be found in the accessibility tree only after a frame has drawn it, hence
        // one frame before the click.
        h.frame();
        h.click(*h.a11y().find(gui::Role::Button, "Menu"));
        h.run_until_idle();
    }
    // Looks a row up by its label. A missing row is recorded as a failure and an empty node is
    // returned, so the caller can go on without a null check.
    const gui::AccessNode& node(const std::string& label) {
        const gui::AccessNode* n = h.a11y().find(gui::Role::Button, label);
        EXPECT_NE(n, nullptr) << label;
        static const gui::AccessNode kNone{};
        return n ? *n : kNone;
    }
    // Shapes painted inside `r`.
    std::vector<gui::ShapeRecord> shapes_in(gui::Rect r) const {
        std::vector<gui::ShapeRecord> out;
        for (const gui::ShapeRecord& s : h.log().shapes())
            if (s.drawn && r.expand(0.01f).contains(s.rect.min) && r.expand(0.01f).contains(s.rect.max)) out.push_back(s);
        return out;
    }
};

dravo::MenuRow row(const char* label, std::uint8_t icon = 0) {
    dravo::MenuRow r = dravo::new_menu_row(label);
    r.icon = icon;
    return r;
}

TEST(MenuRow, NewRowsAreEnabledPlainAndIconZero) {
    // The other tests build on these defaults and set only the fields they are about.
    const dravo::MenuRow r = dravo::new_menu_row("Open");
    EXPECT_EQ(r.label, "Open");
    EXPECT_TRUE(r.enabled);
    EXPECT_FALSE(r.checked || r.danger || r.warning || r.shortcut.has_value());
    EXPECT_EQ(r.icon, 0);
}

TEST(MenuRow, DisabledRowsAreDimmedUnclickableAndNotNavigable) {
    dravo::MenuRow off = row("Save", 65);
    off.enabled = false;
    RowMenu m({row("Open", 51), off, row("Close", 2)});
    const gui::AccessNode& save = m.node("Save");
    EXPECT_FALSE(save.info.enabled);
    // The label: text_muted halved, then the disabled region's opacity.
    const gui::Color32 halved = gui::Color32::from_rgba_premultiplied(
        std::uint8_t(kTheme.text_muted.r / 2.0f + 0.5f), std::uint8_t(kTheme.text_muted.g / 2.0f + 0.5f),
        std::uint8_t(kTheme.text_muted.b / 2.0f + 0.5f), std::uint8_t(kTheme.text_muted.a / 2.0f + 0.5f));
    // Guards the loop below: without it, a row that painted no text would pass with no colour
    // compared.
    bool label_found = false;
    for (const gui::ShapeRecord& s : m.shapes_in(save.rect))
        if (s.kind == gui::ShapeKind::Text) {
            label_found = true;
            // The two dimming steps are applied in order, with rounding between them: a channel of
            // 161 is halved to 80.5, rounds to 81, and is then multiplied by the disabled opacity.
            EXPECT_EQ(s.fill, halved.gamma_multiply(gui::kDisabledOpacity));
        }
    EXPECT_TRUE(label_found);
    m.h.click(save);
    EXPECT_NE(m.h.a11y().find(gui::Role::Button, "Open"), nullptr);  // still open: nothing was chosen
    EXPECT_NE(m.h.ctx().interaction().focused(), save.id);
    // The first press focuses "Open"; the second has to step over the disabled "Save" and reach
    // "Close".
    m.h.key(Key::ArrowDown).run_until_idle();
    m.h.key(Key::ArrowDown).run_until_idle();
    EXPECT_TRUE(m.node("Close").focused);
}

TEST(MenuRow, RowsAlignToTheWidestOneFrameLater) {
    gui::testing::UiHarness probe;
    probe.run([](gui::Ui&) {});
    const char* kLong = "Export the take as a Standard MIDI File";
    // The expected row width is the label's measured text width at size 13 plus 64 for the rest of
    // the row.
    const float long_width = probe.ctx().fonts().text_width(kLong, {13.0f, std::string(gui::kProportional)}) + 64.0f;
    // The long label must be clearly wider than the 232 floor, or the aligned and unaligned widths
    // could not be told apart.
    ASSERT_GT(long_width, 250.0f);
    // Shown for the first time: the width in force is the 232 floor.
    struct Case {
        std::vector<dravo::MenuRow> rows;
        float settled;
    };
    // The first menu settles at its long row's width; the second has just short labels and stays
    // at the floor.
    const std::vector<Case> cases = {{{row("Hi"), row(kLong)}, long_width}, {{row("Hi"), row("Yo")}, 232.0f}};
    for (const Case& c : cases) {
        RowMenu m(c.rows);
        // RowMenu has already run until idle, so every row, short or long, is expected at the
        // settled width.
        for (const dravo::MenuRow& r : c.rows) EXPECT_FLOAT_EQ(m.node(r.label).rect.width(), c.settled) << r.label;
    }
    // The frame that first shows the menu still has the old width; the next one is aligned.
    gui::testing::UiHarness h;
    dravo::apply_theme(kTheme, h.ctx(), false);
    std::vector<std::pair<float, float>> widths;  // per shown frame: the short and the long row
    const gui::Id popup = gui::Id::from("p");
    h.set_ui([&](gui::Ui& ui) {
        const float margin = ui.style()->spacing.menu_margin;
        // The popup's width includes a margin on each side, so both are added to leave exactly the
        // menu's width for the rows.
        gui::popup_below(ui, popup, {{0, 0}, {10, 10}}, {.width = dravo::menu_min_width(ui.ctx(), popup) + 2.0f * margin},
                         [&](gui::Ui& m) {
                             const dravo::MenuContext mc{gui::Id::from("o"), popup, {}, {}};
                             dravo::run_menu_popup_content(m, dravo::kSwitchNone, nullptr, kTheme, mc,
                                                           [&](gui::Ui& list, const dravo::MenuContext& c) {
                                                               dravo::keyboard_menu(list, c, [&](gui::Ui& rows) {
                                                                   // The short row is drawn first, before the long one
                                                                   // has been measured in this pass, so it can only use
                                                                   // the width already in force.
                                                                   const float a = dravo::menu_row_ui(row("Hi"), rows).rect.width();
                                                                   const float b = dravo::menu_row_ui(row(kLong), rows).rect.width();
                                                                   widths.emplace_back(a, b);
                                                               });
                                                           });
                         });
    });
    // The popup is still closed in this frame and its content does not run. The two frames after
    // open_popup therefore give exactly two entries in widths.
    h.frame();
    gui::open_popup(h.ctx(), popup);
    h.frame();
    h.frame();
    ASSERT_EQ(widths.size(), 2u);
    // In the first shown frame the short row has the floor, while the long row already takes the
    // room it needs. From the second frame both share the long width.
    EXPECT_FLOAT_EQ(widths[0].first, 232.0f);
    EXPECT_FLOAT_EQ(widths[0].second, long_width);
    EXPECT_FLOAT_EQ(widths[1].first, long_width);
    EXPECT_FLOAT_EQ(widths[1].second, long_width);
}

// Looks for the exact colour as a fill or a stroke. Text is left out, so a label in the same
// colour cannot count as an icon.
bool painted_in(const std::vector<gui::ShapeRecord>& shapes, gui::Color32 c) {
    for (const gui::ShapeRecord& s : shapes)
        if (s.kind != gui::ShapeKind::Text && (s.fill == c || s.stroke.color == c)) return true;
    return false;
}

// A 16 by 16 square centred 15 from the row's left edge and halfway down it. For a row starting at
// x = 50 it spans 57 to 73.
gui::Rect icon_box(const gui::AccessNode& n) {
    const float cx = n.rect.min.x + 15.0f, cy = n.rect.center().y;
    return {{cx - 8.0f, cy - 8.0f}, {cx + 8.0f, cy + 8.0f}};
}

TEST(MenuRow, ACheckedRowShowsTheCheckMarkInAccentStrongAndDimmedWhenDisabled) {
    dravo::MenuRow checked = row("Metronome", 98);
    checked.checked = true;
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        // Both rows have the same icon number, so the checked flag is what sets them apart.
        RowMenu m({checked, row("Plain", 98)});
        // The menu was opened with the region enabled; the next frame redraws the rows with the
        // new setting.
        m.region_enabled = enabled;
        m.h.frame();
        m.h.run_until_idle();
        const auto icon = m.shapes_in(icon_box(m.node("Metronome")));
        ASSERT_FALSE(icon.empty());
        // In a disabled region the mark is dimmed, so the exact accent_strong colour must no
        // longer be found.
        EXPECT_EQ(painted_in(icon, kTheme.accent_strong), enabled);
        // The check mark replaces the row's own icon: the glyphs differ from the plain row's.
        const auto plain = m.shapes_in(icon_box(m.node("Plain")));
        EXPECT_NE(icon.size() == plain.size() && icon.front().points == plain.front().points, true);
    }
}

TEST(MenuRow, TheWarningHoverNeverPassesAlpha34AndAnUnhoveredRowHasNoFill) {
    dravo::MenuRow warn = row("Reset settings", 121);
    warn.warning = true;
    RowMenu m({warn, row("Other")});
    const gui::AccessNode& w = m.node("Reset settings");
    // The hover fill is the row inset by half a point at top and bottom. It is matched by exact
    // rectangle, which keeps other shapes out.
    const gui::Rect band{{w.rect.min.x, w.rect.min.y + 0.5f}, {w.rect.max.x, w.rect.max.y - 0.5f}};
    // Reads the shape log anew on each call, so the result belongs to the latest frame.
    const auto fills = [&] {
        std::vector<gui::Color32> out;
        for (const gui::ShapeRecord& s : m.h.log().shapes())
            if (s.kind == gui::ShapeKind::Rect && s.rect == band && s.fill.a > 0) out.push_back(s.fill);
        return out;
    };
    EXPECT_TRUE(fills().empty());
    m.h.move(w.rect.center().x, w.rect.center().y);
    int max_alpha = 0;
    // Samples every frame of the fade, not just its end. The maximum then shows both that the fill
    // reaches 34 and that no sampled frame goes above it.
    for (int i = 0; i < 12; ++i) {
        m.h.frame();
        for (const gui::Color32 c : fills()) max_alpha = std::max<int>(max_alpha, c.a);
    }
    EXPECT_EQ(max_alpha, 34);
    const auto settled = fills();
    ASSERT_EQ(settled.size(), 1u);
    // Colours are stored premultiplied in bytes. At alpha 34 one step of a channel is worth about
    // 255 / 34 = 7.5 once divided back out, so a tolerance of 4 covers a rounding error of half a
    // step.
    const gui::Color32 u = settled[0].to_unmultiplied();
    EXPECT_NEAR(u.r, 0xF5, 4);
    EXPECT_NEAR(u.g, 0x9E, 4);
    EXPECT_NEAR(u.b, 0x0B, 4);
}

TEST(MenuRow, AFocusedRowHasNoHighlightOrRingWithoutWindowFocus) {
    RowMenu m({row("One"), row("Two")});
    // Moves the pointer away from the menu, so that any highlight seen later comes from focus and
    // not from hovering.
    m.h.move(1000, 650).run_until_idle();
    m.h.key(Key::ArrowDown).run_until_idle();
    // Ten frames give a fade time to finish before shapes are compared; the same wait follows the
    // change of window focus.
    for (int i = 0; i < 10; ++i) m.h.frame();
    const gui::AccessNode one = m.node("One");
    ASSERT_TRUE(one.focused);
    // The ring is a rectangle stroked in the accent colour, half a point inside the row.
    const auto ring = [&] {
        for (const gui::ShapeRecord& s : m.shapes_in(one.rect))
            if (s.kind == gui::ShapeKind::Rect && s.stroke.color == kTheme.accent && s.rect == one.rect.shrink(0.5f))
                return true;
        return false;
    };
    // The ring has to be seen first; otherwise its absence after the window loses focus would
    // prove nothing.
    EXPECT_TRUE(ring());
    m.h.focus_window(false);
    for (int i = 0; i < 10; ++i) m.h.frame();
    EXPECT_FALSE(ring());
    for (const gui::ShapeRecord& s : m.shapes_in(one.rect))
        EXPECT_FALSE(s.kind == gui::ShapeKind::Rect && s.fill.a > 0) << "a hover fill without hover or focus";
}

TEST(MenuRow, ShortcutTextsShowArrowsAsSymbols) {
    struct Case {
        gui::KeyboardShortcut shortcut;
        std::string text;
    };
    // Arrow keys become symbols after the usual modifier prefix, and stand alone when there is no
    // modifier. Z and F5 must match the toolkit's own format_shortcut.
    const std::vector<Case> cases = {
        {{gui::Modifiers::ctrl_only(), Key::ArrowUp}, "Ctrl+\u2191"},
        {{{}, Key::ArrowDown}, "\u2193"},
        {{{.ctrl = true, .shift = true}, Key::ArrowLeft}, "Ctrl+Shift+\u2190"},
        {{gui::Modifiers::ctrl_only(), Key::ArrowRight}, "Ctrl+\u2192"},
        {{gui::Modifiers::ctrl_only(), Key::Z}, gui::format_shortcut({gui::Modifiers::ctrl_only(), Key::Z})},
        {{gui::Modifiers::ctrl_only(), Key::F5}, gui::format_shortcut({gui::Modifiers::ctrl_only(), Key::F5})},
    };
    for (const Case& c : cases) EXPECT_EQ(dravo::shortcut_text(c.shortcut), c.text);
    // The Z case above compares two formatters with each other; this fixes the actual text.
    EXPECT_EQ(dravo::shortcut_text({gui::Modifiers::ctrl_only(), Key::Z}), "Ctrl+Z");
}

TEST(MenuRow, AFocusedMenuButtonShowsItsRingOnlyWhenNotHovered) {
    menu_test::MenuFixture f;
    // The click opens the menu, and Escape closes it and leaves focus on the button.
    f.click("File").key(Key::Escape);
    ASSERT_EQ(f.focused(), "File");
    const gui::Rect file = f.node("File")->rect;
    // Here the ring is stroked in accent_strong and inset by 0.75, unlike the ring of a menu row.
    const auto ring = [&] {
        for (const gui::ShapeRecord& s : f.h.log().shapes())
            if (s.kind == gui::ShapeKind::Rect && s.stroke.color == kTheme.accent_strong && s.rect == file.shrink(0.75f))
                return true;
        return false;
    };
    f.h.frame();
    EXPECT_FALSE(ring());  // the pointer still rests on it after the click
    f.h.move(700, 500).run_until_idle();
    EXPECT_TRUE(ring());
    // Hovering again must hide the ring, which shows that it follows the pointer and was not
    // merely late to appear.
    f.h.move(file.center().x, file.center().y).run_until_idle();
    EXPECT_FALSE(ring());
}

// Held keys: undo and redo act on repeats, other commands once per press.
TEST(MenuCommandShortcut, OnlyUndoAndRedoTakeKeyRepeats) {
    struct Case {
        std::uint8_t kind;
        Key key;
        std::vector<bool> consumed;  // the press, then two repeats
    };
    // Every kind takes the first press. Kinds 3 and 4 also take both repeats, while kind 21
    // refuses them.
    const std::vector<Case> cases = {{3, Key::Z, {true, true, true}},
                                     {4, Key::Y, {true, true, true}},
                                     {21, Key::S, {true, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        gui::testing::UiHarness h;
        std::vector<bool> got;
        bool seen_after = false;
        h.set_ui([&](gui::Ui& ui) {
            // The command is tried only in frames where the key is pressed, so got gains one entry
            // per key event and idle frames add none.
            const bool any = ui.ctx().interaction().key_pressed(c.key);
            if (any) got.push_back(dravo::consume_command_shortcut(ui.ctx(), c.kind, {gui::Modifiers::ctrl_only(), c.key}));
            // Asked again after the attempt, to tell a press that was consumed from one that was
            // only matched.
            seen_after = ui.ctx().interaction().key_pressed(c.key);
        });
        h.key_down(c.key, gui::Modifiers::ctrl_only()).frame();
        EXPECT_FALSE(seen_after);  // a counted press is removed from the pass
        // The last argument marks the event as a repeat of a held key, not a new press.
        h.key_down(c.key, gui::Modifiers::ctrl_only(), true).frame();
        h.key_down(c.key, gui::Modifiers::ctrl_only(), true).frame();
        EXPECT_EQ(got, c.consumed);
        // Without Ctrl the shortcut does not match.
        h.key_up(c.key, gui::Modifiers::ctrl_only()).frame();
        got.clear();
        h.key_down(c.key).frame();
        // One entry, false: the key was seen in the frame, but the missing Ctrl kept the shortcut
        // from taking it.
        EXPECT_EQ(got, std::vector<bool>{false});
    }
}

}  // namespace
