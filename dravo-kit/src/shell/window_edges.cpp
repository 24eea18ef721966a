/*
 * Lets the user resize a window by its borders through native window drags.
 * handle_window_resize_edges reads pointer and window state, drops the cases where an edge must
 * not react, asks window_edge_at which edge or corner is hit, sets the cursor and, on a fresh
 * press, calls begin_native_window_drag. The hit codes from window_edge_at are passed on
 * unchanged, so they must be ones gui::native_drag_command understands.
 */
#include "dravo/shell/window_edges.hpp"

#include "dravo/shell/window_controls.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/viewport.hpp"

namespace dravo {

// The shell always reports the current viewport's state, so these read it directly.
bool viewport_is_maximized(const gui::Context& ctx) { return gui::viewport_info(ctx).maximized; }
bool viewport_maximized_flag(const gui::Context& ctx) { return gui::viewport_info(ctx).maximized; }
// Reports focus, unlike the two maximized readers above.
bool read_current_viewport_flag(const gui::Context& ctx) { return gui::viewport_info(ctx).focused; }

PointerWindowState read_pointer_window_state(gui::Context& ctx) {
    const gui::ViewportInfo& info = gui::viewport_info(ctx);
    const gui::PointerState& pointer = ctx.interaction().pointer();
    return {pointer.latest, info.maximized, info.fullscreen, pointer.button_pressed(gui::PointerButton::Primary)};
}

// Corners are tested before edges because their zones overlap the bands: a point on the very
// corner also lies within the left band and would otherwise give a horizontal resize. The
// comparisons have one side only, so a point beyond the window still counts as near, and in a
// window narrower than two zones left wins over right.
std::optional<EdgeHit> window_edge_at(gui::Rect w, gui::Vec2 p) {
    using C = gui::CursorIcon;
    const bool near_left = p.x <= w.min.x + kResizeCornerZone;
    const bool near_right = p.x >= w.max.x - kResizeCornerZone;
    const bool near_top = p.y <= w.min.y + kResizeCornerZone;
    const bool near_bottom = p.y >= w.max.y - kResizeCornerZone;
    if (near_left && near_top) return EdgeHit{13, C::ResizeNwSe};
    if (near_left && near_bottom) return EdgeHit{16, C::ResizeNeSw};
    if (near_right && near_top) return EdgeHit{14, C::ResizeNeSw};
    if (near_right && near_bottom) return EdgeHit{17, C::ResizeNwSe};
    if (p.x <= w.min.x + kResizeEdgeBand) return EdgeHit{10, C::ResizeHorizontal};
    if (p.x >= w.max.x - kResizeEdgeBand) return EdgeHit{11, C::ResizeHorizontal};
    if (p.y <= w.min.y + kResizeEdgeBand) return EdgeHit{12, C::ResizeVertical};
    if (p.y >= w.max.y - kResizeEdgeBand) return EdgeHit{15, C::ResizeVertical};
    return std::nullopt;
}

void handle_window_resize_edges(gui::Context& ctx) {
    const PointerWindowState state = read_pointer_window_state(ctx);
    if (state.maximized || state.fullscreen || !state.pointer) return;
    // A held button is a drag in progress (a widget's, or the window's own): hovering an edge then
    // changes nothing, while a fresh press always wins.
    const gui::PointerState& pointer = ctx.interaction().pointer();
    if (!state.primary_pressed && pointer.button_down(gui::PointerButton::Primary)) return;
    // Where the buttons reach into the edge band they keep the pointer: neither the cursor nor a
    // drag is triggered. The entry counts only for the viewport that wrote it.
    if (const auto* controls = ctx.memory().find<WindowControlsRect>(window_controls_rect_id());
        controls && controls->viewport == ctx.viewport_id() && controls->rect.contains(*state.pointer))
        return;
    const gui::Rect window{{0.0f, 0.0f}, ctx.input().screen_size};
    const std::optional<EdgeHit> hit = window_edge_at(window, *state.pointer);
    if (!hit) return;
    ctx.interaction().set_cursor(hit->cursor);
    if (state.primary_pressed) begin_native_window_drag(ctx, hit->hit_test);
}

void begin_native_window_drag(gui::Context& ctx, int hit_test) {
    // Only a window that is ours to move: in front (focused) or under the pointer.
    const bool ours = gui::viewport_info(ctx).focused || ctx.interaction().pointer().latest.has_value();
    if (!ours) return;
    // A hit code without a drag command yields an empty optional, and nothing is sent.
    if (const auto command = gui::native_drag_command(hit_test)) gui::send_viewport_command(ctx, *command);
}

}  // namespace dravo
