// Popups and menus of our own (ImGui's popups bring their own stack, navigation and hover
// rules): each viewport has at most one open popup, kept in context memory; a menu's submenus
// hang off its MenuState. Popups paint in the Foreground layer with their shadow below them.
//
//   gui::Response b = ...;                       // the opener
//   if (b.clicked_primary()) gui::toggle_popup(ctx, id);
//   gui::popup_below(ui, id, b.rect, {}, [&](gui::Ui& menu) {
//       gui::Response row = ...;                 // a row that opens a submenu
//       gui::submenu_beside(menu, id, row, sub_id, {}, [&](gui::Ui& sub) { ... });
//   });
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/response.hpp"

namespace gui {

class Context;
class Ui;

// What closes the popup at the end of the pass: any click, a click outside the popup and its open
// submenus, or nothing this pass. The end of the pass is after every opener has seen the click,
// so an opener that toggles its popup shut is not reopened.
enum class PopupCloseBehavior : std::uint8_t { CloseOnClick, CloseOnClickOutside, IgnoreClicks };

struct PopupOptions {
    PopupCloseBehavior close_behavior = PopupCloseBehavior::CloseOnClickOutside;
    float width = NAN;  // points; NaN: the style's menu width
};

// Opening replaces whatever popup the viewport had open.
void open_popup(Context& ctx, Id popup);
void close_popup(Context& ctx);
void toggle_popup(Context& ctx, Id popup);
bool is_popup_open(const Context& ctx, Id popup);
std::optional<Id> open_popup_id(const Context& ctx);

// Shows the popup below `opener` (or wherever it fits, avoiding the opener) while it is open;
// true when it was shown this pass. The click that opened it never closes it.
bool popup_below(Ui& ui, Id popup, Rect opener, const PopupOptions& options,
                 const std::function<void(Ui&)>& contents);

struct MenuState {
    std::optional<Id> open_submenu;
    std::uint64_t last_shown_pass = 0;
    bool operator==(const MenuState&) const = default;
};

// The menu's state as this pass begins: a menu not shown in the last pass has none open.
MenuState menu_state(const Context& ctx, Id menu);
// Makes `submenu` (or none) the menu's open submenu, keeping when it was last shown.
void set_open_submenu(Context& ctx, Id menu, std::optional<Id> submenu);
// Marks the menu shown in this pass, as showing it would.
void mark_menu_shown(Context& ctx, Id menu);

// Inside `menu`'s contents: hovering `row` opens `submenu` (unless the pointer is heading for
// the submenu already open), and while it is open it shows beside the row. True when shown.
bool submenu_beside(Ui& ui, Id menu, const Response& row, Id submenu, const PopupOptions& options,
                    const std::function<void(Ui&)>& contents);

// Whether a pointer that moved by `delta` to `pointer` heads for `target`: the ray of its motion
// meets the target, or it lies in the safe triangle from `anchor` (where it left the submenu's
// row) to the target's near edge.
bool moving_toward(Vec2 pointer, Vec2 delta, Vec2 anchor, Rect target);

}  // namespace gui
