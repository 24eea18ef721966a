// The application menus' rows in every state that changes them: label, icon, shortcut hint,
// enabled, ticked and the action a choice writes; then the same rows drawn in the kit's menus,
// where only enabled rows answer a click or a key.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_fixture.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/menu/menu_row.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/menus/app_menus.hpp"
#include "player_kit/menus/menu_bar.hpp"
#include "player_kit/menus/style_menu.hpp"
#include "player_kit/testing/score_fixtures.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit {
namespace {

// "label|icon|shortcut|enabled|ticked|action" with the action's code and the payload bytes it uses.
std::string describe(const AppMenuEntry& e) {
    // Separators and submenus return early, so their action, enabled and ticked state do not show
    // up in the expected rows.
    if (e.kind == MenuEntryKind::Separator) return "---";
    if (e.kind == MenuEntryKind::Submenu) return e.row.label + " >";
    const std::string keys = e.row.shortcut ? dravo::shortcut_text(*e.row.shortcut) : "";
    std::string action = std::to_string(e.action.tag);
    // Counts the payload up to its last non-zero byte, so trailing zeros are left out: a take
    // switch to 1 reads "16/1" and Undo is just "3".
    std::size_t used = 0;
    for (std::size_t i = 0; i < e.action.payload.size(); ++i)
        if (e.action.payload[i] != 0) used = i + 1;
    // A selection is printed at its full six bytes, since its zeros carry meaning. Beats 14 to 16
    // give 1, 0, 14, 0, 16, 0, each beat with its low byte first. Trimmed, that row would lose its
    // last zero and the whole phrase would shrink to a bare "9".
    if (e.action.code() == AppAction::SetSelection) used = 6;
    // For these codes zero is a real choice, such as the first take or English, so at least one
    // byte is printed and "18/0" does not collapse to "18".
    if (e.action.code() == AppAction::SwitchTake || e.action.code() == AppAction::InsertCommand ||
        e.action.code() == AppAction::ChooseLanguage || e.action.code() == AppAction::ChooseStyle)
        used = std::max<std::size_t>(used, 1);
    for (std::size_t i = 0; i < used; ++i) action += fmt::format("/{}", e.action.payload[i]);
    return fmt::format("{}|{}|{}|{}|{}|{}", e.row.label, e.row.icon, keys, e.row.enabled ? "on" : "off",
                       e.row.checked ? "ticked" : "-", action);
}

// Keeps the menu's order, so comparing two lists also catches a row that moved, appeared or
// vanished.
std::vector<std::string> describe(const std::vector<AppMenuEntry>& entries) {
    std::vector<std::string> out;
    for (const AppMenuEntry& e : entries) out.push_back(describe(e));
    return out;
}

// The baseline that the cases alter: nothing playing, first take, no region, and an insert view
// with nothing loaded. The fields not set here keep their defaults, which the first row of each
// menu relies on.
AppMenuInputs idle_standalone() {
    AppMenuInputs in;
    in.catalogue = app_catalogue(dravo::Language::English);
    in.insert = InsertView{};
    in.actions_enabled = true;
    in.undo_available = true;
    in.redo_available = true;
    in.beat_count = 16;
    // Has to agree with beat_count, because the menu builder takes the range as given. The end is
    // exclusive, so the last two of 16 beats are 14 to 16.
    in.last_two = {true, 14, 16};
    return in;
}

using Build = std::vector<AppMenuEntry> (*)(const AppMenuInputs&);

struct Case {
    const char* name;
    // May be left empty for the plain baseline, hence the test before the call: invoking an empty
    // std::function throws.
    std::function<void(AppMenuInputs&)> set;
    Build menu;
    std::vector<std::string> rows;
};

TEST(AppMenus, RowsFollowTheStateOfTheFrame) {
    // Switches off undo and redo together with the general flag, because the edit menu reads them
    // separately. New performance, Open and Reset are expected to stay enabled even so.
    const auto busy = [](AppMenuInputs& in) {  // the session busy, a file job running or an insert busy
        in.actions_enabled = false;
        in.undo_available = false;
        in.redo_available = false;
    };
    // Returns a setter that holds its own copy of the count, as it runs long after this call has
    // ended.
    const auto beats = [](std::uint16_t count) {
        return [count](AppMenuInputs& in) {
            in.beat_count = count;
            // The guard stops a count below two from going negative: 16 gives 14 to 16, 2 gives 0
            // to 2, and 1 gives 0 to 1. The cast is needed because the subtraction is done in int,
            // which may not narrow inside braces.
            in.last_two = {true, static_cast<std::uint16_t>(count >= 2 ? count - 2 : 0), count};
        };
    };
    // An insert summary with a loaded name, a relink name, and the busy and bypass flags.
    const auto insert = [](const char* name, const char* relink, bool busy_slot, bool bypassed) {
        // Captures the pointers, not the text, which is enough because the callers pass string
        // literals. A null name or relink leaves that field of the view unset.
        return [=](AppMenuInputs& in) {
            InsertView v;
            if (name) v.name = name;
            if (relink) v.problem = relink;
            v.busy = busy_slot;
            v.bypassed = bypassed;
            in.insert = v;
        };
    };
    // Each case names one menu and its complete list of rows. Some actions depend on the state as
    // well: Compare takes writes the other take, so it reads "16/1" on the first take and "16/0"
    // on the second.
    const std::vector<Case> cases = {
        {"file idle", {}, file_menu_entries,
         {"New performance|55||on|-|2", "Open|51|Ctrl+O|on|-|20", "Save|65|Ctrl+S|on|-|21", "---",
          "Export WAV|57||on|-|22", "Export MIDI|115||on|-|23"}},
        {"file busy", busy, file_menu_entries,
         {"New performance|55||on|-|2", "Open|51|Ctrl+O|on|-|20", "Save|65|Ctrl+S|off|-|21", "---",
          "Export WAV|57||off|-|22", "Export MIDI|115||off|-|23"}},
        {"edit idle, take A", {}, edit_menu_entries,
         {"Undo|77|Ctrl+Z|on|-|3", "Redo|78|Ctrl+Shift+Z|on|-|4", "---", "Copy to other take|79||on|-|17",
          "Compare takes|93||on|-|16/1", "Reset|77||on|-|15"}},
        {"edit busy, take B", [&](AppMenuInputs& in) { busy(in); in.take = 1; }, edit_menu_entries,
         {"Undo|77|Ctrl+Z|off|-|3", "Redo|78|Ctrl+Shift+Z|off|-|4", "---", "Copy to other take|79||off|-|17",
          "Compare takes|93||off|-|16/0", "Reset|77||on|-|15"}},
        {"edit, nothing to undo", [](AppMenuInputs& in) { in.undo_available = false; }, edit_menu_entries,
         {"Undo|77|Ctrl+Z|off|-|3", "Redo|78|Ctrl+Shift+Z|on|-|4", "---", "Copy to other take|79||on|-|17",
          "Compare takes|93||on|-|16/1", "Reset|77||on|-|15"}},
        {"performance, 16 beats, no region", {}, performance_menu_entries,
         {"Style >", "---", "Play|104||on|-|13", "---", "Whole phrase|115||on|ticked|9/0/0/0/0/0/0",
          "Last two beats|113||on|-|9/1/0/14/0/16/0", "New take|114||on|-|11"}},
        {"performance, last two chosen, playing", [](AppMenuInputs& in) {
             // Equal to the baseline's last_two, which is what ticks that row. The case after this
             // one selects 3 to 5, which matches neither row and leaves both unticked.
             in.selection = {true, 14, 16};
             // Changes the label and icon from Play to Stop, while the action stays 13, one code
             // that toggles.
             in.live = true;
         }, performance_menu_entries,
         {"Style >", "---", "Stop|106||on|-|13", "---", "Whole phrase|115||on|-|9/0/0/0/0/0/0",
          "Last two beats|113||on|ticked|9/1/0/14/0/16/0", "New take|114||on|-|11"}},
        {"performance, another region", [](AppMenuInputs& in) { in.selection = {true, 3, 5}; },
         performance_menu_entries,
         {"Style >", "---", "Play|104||on|-|13", "---", "Whole phrase|115||on|-|9/0/0/0/0/0/0",
          "Last two beats|113||on|-|9/1/0/14/0/16/0", "New take|114||on|-|11"}},
        {"performance, 2 beats", beats(2), performance_menu_entries,
         {"Style >", "---", "Play|104||on|-|13", "---", "Whole phrase|115||on|ticked|9/0/0/0/0/0/0",
          "Last two beats|113||on|-|9/1/0/0/0/2/0", "New take|114||on|-|11"}},
        {"performance, 1 beat", beats(1), performance_menu_entries,
         {"Style >", "---", "Play|104||on|-|13", "---", "Whole phrase|115||on|ticked|9/0/0/0/0/0/0",
          "Last two beats|113||off|-|9/1/0/0/0/1/0", "New take|114||on|-|11"}},
        {"performance, 0 beats", beats(0), performance_menu_entries,
         {"Style >", "---", "Play|104||on|-|13", "---", "Whole phrase|115||on|ticked|9/0/0/0/0/0/0",
          "Last two beats|113||off|-|9/1/0/0/0/0/0", "New take|114||on|-|11"}},
        {"performance embedded, following", [](AppMenuInputs& in) {
             // Being embedded brings in the Follow host row, and the follow flag below ticks it.
             // In the settings menu the same flag takes away Reconnect and the VST3 submenu.
             in.embedded = true;
             in.follow = true;
         }, performance_menu_entries,
         {"Style >", "---", "Play|104||on|-|13", "Follow host|198||on|ticked|27", "---",
          "Whole phrase|115||on|ticked|9/0/0/0/0/0/0", "Last two beats|113||on|-|9/1/0/14/0/16/0",
          "New take|114||on|-|11"}},
        {"settings standalone", {}, settings_menu_entries,
         {"Reconnect|121||on|-|24", "VST3 >", "---", "Panel finish|98||on|-|19", "Language >"}},
        {"settings without an insert panel", [](AppMenuInputs& in) { in.insert.reset(); }, settings_menu_entries,
         {"Reconnect|121||on|-|24", "---", "Panel finish|98||on|-|19", "Language >"}},
        {"settings embedded", [](AppMenuInputs& in) { in.embedded = true; }, settings_menu_entries,
         {"Panel finish|98||on|-|19", "Language >"}},
        {"help", {}, help_menu_entries, {"Playing guide|141||on|-|5"}},
        {"vst3, nothing loaded", {}, vst3_menu_entries,
         {"Open plug-in|121||on|-|26/0", "Choose VST3…|51||on|-|26/1", "Select VST3 bundle…|51||on|-|26/2",
          "Return to bundled plug-in|93||on|-|26/5", "---", "Bypass|116||off|-|26/3", "Unload plug-in|106||off|-|26/4"}},
        {"vst3, loaded", insert("Crystal", nullptr, false, false), vst3_menu_entries,
         {"Open plug-in|121||on|-|26/0", "Choose VST3…|51||on|-|26/1", "Select VST3 bundle…|51||on|-|26/2",
          "Return to bundled plug-in|93||on|-|26/5", "---", "Bypass|116||on|-|26/3", "Unload plug-in|106||on|-|26/4"}},
        {"vst3, loaded and bypassed", insert("Crystal", nullptr, false, true), vst3_menu_entries,
         {"Open plug-in|121||on|-|26/0", "Choose VST3…|51||on|-|26/1", "Select VST3 bundle…|51||on|-|26/2",
          "Return to bundled plug-in|93||on|-|26/5", "---", "Bypass|116||on|ticked|26/3",
          "Unload plug-in|106||on|-|26/4"}},
        {"vst3, searching", insert(nullptr, nullptr, true, false), vst3_menu_entries,
         {"Open plug-in|121||off|-|26/0", "Choose VST3…|51||off|-|26/1", "Select VST3 bundle…|51||off|-|26/2",
          "Return to bundled plug-in|93||off|-|26/5", "---", "Bypass|116||off|-|26/3",
          "Unload plug-in|106||off|-|26/4"}},
        {"vst3, waiting to relink", insert(nullptr, "Crystal.vst3", false, false), vst3_menu_entries,
         {"Open plug-in|121||on|-|26/0", "Choose VST3…|51||on|-|26/1", "Select VST3 bundle…|51||on|-|26/2",
          "Return to bundled plug-in|93||on|-|26/5", "---", "Bypass|116||off|-|26/3", "Unload plug-in|106||on|-|26/4"}},
        {"language, German active", [](AppMenuInputs& in) { in.catalogue = app_catalogue(dravo::Language::German); },
         language_menu_entries,
         {"English|196||on|-|18/0", "简体中文|196||on|-|18/1", "繁體中文|196||on|-|18/2", "日本語|196||on|-|18/3",
          "한국어|196||on|-|18/4", "Deutsch|196||on|ticked|18/5", "Français|196||on|-|18/6", "Español|196||on|-|18/7",
          "Português|196||on|-|18/8", "Русский|196||on|-|18/9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, so that no change leaks into the next.
        AppMenuInputs in = idle_standalone();
        if (c.set) c.set(in);
        EXPECT_EQ(describe(c.menu(in)), c.rows);
    }
}

TEST(AppMenus, AKeyMissingInALanguageShowsEnglishThenTheKey) {
    AppMenuInputs in = idle_standalone();
    in.catalogue = app_catalogue(dravo::Language::Japanese);
    const std::vector<AppMenuEntry> settings = settings_menu_entries(in);
    // Row 1 is the VST3 submenu, present because the baseline has an insert and is not embedded.
    EXPECT_EQ(settings[1].row.label, "VST3");  // in no table at all
    // A catalogue whose Japanese table lacks a key falls back to the English text.
    const dravo::TextEntry english[] = {{"retry", "Reconnect"}, {"finish", "Panel finish"}};
    // Holds "finish" alone, so the three lookups below take the three routes: "retry" is found in
    // English, "finish" here, and "language" in neither table, which shows the key itself.
    const dravo::TextEntry japanese[] = {{"finish", "パネル仕上げ"}};
    const dravo::LanguageTable tables[] = {{dravo::Language::Japanese, japanese}};
    in.catalogue = dravo::TextCatalog{english, tables, dravo::Language::Japanese, nullptr};
    const std::vector<AppMenuEntry> sparse = settings_menu_entries(in);
    EXPECT_EQ(sparse[0].row.label, "Reconnect");
    // Row 3, because the VST3 submenu and a separator come between Reconnect and the panel finish.
    EXPECT_EQ(sparse[3].row.label, "パネル仕上げ");
    EXPECT_EQ(sparse[4].row.label, "language");
}

TEST(StyleMenu, LabelsFamiliesAndTicks) {
    const dravo::TextCatalog en = app_catalogue(dravo::Language::English);
    EXPECT_EQ(style_label_key(en, "jazz"), "Swing");
    EXPECT_EQ(style_label_key(en, "rock"), "Classic Rock");
    EXPECT_EQ(style_label_key(en, "pop"), "Modern Pop");

    AppMenuInputs in = idle_standalone();
    std::vector<std::string> top = describe(style_menu_entries(in));
    // The baseline sets no style, and that is why Follow mood is ticked here. Once a style is
    // chosen below, the tick must leave this row.
    EXPECT_EQ(top, (std::vector<std::string>{"Follow mood|93||on|ticked|1/54", "---", "Pop >", "Rock >", "Metal >",
                                              "Blues & Soul >", "Jazz >", "Hip-hop & R&B >", "Electronic >",
                                              "Folk & Country >", "Latin & Reggae >", "Film & traditional >"}));
    // Every built-in style sits in exactly one shown family, in index order, ticked when current.
    namespace st = arranger::style;
    in.style = st::builtin_style_from_index(7);
    // Summed over the families. Together with the family check on each row, a total equal to the
    // built-in count shows that no style was left out.
    std::size_t listed = 0;
    for (const st::StyleFamily f : kStyleMenuFamilies) {
        // Starts below zero so that index 0 passes the strict comparison. Being strict, it also
        // rejects a style listed twice in one family. It restarts for each family, as the indices
        // need not rise from one family to the next.
        int last = -1;
        for (const AppMenuEntry& e : style_family_entries(in, f)) {
            const int index = e.action.payload[0];
            EXPECT_EQ(e.action.code(), AppAction::ChooseStyle);
            EXPECT_GT(index, last);
            last = index;
            EXPECT_EQ(st::builtin_style_family(st::builtin_style_from_index(std::uint8_t(index))), f);
            EXPECT_EQ(e.row.checked, index == 7);
            EXPECT_EQ(e.row.icon, 115);
            ++listed;
        }
    }
    EXPECT_EQ(listed, st::kBuiltinStyleCount);
    // With style 7 current the tick belongs to that style's own row alone.
    EXPECT_FALSE(style_menu_entries(in)[0].row.checked);
}

}  // namespace
}  // namespace player_kit

namespace player_kit {
namespace {

// A part beat counts nothing.
player::parts::SharedScore beats_score(std::uint64_t beats) {
    // Adds half a beat to the length, so each caller also tests the rounding down: 16 beats are
    // built as 16.5 and must count as 16, and 0 as half a beat that counts as none.
    return testing::empty_score(beats * testing::kFixtureTicksPerBeat + testing::kFixtureTicksPerBeat / 2);
}

TEST(MenuInputs, AreReadFromTheModelAndTheActiveLanguage) {
    testing_support::Fixture f;
    AppModel& m = *f.model;
    gui::testing::UiHarness h;
    // The language is kept in the interface context, not in the model, so build_menu_inputs needs
    // both.
    dravo::store_active_language(h.ctx(), dravo::Language::French);
    // Put straight into the session's result. The test never ticks afterwards, so the real session
    // has no chance to replace it.
    m.session.prepared = beats_score(16);
    m.view.selection = {true, 3, 5};
    m.view.take = 1;
    AppMenuInputs in = build_menu_inputs(m, h.ctx());
    EXPECT_EQ(in.catalogue.language, dravo::Language::French);
    EXPECT_EQ(in.beat_count, 16);
    // Derived from the 16 whole beats, independently of the selection of 3 to 5 set above.
    EXPECT_EQ(in.last_two, (BeatSelection{true, 14, 16}));
    EXPECT_EQ(in.selection, (BeatSelection{true, 3, 5}));
    EXPECT_EQ(in.take, 1);
    EXPECT_TRUE(in.actions_enabled);
    EXPECT_FALSE(in.insert.has_value());

    // A plug-in search or load disables the actions, and with them undo and redo.
    push_history_snapshot(m.history, m.document, false);
    // The view must exist before its flag is set, because reaching into an empty optional is
    // undefined.
    m.insert = InsertView{};
    m.insert->busy = true;
    in = build_menu_inputs(m, h.ctx());
    EXPECT_FALSE(in.actions_enabled);
    EXPECT_FALSE(in.undo_available);
    // Clearing the flag is enough to bring undo back. Redo stays unavailable because its list is
    // still empty.
    m.insert->busy = false;
    in = build_menu_inputs(m, h.ctx());
    EXPECT_TRUE(in.undo_available);
    EXPECT_FALSE(in.redo_available);
}

TEST(MenuInputs, BeatCountsAreWholeBeatsUpTo65535) {
    // A null score, as before anything has been prepared, counts as no beats.
    EXPECT_EQ(prepared_beat_count(nullptr), 0);
    EXPECT_EQ(prepared_beat_count(beats_score(0)), 0);
    EXPECT_EQ(prepared_beat_count(beats_score(1)), 1);
    EXPECT_EQ(prepared_beat_count(beats_score(65535)), 65535);
    // The count stops at the largest 16-bit value. A plain cast would wrap 70000 to 4464 and offer
    // the wrong last two beats.
    EXPECT_EQ(prepared_beat_count(beats_score(70000)), 65535);
}

}  // namespace
}  // namespace player_kit
