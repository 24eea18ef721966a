/*
 * Divides the screen into panels and hosts windows and scroll areas on top of ImGui's. Side panels
 * cut strips from a free rect shared through the pass state, and the central panel uses what is
 * left, so it has to come after them. Windows and scroll areas let ImGui handle frames, bars and
 * scroll state, while the contents run in a child Ui that paints into that ImGui window's draw
 * list.
 */
#include "gui/containers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gui/interaction.hpp"
#include "gui/layer.hpp"
#include "gui/painter.hpp"
#include "gui/ui.hpp"
#include "imgui_bridge.hpp"
#include "pass_state.hpp"

namespace gui {
namespace {

// The bars are fixed, whatever the style says of floating bars.
constexpr float kScrollBarWidth = 10.0f;

// Margins wider than the rect collapse it to its centre instead of turning it inside out: x from 0
// to 10 with margins of 8 gives 8 and 2, so both edges become 5.
Rect inset(Rect r, Margin m) {
    Rect in{{r.min.x + m.left, r.min.y + m.top}, {r.max.x - m.right, r.max.y - m.bottom}};
    if (in.min.x > in.max.x) in.min.x = in.max.x = r.center().x;
    if (in.min.y > in.max.y) in.min.y = in.max.y = r.center().y;
    return in;
}

}  // namespace

Rect free_rect(const Context& ctx) { return const_cast<Context&>(ctx).pass_state().free_rect; }

// The free rect shrinks before the contents run. With free x from 0 to 800, a left panel of 200
// takes 0 to 200 and leaves 200 to 800; a following left panel of 1000 gets only the remaining
// 600. A negative or non-finite size gives an empty strip.
Rect show_panel(Ui& ui, const PanelOptions& options, const std::function<void(Ui&)>& contents) {
    Rect& free = ui.ctx().pass_state().free_rect;
    float size = std::isfinite(options.size) ? std::max(0.0f, options.size) : 0.0f;
    Rect strip = free;
    switch (options.side) {
        case PanelSide::Top:
            strip.max.y = std::min(free.max.y, free.min.y + size);
            free.min.y = strip.max.y;
            break;
        case PanelSide::Bottom:
            strip.min.y = std::max(free.min.y, free.max.y - size);
            free.max.y = strip.min.y;
            break;
        case PanelSide::Left:
            strip.max.x = std::min(free.max.x, free.min.x + size);
            free.min.x = strip.max.x;
            break;
        case PanelSide::Right:
            strip.min.x = std::max(free.min.x, free.max.x - size);
            free.max.x = strip.min.x;
            break;
    }
    if (options.fill.a > 0) ui.painter().rect_filled(strip, {}, options.fill);
    Rect inner = inset(strip, options.inner_margin);
    // Clips to the whole strip, not the inner rect, so contents may paint over the margin but not
    // over a neighbouring panel.
    Ui panel = ui.child_in(inner, ui.painter().with_clip_rect(strip), fmt::format("{:016x}", options.id.value()));
    contents(panel);
    return strip;
}

// Leaves the free rect as it is, so a panel shown afterwards would overlap this area.
Rect central_panel(Ui& ui, Color32 fill, Margin inner_margin, const std::function<void(Ui&)>& contents) {
    Rect area = ui.ctx().pass_state().free_rect;
    if (fill.a > 0) ui.painter().rect_filled(area, {}, fill);
    Ui body = ui.child_in(inset(area, inner_margin), ui.painter().with_clip_rect(area), "gui-central-panel");
    contents(body);
    return area;
}

bool show_window(Ui& ui, const WindowOptions& options, const std::function<void(Ui&)>& contents) {
    Context& ctx = ui.ctx();
    bool open = true;
    // ImGui builds the window's identity from the part after ###, so a changed title keeps its
    // position and size.
    std::string label = fmt::format("{}###gui-window-{:016x}", options.title, options.id.value());
    // Applies only the first time ImGui sees the window; after that the user's own moves and
    // resizes stand.
    ImGui::SetNextWindowPos(bridge::im(options.default_pos), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(bridge::im(options.default_size), ImGuiCond_FirstUseEver);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (!options.resizable) flags |= ImGuiWindowFlags_NoResize;
    bool visible = ImGui::Begin(label.c_str(), options.closable ? &open : nullptr, flags);
    if (visible) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        Rect inner = bridge::rect(ImVec4(window->InnerRect.Min.x, window->InnerRect.Min.y, window->InnerRect.Max.x,
                                         window->InnerRect.Max.y));
        Rect content = inner.shrink(ui.style()->spacing.window_margin);
        // Painting into the window's own draw list makes the contents stack with the window
        // instead of lying in the parent.
        Ui body = ui.child_in(content, Painter(ctx, window->DrawList, inner), "gui-window");
        contents(body);
    }
    // ImGui wants End after each Begin, even one that returned false.
    ImGui::End();
    // The window was still drawn in this pass, so another one is needed to show it gone.
    if (!open) ctx.request_repaint();
    return open;
}

// Allocates the outer rect in the parent, opens an ImGui child window over it and lays the
// contents out in a rect shifted by the scroll offset. A non-finite size means the available
// extent in that direction.
ScrollAreaOutput scroll_area(Ui& ui, Id id, const ScrollAreaOptions& options,
                             const std::function<void(Ui&)>& contents) {
    Context& ctx = ui.ctx();
    Rect avail = ui.available_rect();
    Vec2 size{std::isfinite(options.size.x) ? options.size.x : avail.width(),
              std::isfinite(options.size.y) ? options.size.y : avail.height()};
    size = {std::max(0.0f, size.x), std::max(0.0f, size.y)};
    Rect rect = ui.allocate_space(size);
    // The wheel belongs to the area under the pointer in the layer that owns the pointer, so a
    // popup above it keeps the wheel.
    const PointerState& pointer = ctx.interaction().pointer();
    bool hovered = pointer.latest && rect.intersect(ui.clip_rect()).contains(*pointer.latest) &&
                   ctx.interaction().hovered_layer() == layer_id_of(ui);

    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, kScrollBarWidth);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::SetCursorScreenPos(bridge::im(rect.min));
    // ImGui's own wheel handling is off because the wheel is applied by hand below; with both, one
    // notch would scroll twice.
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoNav;
    if (options.horizontal) flags |= ImGuiWindowFlags_HorizontalScrollbar;
    if (!options.vertical) flags |= ImGuiWindowFlags_NoScrollbar;
    // Sets the ID outright instead of hashing it with the enclosing ones, so the scroll state
    // follows the caller's id.
    ImGui::PushOverrideID(id.folded());
    ImGui::BeginChild("##gui-scroll", bridge::im(size), false, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Vec2 wheel = pointer.wheel;
    if (hovered && (wheel.x != 0.0f || wheel.y != 0.0f)) {
        // This sets a target that ImGui applies when the window next begins: at offset 100, a
        // wheel of -30 asks for 130. This pass still draws at 100, which is why a repaint is
        // requested.
        if (options.vertical && wheel.y != 0.0f) ImGui::SetScrollY(window->Scroll.y - wheel.y);
        if (options.horizontal && wheel.x != 0.0f) ImGui::SetScrollX(window->Scroll.x - wheel.x);
        ctx.repaint_now("scrolled");
    }
    Rect inner{bridge::vec(window->InnerRect.Min), bridge::vec(window->InnerRect.Max)};
    Vec2 offset{window->Scroll.x, window->Scroll.y};
    // Scrolled by 40, a view starting at y 100 gets contents starting at y 60. The million points
    // of extra height keep vertical layout from running out of room.
    Rect content_max{inner.min - offset, {inner.max.x - offset.x, inner.max.y - offset.y + 1.0e6f}};
    // Without horizontal scrolling the contents are held to the visible width.
    if (!options.horizontal) content_max.max.x = inner.max.x;
    Vec2 content_size;
    {
        Ui body = ui.child_in(content_max, Painter(ctx, window->DrawList, inner.intersect(ui.clip_rect())),
                              "gui-scroll-body");
        contents(body);
        Rect used = body.used_rect();
        // Both corners carry the same scroll shift, so it cancels out and the size does not depend
        // on the offset.
        content_size = {used.max.x - content_max.min.x, used.max.y - content_max.min.y};
    }
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopStyleVar(2);
    return {rect, offset, content_size};
}

}  // namespace gui
