// The frames around the menus: the menu host's shortcuts (redo before undo, none while a widget
// has focus or the guide is open), the playing guide (once, in the active language with its
// fallbacks) and the plug-in's 28-point menu panel.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/app/app_actions.hpp"
#include "player_kit/chrome/guide.hpp"
#include "player_kit/chrome/menu_frames.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit {
namespace {

using gui::Key;

// Draws the menus and the guide over a real AppModel and reads back the action they leave in
// queued_action. Nothing here applies that action, so a test sees the choice itself and the model
// stays as it was. The UI closure holds this, so the fixture must stay where it was built.
struct HostFixture {
    testing_support::Fixture app;
    gui::testing::UiHarness h;
    bool embedded_panel = false;

    HostFixture() {
        dravo::apply_theme(dravo::dark_theme(), h.ctx(), true);
        h.set_ui([this](gui::Ui& ui) {
            if (embedded_panel)
                show_instrument_menus(ui, *app.model);
            else
                show_transport_menu(ui, *app.model);
            show_guide_window(ui, *app.model);
        });
        h.frame();
    }
    // Reading empties the slot: a second call returns the default action unless something was
    // queued in between.
    PlayerAction take_queued() { return std::exchange(app.model->queued_action, PlayerAction{}); }
    // Drops whatever an earlier step left queued, so the result belongs to this key alone. A
    // default PlayerAction means that the key queued nothing.
    PlayerAction press(Key k, gui::Modifiers m) {
        take_queued();
        h.key(k, m).run_until_idle();
        return take_queued();
    }
};

constexpr gui::Modifiers kCtrl = gui::Modifiers::ctrl_only();
// The flags are positional, so this chord depends on the field order of gui::Modifiers.
constexpr gui::Modifiers kCtrlShift{false, true, true};

TEST(MenuHost, ShortcutsQueueTheirActionsOnlyWhenEnabled) {
    HostFixture f;
    AppModel& m = *f.app.model;
    EXPECT_EQ(f.press(Key::Z, kCtrl), PlayerAction{});  // nothing to undo
    EXPECT_EQ(f.press(Key::Z, kCtrlShift), PlayerAction{});
    push_history_snapshot(m.history, m.document, false);
    // Redo gets a copy of the undo entry, which makes both available at once without performing an
    // undo. The presses below only queue their actions, so both stacks keep their entry from one
    // expectation to the next.
    m.history.redo.push_back(m.history.undo.back());
    EXPECT_EQ(f.press(Key::Z, kCtrlShift).code(), AppAction::Redo);
    EXPECT_EQ(f.press(Key::Z, kCtrl).code(), AppAction::Undo);
    EXPECT_EQ(f.press(Key::S, kCtrl).code(), AppAction::SaveFile);
    EXPECT_EQ(f.press(Key::O, kCtrl).code(), AppAction::OpenFile);
    m.session.pending = true;  // busy: only open stays
    EXPECT_EQ(f.press(Key::Z, kCtrlShift), PlayerAction{});
    EXPECT_EQ(f.press(Key::S, kCtrl), PlayerAction{});
    EXPECT_EQ(f.press(Key::O, kCtrl).code(), AppAction::OpenFile);
    m.session.pending = false;
    // The undo entry stays. If Ctrl+Shift+Z also matched plain Ctrl+Z, the next press would return
    // Undo instead of the default action.
    m.history.redo.clear();
    EXPECT_EQ(f.press(Key::Z, kCtrlShift), PlayerAction{});  // redo's keys never undo
}

TEST(MenuHost, ShortcutsWaitWhileTheGuideIsOpenOrAWidgetHasFocus) {
    HostFixture f;
    AppModel& m = *f.app.model;
    apply_app_action(m, ActionFrame{}, make_action(AppAction::OpenGuide));
    f.h.frame();
    EXPECT_EQ(f.press(Key::O, kCtrl), PlayerAction{});
    // The guide is closed through its flag and a frame is drawn without it, so the second half
    // depends on focus alone.
    m.guide_open = false;
    f.h.frame();
    f.h.click(*f.h.a11y().find(gui::Role::Button, "File"));
    // Escape closes the File menu first, which leaves the button's focus as the reason for the
    // shortcut to wait.
    f.h.key(Key::Escape).run_until_idle();
    ASSERT_TRUE(f.h.ctx().interaction().focused().has_value());  // the File button keeps focus
    EXPECT_EQ(f.press(Key::O, kCtrl), PlayerAction{});
}

TEST(MenuHost, AMenuChoiceIsQueuedForTheDispatcher) {
    HostFixture f;
    f.h.click(*f.h.a11y().find(gui::Role::Button, "Help"));
    // This lookup must follow the first click, since the row is drawn only once the Help menu is
    // open. The result is then read with take_queued(), because press() would throw it away.
    f.h.click(*f.h.a11y().find(gui::Role::Button, "Playing guide"));
    EXPECT_EQ(f.take_queued().code(), AppAction::OpenGuide);
}

// Counts exact matches whatever the role of the node. A count rather than a lookup lets the tests
// catch a label that is drawn twice.
std::size_t count_labels(const gui::AccessibilityOutput& a11y, std::string_view text) {
    std::size_t n = 0;
    for (const gui::AccessNode& node : a11y.nodes) n += node.info.label == text;
    return n;
}

TEST(PlayingGuide, OpensOnceAndShowsFiveRows) {
    HostFixture f;
    AppModel& m = *f.app.model;
    f.h.frame();
    EXPECT_EQ(count_labels(f.h.a11y(), "Copy A to B, change a gesture, then switch between takes."), 0u);
    apply_app_action(m, ActionFrame{}, make_action(AppAction::OpenGuide));
    // The second open comes before any frame is drawn. It must neither toggle the guide shut nor
    // add a second copy, which would raise the counts below to 2.
    apply_app_action(m, ActionFrame{}, make_action(AppAction::OpenGuide));
    f.h.run_until_idle();
    EXPECT_TRUE(m.guide_open);
    EXPECT_EQ(count_labels(f.h.a11y(), m.identity.display_name), 1u);
    for (const GuideRow& row : kGuideRows) {
        EXPECT_EQ(count_labels(f.h.a11y(), app_text(dravo::Language::English, row.title_key)), 1u) << row.title_key;
        EXPECT_EQ(count_labels(f.h.a11y(), app_text(dravo::Language::English, row.body_key)), 1u) << row.body_key;
    }
}

TEST(PlayingGuide, TheWheelBringsTheLastRowsIntoTheWindow) {
    HostFixture f;
    AppModel& m = *f.app.model;
    apply_app_action(m, ActionFrame{}, make_action(AppAction::OpenGuide));
    f.h.run_until_idle();
    // Searches the current tree on each call, so the same lambda gives the row's place both before
    // and after the scroll.
    const auto last_row = [&] {
        for (const gui::AccessNode& n : f.h.a11y().nodes)
            if (n.info.label == app_text(dravo::Language::English, "guideAB")) return n.rect;
        return gui::Rect{};
    };
    // The window opens 240 points high at (60, 60): the fifth row starts below its bottom.
    const float bottom = 60.0f + 240.0f;
    // Without this check the later upper bound could pass on a row that had been visible from the
    // start. The bottom is 60 + 240 = 300.
    ASSERT_GT(last_row().max.y, bottom);
    // The pointer goes over the window before the wheel turns, so that the scroll reaches the
    // guide. The negative amount moves the rows up.
    f.h.move(230.0f, 200.0f).wheel({0.0f, -20.0f});
    f.h.run_until_idle();
    EXPECT_LE(last_row().max.y, bottom) << "scrolled into view";
    // The lower bound catches a row that was scrolled out past the window's top edge at 60.
    EXPECT_GT(last_row().min.y, 60.0f);
}

TEST(PlayingGuide, ChineseRowsFallBackToEnglishThenTheKey) {
    gui::testing::UiHarness h;
    const dravo::TextCatalog zh = app_catalogue(dravo::Language::SimplifiedChinese);
    h.run([&](gui::Ui& ui) { show_guide_panel(ui, {"Tessaly", "TS", 0}, zh); });
    for (const GuideRow& row : kGuideRows) {
        const std::string_view title = app_text(dravo::Language::SimplifiedChinese, row.title_key);
        // A title equal to the English one would mean that the Chinese table lacks it and the
        // fallback had answered.
        EXPECT_NE(title, app_text(dravo::Language::English, row.title_key));
        EXPECT_EQ(count_labels(h.a11y(), title), 1u) << row.title_key;
    }
    // A Chinese table without "press", and "guideAB" in no table at all.
    const dravo::TextEntry english[] = {{"chords", "Chords"}, {"press", "Tap or glide"}};
    // Each key takes a different path: "chords" is found in Chinese, "press" only in the English
    // entries, and "guideAB" in neither, so the key itself is shown.
    const dravo::TextEntry chinese[] = {{"chords", "和弦"}};
    const dravo::LanguageTable tables[] = {{dravo::Language::SimplifiedChinese, chinese}};
    const dravo::TextCatalog sparse{english, tables, dravo::Language::SimplifiedChinese, nullptr};
    h.run([&](gui::Ui& ui) { show_guide_panel(ui, {"Tessaly", "TS", 0}, sparse); });
    EXPECT_EQ(count_labels(h.a11y(), "和弦"), 1u);
    EXPECT_EQ(count_labels(h.a11y(), "Tap or glide"), 1u);
    EXPECT_EQ(count_labels(h.a11y(), "guideAB"), 1u);
}

TEST(InstrumentMenus, ThePluginsMenusSitInA28PointPanel) {
    HostFixture f;
    f.embedded_panel = true;
    // Two switches are needed: embedded_panel picks the function that draws the menus, while the
    // model's flag tells them that they run in a plug-in.
    f.app.model->embedded = true;
    f.h.frame();
    const gui::AccessNode* file = f.h.a11y().find(gui::Role::Button, "File");
    ASSERT_NE(file, nullptr);
    EXPECT_GE(file->rect.min.y, 0.0f);
    EXPECT_LE(file->rect.max.y, kInstrumentMenusHeight - 1.0f);
    f.h.click(*f.h.a11y().find(gui::Role::Button, "Performance"));
    EXPECT_NE(f.h.a11y().find(gui::Role::Button, "Follow host"), nullptr);
    // Closes the Performance menu so that its rows are gone before Settings opens.
    f.h.key(Key::Escape).run_until_idle();
    f.h.click(*f.h.a11y().find(gui::Role::Button, "Settings"));
    EXPECT_EQ(f.h.a11y().find(gui::Role::Button, "Reconnect"), nullptr);
    // Finding this row proves that the Settings menu did open, so the missing "Reconnect" above is
    // not just the result of a closed menu.
    EXPECT_NE(f.h.a11y().find(gui::Role::Button, "Panel finish"), nullptr);
}

}  // namespace
}  // namespace player_kit
