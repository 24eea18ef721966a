/*
 * Describes the application menus as lists of AppMenuEntry and draws them. The *_menu_entries
 * builders read an AppMenuInputs snapshot and return rows, separators and submenu markers without
 * touching the interface. The show_* functions run a builder, then draw its list through
 * menu_popup_body and show_menu_entries, which call each other again for nested menus. A click
 * does not carry out anything: it copies the row's PlayerAction into the slot that the caller
 * passed down through all levels, and the caller acts on it afterwards.
 */
#include "player_kit/menus/app_menus.hpp"

#include <array>
#include <utility>

#include "dravo/i18n/kit_catalogue.hpp"
#include "gui/popup.hpp"
#include "player_kit/chrome/menu_button.hpp"
#include "player_kit/menus/style_menu.hpp"

namespace player_kit {
namespace {

using gui::Key;

constexpr gui::KeyboardShortcut ctrl(Key key) { return {gui::Modifiers::ctrl_only(), key}; }
constexpr gui::KeyboardShortcut ctrl_shift(Key key) { return {gui::Modifiers{false, true, true}, key}; }

// Leaves kind at its default, which is what marks the entry as a plain row; the other helpers set
// kind themselves.
AppMenuEntry row(std::string_view label, std::uint8_t icon, PlayerAction action, bool enabled = true,
                 bool ticked = false) {
    AppMenuEntry e;
    e.row = dravo::new_menu_row(label);
    e.row.icon = icon;
    e.row.enabled = enabled;
    e.row.checked = ticked;
    e.action = action;
    return e;
}

// The keys here are put on the row for display. The key presses themselves are handled apart from
// the menu rows, so a changed shortcut has to be changed in both places.
AppMenuEntry shortcut_row(std::string_view label, std::uint8_t icon, gui::KeyboardShortcut keys, PlayerAction action,
                          bool enabled) {
    AppMenuEntry e = row(label, icon, action, enabled);
    e.row.shortcut = keys;
    return e;
}

// Stores which submenu to open, not its rows. Those are built when the popup is drawn, so a closed
// submenu costs nothing.
AppMenuEntry submenu(std::string_view label, SubmenuKind kind) {
    AppMenuEntry e;
    e.kind = MenuEntryKind::Submenu;
    e.row = dravo::new_menu_row(label);
    e.submenu = kind;
    return e;
}

std::string_view text(const AppMenuInputs& in, std::string_view key) { return dravo::translate(in.catalogue, key); }

// Maps a submenu marker to its builder. None gives an empty list, and StyleFamily also needs the
// family stored in the entry.
std::vector<AppMenuEntry> submenu_entries(const AppMenuInputs& in, const AppMenuEntry& e) {
    switch (e.submenu) {
        case SubmenuKind::Style: return style_menu_entries(in);
        case SubmenuKind::StyleFamily: return style_family_entries(in, e.family);
        case SubmenuKind::Vst3: return vst3_menu_entries(in);
        case SubmenuKind::Language: return language_menu_entries(in);
        case SubmenuKind::None: break;
    }
    return {};
}

}  // namespace

AppMenuEntry menu_separator() {
    AppMenuEntry e;
    e.kind = MenuEntryKind::Separator;
    return e;
}

// The value travels in payload byte 0, and its meaning depends on the code: a take, a style index,
// a language index or an insert command.
PlayerAction byte_action(AppAction code, std::uint8_t value) {
    PlayerAction a = make_action(code);
    a.payload[0] = value;
    return a;
}

PlayerAction style_action(std::uint8_t style_index) { return byte_action(AppAction::ChooseStyle, style_index); }

// Packs three 16-bit words into payload bytes 0 to 5, low byte first. An active selection from 6
// to 300 becomes 1, 0, 6, 0, 44, 1, because 300 is 1 * 256 + 44. A reader of the payload must use
// the same order.
PlayerAction selection_action(bool active, std::uint16_t first, std::uint16_t end) {
    PlayerAction a = make_action(AppAction::SetSelection);
    const std::array<std::uint16_t, 3> words = {static_cast<std::uint16_t>(active ? 1 : 0), first, end};
    for (std::size_t i = 0; i < words.size(); ++i) {
        a.payload[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
        a.payload[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return a;
}

dravo::Language menu_language(const AppMenuInputs& in) { return dravo::or_english(in.catalogue.language); }

// New and Open stay usable whatever actions_enabled says, while saving and both exports depend on
// it.
std::vector<AppMenuEntry> file_menu_entries(const AppMenuInputs& in) {
    const bool on = in.actions_enabled;
    return {
        row(text(in, "new"), 55, make_action(AppAction::NewPerformance)),
        shortcut_row(text(in, "open"), 51, ctrl(Key::O), make_action(AppAction::OpenFile), true),
        shortcut_row(text(in, "save"), 65, ctrl(Key::S), make_action(AppAction::SaveFile), on),
        menu_separator(),
        row(text(in, "wav"), 57, make_action(AppAction::ExportWav), on),
        row(text(in, "midi"), 115, make_action(AppAction::ExportMidi), on),
    };
}

std::vector<AppMenuEntry> edit_menu_entries(const AppMenuInputs& in) {
    const dravo::Language lang = menu_language(in);
    const bool on = in.actions_enabled;
    // The compare row switches to the take that is not current: take 0 offers 1, and any other
    // value offers 0.
    const std::uint8_t other_take = in.take == 0 ? 1 : 0;
    return {
        shortcut_row(dravo::lookup_kit_text(lang, "action.undo"), 77, ctrl(Key::Z), make_action(AppAction::Undo),
                     in.undo_available),
        shortcut_row(dravo::lookup_kit_text(lang, "action.redo"), 78, ctrl_shift(Key::Z), make_action(AppAction::Redo),
                     in.redo_available),
        menu_separator(),
        row(text(in, "copy"), 79, make_action(AppAction::CopyTake), on),
        row(text(in, "compare"), 93, byte_action(AppAction::SwitchTake, other_take), on),
        row(text(in, "reset"), 77, make_action(AppAction::ResetSettings)),
    };
}

// Stop and Play are two faces of the same PlayStop action; in.live just picks the label and icon.
// The follow row is present only when embedded.
std::vector<AppMenuEntry> performance_menu_entries(const AppMenuInputs& in) {
    std::vector<AppMenuEntry> out;
    out.push_back(submenu(text(in, "notch"), SubmenuKind::Style));
    out.push_back(menu_separator());
    out.push_back(in.live ? row(text(in, "stop"), 106, make_action(AppAction::PlayStop))
                          : row(text(in, "play"), 104, make_action(AppAction::PlayStop)));
    if (in.embedded) out.push_back(row(text(in, "host"), 198, make_action(AppAction::ToggleFollow), true, in.follow));
    out.push_back(menu_separator());
    // Selecting everything is sent as an inactive selection with both bounds 0, so this row is
    // ticked whenever no selection is active.
    out.push_back(row(text(in, "all"), 115, selection_action(false, 0, 0), true, !in.selection.active));
    // The tick compares bounds, not how the selection was made. With 16 beats last_two is 14 to
    // 16, so a selection of those same beats set elsewhere also ticks the row.
    const bool ending = in.selection.active && in.selection.first == in.last_two.first &&
                        in.selection.end == in.last_two.end;
    // Two beats are needed to form the selection; with fewer the row is shown but disabled.
    out.push_back(row(text(in, "ending"), 113, selection_action(true, in.last_two.first, in.last_two.end),
                      in.beat_count >= 2, ending));
    out.push_back(row(text(in, "take"), 114, make_action(AppAction::NewTake)));
    return out;
}

// The reconnect row and the separator after it appear only when not embedded, and the VST3 submenu
// needs an insert view as well.
std::vector<AppMenuEntry> settings_menu_entries(const AppMenuInputs& in) {
    std::vector<AppMenuEntry> out;
    if (!in.embedded) {
        out.push_back(row(text(in, "retry"), 121, make_action(AppAction::Reconnect)));
        if (in.insert) out.push_back(submenu(text(in, "VST3"), SubmenuKind::Vst3));
        out.push_back(menu_separator());
    }
    out.push_back(row(text(in, "finish"), 98, make_action(AppAction::ToggleTheme)));
    out.push_back(submenu(text(in, "language"), SubmenuKind::Language));
    return out;
}

std::vector<AppMenuEntry> help_menu_entries(const AppMenuInputs& in) {
    return {row(text(in, "guide"), 141, make_action(AppAction::OpenGuide))};
}

// Works without an insert view: an empty InsertView stands in, so nothing counts as loaded.
std::vector<AppMenuEntry> vst3_menu_entries(const AppMenuInputs& in) {
    struct Source {
        std::string_view key;
        std::uint8_t icon;
        std::uint8_t command;
    };
    // The command numbers are payload values, not positions. 3 and 4 are missing here because the
    // bypass and remove rows below use them, so a new command must avoid 0 to 5.
    static constexpr std::array<Source, 4> kSources = {{
        {"openEffect", 121, 0},
        {"chooseVst", 51, 1},
        {"vstBundle", 51, 2},
        {"vstReturn", 93, 5},
    }};
    const InsertView none;
    const InsertView& insert = in.insert ? *in.insert : none;
    const bool loaded = insert.name.has_value();
    std::vector<AppMenuEntry> out;
    for (const Source& s : kSources)
        out.push_back(row(text(in, s.key), s.icon, byte_action(AppAction::InsertCommand, s.command), !insert.busy));
    out.push_back(menu_separator());
    // Bypass needs a loaded plug-in, and the tick repeats that test so a leftover bypassed flag is
    // not shown without one.
    out.push_back(row(text(in, "fxBypass"), 116, byte_action(AppAction::InsertCommand, 3), loaded,
                      loaded && insert.bypassed));
    // Removal is also offered when there is a problem but no name, so that a failed insert can be
    // cleared.
    out.push_back(row(text(in, "vstRemove"), 106, byte_action(AppAction::InsertCommand, 4),
                      loaded || insert.problem.has_value()));
    return out;
}

// The payload is the language's enumerator value, so it does not depend on the order of
// kAllLanguages. The names come from language_display_name and not from the current catalogue.
std::vector<AppMenuEntry> language_menu_entries(const AppMenuInputs& in) {
    std::vector<AppMenuEntry> out;
    const dravo::Language active = menu_language(in);
    for (const dravo::Language l : dravo::kAllLanguages) {
        const auto index = static_cast<std::uint8_t>(l);
        out.push_back(row(dravo::language_display_name(l), 196, byte_action(AppAction::ChooseLanguage, index), true,
                          l == active));
    }
    return out;
}

// Draws the row and returns true only for a primary click on an enabled one. Otherwise slot keeps
// its value, so drawing the remaining rows cannot wipe out an earlier choice.
bool set_value_on_click(gui::Ui& menu, const dravo::MenuRow& row, const PlayerAction& action, PlayerAction& slot) {
    const gui::Response r = dravo::show_menu_row(menu, row.enabled, row);
    if (!row.enabled || !r.enabled || !r.clicked_primary()) return false;
    slot = action;
    // The action is handled after the menu has been drawn, so another frame is requested to show
    // its effect.
    menu.ctx().request_repaint();
    gui::close_popup(menu.ctx());
    return true;
}

// Draws the entries in order and passes the same slot into every nested popup, so a click at any
// depth reaches the outermost caller.
void show_menu_entries(gui::Ui& menu, const AppMenuInputs& in, std::span<const AppMenuEntry> entries,
                       PlayerAction& slot) {
    for (const AppMenuEntry& e : entries) {
        switch (e.kind) {
            case MenuEntryKind::Row: set_value_on_click(menu, e.row, e.action, slot); break;
            case MenuEntryKind::Separator: menu.separator(); break;
            case MenuEntryKind::Submenu:
                // Style families take their own path because their popup sets its own style and
                // theme area before drawing rows; the other submenus share menu_popup_body.
                if (e.submenu == SubmenuKind::StyleFamily) {
                    app_menu_button(menu, e.row.label, [&](gui::Ui& popup, const dravo::MenuContext& mc) {
                        show_style_family_popup(popup, mc, dravo::current_theme(popup), in, e.family, slot);
                    });
                } else {
                    app_menu_button(menu, e.row.label, [&](gui::Ui& popup, const dravo::MenuContext& mc) {
                        // The rows are built inside the popup callback, from the same inputs as
                        // the parent menu. They live in this local vector, which outlasts the span
                        // passed to menu_popup_body.
                        const std::vector<AppMenuEntry> inner = submenu_entries(in, e);
                        menu_popup_body(popup, mc, in, inner, slot);
                    });
                }
                break;
        }
    }
}

// Wraps the rows in keyboard_menu. Together with show_menu_entries it forms the recursion that
// takes the performance menu to the style list and on to a family.
void menu_popup_body(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in,
                     std::span<const AppMenuEntry> entries, PlayerAction& slot) {
    dravo::keyboard_menu(menu, mc, [&](gui::Ui& rows) { show_menu_entries(rows, in, entries, slot); });
}

namespace {
using EntryBuilder = std::vector<AppMenuEntry> (*)(const AppMenuInputs&);
// Builds the list afresh on each call, so ticks and disabled rows follow the current inputs. All
// the show_* functions below differ only in the builder they pass.
void built_menu(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot,
                EntryBuilder build) {
    const std::vector<AppMenuEntry> rows = build(in);
    menu_popup_body(menu, mc, in, rows, slot);
}
}  // namespace

void show_file_menu(gui::Ui& m, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot) {
    built_menu(m, mc, in, slot, file_menu_entries);
}
void show_edit_menu(gui::Ui& m, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot) {
    built_menu(m, mc, in, slot, edit_menu_entries);
}
void show_performance_menu(gui::Ui& m, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot) {
    built_menu(m, mc, in, slot, performance_menu_entries);
}
void show_settings_menu_rows(gui::Ui& m, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot) {
    built_menu(m, mc, in, slot, settings_menu_entries);
}
void show_help_menu(gui::Ui& m, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot) {
    built_menu(m, mc, in, slot, help_menu_entries);
}
void show_vst3_menu(gui::Ui& m, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot) {
    built_menu(m, mc, in, slot, vst3_menu_entries);
}
void show_language_menu(gui::Ui& m, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot) {
    built_menu(m, mc, in, slot, language_menu_entries);
}

}  // namespace player_kit
