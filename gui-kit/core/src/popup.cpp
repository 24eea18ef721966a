#include "gui/popup.hpp"

#include <algorithm>
#include <cfloat>

#include "gui/interaction.hpp"
#include "gui/layer.hpp"
#include "gui/painter.hpp"
#include "gui/ui.hpp"
#include "imgui_bridge.hpp"
#include "pass_state.hpp"
#include "popup_pass.hpp"

namespace gui {
namespace {

struct OpenPopup {
    Id id;
    std::uint64_t opened_pass = 0;
};

struct PopupGeometry {
    Vec2 size;
    Rect rect;
    int last_dir = ImGuiDir_None;
};

Id slot_id(const Context& ctx) { return Id::from("gui-open-popup").with(ctx.viewport_id().value()); }
Id geometry_id(Id popup) { return popup.with("gui-popup-geometry"); }
Id menu_state_id(Id menu) { return menu.with("gui-menu-state"); }
Id anchor_id(Id submenu) { return submenu.with("gui-submenu-anchor"); }
Id intent_id(Id submenu) { return submenu.with("gui-submenu-intent"); }

// A pointer on its way to a submenu pauses, often over a neighbouring row; where it last headed
// for the submenu still counts until it moves again or this long has passed.
constexpr double kSubmenuIntentSeconds = 0.4;

struct SubmenuIntent {
    double until = 0.0;
    Vec2 at;
};
Id pending_check_id() { return Id::from("gui-popup-click-check"); }

// A popup shown this pass, checked for closing clicks when the pass ends.
struct PendingCheck {
    Id popup;
    PopupCloseBehavior behavior = PopupCloseBehavior::CloseOnClickOutside;
    std::uint64_t pass = 0;
};

// Marks the menu shown this pass, forgetting its submenu when it was not shown the last one.
MenuState touch_menu(Context& ctx, Id menu) {
    MenuState st = menu_state(ctx, menu);
    st.last_shown_pass = ctx.input().pass_nr;
    ctx.memory().insert_temp(menu_state_id(menu), st);
    return st;
}

// A popup frame at the best place for its last known size; paints its shadow and frame under
// the contents and records the size it took.
Rect show_frame(Ui& ui, Id id, Vec2 ref_pos, Rect avoid, ImGuiPopupPositionPolicy policy, float width,
                const std::function<void(Ui&)>& contents) {
    Context& ctx = ui.ctx();
    const Style& style = *ui.style();
    float margin = style.spacing.menu_margin;
    if (!std::isfinite(width) || width <= 0.0f) width = style.spacing.menu_width;
    PopupGeometry geo = ctx.memory().get_temp_mut_or_default<PopupGeometry>(geometry_id(id));
    bool known = geo.size.x > 0.0f;
    // The width is the caller's, in force at once; only the height waits for a measurement.
    Vec2 size = known ? Vec2{width, geo.size.y} : Vec2{width, 2.0f * margin};
    ImGuiDir dir = geo.last_dir;
    Rect screen{{0.0f, 0.0f}, ctx.input().screen_size};
    Vec2 pos = bridge::vec(ImGui::FindBestWindowPosForPopupEx(bridge::im(ref_pos), bridge::im(size), &dir,
                                                              bridge::im(screen), bridge::im(avoid), policy));
    Rect rect = Rect::from_min_size(pos, size);
    Rect used;
    in_layer(ui, Layer::Foreground, [&](Ui& top) {
        register_layer_area(top, rect);
        ctx.pass_state().popup_areas.push_back(rect);
        PaintSlots slots(top.painter(), 2);
        slots.select(1);
        {
            Rect inner_rect{rect.min + Vec2{margin, margin}, {rect.max.x - margin, screen.max.y}};
            Ui inner = top.child_in(inner_rect, top.painter().with_clip_rect(rect), "gui-popup");
            inner.set_kind(UiKind::Popup);
            contents(inner);
            used = inner.used_rect();
        }
        slots.select(0);
        // The shadow reaches past the popup: an unclipped painter on the layer's own list.
        Painter unclipped(ctx, ImGui::GetCurrentWindow()->DrawList, Rect::everything());
        unclipped.shadow(rect, style.visuals.menu_corner_radius, style.visuals.popup_shadow);
        top.painter().rect(rect, style.visuals.menu_corner_radius, style.visuals.window_fill,
                           style.visuals.window_stroke);
    });
    Vec2 measured{width, std::max(0.0f, used.max.y - rect.min.y) + margin};
    // The first pass guesses the height; the next places the popup by what it took.
    if (!known || measured != geo.size) ctx.repaint_now("popup size changed");
    ctx.memory().insert_temp(geometry_id(id), PopupGeometry{measured, rect, dir});
    return rect;
}

bool inside_any(const std::vector<Rect>& areas, Vec2 p) {
    return std::any_of(areas.begin(), areas.end(), [&](const Rect& r) { return r.contains(p); });
}

}  // namespace

void open_popup(Context& ctx, Id popup) {
    ctx.memory().insert_temp(slot_id(ctx), OpenPopup{popup, ctx.input().pass_nr});
    ctx.request_repaint();
}

void close_popup(Context& ctx) {
    if (ctx.memory().remove<OpenPopup>(slot_id(ctx))) ctx.request_repaint();
}

void toggle_popup(Context& ctx, Id popup) {
    if (is_popup_open(ctx, popup))
        close_popup(ctx);
    else
        open_popup(ctx, popup);
}

std::optional<Id> open_popup_id(const Context& ctx) {
    const OpenPopup* slot = ctx.memory().find<OpenPopup>(slot_id(ctx));
    return slot ? std::optional(slot->id) : std::nullopt;
}

bool is_popup_open(const Context& ctx, Id popup) { return open_popup_id(ctx) == popup; }

bool popup_below(Ui& ui, Id popup, Rect opener, const PopupOptions& options,
                 const std::function<void(Ui&)>& contents) {
    Context& ctx = ui.ctx();
    const OpenPopup* found = ctx.memory().find<OpenPopup>(slot_id(ctx));
    if (!found || found->id != popup) return false;
    OpenPopup slot = *found;
    touch_menu(ctx, popup);
    ctx.pass_state().popup_areas.clear();
    show_frame(ui, popup, {opener.min.x, opener.max.y}, opener, ImGuiPopupPositionPolicy_ComboBox, options.width,
               contents);
    if (slot.opened_pass != ctx.input().pass_nr)
        ctx.memory().insert_temp(pending_check_id().with(ctx.viewport_id().value()),
                                 PendingCheck{popup, options.close_behavior, ctx.input().pass_nr});
    return true;
}

void close_popups_on_clicks(Context& ctx) {
    Id check_id = pending_check_id().with(ctx.viewport_id().value());
    std::optional<PendingCheck> check = ctx.memory().get_temp<PendingCheck>(check_id);
    if (!check || check->pass != ctx.input().pass_nr) return;
    ctx.memory().remove<PendingCheck>(check_id);
    // Opened again or replaced in this pass (by an opener that saw this very click): keep it.
    const OpenPopup* slot = ctx.memory().find<OpenPopup>(slot_id(ctx));
    if (!slot || slot->id != check->popup || slot->opened_pass == ctx.input().pass_nr) return;
    if (check->behavior == PopupCloseBehavior::IgnoreClicks) return;
    const PointerState& p = ctx.interaction().pointer();
    bool close = false;
    for (std::size_t b = 0; b < kPointerButtonCount; ++b) {
        if (!p.button_clicked(PointerButton(b))) continue;
        if (check->behavior == PopupCloseBehavior::CloseOnClick && b == 0) close = true;
        std::optional<Vec2> at = p.release_pos[b];
        if (at && !inside_any(ctx.pass_state().popup_areas, *at)) close = true;
    }
    if (close) close_popup(ctx);
}

MenuState menu_state(const Context& ctx, Id menu) {
    const MenuState* st = ctx.memory().find<MenuState>(menu_state_id(menu));
    if (!st) return {};
    MenuState out = *st;
    std::uint64_t pass = ctx.input().pass_nr;
    if (out.last_shown_pass + 1 != pass && out.last_shown_pass != pass) out.open_submenu.reset();
    return out;
}

void set_open_submenu(Context& ctx, Id menu, std::optional<Id> submenu) {
    MenuState st = menu_state(ctx, menu);
    st.open_submenu = submenu;
    ctx.memory().insert_temp(menu_state_id(menu), st);
}

void mark_menu_shown(Context& ctx, Id menu) { touch_menu(ctx, menu); }

bool moving_toward(Vec2 pointer, Vec2 delta, Vec2 anchor, Rect target) {
    if (delta.x == 0.0f && delta.y == 0.0f) return false;
    // The ray from the pointer along its motion, against the target's slabs.
    float t0 = 0.0f, t1 = FLT_MAX;
    const float p[2] = {pointer.x, pointer.y}, d[2] = {delta.x, delta.y};
    const float lo[2] = {target.min.x, target.min.y}, hi[2] = {target.max.x, target.max.y};
    bool ray = true;
    for (int a = 0; a < 2 && ray; ++a) {
        if (d[a] == 0.0f) {
            ray = p[a] >= lo[a] && p[a] <= hi[a];
            continue;
        }
        float ta = (lo[a] - p[a]) / d[a], tb = (hi[a] - p[a]) / d[a];
        t0 = std::max(t0, std::min(ta, tb));
        t1 = std::min(t1, std::max(ta, tb));
        ray = t0 <= t1;
    }
    if (ray) return true;
    // The safe triangle from where the pointer left the row to the target's near edge.
    Vec2 from = anchor;
    float edge = from.x <= target.min.x ? target.min.x : target.max.x;
    if ((edge - pointer.x) * delta.x < 0.0f) return false;  // backing away from the edge
    Vec2 a{edge, target.min.y}, b{edge, target.max.y};
    auto side = [](Vec2 o, Vec2 u, Vec2 v) { return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x); };
    float s1 = side(from, a, pointer), s2 = side(a, b, pointer), s3 = side(b, from, pointer);
    bool has_neg = s1 < 0 || s2 < 0 || s3 < 0, has_pos = s1 > 0 || s2 > 0 || s3 > 0;
    return !(has_neg && has_pos);
}

