// The records the kit's menus keep between passes, in the toolkit's temporary context memory:
// one MenuNavigation per open menu popup (its navigable rows, width and keyboard state), the root
// heading of each menu chain, and one MenuBarNavigation per menu bar with its complete button list.
// Every operation is one read-modify-write of one record.
//
//   dravo::MenuRestart r = dravo::restart_menu_navigation(ctx, menu_context);
//   ... rows call dravo::update_menu_navigation(ui, response) ...
//   float w = dravo::menu_min_width(ctx, menu_context.popup);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

namespace dravo {

// Menus are never narrower than this (points).
inline constexpr float kMenuMinWidth = 232.0f;
// A measured width within this of the width in force leaves the menu as it is (points).
inline constexpr float kMenuWidthTolerance = 0.5f;

// Initial focus requests of a menu.
inline constexpr std::uint8_t kFocusFirst = 0;
inline constexpr std::uint8_t kFocusLast = 1;
inline constexpr std::uint8_t kFocusNone = 2;

// Switch kinds of a menu bar's hover switch.
inline constexpr std::uint8_t kSwitchAfterMenus = 0;
inline constexpr std::uint8_t kSwitchAtStart = 1;
inline constexpr std::uint8_t kSwitchNone = 2;

// One navigable widget of a menu or bar: its id and the enabled state of its response.
struct NavEntry {
    gui::Id id;
    bool enabled = false;
    bool operator==(const NavEntry&) const = default;
};

struct MenuNavigation {
    std::vector<NavEntry> rows;
    std::uint64_t started_pass = 0;
    gui::Id bar_id;
    float measured_width = 0.0f;
    float width = 0.0f;
    bool keyboard_active = false;
    bool closed_by_key = false;
    std::uint8_t initial_focus = kFocusNone;
    bool operator==(const MenuNavigation&) const = default;
};

// What a menu button hands to its menu's content.
struct MenuContext {
    gui::Id opener;  // the button
    gui::Id popup;   // the menu's popup
    gui::Id parent;  // the popup of the menu holding the button; none for a top-level menu
    gui::Id bar;     // the menu bar's region, or none
    bool operator==(const MenuContext&) const = default;
};

struct MenuBarNavigation {
    std::vector<NavEntry> menus;
    gui::Id switch_target;
    std::uint8_t switch_kind = kSwitchNone;
    std::uint64_t last_pass = 0;
    gui::Id pending_open;
    gui::Id focus_menu;
    gui::Id focus_target;
    std::optional<gui::Vec2> last_pointer;
    bool operator==(const MenuBarNavigation&) const = default;
};

// Keys.
gui::Id menu_navigation_key(gui::Id popup);
gui::Id menu_bar_key(gui::Id bar);

// --- menu navigation (by popup id) ---
std::optional<MenuNavigation> read_menu_navigation(const gui::Context& ctx, gui::Id popup);
// The menu was opened by keyboard: keyboard mode on, focus its first (0) or last (1) row.
void write_menu_navigation(gui::Context& ctx, gui::Id popup, std::uint8_t start);
void mark_closed_by_key(gui::Context& ctx, gui::Id popup);
void set_initial_focus(gui::Context& ctx, gui::Id popup, std::uint8_t value);
void mark_keyboard_active(gui::Context& ctx, gui::Id popup);
void set_menu_width(gui::Context& ctx, gui::Id popup, float width);
void store_menu_navigation(gui::Context& ctx, gui::Id popup, MenuNavigation record);

// What a restart hands back: the initial focus request it took and the width in force.
struct MenuRestart {
    std::uint8_t initial_focus = kFocusNone;
    float width = kMenuMinWidth;
};
// Starts the menu's pass: rows cleared, focus request taken, root heading stored.
MenuRestart restart_menu_navigation(gui::Context& ctx, const MenuContext& context);
// Registers a row of the menu under `popup`, when its navigation started in `pass`.
void register_menu_row(gui::Context& ctx, gui::Id popup, std::uint64_t pass, const gui::Response& response);
// The row entry point: registers under the region's menu, when the region is in one.
void update_menu_navigation(const gui::Ui& ui, const gui::Response& response);
void record_row_width(gui::Context& ctx, gui::Id popup, std::uint64_t pass, float width);
// The width in force, never below kMenuMinWidth.
float menu_min_width(const gui::Context& ctx, gui::Id popup);

std::optional<gui::Id> read_root_heading(const gui::Context& ctx, gui::Id popup);
void store_root_heading(gui::Context& ctx, gui::Id popup, gui::Id heading);

// --- regions ---
// Whether the region is inside a menu popup (the toolkit's region kinds).
bool in_menu(const gui::Ui& ui);
// The popup id of the kit menu the region is drawn in; none outside kit menus.
std::optional<gui::Id> menu_root_popup(const gui::Ui& ui);
// The id of the menu bar the region sits in directly (not through a menu); none otherwise.
std::optional<gui::Id> menu_bar_root(const gui::Ui& ui);
// Makes the region a menu bar: regions nested in it (outside menus) find it as their bar.
void tag_menu_bar(gui::Ui& ui);
// Tags a menu's content region with its context (what menu_root_popup finds).
void tag_menu_region(gui::Ui& ui, const MenuContext& context);
std::optional<MenuContext> region_menu_context(const gui::Ui& ui);

// --- menu bar (by bar id) ---
std::optional<MenuBarNavigation> read_menu_bar_state(const gui::Context& ctx, gui::Id bar);
void store_menu_bar_state(gui::Context& ctx, gui::Id bar, MenuBarNavigation record);
void register_top_level_button(gui::Context& ctx, gui::Id bar, const gui::Response& response);
// True only for the top-level button named by the bar's pending open; it then clears it.
bool take_pending_open(gui::Context& ctx, gui::Id bar, bool inside_menu, gui::Id button);
void set_pending_open(gui::Context& ctx, gui::Id bar, gui::Id button);
void set_deferred_focus(gui::Context& ctx, gui::Id bar, gui::Id menu, gui::Id target);
struct MenuSwitch {
    gui::Id target;
    std::uint8_t kind = kSwitchNone;
};
MenuSwitch read_switch(gui::Context& ctx, gui::Id bar);
void store_complete_list(gui::Context& ctx, gui::Id bar, std::span<const NavEntry> menus);
// The end of a bar's pass: this pass's buttons become the complete list; no switch pending.
void finish_bar_lists(gui::Context& ctx, gui::Id bar);
std::optional<std::vector<NavEntry>> read_complete_list(const gui::Context& ctx, gui::Id bar);

// The bar's start of pass: stale lists dropped, the deferred focus served, the pointer compared
// with the last pass's. Returns the record to carry through the pass and whether the pointer moved.
struct BarPassStart {
    MenuBarNavigation record;
    bool pointer_moved = false;
};
BarPassStart begin_bar_pass(gui::Context& ctx, gui::Id bar);

}  // namespace dravo
