/*
 * Turns a MenuRow into a clickable, keyboard-reachable line of a menu and supplies the styling,
 * popup and shortcut helpers around it. Both public row functions end in draw_row, which measures
 * the text, reserves space, interacts, registers the row for navigation and then paints. That
 * registration depends on run_menu_popup_content having tagged the popup's region before the rows
 * are drawn. Disabled rows go through a disabled child region instead of a separate drawing path.
 */
#include "dravo/menu/menu_row.hpp"

#include <algorithm>
#include <cmath>

#include "dravo/animation/animation.hpp"
#include "dravo/components/control_style.hpp"
#include "dravo/icons/icons.hpp"
#include "dravo/menu/pass_queries.hpp"
#include "dravo/theme/color_mix.hpp"
#include "gui/accessibility.hpp"
#include "gui/interaction.hpp"
#include "gui/painter.hpp"

namespace dravo {
namespace {

constexpr float kHoverSeconds = 0.1f;
constexpr float kIconSide = 16.0f;
// The icon spans 15 - 8 = 7 to 15 + 8 = 23 from the row's left edge. Labels start at 30 with or
// without an icon, so they line up.
constexpr float kIconCentre = 15.0f;
constexpr float kLabelLeft = 30.0f;
constexpr float kShortcutRight = 9.0f;

// Every stored channel times f, +0.5, truncated to 0..255.
gui::Color32 scale_channels(gui::Color32 c, float f) {
    const auto s = [f](std::uint8_t v) {
        const float x = std::floor(float(v) * f + 0.5f);
        return std::uint8_t(std::clamp(std::isfinite(x) ? x : 0.0f, 0.0f, 255.0f));
    };
    // The channels are premultiplied, so alpha must shrink by the same factor as the colour for an
    // even fade. At f = 0.5, 255 becomes floor(127.5 + 0.5) = 128.
    return gui::Color32::from_rgba_premultiplied(s(c.r), s(c.g), s(c.b), s(c.a));
}

gui::Color32 dimmed(gui::Color32 c) { return scale_channels(c, 0.5f); }

gui::Color32 warning_hover_fill(float t) {
    const float a = std::clamp(std::floor(kWarningHoverAlpha * t), 0.0f, 255.0f);
    if (a <= 0.0f) return gui::Color32::transparent();
    if (a >= 255.0f) return kWarningHover;
    return gui::Color32::from_unmultiplied(kWarningHover.r, kWarningHover.g, kWarningHover.b, std::uint8_t(a));
}

gui::FontId font_of(float size) { return gui::FontId{size, std::string(gui::kProportional)}; }

gui::Response draw_row(gui::Ui& ui, gui::Id id, const MenuRow& row) {
    gui::Context& ctx = ui.ctx();
    const Theme theme = current_theme(ui);
    const std::string shortcut = row.shortcut ? shortcut_text(*row.shortcut) : std::string();
    const auto label = ctx.fonts().layout(row.label, font_of(kMenuLabelSize));
    const auto keys = ctx.fonts().layout(shortcut, font_of(kMenuShortcutSize));
    const float desired = std::max(label->size.x + keys->size.x + kMenuRowTextAllowance, kMenuRowMinWidth);
    const bool menu = in_menu(ui);
    const std::optional<gui::Id> popup = menu_root_popup(ui);
    // Records the width the text needs, not the stretched width used below. Otherwise a menu that
    // was once wide would keep measuring itself as wide.
    if (std::isfinite(desired) && menu && popup) record_row_width(ctx, *popup, ctx.input().pass_nr, desired);

    const float avail = ui.available_rect().width();
    // Rows fill the menu but never shrink below their text: a desired 180 becomes 240 when 240 is
    // available and stays 180 when only 120 is.
    const float width = std::isnan(avail) ? desired : std::max(desired, avail);
    const gui::Rect rect = ui.allocate_space({width, kMenuRowHeight});
    gui::Response r = gui::interact(ui, rect, id, gui::Sense::click_only());
    // A row chosen by Space or Enter keeps the key: nothing behind the menu plays or clicks too.
    if (r.fake_primary_click) consume_activation_keys(ctx, r);
    update_menu_navigation(ui, r);
    gui::describe(ui, r, [&] {
        gui::WidgetInfo info;
        info.role = gui::Role::Button;
        info.label = row.label;
        info.selected = row.checked;
        return info;
    });
    // Only painting is skipped for a row outside the clip. It has already taken its space,
    // registered and been described, so keyboard navigation still knows about rows scrolled out of
    // view.
    if (!rect.intersects(ui.clip_rect())) return r;

    const bool window_focus = ctx.interaction().window_focused();
    const bool keyboard = window_focus && r.has_focus;
    const float t = animate_value(kHoverSeconds, Easing::EaseOutCubic, ctx, id.with("hover"),
                                  r.hovered || keyboard ? 1.0f : 0.0f, theme.reduced_motion, false)
                        .value;
    const gui::Painter& p = ui.painter();
    if (t > 0.0f) {
        const gui::Rect band{{rect.min.x, rect.min.y + 0.5f}, {rect.max.x, rect.max.y - 0.5f}};
        const gui::Color32 fill = row.warning ? warning_hover_fill(t) : scale_channels(theme.accent_tint, t);
        if (fill.a > 0) p.rect_filled(band, gui::CornerRadius::same(3.0f), fill);
    }
    if (keyboard)
        p.rect_stroke(rect.shrink(0.5f), gui::CornerRadius::same(4.0f), gui::Stroke{1.0f, theme.accent},
                      gui::StrokeKind::Inside);

    // Asks the region rather than row.enabled, because show_menu_row expresses a disabled row as a
    // disabled region. Being disabled outranks danger, and danger outranks warning, in the colour
    // choice below.
    const bool enabled = ui.is_enabled();
    gui::Color32 c = theme.text;
    if (!enabled)
        c = dimmed(theme.text_muted);
    else if (row.danger)
        c = theme.error;
    else if (row.warning)
        c = theme.dark ? kWarningTextDark : kWarningTextLight;

    gui::Color32 icon_color;
    if (row.checked)
        icon_color = enabled ? theme.accent_strong : c;
    else if (row.danger || row.warning || !enabled)
        icon_color = c;
    else
        icon_color = lerp_color32(theme.text_muted, theme.text, t);
    const float cy = rect.center().y;
    const gui::Vec2 ic{rect.min.x + kIconCentre, cy};
    paint_icon(row.checked ? kCheckIcon : row.icon, p,
               {{ic.x - kIconSide * 0.5f, ic.y - kIconSide * 0.5f}, {ic.x + kIconSide * 0.5f, ic.y + kIconSide * 0.5f}},
               icon_color);
    p.galley({rect.min.x + kLabelLeft, cy - label->size.y * 0.5f}, *label, c);
    if (!shortcut.empty())
        p.galley({rect.max.x - kShortcutRight - keys->size.x, cy - keys->size.y * 0.5f}, *keys,
                 enabled ? theme.text_muted : dimmed(theme.text_muted));
    return r;
}

}  // namespace

MenuRow new_menu_row(std::string_view text) {
    MenuRow row;
    row.label = std::string(text);
    return row;
}

gui::Response show_menu_row(gui::Ui& ui, bool enabled, const MenuRow& row) {
    // Taken from the outer `ui` before any child exists, so the row draws its id from the same
    // source in either state, and focus and the hover animation stay tied to it.
    const gui::Id id = ui.next_auto_id();
    // Inside an already disabled region the row comes out disabled anyway, so no extra child is
    // needed.
    if (enabled || !ui.is_enabled()) return draw_row(ui, id, row);
    // A disabled region around the row: no interaction, the toolkit's dimmed painting.
    const gui::Rect avail = ui.available_rect();
    gui::Ui off = ui.child(avail, "dravo-disabled-row");
    off.set_enabled(false);
    MenuRow shown = row;
    shown.enabled = true;
    gui::Response r = draw_row(off, id, shown);
    // The row was laid out in the child, so its size is reserved here as well to keep the next row
    // from landing on top of it.
    ui.allocate_space(r.rect.size());
    return r;
}

gui::Response menu_row_ui(const MenuRow& row, gui::Ui& ui) {
    if (!row.enabled) {
        MenuRow shown = row;
        shown.enabled = true;
        return show_menu_row(ui, false, shown);
    }
    return draw_row(ui, ui.next_auto_id(), row);
}

std::string shortcut_text(const gui::KeyboardShortcut& shortcut) {
    // Indexed by the key's numeric value, so the first four enumerators must be down, left, right
    // and up, in that order.
    static constexpr std::string_view kArrows[] = {"\u2193", "\u2190", "\u2192", "\u2191"};
    const auto code = std::size_t(shortcut.key);
    const std::string_view symbol = code < 4 ? kArrows[code] : gui::key_symbol_or_name(shortcut.key);
    const std::string_view name = gui::key_name(shortcut.key);
    std::string text = gui::format_shortcut(shortcut);
    if (symbol == name) return text;
    // Only the tail is replaced, so modifier names are left alone: "Ctrl+Down" would end in a down
    // arrow after "Ctrl+". The key may have been written as its name or as the toolkit's symbol,
    // so both are tried; if neither fits, the text is returned unchanged.
    for (const std::string_view ending : {name, gui::key_symbol_or_name(shortcut.key)}) {
        if (text.size() >= ending.size() && std::string_view(text).substr(text.size() - ending.size()) == ending) {
            text.replace(text.size() - ending.size(), ending.size(), symbol);
            return text;
        }
    }
    return text;
}

void paint_menu_focus_ring(gui::Ui& ui, const gui::Response& button, const Theme& theme, bool open) {
    gui::InteractionHub& hub = ui.ctx().interaction();
    // Checking the real pointer button leaves out clicks made from the keyboard, which keep their
    // focus. This runs before the ring test so that a menu opened by mouse does not leave a ring
    // on its button.
    if (open && button.clicked_primary() && hub.pointer().button_clicked(gui::PointerButton::Primary))
        hub.surrender_focus(button.id);
    if (hub.window_focused() && hub.has_focus(button.id) && !button.hovered)
        ui.painter().rect_stroke(button.rect.shrink(0.75f), gui::CornerRadius::same(5.0f),
                                 gui::Stroke{1.0f, theme.accent_strong}, gui::StrokeKind::Inside);
}

void apply_compact_menu_style(gui::Style& style, const Theme& theme) {
    gui::Widgets& w = style.visuals.widgets;
    // Border and corners are set alike for all four states, so a button's outline does not change
    // as it is hovered or opened; only fills and text colours tell the states apart.
    for (gui::WidgetVisuals* s : {&w.inactive, &w.hovered, &w.active, &w.open}) {
        s->bg_stroke = gui::Stroke{0.0f, gui::Color32::transparent()};
        s->corner_radius = gui::CornerRadius::same(4.0f);
    }
    w.inactive.weak_bg_fill = gui::Color32::transparent();
    style.spacing.button_padding = {7.0f, 3.0f};
    style.spacing.item_spacing.x = 1.0f;
    style.spacing.interact_size.y = 26.0f;
    w.inactive.fg_stroke.color = lerp_color32(theme.text_muted, theme.text, 0.56f);
    w.hovered.fg_stroke.color = theme.text;
    w.hovered.weak_bg_fill = theme.control;
    w.open.fg_stroke.color = theme.accent_strong;
    w.open.weak_bg_fill = theme.accent_tint;
}

void run_menu_popup_content(gui::Ui& ui, std::uint8_t switch_kind, const gui::Response*, const Theme& theme,
                            const MenuContext& context,
                            const std::function<void(gui::Ui&, const MenuContext&)>& content) {
    // Popups share the foreground layer and a submenu is drawn inside its menu, so it is always
    // on top of it: raising a layer needs nothing here.
    if (switch_kind == kSwitchAtStart && menu_pass_queries(ui.ctx()).sizing_pass)
        ui.ctx().request_discard("measure the newly hovered menu");
    // The popup's own region: what the rows take is what the popup measures.
    ui.set_direction(gui::Direction::TopDown);  // rows stack whatever the opener's layout
    // Theme and tag must both be in place before `content` runs: draw_row reads the theme from its
    // Ui and uses the tag to find the popup it registers with.
    attach_scoped_theme(ui, theme);
    tag_menu_region(ui, context);
    content(ui, context);
}

gui::PopupOptions menu_item_interact(gui::Context& ctx, const gui::Response& button, gui::Id,
                                     gui::PopupCloseBehavior close_behavior) {
    gui::PopupOptions options;
    options.close_behavior = close_behavior;
    const bool primary_click = ctx.interaction().pointer().button_clicked(gui::PointerButton::Primary);
    // While the button itself is being clicked, by pointer or by key, the popup ignores clicks, so
    // the click that opens it is not also taken as one that closes it. In other passes the
    // caller's behaviour applies.
    if (button.fake_primary_click || (button.clicked_primary() && primary_click))
        options.close_behavior = gui::PopupCloseBehavior::IgnoreClicks;
    return options;
}

bool consume_command_shortcut(gui::Context& ctx, std::uint8_t command_kind, const gui::KeyboardShortcut& shortcut) {
    gui::InteractionHub& hub = ctx.interaction();
    // Undo and redo skip the freshness test, so holding their keys keeps repeating them.
    if (command_kind == kUndoCommand || command_kind == kRedoCommand) return hub.consume_shortcut(shortcut);
    // Other commands act once per press: a held key's repeats do not count.
    bool fresh = false;
    for (const gui::Event& e : hub.events())
        if (const auto* k = std::get_if<gui::KeyEvent>(&e))
            fresh = fresh || (k->pressed && !k->repeat && k->key == shortcut.key &&
                              k->modifiers.matches_logically(shortcut.modifiers));
    // Holding a save shortcut, for example, acts on the first press only. Later passes that bring
    // just repeats stop here, and those events are left unconsumed.
    if (!fresh) return false;
    return hub.consume_shortcut(shortcut);
}

}  // namespace dravo
