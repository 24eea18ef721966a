// What a kit menu looks like: the menu row (label, shortcut, icon, checked, disabled, danger and
// warning looks, hover and focus highlight), rows of one menu aligned to the widest, the focus ring
// of menu buttons, the compact menu style and the wrapper every kit menu popup runs its content in.
//
//   dravo::MenuRow save = dravo::new_menu_row("Save");
//   save.icon = 65;
//   save.shortcut = gui::KeyboardShortcut{gui::Modifiers::ctrl_only(), gui::Key::S};
//   if (dravo::show_menu_row(ui, save.enabled, save).clicked_primary()) chosen = Action::Save;
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dravo/menu/menu_navigation.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/input.hpp"
#include "gui/popup.hpp"
#include "gui/response.hpp"
#include "gui/style.hpp"
#include "gui/ui.hpp"

namespace dravo {

// Row metrics (points).
inline constexpr float kMenuRowHeight = 28.0f;
inline constexpr float kMenuRowMinWidth = 200.0f;
inline constexpr float kMenuRowTextAllowance = 64.0f;  // icon column, gaps and margins around the texts
inline constexpr float kMenuLabelSize = 13.0f;
inline constexpr float kMenuShortcutSize = 12.0f;
inline constexpr std::uint8_t kCheckIcon = 131;
// Warning rows: a fixed amber hover and orange labels, brighter on dark surfaces.
inline constexpr gui::Color32 kWarningHover = gui::Color32::from_rgb(0xF5, 0x9E, 0x0B);
inline constexpr gui::Color32 kWarningTextDark = gui::Color32::from_rgb(0xFB, 0x92, 0x3C);
inline constexpr gui::Color32 kWarningTextLight = gui::Color32::from_rgb(0xC2, 0x41, 0x0C);
inline constexpr float kWarningHoverAlpha = 34.0f;

struct MenuRow {
    std::string label;
    std::optional<gui::KeyboardShortcut> shortcut;
    bool enabled = true;
    bool checked = false;  // shows the check mark instead of the row's icon
    bool danger = false;   // label in the theme's error colour
    bool warning = false;  // orange label, amber hover
    std::uint8_t icon = 0;
    bool operator==(const MenuRow&) const = default;
};

MenuRow new_menu_row(std::string_view text);

// The row in `ui`; a row shown with `enabled` false sits in a disabled region (dimmed, no
// interaction, skipped by the keyboard).
gui::Response show_menu_row(gui::Ui& ui, bool enabled, const MenuRow& row);
gui::Response menu_row_ui(const MenuRow& row, gui::Ui& ui);

// The shortcut as rows print it: the toolkit's format, the arrow keys as ↓ ← → ↑.
std::string shortcut_text(const gui::KeyboardShortcut& shortcut);

// The keyboard focus ring of a menu button (none while hovered); a pointer click on an open
// menu's button gives its focus up.
void paint_menu_focus_ring(gui::Ui& ui, const gui::Response& button, const Theme& theme, bool open);

// The look of the application's transport popup: borderless states, tight padding, 26-point rows.
void apply_compact_menu_style(gui::Style& style, const Theme& theme);

// Runs a menu popup's content: a submenu's popup comes to the top when its button is clicked, and
// the content runs under the menu theme with its MenuContext.
void run_menu_popup_content(gui::Ui& ui, std::uint8_t switch_kind, const gui::Response* submenu_button,
                            const Theme& theme, const MenuContext& context,
                            const std::function<void(gui::Ui&, const MenuContext&)>& content);

// The popup options of a top-level menu: the click that opens it never closes it.
gui::PopupOptions menu_item_interact(gui::Context& ctx, const gui::Response& button, gui::Id popup,
                                     gui::PopupCloseBehavior close_behavior);

// Application command kinds whose shortcuts act on key repeats too (holding Ctrl+Z keeps undoing).
inline constexpr std::uint8_t kUndoCommand = 3;
inline constexpr std::uint8_t kRedoCommand = 4;
// Consumes this pass's presses of `shortcut` for the command; only undo and redo take repeats.
bool consume_command_shortcut(gui::Context& ctx, std::uint8_t command_kind, const gui::KeyboardShortcut& shortcut);

}  // namespace dravo
