// How kit menus behave: menu buttons (top-level buttons of a bar and submenu buttons inside
// menus), the keyboard wrapper each menu's content runs in, the menu bar with its pointer and
// arrow-key handling, and the latch that carries a chosen action across discarded passes.
//
//   dravo::menu_bar(ui, [&](gui::Ui& bar) {
//       dravo::menu_button(bar, "File", [&](gui::Ui& menu, const dravo::MenuContext& mc) {
//           dravo::keyboard_menu(menu, mc, [&](gui::Ui& rows) {
//               if (dravo::show_menu_row(rows, true, dravo::new_menu_row("Open")).clicked_primary()) ...;
//               dravo::menu_button(rows, "Recent", recent_content);
//           });
//       });
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "dravo/menu/menu_navigation.hpp"
#include "dravo/menu/pass_queries.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

namespace dravo {

// Focus modes of cycle_menu_focus.
inline constexpr std::uint8_t kCycleFirst = 0;
inline constexpr std::uint8_t kCycleLast = 1;
inline constexpr std::uint8_t kCycleStep = 2;

// The enabled entry to focus: the first, the last, or the next (previous when backwards) after
// `current`, wrapping; none when no entry is enabled.
std::optional<gui::Id> cycle_menu_focus(std::span<const NavEntry> entries, std::optional<gui::Id> current,
                                        std::uint8_t mode, bool backwards);

// A focused menu button's opening keys: in a bar ArrowUp (start 1: last row) or ArrowDown, in a
// menu ArrowRight. Sets `open` when one was pressed; returns the start row.
std::uint8_t menu_button_key_open(gui::Ui& ui, const gui::Response& button, bool inside_menu, bool& open);
void menu_button_activate(gui::Ui& ui, const gui::Response& button, bool inside_menu, gui::Id popup, bool open_now);
// Closes the innermost menu of `context` by key and gives focus back to its button.
void close_menu_level(gui::Ui& ui, const MenuContext& context);
// Moves to the adjacent top-level menu of the bar `context` belongs to.
void update_menu_bar_navigation(gui::Ui& ui, const MenuContext& context, bool backwards);
// Marks the chain of open menus from `menu` down shown in this pass.
void reshow_open_menu_chain(gui::Context& ctx, gui::Id menu);

using MenuContent = std::function<void(gui::Ui&, const MenuContext&)>;

struct MenuButtonResult {
    gui::Response response;
    bool shown = false;  // the menu's content ran this pass
};

// A top-level menu button in a bar (or anywhere outside a menu), or a submenu button in a menu.
MenuButtonResult menu_button(gui::Ui& ui, std::string_view label, const MenuContent& content);

// Runs a menu's rows between its navigation restart and its key handling.
void keyboard_menu(gui::Ui& ui, const MenuContext& context, const std::function<void(gui::Ui&)>& content);

// A horizontal menu bar across the region's available width; `content` draws its top-level
// menu buttons. Returns the bar's rectangle.
gui::Rect menu_bar(gui::Ui& ui, const std::function<void(gui::Ui&)>& content);

// The choice to act on in this pass: a choice made in a pass the toolkit discards is held in
// `latch` and delivered once, in the frame's final pass.
template <typename T>
std::optional<T> next_menu_choice(std::optional<T>& latch, const gui::Context& ctx, std::optional<T> offered) {
    const MenuPassQueries q = menu_pass_queries(ctx);
    if (q.passes_rerun == 0) latch.reset();
    if (offered) latch = offered;
    if (q.will_discard) return std::nullopt;
    std::optional<T> out = latch;
    latch.reset();
    return out;
}

}  // namespace dravo
