/*
 * Keeps the menu state that must survive between passes, in the context's temporary memory under
 * ids derived from the popup or the bar. restart_menu_navigation stamps a popup's record with the
 * pass number, and rows drawn afterwards add themselves and their widths only while that stamp
 * matches. Tags set on a Ui let rows and bar buttons find the popup or bar they belong to. For a
 * bar, begin_bar_pass hands out a working copy that lasts only if store_menu_bar_state writes it
 * back.
 */
#include "dravo/menu/menu_navigation.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/interaction.hpp"
#include "gui/popup.hpp"

namespace dravo {
namespace {

constexpr std::string_view kMenuContextTag = "dravo-menu-context";
constexpr std::string_view kMenuBarTag = "dravo-menu-bar";

gui::Id root_heading_key(gui::Id popup) { return menu_navigation_key(popup).with("root-heading"); }
gui::Id complete_key(gui::Id bar) { return menu_bar_key(bar).with("complete"); }

// The record under `popup`, inserted as an empty one first when absent.
MenuNavigation& navigation_mut(gui::Context& ctx, gui::Id popup) {
    return ctx.memory().get_temp_mut_or_default<MenuNavigation>(menu_navigation_key(popup));
}

// The record under `popup` when there is one; nothing is inserted.
MenuNavigation* existing_navigation(gui::Context& ctx, gui::Id popup) {
    const gui::Id key = menu_navigation_key(popup);
    if (!ctx.memory().find<MenuNavigation>(key)) return nullptr;
    return &ctx.memory().get_temp_mut_or_default<MenuNavigation>(key);
}

MenuBarNavigation& bar_mut(gui::Context& ctx, gui::Id bar) {
    return ctx.memory().get_temp_mut_or_default<MenuBarNavigation>(menu_bar_key(bar));
}

}  // namespace

gui::Id menu_navigation_key(gui::Id popup) { return popup.with("dravo-menu-navigation"); }
gui::Id menu_bar_key(gui::Id bar) { return bar.with("dravo-menu-bar-navigation"); }

std::optional<MenuNavigation> read_menu_navigation(const gui::Context& ctx, gui::Id popup) {
    return ctx.memory().get_temp<MenuNavigation>(menu_navigation_key(popup));
}

void write_menu_navigation(gui::Context& ctx, gui::Id popup, std::uint8_t start) {
    MenuNavigation& n = navigation_mut(ctx, popup);
    n.keyboard_active = true;
    n.closed_by_key = false;
    n.initial_focus = start;
}

void mark_closed_by_key(gui::Context& ctx, gui::Id popup) {
    MenuNavigation& n = navigation_mut(ctx, popup);
    n.keyboard_active = false;
    n.closed_by_key = true;
}

void set_initial_focus(gui::Context& ctx, gui::Id popup, std::uint8_t value) {
    navigation_mut(ctx, popup).initial_focus = value;
}

void mark_keyboard_active(gui::Context& ctx, gui::Id popup) { navigation_mut(ctx, popup).keyboard_active = true; }

void set_menu_width(gui::Context& ctx, gui::Id popup, float width) { navigation_mut(ctx, popup).width = width; }

void store_menu_navigation(gui::Context& ctx, gui::Id popup, MenuNavigation record) {
    ctx.memory().insert_temp(menu_navigation_key(popup), std::move(record));
}

MenuRestart restart_menu_navigation(gui::Context& ctx, const MenuContext& context) {
    MenuNavigation& n = navigation_mut(ctx, context.popup);
    // Taken before the resets below: initial_focus serves one restart and then returns to
    // kFocusNone, and a stored width below kMenuMinWidth is raised to it.
    const MenuRestart taken{n.initial_focus, std::max(n.width, kMenuMinWidth)};
    n.rows.clear();
    n.closed_by_key = false;
    n.initial_focus = kFocusNone;
    // The stamp opens the record to rows. register_menu_row and record_row_width drop calls from
    // another pass, so the restart has to come before the popup's rows are drawn.
    n.started_pass = ctx.input().pass_nr;
    n.bar_id = context.bar;
    n.measured_width = 0.0f;
    const gui::Vec2 delta = ctx.interaction().pointer().delta;
    if ((delta.x != 0.0f || delta.y != 0.0f) && n.keyboard_active) {
        n.keyboard_active = false;
        // The next pass lets the toolkit's hover rules act on menus the keyboard held open.
        ctx.request_repaint();
    }

    gui::Id heading = context.opener;
    // A submenu inherits its parent's heading, so the parent must have been restarted first;
    // otherwise the submenu's own opener stands in. If bar button A opens a menu whose row B opens
    // a submenu, both popups store A.
    if (context.parent != gui::Id{}) heading = read_root_heading(ctx, context.parent).value_or(context.opener);
    store_root_heading(ctx, context.popup, heading);
    return taken;
}

void register_menu_row(gui::Context& ctx, gui::Id popup, std::uint64_t pass, const gui::Response& response) {
    MenuNavigation* n = existing_navigation(ctx, popup);
    if (!n || n->started_pass != pass) return;
    // An id registered twice in one pass keeps its first place and only refreshes `enabled`, so
    // `rows` stays in drawing order without duplicates.
    auto it = std::find_if(n->rows.begin(), n->rows.end(), [&](const NavEntry& e) { return e.id == response.id; });
    if (it != n->rows.end())
        it->enabled = response.enabled;
    else
        n->rows.push_back({response.id, response.enabled});
}

void update_menu_navigation(const gui::Ui& ui, const gui::Response& response) {
    if (!in_menu(ui)) return;
    if (std::optional<gui::Id> popup = menu_root_popup(ui))
        register_menu_row(ui.ctx(), *popup, ui.ctx().input().pass_nr, response);
}

void record_row_width(gui::Context& ctx, gui::Id popup, std::uint64_t pass, float width) {
    MenuNavigation* n = existing_navigation(ctx, popup);
    if (!n || n->started_pass != pass) return;
    // Keeps the widest row: after a restart sets 0, widths of 180, 240 and 200 leave 240. A NaN
    // width never beats a number, and a stored NaN is replaced.
    if (std::isnan(n->measured_width) || width > n->measured_width) n->measured_width = width;
}

float menu_min_width(const gui::Context& ctx, gui::Id popup) {
    const MenuNavigation* n = ctx.memory().find<MenuNavigation>(menu_navigation_key(popup));
    return n ? std::max(n->width, kMenuMinWidth) : kMenuMinWidth;
}

std::optional<gui::Id> read_root_heading(const gui::Context& ctx, gui::Id popup) {
    return ctx.memory().get_temp<gui::Id>(root_heading_key(popup));
}

void store_root_heading(gui::Context& ctx, gui::Id popup, gui::Id heading) {
    ctx.memory().insert_temp(root_heading_key(popup), heading);
}

// ---------------------------------------------------------------------------------------------
// Regions

bool in_menu(const gui::Ui& ui) {
    // The nearest region decides, starting with `ui` itself: a popup inside a bar counts as a
    // menu, a bar inside a popup does not.
    for (const gui::Ui* u = &ui; u; u = u->parent()) {
        if (u->kind() == gui::UiKind::Menu || u->kind() == gui::UiKind::Popup) return true;
        if (u->kind() == gui::UiKind::MenuBar) return false;
    }
    return false;
}

std::optional<gui::Id> menu_root_popup(const gui::Ui& ui) {
    if (std::shared_ptr<const MenuContext> c = ui.find_tag<MenuContext>(kMenuContextTag)) return c->popup;
    return std::nullopt;
}

std::optional<gui::Id> menu_bar_root(const gui::Ui& ui) {
    // Rows in a bar's menu must not pass for top-level buttons, so menu content gets no bar id
    // even if a bar tag can be found from it.
    if (in_menu(ui)) return std::nullopt;
    if (std::shared_ptr<const gui::Id> bar = ui.find_tag<gui::Id>(kMenuBarTag)) return *bar;
    return std::nullopt;
}

void tag_menu_bar(gui::Ui& ui) { ui.set_tag<gui::Id>(kMenuBarTag, std::make_shared<const gui::Id>(ui.id())); }

void tag_menu_region(gui::Ui& ui, const MenuContext& context) {
    ui.set_tag<MenuContext>(kMenuContextTag, std::make_shared<const MenuContext>(context));
}

std::optional<MenuContext> region_menu_context(const gui::Ui& ui) {
    if (std::shared_ptr<const MenuContext> c = ui.find_tag<MenuContext>(kMenuContextTag)) return *c;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Menu bar

std::optional<MenuBarNavigation> read_menu_bar_state(const gui::Context& ctx, gui::Id bar) {
    return ctx.memory().get_temp<MenuBarNavigation>(menu_bar_key(bar));
}

void store_menu_bar_state(gui::Context& ctx, gui::Id bar, MenuBarNavigation record) {
    ctx.memory().insert_temp(menu_bar_key(bar), std::move(record));
}

void register_top_level_button(gui::Context& ctx, gui::Id bar, const gui::Response& response) {
    // Unlike register_menu_row, this has no duplicate check. The caller must empty `menus` before
    // buttons register for a new pass, as begin_bar_pass clears its copy only after a gap.
    bar_mut(ctx, bar).menus.push_back({response.id, response.enabled});
}

bool take_pending_open(gui::Context& ctx, gui::Id bar, bool inside_menu, gui::Id button) {
    if (inside_menu) return false;
    const MenuBarNavigation* b = ctx.memory().find<MenuBarNavigation>(menu_bar_key(bar));
    // A null button is refused because it would equal a cleared pending_open. A match is cleared
    // below, so each request is taken once.
    if (!b || b->pending_open != button || button == gui::Id{}) return false;
    bar_mut(ctx, bar).pending_open = gui::Id{};
    return true;
}

void set_pending_open(gui::Context& ctx, gui::Id bar, gui::Id button) { bar_mut(ctx, bar).pending_open = button; }

void set_deferred_focus(gui::Context& ctx, gui::Id bar, gui::Id menu, gui::Id target) {
    MenuBarNavigation& b = bar_mut(ctx, bar);
    b.focus_menu = menu;
    b.focus_target = target;
}

MenuSwitch read_switch(gui::Context& ctx, gui::Id bar) {
    const MenuBarNavigation& b = bar_mut(ctx, bar);
    return {b.switch_target, b.switch_kind};
}

void store_complete_list(gui::Context& ctx, gui::Id bar, std::span<const NavEntry> menus) {
    std::vector<NavEntry>& list = ctx.memory().get_temp_mut_or_default<std::vector<NavEntry>>(complete_key(bar));
    list.assign(menus.begin(), menus.end());
}

void finish_bar_lists(gui::Context& ctx, gui::Id bar) {
    MenuBarNavigation& b = bar_mut(ctx, bar);
    // This snapshot stays whole while `menus` is emptied and refilled, so a reader need not wait
    // for the later buttons to be drawn.
    store_complete_list(ctx, bar, b.menus);
    // Looked up again rather than through `b`, because storing the list may have added an entry to
    // the same memory.
    bar_mut(ctx, bar).switch_kind = kSwitchNone;
}

std::optional<std::vector<NavEntry>> read_complete_list(const gui::Context& ctx, gui::Id bar) {
    return ctx.memory().get_temp<std::vector<NavEntry>>(complete_key(bar));
}

BarPassStart begin_bar_pass(gui::Context& ctx, gui::Id bar) {
    BarPassStart out;
    out.record = read_menu_bar_state(ctx, bar).value_or(MenuBarNavigation{});
    MenuBarNavigation& r = out.record;
    const std::uint64_t pass = ctx.input().pass_nr;
    // Detects a pass without the bar. With last_pass 7, pass 8 tests 8 < 8 and carries on, while
    // pass 9 tests 8 < 9 and drops the old buttons and the waiting focus. last_pass is not
    // advanced here.
    if (r.last_pass + 1 < pass) {
        r.menus.clear();
        r.focus_menu = gui::Id{};
    } else {
        const gui::Id menu = r.focus_menu;
        // Cleared whether or not the popup is open, so a deferred focus gets one chance and cannot
        // pull focus away later, provided the caller stores the record.
        r.focus_menu = gui::Id{};
        if (menu != gui::Id{} && gui::is_popup_open(ctx, menu.with("popup"))) {
            ctx.interaction().request_focus(r.focus_target);
            ctx.request_repaint();
        }
    }
    const std::optional<gui::Vec2> now = ctx.interaction().pointer().latest;
    // The first known position counts as movement. A missing pointer does not, but it empties
    // last_pointer, so a return to the same spot counts again.
    out.pointer_moved = now && (!r.last_pointer || *r.last_pointer != *now);
    r.last_pointer = now;
    return out;
}

}  // namespace dravo
