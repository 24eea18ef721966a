// The application's menus as data and as kit menus: File, Edit, Performance, Settings and Help,
// with the VST3 and Language submenus. Every row is rebuilt each frame from the menu inputs, and
// choosing one writes its action into the frame's slot; nothing acts while drawing.
//
//   const AppMenuInputs in = build_menu_inputs(model, ctx);
//   for (const AppMenuEntry& e : file_menu_entries(in)) ...;          // what File shows
//   show_file_menu(menu_ui, in, slot);                                 // inside File's popup
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "arranger/style/builtin_styles.hpp"
#include "dravo/i18n/catalog.hpp"
#include "dravo/i18n/language.hpp"
#include "dravo/menu/menu_bar.hpp"
#include "dravo/menu/menu_row.hpp"
#include "gui/ui.hpp"
#include "player_kit/app/records.hpp"

namespace player_kit {

// What the menus read in one frame (the bar's menu context).
struct AppMenuInputs {
    dravo::TextCatalog catalogue;  // the application catalogue; its language is the active one
    std::optional<InsertView> insert;                     // none: there is no insert panel
    std::optional<arranger::style::BuiltinStyle> style;  // none: the style follows the mood
    std::uint8_t take = 0;
    bool embedded = false;
    bool follow = false;  // the committed document's follow flag
    bool live = false;    // the shared output status plays
    bool actions_enabled = true;
    bool undo_available = false;
    bool redo_available = false;
    BeatSelection selection;         // the chosen beat region
    BeatSelection last_two;          // the region of the last two beats (active)
    std::uint16_t beat_count = 0;    // of the prepared take
};

enum class MenuEntryKind : std::uint8_t { Row, Separator, Submenu };
enum class SubmenuKind : std::uint8_t { None, Style, StyleFamily, Vst3, Language };

struct AppMenuEntry {
    MenuEntryKind kind = MenuEntryKind::Row;
    dravo::MenuRow row;  // a submenu's label is row.label
    PlayerAction action;
    SubmenuKind submenu = SubmenuKind::None;
    arranger::style::StyleFamily family = arranger::style::StyleFamily::Rock;  // StyleFamily submenus
    bool operator==(const AppMenuEntry&) const = default;
};

dravo::Language menu_language(const AppMenuInputs& in);
AppMenuEntry menu_separator();

std::vector<AppMenuEntry> file_menu_entries(const AppMenuInputs& in);
std::vector<AppMenuEntry> edit_menu_entries(const AppMenuInputs& in);
std::vector<AppMenuEntry> performance_menu_entries(const AppMenuInputs& in);
std::vector<AppMenuEntry> settings_menu_entries(const AppMenuInputs& in);
std::vector<AppMenuEntry> help_menu_entries(const AppMenuInputs& in);
std::vector<AppMenuEntry> vst3_menu_entries(const AppMenuInputs& in);
std::vector<AppMenuEntry> language_menu_entries(const AppMenuInputs& in);

// The menu row with its enabled flag; a primary click or keyboard activation copies `action`
// into `slot`, asks for a repaint and closes the menu. Returns whether it was chosen.
bool set_value_on_click(gui::Ui& menu, const dravo::MenuRow& row, const PlayerAction& action, PlayerAction& slot);

// Draws entries into an open menu: rows, separators and submenu buttons whose popups run the
// submenu's own entries.
void show_menu_entries(gui::Ui& menu, const AppMenuInputs& in, std::span<const AppMenuEntry> entries,
                       PlayerAction& slot);
// A menu's popup body: the kit's keyboard navigation around the entries.
void menu_popup_body(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in,
                     std::span<const AppMenuEntry> entries, PlayerAction& slot);

void show_file_menu(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot);
void show_edit_menu(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot);
void show_performance_menu(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot);
void show_settings_menu_rows(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot);
void show_help_menu(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot);
void show_vst3_menu(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot);
void show_language_menu(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot);

// Payload builders of the menus' actions.
PlayerAction style_action(std::uint8_t style_index);
PlayerAction selection_action(bool active, std::uint16_t first, std::uint16_t end);
PlayerAction byte_action(AppAction code, std::uint8_t value);

}  // namespace player_kit