bool submenu_beside(Ui& ui, Id menu, const Response& row, Id submenu, const PopupOptions& options,
                    const std::function<void(Ui&)>& contents) {
    Context& ctx = ui.ctx();
    MenuState st = touch_menu(ctx, menu);
    const PointerState& p = ctx.interaction().pointer();
    auto heading_for = [&](Id target) {
        const PopupGeometry* geo = ctx.memory().find<PopupGeometry>(geometry_id(target));
        if (!geo || !p.latest) return false;
        Vec2 anchor = ctx.memory().get_temp<Vec2>(anchor_id(target)).value_or(*p.latest - p.delta);
        const double now = ctx.input().time;
        if (moving_toward(*p.latest, p.delta, anchor, geo->rect)) {
            ctx.memory().insert_temp(intent_id(target), SubmenuIntent{now + kSubmenuIntentSeconds, *p.latest});
            // The pass that ends the pause: a pointer still resting then closes the submenu.
            ctx.repaint_after(kSubmenuIntentSeconds, "submenu intent");
            return true;
        }
        const std::optional<SubmenuIntent> held = ctx.memory().get_temp<SubmenuIntent>(intent_id(target));
        return held && now < held->until && held->at == *p.latest;
    };
    if ((row.hovered || row.clicked_primary()) && st.open_submenu != submenu) {
        if (!st.open_submenu || !heading_for(*st.open_submenu)) {
            st.open_submenu = submenu;
            ctx.repaint_now("submenu opened");
        }
    } else if (st.open_submenu == submenu && !row.hovered) {
        // Leaving the row for elsewhere in the menu closes the submenu, unless the pointer heads
        // for it.
        const PopupGeometry* menu_geo = ctx.memory().find<PopupGeometry>(geometry_id(menu));
        bool in_menu = p.latest && menu_geo && menu_geo->rect.contains(*p.latest);
        if (in_menu && !heading_for(submenu)) {
            st.open_submenu.reset();
            ctx.repaint_now("submenu closed");
        }
    }
    ctx.memory().insert_temp(menu_state_id(menu), st);
    if (row.hovered && p.latest) ctx.memory().insert_temp(anchor_id(submenu), *p.latest);
    if (st.open_submenu != submenu) return false;
    touch_menu(ctx, submenu);
    float margin = ui.style()->spacing.menu_margin;
    Rect avoid{{row.rect.min.x, -FLT_MAX}, {row.rect.max.x, FLT_MAX}};
    show_frame(ui, submenu, {row.rect.max.x, row.rect.min.y - margin}, avoid, ImGuiPopupPositionPolicy_Default,
               options.width, contents);
    return true;
}

}  // namespace gui
