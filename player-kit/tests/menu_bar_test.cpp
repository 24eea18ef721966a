// The application menus drawn in the kit's menu bar: what each drawn row shows and writes, the
// bar's pointer and arrow-key switching, and the split of its titles between the kit's and the
// application's catalogues.
#include <gtest/gtest.h>

#include "dravo/i18n/kit_catalogue.hpp"
#include "dravo/menu/menu_navigation.hpp"
#include "gui/popup.hpp"
#include "menu_fixture.hpp"
#include "player_kit/menus/style_menu.hpp"
#include "player_kit/panel/sound.hpp"

namespace player_kit {
namespace {

using gui::Key;
using testing_support::MenuBarFixture;

struct TopMenu {
    const char* title;
    std::vector<AppMenuEntry> (*entries)(const AppMenuInputs&);
};
const TopMenu kTopMenus[] = {
    {"File", file_menu_entries},         {"Edit", edit_menu_entries}, {"Performance", performance_menu_entries},
    {"Settings", settings_menu_entries}, {"Help", help_menu_entries},
};

// Every row of every menu, drawn: shown with its entry's enabled and ticked state; a click on an
// enabled row writes its action once and closes the menu, one on a disabled row writes nothing.
TEST(AppMenuBar, DrawnRowsShowTheirStateAndOnlyEnabledRowsWrite) {
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        MenuBarFixture f;
        f.inputs.actions_enabled = !busy;
        f.inputs.undo_available = !busy;
        f.inputs.redo_available = false;
        f.inputs.selection = {true, 14, 16};
        for (const TopMenu& menu : kTopMenus) {
            for (const AppMenuEntry& e : menu.entries(f.inputs)) {
                if (e.kind != MenuEntryKind::Row) continue;
                SCOPED_TRACE(e.row.label);
                f.close_all().click(menu.title);
                const gui::AccessNode* row = f.node(e.row.label);
                ASSERT_NE(row, nullptr);
                EXPECT_EQ(row->info.enabled, e.row.enabled);
                EXPECT_EQ(row->info.selected.value_or(false), e.row.checked);
                f.written.clear();
                f.h.click(*row);
                if (e.row.enabled) {
                    ASSERT_EQ(f.written.size(), 1u);
                    EXPECT_EQ(f.written[0], e.action);
                    EXPECT_FALSE(f.shown(e.row.label));
                } else {
                    EXPECT_TRUE(f.written.empty());
                }
            }
        }
    }
}

TEST(AppMenuBar, TheLastEntryOpensAndClosesTheGuitarsSoundPage) {
    MenuBarFixture f;
    const std::string title(instrument_title(player::session::PartRole::Guitar, f.inputs.catalogue));
    ASSERT_TRUE(f.shown(title)) << "the bar ends with the sound page's toggle";
    EXPECT_FALSE(voice_panel_open(f.h.ctx(), player::session::PartRole::Guitar));
    f.click(title);
    EXPECT_TRUE(voice_panel_open(f.h.ctx(), player::session::PartRole::Guitar));
    const std::string back(dravo::translate(f.inputs.catalogue, "backToPlayer"));
    ASSERT_TRUE(f.shown(back));
    f.click(back);
    EXPECT_FALSE(voice_panel_open(f.h.ctx(), player::session::PartRole::Guitar));
    EXPECT_TRUE(f.written.empty()) << "the toggle is the page's flag, not an action";
}

TEST(AppMenuBar, KeysSkipDisabledRowsAndEnterWritesTheFocusedOne) {
    MenuBarFixture f;
    f.inputs.actions_enabled = false;
    f.click("File").key(Key::ArrowDown);
    EXPECT_EQ(f.focused(), "New performance");
    f.key(Key::ArrowDown);
    EXPECT_EQ(f.focused(), "Open");
    f.key(Key::ArrowDown);  // Save, Export WAV and Export MIDI are disabled: back to the top
    EXPECT_EQ(f.focused(), "New performance");
    f.key(Key::End);
    EXPECT_EQ(f.focused(), "Open");
    f.written.clear();
    f.key(Key::Enter);
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_EQ(f.written[0].code(), AppAction::OpenFile);
}

TEST(AppMenuBar, SubmenusOpenBesideTheirRowsAndWriteTheirChoice) {
    MenuBarFixture f;
    f.click("Performance").hover("Style").hover("Rock");
    ASSERT_TRUE(f.shown("Classic Rock"));
    f.click("Classic Rock");
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_EQ(f.written[0], style_action(static_cast<std::uint8_t>(arranger::style::builtin_style_from_index(
                                f.written[0].payload[0]))));
    EXPECT_EQ(arranger::style::builtin_style_id(arranger::style::builtin_style_from_index(f.written[0].payload[0])),
              "rock");
    EXPECT_FALSE(f.shown("Classic Rock"));

    // Follow mood writes 54 again when it is already ticked, and closes the menu.
    f.written.clear();
    f.click("Performance").hover("Style");
    ASSERT_TRUE(f.node("Follow mood")->info.selected.value_or(false));
    f.click("Follow mood");
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_EQ(f.written[0], style_action(54));
    EXPECT_FALSE(f.shown("Follow mood"));

    f.written.clear();
    f.click("Settings").hover("Language").click("Deutsch");
    ASSERT_EQ(f.written.size(), 1u);
    EXPECT_EQ(f.written[0], byte_action(AppAction::ChooseLanguage, 5));
}

TEST(AppMenuBar, PointerMotionAloneMovesTheOpenMenu) {
    MenuBarFixture f;
    f.click("File");
    ASSERT_TRUE(f.shown("New performance"));
    // A key in the same frame as the motion: no switch.
    const gui::Vec2 edit = f.node("Edit")->rect.center();
    f.h.move(edit.x, edit.y).key(Key::A);
    f.h.frame();
    f.h.run_until_idle();
    EXPECT_TRUE(f.shown("New performance"));
    EXPECT_FALSE(f.shown("Undo"));
    // Motion alone switches.
    f.h.move(edit.x + 1, edit.y);
    f.h.frame();
    f.h.run_until_idle();
    EXPECT_TRUE(f.shown("Undo"));
    EXPECT_FALSE(f.shown("New performance"));
}

TEST(AppMenuBar, ArrowKeysMoveBetweenMenusWithWrapAround) {
    MenuBarFixture f;
    f.click("File").key(Key::ArrowRight);
    EXPECT_TRUE(f.shown("Undo"));
    EXPECT_FALSE(f.shown("New performance"));
    f.key(Key::ArrowLeft).key(Key::ArrowLeft);  // Edit → File → Help
    EXPECT_TRUE(f.shown("Playing guide"));
    f.key(Key::ArrowRight);  // Help → File
    EXPECT_TRUE(f.shown("New performance"));
}

TEST(AppMenuBar, AFrameWithoutTheBarDropsItsEntries) {
    MenuBarFixture f;
    f.click("File");
    const gui::Vec2 edit = f.node("Edit")->rect.center();
    f.draw_bar = false;
    f.h.frame();
    f.draw_bar = true;
    // The first frame back starts from an empty entry list: the motion switches nothing.
    f.h.move(edit.x, edit.y);
    f.h.frame();
    EXPECT_FALSE(f.shown("Undo"));
    // The list is whole again from then on.
    f.h.move(edit.x + 1, edit.y);
    f.h.frame();
    f.h.run_until_idle();
    EXPECT_TRUE(f.shown("Undo"));
}

TEST(AppMenuBar, GermanTitlesComeFromBothCatalogues) {
    MenuBarFixture f;
    f.inputs.catalogue = app_catalogue(dravo::Language::German);
    f.h.frame();
    f.h.run_until_idle();
    const std::string file(dravo::lookup_kit_text(dravo::Language::German, "menu.file"));
    const std::string help(dravo::lookup_kit_text(dravo::Language::German, "menu.help"));
    const std::string performance(app_text(dravo::Language::German, "session"));
    const std::string settings(app_text(dravo::Language::German, "settings"));
    EXPECT_NE(file, "File");
    EXPECT_NE(performance, "Performance");
    for (const std::string& title :
         {file, std::string(dravo::lookup_kit_text(dravo::Language::German, "menu.edit")), performance, settings, help})
        EXPECT_TRUE(f.shown(title)) << title;
    f.click(file);
    EXPECT_TRUE(f.shown(std::string(app_text(dravo::Language::German, "new"))));
}

}  // namespace
}  // namespace player_kit
