/*
 * Splits the free space of a Ui into two panes with a draggable divider and remembers the primary
 * pane's size in the context's temporary memory. Each frame reads the stored size, clamps it for
 * layout, lets the divider's input change it, then lays out and draws the panes with the result.
 * The stored size and the laid-out size are kept apart: clamping alone never alters what is
 * stored. A drag in progress lives in the same memory under an id derived from the divider's, so
 * it survives between frames.
 */
#include "dravo/components/split_pane.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dravo/theme/color_mix.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/painter.hpp"

namespace dravo {

namespace {

// A hosted kit never stops on odd minimums: anything but a finite non-negative number is 0.
double sane_minimum(float v) { return std::isfinite(v) && v > 0.0f ? double(v) : 0.0; }

// The argument order matters: std::max(low, NaN) returns low, so a NaN size ends up at the lower
// limit instead of spreading into the rectangles.
float clamp_size(float size, SplitLimits limits) { return std::min(limits.high, std::max(limits.low, size)); }

// Compares bits rather than values, so an unchanged NaN counts as unchanged; with == it would look
// modified every frame.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

float axis_of(gui::Vec2 p, SplitPlacement placement) { return splits_horizontally(placement) ? p.x : p.y; }

gui::Rect allocate_free_space(gui::Ui& ui) {
    const gui::Rect avail = ui.available_rect();
    const auto non_negative = [](float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; };
    return ui.allocate_space({non_negative(avail.width()), non_negative(avail.height())});
}

// The clip is narrowed to the pane's own rectangle, so contents too large for it don't paint over
// the divider or the other pane. An empty function leaves the pane blank.
void show_pane(gui::Ui& parent, gui::Rect rect, const char* salt, const std::function<void(gui::Ui&)>& contents) {
    gui::Ui pane = parent.child(rect, salt);
    pane.set_clip_rect(parent.clip_rect().intersect(rect));
    if (contents) contents(pane);
}

}  // namespace

// Range allowed for the primary size, with the divider's thickness already taken off. A free
// length of 500 with minimums 100 and 150 gives 100..350. If both minimums don't fit, they shrink
// in proportion: 200 free with minimums 100 and 300 gives 100 * 200 / 400 = 50 at both ends, which
// pins the divider.
SplitLimits split_pane_limits(float free_length, float min_primary, float min_secondary) {
    const double f = std::isfinite(free_length) ? std::max(double(free_length), 0.0) : 0.0;
    const double p = sane_minimum(min_primary);
    const double s = sane_minimum(min_secondary);
    if (f >= p + s) {
        const double high = std::max(p, f - s);
        return {float(p), float(std::isnan(high) ? p : high)};
    }
    const double share = p * f / (p + s);  // p + s > f >= 0 here
    return {float(share), float(share)};
}

// Cuts r into primary, divider and secondary, where n is the primary length and t the divider's.
// For x from 0 to 500, n = 200 and t = 8, Left gives 0..200, 200..208 and 208..500; Right measures
// from the far edge, giving 300..500, 292..300 and 0..292.
SplitRects split_pane_rects(gui::Rect r, SplitPlacement placement, float n, float t) {
    switch (placement) {
        case SplitPlacement::Left:
            return {{r.min, {r.min.x + n, r.max.y}},
                    {{r.min.x + n, r.min.y}, {r.min.x + n + t, r.max.y}},
                    {{r.min.x + n + t, r.min.y}, r.max}};
        case SplitPlacement::Right:
            return {{{r.max.x - n, r.min.y}, r.max},
                    {{r.max.x - n - t, r.min.y}, {r.max.x - n, r.max.y}},
                    {r.min, {r.max.x - n - t, r.max.y}}};
        case SplitPlacement::Top:
            return {{r.min, {r.max.x, r.min.y + n}},
                    {{r.min.x, r.min.y + n}, {r.max.x, r.min.y + n + t}},
                    {{r.min.x, r.min.y + n + t}, r.max}};
        case SplitPlacement::Bottom: break;
    }
    return {{{r.min.x, r.max.y - n}, r.max},
            {{r.min.x, r.max.y - n - t}, {r.max.x, r.max.y - n}},
            {r.min, {r.max.x, r.max.y - n - t}}};
}

// Mixes in the Ui's id, so the same pane id used under Uis with different ids keeps separate
// sizes.
gui::Id split_pane_id(const gui::Ui& ui, const SplitPane& pane) { return ui.id().with(pane.id.value()); }

std::optional<float> read_split_pane_size(const gui::Context& ctx, gui::Id split_id) {
    return ctx.memory().get_temp<float>(split_id.with("size"));
}

void write_split_pane_size(gui::Context& ctx, bool omit_default, float size, float default_size, gui::Id split_id) {
    const gui::Id key = split_id.with("size");
    // Removing the entry makes the next read fall back on the caller's default, so the pane
    // follows that default if it changes later.
    if (omit_default && size == default_size) {
        ctx.memory().remove<float>(key);
        return;
    }
    ctx.memory().insert_temp(key, size);
}

void show_split_pane(gui::Ui& ui, const SplitPane& pane, const std::function<void(gui::Ui&)>& primary,
                     const std::function<void(gui::Ui&)>& secondary) {
    gui::Context& ctx = ui.ctx();
    const gui::Id split_id = split_pane_id(ui, pane);
    // Kept unmodified beside slot, which the divider may overwrite, so that the end of the
    // function can tell whether anything changed.
    const float read = read_split_pane_size(ctx, split_id).value_or(pane.default_size);
    float slot = read;
    const Theme theme = current_theme(ui);

    const gui::Rect area = allocate_free_space(ui);
    const bool horizontal = splits_horizontally(pane.placement);
    const float length = horizontal ? area.width() : area.height();
    // Capped at the available length, so an area thinner than the divider leaves a free length of
    // 0, not a negative one.
    const float thickness = std::min(length, kSplitDividerThickness);
    const SplitLimits limits = split_pane_limits(length - thickness, pane.min_primary, pane.min_secondary);

    // Only this local copy is clamped. A stored 400 shown at 350 in a small window returns to 400
    // once there is room again.
    const float size = clamp_size(std::isfinite(slot) ? slot : pane.default_size, limits);
    const gui::Rect press_rect = split_pane_rects(area, pane.placement, size, thickness).divider;
    const gui::Response handle = gui::interact(ui, press_rect, split_id.with("handle"), gui::Sense::click_and_drag());
    const float laid = split_pane_divider(pane, ui, handle, slot, size, limits);

    // Cut again with the size after input, so panes and divider follow the pointer in the same
    // frame; press_rect was only for hit testing.
    const SplitRects rects = split_pane_rects(area, pane.placement, laid, thickness);
    show_pane(ui, rects.primary, "primary", primary);
    show_pane(ui, rects.secondary, "secondary", secondary);
    paint_split_pane_divider(pane, ui, handle, rects.divider, theme);

    // Without omit_default the size is written every frame, even an untouched default.
    if (pane.omit_default && same_bits(slot, read)) return;
    write_split_pane_size(ctx, pane.omit_default, slot, pane.default_size, split_id);
}

// Turns pointer input on the divider into this frame's primary size, which it returns. size_slot,
// the value to be stored, is written only on a double-click reset or when a drag really changes
// the size.
float split_pane_divider(const SplitPane& pane, gui::Ui& ui, const gui::Response& divider, float& size_slot,
                         float current, SplitLimits limits) {
    gui::Context& ctx = ui.ctx();
    gui::Memory& memory = ctx.memory();
    const gui::Id drag_id = divider.id.with("resize");
    const gui::InteractionHub& hub = ctx.interaction();
    const gui::PointerState& pointer = hub.pointer();
    const bool pressed = pointer.button_pressed(gui::PointerButton::Primary);
    const bool down = pointer.button_down(gui::PointerButton::Primary);
    const std::optional<gui::Vec2> released_at = pointer.release_pos[0];

    // Losing focus or being disabled forgets the drag, so it can't resume from an old press
    // position later.
    if (!hub.window_focused() || !divider.enabled) {
        memory.remove<SplitDragState>(drag_id);
        return current;
    }
    // Records the pointer and the visible, clamped size at the press. Later frames measure from
    // these two values, so rounding and overshoot don't build up over the drag.
    if (divider.pointer_down_on && pressed && pointer.latest)
        memory.insert_temp(drag_id, SplitDragState{axis_of(*pointer.latest, pane.placement), current});

    // Read before the removal below: on the frame of the release the drag is still needed to apply
    // the final position.
    const std::optional<SplitDragState> drag = memory.get_temp<SplitDragState>(drag_id);
    if (!down) memory.remove<SplitDragState>(drag_id);

    if (divider.clicked_primary() && pointer.button_double_clicked(gui::PointerButton::Primary)) {
        // The slot takes the default unclamped while the layout gets the clamped one, so a default
        // that doesn't fit now is still remembered.
        size_slot = pane.default_size;
        return clamp_size(pane.default_size, limits);
    }
    if (!drag) return current;

    std::optional<gui::Vec2> at;
    if (divider.dragged && down) {
        at = divider.interact_pointer_pos;
    } else {
        // A plain click must not resize, even if the pointer shifted slightly between press and
        // release.
        if (divider.clicked_primary()) return current;
        at = released_at;
    }
    if (!at) return current;

    float delta = axis_of(*at, pane.placement) - drag->press_coordinate;
    // On these sides the primary pane lies at the far edge, so moving towards that edge shrinks
    // it: 30 points to the right turns 200 into 170.
    if (pane.placement == SplitPlacement::Right || pane.placement == SplitPlacement::Bottom) delta = -delta;
    const float next = clamp_size(drag->press_size + delta, limits);
    // Holding still, or pushing further against a limit, changes nothing and therefore neither
    // touches the slot nor asks for a repaint.
    if (next != current) {
        size_slot = next;
        ctx.request_repaint_after(0.0, "split pane resize");
    }
    return next;
}

void paint_split_pane_divider(const SplitPane& pane, gui::Ui& ui, const gui::Response& divider, gui::Rect rect,
                              const Theme& theme) {
    const bool horizontal = splits_horizontally(pane.placement);
    const bool active = divider.hovered || divider.dragged;
    // Set before the visibility check below, so the resize cursor shows even when the divider
    // itself isn't painted.
    if (active)
        ui.ctx().interaction().set_cursor(horizontal ? gui::CursorIcon::ResizeHorizontal
                                                     : gui::CursorIcon::ResizeVertical);
    if (!rect.is_sane() || !rect.intersects(ui.clip_rect())) return;
    const gui::Painter p = ui.painter().with_clip_rect(rect);

    // Dragging is tested first because a divider can be hovered and dragged at once, and the full
    // accent should win.
    const gui::Color32 line = divider.dragged   ? theme.accent
                              : divider.hovered ? mix_color(theme.border, theme.accent, 0.55f)
                                                : theme.border;
    const gui::Stroke stroke{active ? 1.5f : 1.0f, line};
    const gui::Vec2 c = rect.center();
    if (horizontal)
        p.line_segment({c.x, rect.min.y}, {c.x, rect.max.y}, stroke);
    else
        p.line_segment({rect.min.x, c.y}, {rect.max.x, c.y}, stroke);

    const float across = active ? 3.0f : 2.0f;
    const float along = active ? 26.0f : 14.0f;
    // Half extents swap with the axis so the grip runs along the line: an active one is 3 x 26 for
    // side-by-side panes and 26 x 3 for stacked ones.
    const gui::Vec2 half = horizontal ? gui::Vec2{across * 0.5f, along * 0.5f} : gui::Vec2{along * 0.5f, across * 0.5f};
    const gui::Color32 grip = active ? theme.accent : mix_color(theme.border, theme.text_muted, 0.35f);
    p.rect_filled({c - half, c + half}, gui::CornerRadius::same(2.0f), grip);
}

}  // namespace dravo
