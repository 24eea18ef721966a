/*
 * Runs the menu bar, its buttons and keyboard movement inside open menus. menu_bar first settles
 * hover switches and arrow keys using the button list from before this pass, then clears that list
 * and runs the content, where menu_button registers the buttons again and shows their popups.
 * keyboard_menu runs one menu's content and then handles the keys left over. State lives in the
 * context memory under ids made from buttons and popups, so the steps of a pass depend on their
 * order. Once the content has run, menu_bar can undo or complete a hover switch.
 */
#include "dravo/menu/menu_bar.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <variant>

#include "dravo/components/control_style.hpp"
#include "dravo/menu/menu_row.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/button.hpp"
#include "gui/interaction.hpp"
#include "gui/popup.hpp"

namespace dravo {
namespace {

constexpr gui::Id kNone{};

bool contains(std::span<const NavEntry> entries, gui::Id id) {
    return std::any_of(entries.begin(), entries.end(), [&](const NavEntry& e) { return e.id == id; });
}

bool enabled_in(std::span<const NavEntry> entries, gui::Id id) {
    return std::any_of(entries.begin(), entries.end(), [&](const NavEntry& e) { return e.id == id && e.enabled; });
}

// menu_button builds the same id for a top-level popup, and menu_bar relies on that to find a
// button's popup from its list entry. The two have to change together.
gui::Id top_popup(gui::Id button) { return button.with("popup"); }

void focus_and_repaint(gui::Context& ctx, gui::Id id) {
    request_menu_focus(ctx, id);
    ctx.request_repaint();
}

// Pointer motion and nothing else (or no events at all): the only input that switches menus by
// hover, so a click, key or scroll over another button never does.
bool pure_motion(std::span<const gui::Event> events) {
    return std::all_of(events.begin(), events.end(), [](const gui::Event& e) {
        return std::holds_alternative<gui::PointerMoved>(e) || std::holds_alternative<gui::PointerGone>(e);
    });
}

// The kit menu popup style for `theme` over `base`, made once per theme and base style.
struct MenuStyleCache {
    Theme theme;
    std::shared_ptr<const gui::Style> base;
    std::shared_ptr<const gui::Style> popup;
};

std::shared_ptr<const gui::Style> menu_popup_style(gui::Context& ctx, const Theme& theme,
                                                   const std::shared_ptr<const gui::Style>& base) {
    MenuStyleCache& cache = ctx.memory().get_temp_mut_or_default<MenuStyleCache>(gui::Id::from("dravo-menu-style"));
    // The base is compared by pointer, so a new style object rebuilds the popup style even if its
    // values are equal. The cache holds on to base, so its address cannot be reused by another
    // style meanwhile.
    if (!cache.popup || cache.base != base || cache.theme != theme) {
        // Works on a copy, because base is shared with other users of the style.
        auto style = std::make_shared<gui::Style>(*base);
        apply_menu_popup_style(theme, *style);
        cache = {theme, base, std::move(style)};
    }
    return cache.popup;
}

// Widget ids inside a menu are salted with the menu's popup, so rows of two menus never share one.
gui::Id widget_id(gui::Ui& ui) {
    const gui::Id id = ui.next_auto_id();
    if (std::optional<gui::Id> popup = menu_root_popup(ui)) return popup->with(id.value());
    return id;
}

// The top-level menu shown in a pass. A click on another top-level button replaces the open
// popup after the old menu was drawn; the new one waits for the next pass, so no frame shows two.
struct ShownMenu {
    std::uint64_t pass = 0;
    gui::Id popup;
};

// Also claims the pass for popup when it is free, so ask only for a menu about to be drawn. If
// menu A is drawn in pass 7, B gets true in pass 7 and a repaint, and can claim pass 8. A asking
// again in pass 7 still gets false.
bool another_menu_shown(gui::Context& ctx, gui::Id popup) {
    const gui::Id key = gui::Id::from("dravo-menu-shown").with(ctx.viewport_id().value());
    ShownMenu& shown = ctx.memory().get_temp_mut_or_default<ShownMenu>(key);
    const std::uint64_t pass = ctx.input().pass_nr;
    if (shown.pass == pass && shown.popup != popup) {
        ctx.request_repaint();
        return true;
    }
    shown = {pass, popup};
    return false;
}

}  // namespace

// Finds the next entry to focus, counting enabled entries only. With A, a disabled B, C and D, n
// is 3 and the places are A 0, C 1, D 2. A step back from A gives (0 + 3 - 1) % 3 = 2, so D, and a
// step forward from D gives A. Adding n keeps the unsigned value from going below zero.
std::optional<gui::Id> cycle_menu_focus(std::span<const NavEntry> entries, std::optional<gui::Id> current,
                                        std::uint8_t mode, bool backwards) {
    std::size_t n = 0, at = SIZE_MAX;
    const NavEntry* first = nullptr;
    const NavEntry* last = nullptr;
    for (const NavEntry& e : entries) {
        if (!e.enabled) continue;
        if (!first) first = &e;
        last = &e;
        // If an id occurs twice, its first enabled place counts.
        if (current && e.id == *current && at == SIZE_MAX) at = n;
        ++n;
    }
    if (n == 0) return std::nullopt;
    if (mode == kCycleFirst) return first->id;
    if (mode == kCycleLast) return last->id;
    // Without a current entry, or with one that is missing or disabled, a step starts from the end
    // it would enter by.
    if (at == SIZE_MAX) return backwards ? last->id : first->id;
    const std::size_t want = backwards ? (at + n - 1) % n : (at + 1) % n;
    std::size_t i = 0;
    for (const NavEntry& e : entries) {
        if (!e.enabled) continue;
        if (i++ == want) return e.id;
    }
    return std::nullopt;
}

// Returns where focus should start in the menu and sets open when a key opens it. open is left
// alone otherwise, so a request the caller already holds survives.
std::uint8_t menu_button_key_open(gui::Ui& ui, const gui::Response& button, bool inside_menu, bool& open) {
    gui::Context& ctx = ui.ctx();
    if (!button.enabled || !ctx.interaction().has_focus(button.id)) return kFocusFirst;
    if (inside_menu) {
        // Up and down are left unread here, because inside a menu they move between rows in
        // keyboard_menu.
        if (consume_menu_key(ctx, gui::Key::ArrowRight)) open = true;
        return kFocusFirst;
    }
    if (consume_menu_key(ctx, gui::Key::ArrowUp)) {
        open = true;
        return kFocusLast;
    }
    if (consume_menu_key(ctx, gui::Key::ArrowDown)) open = true;
    return kFocusFirst;
}

void menu_button_activate(gui::Ui& ui, const gui::Response& button, bool inside_menu, gui::Id popup, bool open_now) {
    if (!open_now) return;
    gui::Context& ctx = ui.ctx();
    focus_and_repaint(ctx, button.id);
    if (inside_menu) {
        gui::mark_menu_shown(ctx, popup);
        if (std::optional<gui::Id> root = menu_root_popup(ui)) gui::set_open_submenu(ctx, *root, popup);
    } else {
        gui::open_popup(ctx, popup);
    }
}

void close_menu_level(gui::Ui& ui, const MenuContext& c) {
    gui::Context& ctx = ui.ctx();
    // A submenu is closed through its parent, which records the open one. close_popup takes no id,
    // so the top-level case first checks that the open popup is this one.
    if (c.parent != kNone)
        gui::set_open_submenu(ctx, c.parent, std::nullopt);
    else if (gui::is_popup_open(ctx, c.popup))
        gui::close_popup(ctx);
    // menu_button reads this mark, so a pointer resting on the row does not open the submenu again
    // at once.
    mark_closed_by_key(ctx, c.popup);
    focus_and_repaint(ctx, c.opener);
}

void update_menu_bar_navigation(gui::Ui& ui, const MenuContext& c, bool backwards) {
    if (c.bar == kNone) return;
    gui::Context& ctx = ui.ctx();
    // The bar's own record is cleared and refilled while the content runs, so it may hold just the
    // buttons met so far. The complete list saved by menu_bar is therefore preferred.
    std::vector<NavEntry> entries =
        read_complete_list(ctx, c.bar).value_or(read_menu_bar_state(ctx, c.bar).value_or(MenuBarNavigation{}).menus);
    // From inside a submenu the step starts at the top-level button, not at the row that opened
    // the submenu.
    const gui::Id current =
        c.parent != kNone ? read_root_heading(ctx, c.parent).value_or(c.opener) : c.opener;
    const std::optional<gui::Id> t = cycle_menu_focus(entries, current, kCycleStep, backwards);
    if (!t) return;
    if (gui::is_popup_open(ctx, top_popup(current))) gui::close_popup(ctx);
    // The target is not opened here; its own menu_button call picks up the request.
    set_pending_open(ctx, c.bar, *t);
    focus_and_repaint(ctx, *t);
}

void reshow_open_menu_chain(gui::Context& ctx, gui::Id menu) {
    std::vector<gui::Id> visited;
    // The visited list ends the walk if the open_submenu links ever lead back to a menu already
    // seen.
    while (menu != kNone && std::find(visited.begin(), visited.end(), menu) == visited.end()) {
        visited.push_back(menu);
        gui::mark_menu_shown(ctx, menu);
        menu = gui::menu_state(ctx, menu).open_submenu.value_or(kNone);
    }
}

// Draws one button, either in the bar or as a submenu row, and shows its popup when open. The
// steps are ordered: the state before the click is read first, then the button is drawn, then
// pending requests and keys are handled, and the popup comes last so that it sees their outcome.
MenuButtonResult menu_button(gui::Ui& ui, std::string_view label, const MenuContent& content) {
    gui::Context& ctx = ui.ctx();
    gui::InteractionHub& hub = ctx.interaction();
    const Theme theme = current_theme(ui);
    const bool inside = in_menu(ui);
    const std::optional<gui::Id> root = inside ? menu_root_popup(ui) : std::nullopt;

    gui::Id bar = kNone;
    if (inside) {
        if (root)
            if (const MenuNavigation* n = ctx.memory().find<MenuNavigation>(menu_navigation_key(*root))) bar = n->bar_id;
    } else {
        bar = menu_bar_root(ui).value_or(kNone);
    }
    const gui::Id parent = root.value_or(kNone);
    // Taken before the button is drawn, as its look depends on whether this id has focus and
    // whether its popup is open.
    const gui::Id id = widget_id(ui);
    const gui::Id popup = id.with(inside ? "submenu" : "popup");
    const bool was_open = inside ? (root && gui::menu_state(ctx, *root).open_submenu == popup) : gui::is_popup_open(ctx, popup);

    gui::ButtonOptions look;
    if (inside) {
        look.open = was_open;
        look.right_marker = true;
        look.fill_width = true;
    } else {
        look.selection = gui::Selection{theme.accent_tint, gui::Stroke{1.0f, theme.accent_strong}};
        look.selected = was_open && ui.is_enabled();
        // A focused, resting top-level button shows its focus ring instead of a fill.
        look.transparent_fill = !was_open && hub.has_focus(id) && hub.hovered_id() != id;
    }
    const gui::Response resp = gui::button(ui, id, label, look);
    const MenuContext mc{id, popup, parent, bar};

    if (inside) {
        update_menu_navigation(ui, resp);
    } else {
        // A button that turns disabled does not keep its menu open.
        if (!resp.enabled && gui::is_popup_open(ctx, popup)) gui::close_popup(ctx);
        if (bar != kNone) register_top_level_button(ctx, bar, resp);
    }

    const bool primary_click = hub.pointer().button_clicked(gui::PointerButton::Primary);
    const bool clicked = resp.fake_primary_click || (resp.clicked_primary() && primary_click);
    const bool keyboard_click = clicked && resp.fake_primary_click;
    // The Space or Enter that opened or closed the menu is the button's own.
    if (keyboard_click) consume_activation_keys(ctx, resp);

    bool open_now = bar != kNone && take_pending_open(ctx, bar, inside, id);
    // A menu may have been asked for before its button turned disabled; such a request does not
    // open it.
    open_now = open_now && resp.enabled;
    const std::uint8_t start = menu_button_key_open(ui, resp, inside, open_now);
    // The starting focus is stored before the menu runs. A plain mouse click does not get here, so
    // opening by mouse moves no focus into the rows.
    if (open_now || (keyboard_click && !was_open)) write_menu_navigation(ctx, popup, start);
    menu_button_activate(ui, resp, inside, popup, open_now);

    std::uint8_t switch_kind = kSwitchNone;
    if (!inside && bar != kNone) {
        const MenuSwitch s = read_switch(ctx, bar);
        if (s.target == id) switch_kind = resp.enabled ? s.kind : kSwitchNone;
    }

    bool shown = false;
    // shown becomes true when the popup code calls this, so the result tells whether the content
    // ran, not just whether the menu is marked open.
    const auto run = [&](gui::Ui& body) {
        shown = true;
        run_menu_popup_content(body, switch_kind, inside ? &resp : nullptr, theme, mc, content);
    };
    if (inside) {
        const std::optional<MenuNavigation> nav = read_menu_navigation(ctx, popup);
        const gui::Vec2 delta = hub.pointer().delta;
        const bool moved = delta.x != 0.0f || delta.y != 0.0f;
        // Keeps a submenu closed after a key closed it, even with the pointer still on its row,
        // until the pointer moves, the row is clicked or a key opens it again.
        const bool suppressed = !open_now && !clicked && !moved && nav && nav->closed_by_key;
        if (!suppressed && root) {
            gui::Response row = resp;
            // A submenu opened by keyboard stays open while the pointer rests on another row.
            if ((was_open || open_now) && nav && nav->keyboard_active && !nav->closed_by_key &&
                !(keyboard_click && was_open))
                row.hovered = true;
            gui::PopupOptions options;
            // The margin counts on both sides: a row width of 160 with a margin of 6 gives 172.
            options.width = menu_min_width(ctx, popup) + 2.0f * ui.style()->spacing.menu_margin;
            gui::submenu_beside(ui, *root, row, popup, options, run);
        }
    } else {
        gui::PopupOptions options =
            menu_item_interact(ctx, resp, popup, gui::PopupCloseBehavior::CloseOnClickOutside);
        // With open_now set, menu_button_activate has already opened the popup, and a toggle would
        // close it again.
        if (clicked && !open_now) gui::toggle_popup(ctx, popup);
        if (gui::is_popup_open(ctx, popup) && !another_menu_shown(ctx, popup)) {
            // The menu style goes on a child, so the bar's own style stays as it is.
            gui::Ui styled = ui.child(ui.max_rect(), "dravo-menu-popup");
            styled.set_style(menu_popup_style(ctx, theme, ui.style()));
            options.width = menu_min_width(ctx, popup) + 2.0f * styled.style()->spacing.menu_margin;
            gui::popup_below(styled, popup, resp.rect, options, run);
        }
        if (!gui::is_popup_open(ctx, popup)) paint_menu_focus_ring(ui, resp, theme, was_open);
    }
    return {resp, shown};
}

// Runs a menu's content, then settles its width, then handles keys. The content goes first so that
// a focused submenu row can take ArrowRight before it is read here as a move along the bar, and so
// that the rows and widths read below belong to this pass.
void keyboard_menu(gui::Ui& ui, const MenuContext& c, const std::function<void(gui::Ui&)>& content) {
    gui::Context& ctx = ui.ctx();
    const MenuRestart taken = restart_menu_navigation(ctx, c);
    content(ui);

    const MenuPassQueries q = menu_pass_queries(ctx);
    const MenuNavigation* n = ctx.memory().find<MenuNavigation>(menu_navigation_key(c.popup));
    float w = n ? n->measured_width : 0.0f;
    // std::max would return a NaN first argument unchanged, so NaN is caught beforehand.
    w = std::isnan(w) ? kMenuMinWidth : std::max(w, kMenuMinWidth);
    // The tolerance keeps tiny differences in measured width from asking for new passes again and
    // again.
    if (std::fabs(w - taken.width) > kMenuWidthTolerance) {
        set_menu_width(ctx, c.popup, w);
        if (q.sizing_pass)
            ctx.request_discard("align menu row widths");
        else
            ctx.request_repaint();
    }
    if (q.sizing_pass || q.will_discard) {
        // restart_menu_navigation has handed over the starting focus, so it is put back for the
        // pass that will count. Keys are left unread here for the same reason.
        set_initial_focus(ctx, c.popup, taken.initial_focus);
        return;
    }
    if (consume_menu_key(ctx, gui::Key::Escape)) {
        close_menu_level(ui, c);
        return;
    }
    const std::vector<NavEntry> rows = read_menu_navigation(ctx, c.popup).value_or(MenuNavigation{}).rows;
    const std::optional<gui::Id> f = menu_focus(ctx);
    // Focus is on something that is neither the opener nor a known row, for example another widget
    // in the menu, so the movement keys are left to it.
    if (f && *f != c.opener && !contains(rows, *f)) return;

    gui::InteractionHub& hub = ctx.interaction();
    // The starting focus is used directly as a cycle mode, so kFocusFirst and kFocusLast have to
    // agree with kCycleFirst and kCycleLast.
    std::uint8_t mode = taken.initial_focus;
    bool backwards = false;
    // While a starting focus is due, it is applied first and no movement key is read in this pass.
    if (taken.initial_focus == kFocusNone) {
        if (consume_menu_key(ctx, gui::Key::Home)) {
            mode = kCycleFirst;
        } else if (consume_menu_key(ctx, gui::Key::End)) {
            mode = kCycleLast;
        } else if (consume_menu_key(ctx, gui::Key::ArrowUp)) {
            mode = kCycleStep;
            backwards = true;
        } else if (consume_menu_key(ctx, gui::Key::ArrowDown)) {
            mode = kCycleStep;
        } else if (consume_menu_key(ctx, gui::Key::ArrowLeft)) {
            hub.cancel_pending_focus_move();
            // Left goes back one level from a submenu, but from a top-level menu it moves to the
            // previous menu in the bar.
            if (c.parent != kNone)
                close_menu_level(ui, c);
            else
                update_menu_bar_navigation(ui, c, true);
            return;
        } else if (consume_menu_key(ctx, gui::Key::ArrowRight)) {
            hub.cancel_pending_focus_move();
            update_menu_bar_navigation(ui, c, false);
            return;
        } else {
            return;
        }
    }
    // Drops the hub's own pending move, so that one key press does not move focus twice.
    hub.cancel_pending_focus_move();
    const std::optional<gui::Id> t = cycle_menu_focus(rows, f, mode, backwards);
    if (t)
        focus_and_repaint(ctx, *t);
    else if (taken.initial_focus != kFocusNone)
        set_initial_focus(ctx, c.popup, taken.initial_focus);
    // menu_button checks this mark to keep a submenu open while the pointer rests elsewhere.
    mark_keyboard_active(ctx, c.popup);
}

gui::Rect menu_bar(gui::Ui& ui, const std::function<void(gui::Ui&)>& content) {
    gui::Context& ctx = ui.ctx();
    gui::InteractionHub& hub = ctx.interaction();
    const float height = ui.style()->spacing.interact_size.y;
    // Takes the full width left, at the height of one control, whatever the buttons need.
    const gui::Rect rect = ui.allocate_space({ui.available_rect().width(), height});
    gui::Ui bar = ui.child(rect, "dravo-menu-bar");
    bar.set_kind(gui::UiKind::MenuBar);
    bar.set_direction(gui::Direction::LeftToRight);
    tag_menu_bar(bar);
    const gui::Id bar_id = bar.id();
    const MenuPassQueries q = menu_pass_queries(ctx);

    BarPassStart start = begin_bar_pass(ctx, bar_id);
    MenuBarNavigation& rec = start.record;

    // Hover switch: another top-level button hovered while a menu is open.
    gui::Id open_menu = kNone, target = kNone;
    std::optional<gui::Id> focused_before;
    std::optional<gui::Id> taken_submenu;
    std::uint8_t kind = kSwitchNone;
    if (start.pointer_moved && bar.is_enabled() && pure_motion(hub.events())) {
        const auto open = std::find_if(rec.menus.begin(), rec.menus.end(),
                                       [&](const NavEntry& e) { return gui::is_popup_open(ctx, top_popup(e.id)); });
        const auto hovered = std::find_if(rec.menus.begin(), rec.menus.end(),
                                          [&](const NavEntry& e) { return e.enabled && hub.hovered_id() == e.id; });
        if (open != rec.menus.end() && hovered != rec.menus.end() && hovered->id != open->id) {
            open_menu = open->id;
            focused_before = menu_focus(ctx);
            target = hovered->id;
            // Switching before the content runs may have to be undone by discarding the pass, so
            // one more rerun must be left. With max_passes 2, passes_rerun 0 switches now, while 1
            // waits until the content has run.
            if (q.passes_rerun + 1 < q.max_passes) {
                // Remembered so that an undone switch can bring back the open submenu as well.
                taken_submenu = gui::menu_state(ctx, top_popup(open_menu)).open_submenu;
                gui::set_open_submenu(ctx, top_popup(open_menu), std::nullopt);
                // An older request to open a menu would compete with the new target.
                rec.pending_open = kNone;
                gui::open_popup(ctx, top_popup(target));
                focus_and_repaint(ctx, target);
                kind = kSwitchAtStart;
            } else {
                kind = kSwitchAfterMenus;
            }
        }
    }
    // Saved before the list is cleared below, because update_menu_bar_navigation needs the whole
    // bar while the buttons are registering.
    store_complete_list(ctx, bar_id, rec.menus);

    // ArrowLeft and ArrowRight between focused top-level buttons, before the buttons see keys.
    if (const std::optional<gui::Id> f = menu_focus(ctx); f && contains(rec.menus, *f)) {
        const bool left = consume_menu_key(ctx, gui::Key::ArrowLeft);
        const bool right = !left && consume_menu_key(ctx, gui::Key::ArrowRight);
        if (left || right) {
            if (const std::optional<gui::Id> t = cycle_menu_focus(rec.menus, f, kCycleStep, left)) {
                // If the menu of the focused button is open, the neighbour's menu opens in its
                // place; otherwise just the focus moves.
                if (gui::is_popup_open(ctx, top_popup(*f))) {
                    gui::close_popup(ctx);
                    rec.pending_open = *t;
                }
                focus_and_repaint(ctx, *t);
            }
        }
    }

    rec.menus.clear();
    rec.last_pass = ctx.input().pass_nr;
    rec.switch_target = target;
    rec.switch_kind = kind;
    // Stored before the content runs, since menu_button reads the switch and the pending request
    // from there. rec is moved from here, so the state is read afresh afterwards.
    store_menu_bar_state(ctx, bar_id, std::move(rec));

    content(bar);

    const MenuBarNavigation after = read_menu_bar_state(ctx, bar_id).value_or(MenuBarNavigation{});
    // Whether the target is enabled is known for certain only now that its button has run in this
    // pass.
    if (kind == kSwitchAtStart && !enabled_in(after.menus, target)) {
        // The target turned disabled while its menu was opening: undo the switch.
        if (gui::is_popup_open(ctx, top_popup(target))) gui::close_popup(ctx);
        hub.surrender_focus(target);
        // The old menu returns only if its button is still enabled and nothing else has opened a
        // popup meanwhile.
        if (enabled_in(after.menus, open_menu) && !gui::open_popup_id(ctx)) {
            const gui::Id was = top_popup(open_menu);
            gui::set_open_submenu(ctx, was, taken_submenu);
            // The old menu and its submenus were not drawn in this pass, so they are marked as
            // shown before being opened again.
            reshow_open_menu_chain(ctx, was);
            gui::open_popup(ctx, was);
            if (focused_before) set_deferred_focus(ctx, bar_id, open_menu, *focused_before);
            // Discards the pass, which was laid out for the switch that has just been undone.
            ctx.request_discard("menu hover target became disabled this pass");
            ctx.request_repaint();
        }
    } else if (kind == kSwitchAfterMenus && enabled_in(after.menus, target) &&
               gui::is_popup_open(ctx, top_popup(open_menu))) {
        // The late form of the switch: the old menu was drawn in this pass, and the target opens
        // after the content, so its popup has to wait for the next pass.
        gui::set_open_submenu(ctx, top_popup(open_menu), std::nullopt);
        gui::open_popup(ctx, top_popup(target));
        focus_and_repaint(ctx, target);
    }
    // Comes after the checks above, which still read the record of this pass.
    finish_bar_lists(ctx, bar_id);
    return rect;
}

}  // namespace dravo
