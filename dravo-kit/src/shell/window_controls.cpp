/*
 * Draws and runs the minimize, maximize/restore and close buttons of a title bar.
 * show_window_control_button lays out the three, asks for each one's response, paints it from that
 * response and then acts on a click: minimize, maximize and restore go out as viewport commands,
 * while close is handed back to the caller as the return value. It also leaves the area covered by
 * the buttons in context memory, where the window's resize handling looks it up.
 */
#include "dravo/shell/window_controls.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "dravo/i18n/kit_catalogue.hpp"
#include "gui/accessibility.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/viewport.hpp"

namespace dravo {

// Key shared by the writer, show_window_control_button, and the reader,
// handle_window_resize_edges; both must use this function to meet at the same entry.
gui::Id window_controls_rect_id() { return gui::Id::from("morvek-window-controls-rect"); }

WindowControlLabels window_control_labels(Language language) {
    return {std::string(lookup_kit_text(language, "window.close")),
            std::string(lookup_kit_text(language, "window.minimize")),
            std::string(lookup_kit_text(language, "window.maximize")),
            std::string(lookup_kit_text(language, "window.restore"))};
}

WindowControlStyle window_control_style(const gui::Context& ctx) {
    const gui::Visuals& v = ctx.style()->visuals;
    return {v.panel_fill, v.text_color(), v.weak_text(), v.selection.bg_fill, v.widgets.noninteractive.bg_stroke.color};
}

// An inactive window gets the same grey for every kind. pressed then darkens whichever colour was
// picked, so it shows on inactive windows as well.
gui::Color32 window_control_color(WindowControlKind kind, bool active, bool pressed) {
    gui::Color32 c = gui::Color32::from_rgb(0x55, 0x55, 0x5C);
    if (active) {
        switch (kind) {
            case WindowControlKind::Close: c = gui::Color32::from_rgb(0xFF, 0x5F, 0x57); break;
            case WindowControlKind::Minimize: c = gui::Color32::from_rgb(0xFE, 0xBC, 0x2E); break;
            case WindowControlKind::MaximizeOrRestore: c = gui::Color32::from_rgb(0x28, 0xC8, 0x40); break;
        }
    }
    if (pressed) {
        // Scales by 0.8 and rounds: 0xFF is 255, 255 * 0.8 + 0.5 = 204.5, stored as 204. The alpha
        // of 204 is the same 0.8 of 255, so colour and alpha shrink together.
        const auto darken = [](std::uint8_t v) {
            return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * 0.8f + 0.5f, 0.0f, 255.0f));
        };
        c = {darken(c.r), darken(c.g), darken(c.b), 204};
    }
    return c;
}

namespace {

// All offsets are relative to the centre c and mirrored around it, so the symbol stays centred
// wherever the button goes. maximized matters for MaximizeOrRestore alone.
void paint_symbol(const gui::Painter& painter, gui::Vec2 c, WindowControlKind kind, bool maximized) {
    const gui::Color32 ink = gui::Color32::black_alpha(145);
    const auto at = [c](float dx, float dy) { return gui::Vec2{c.x + dx, c.y + dy}; };
    switch (kind) {
        case WindowControlKind::Close:
            painter.line_segment(at(-2.25f, -2.25f), at(2.25f, 2.25f), {1.1f, ink});
            painter.line_segment(at(-2.25f, 2.25f), at(2.25f, -2.25f), {1.1f, ink});
            return;
        case WindowControlKind::Minimize:
            painter.line_segment(at(-2.65f, 0.0f), at(2.65f, 0.0f), {1.2f, ink});
            return;
        case WindowControlKind::MaximizeOrRestore: {
            // Maximize points out to the corners, restore in to the centre.
            const std::array<gui::Vec2, 3> first =
                maximized ? std::array{at(-0.55f, -2.45f), at(-0.55f, -0.55f), at(-2.45f, -0.55f)}
                          : std::array{at(-2.45f, -0.55f), at(-2.45f, -2.45f), at(-0.55f, -2.45f)};
            const std::array<gui::Vec2, 3> second =
                maximized ? std::array{at(0.55f, 2.45f), at(0.55f, 0.55f), at(2.45f, 0.55f)}
                          : std::array{at(2.45f, 0.55f), at(2.45f, 2.45f), at(0.55f, 2.45f)};
            painter.path(first, true, ink, {});
            painter.path(second, true, ink, {});
            return;
        }
    }
}

// Returns a reference into labels, so the result is valid only as long as that object lives.
const std::string& label_of(const WindowControlLabels& labels, WindowControlKind kind, bool maximized) {
    switch (kind) {
        case WindowControlKind::Close: return labels.close;
        case WindowControlKind::Minimize: return labels.minimize;
        case WindowControlKind::MaximizeOrRestore: break;
    }
    return maximized ? labels.restore : labels.maximize;
}

}  // namespace

// Painting order matters: the disc goes first, the focus ring over it, the symbol last. Hovering
// anywhere in the group shows the symbols of all three buttons, while focus alone shows just that
// button's.
void paint_window_control(const gui::Painter& painter, const WindowControlStyle& style, gui::Rect rect,
                          WindowControlKind kind, bool maximized, bool active, bool group_hovered,
                          const gui::Response& response) {
    const gui::Vec2 centre = rect.center();
    const gui::Color32 disc = window_control_color(kind, active, response.pointer_down_on);
    painter.circle(centre, kWindowControlRadius, disc, {0.75f, gui::Color32::black_alpha(active ? 36 : 24)});
    if (response.has_focus) painter.circle(centre, 5.5f, gui::Color32::transparent(), {1.5f, style.focus});
    if (group_hovered || response.hovered || response.has_focus) paint_symbol(painter, centre, kind, maximized);
}

// Returns true only in a pass where close was clicked; nothing is sent for it here, so the caller
// decides what closing means.
bool show_window_control_button(gui::Ui& ui, const WindowControlStyle& style, bool maximized, bool active,
                                const WindowControlLabels& labels) {
    gui::Context& ctx = ui.ctx();
    const gui::Response group = gui::allocate_exact_size(ui, kWindowControlsSize, gui::Sense::hover());
    // The controls sit on top of the group and take its hover, so the group asks the pointer.
    const std::optional<gui::Vec2> pointer = ctx.interaction().pointer().latest;
    const bool group_hovered = group.hovered || (pointer && group.rect.contains(*pointer));
    // Slot order is left to right on screen. The ids come from the kind instead of the slot, so
    // reordering leaves each button's id as it was.
    constexpr std::array<WindowControlKind, 3> kOrder = {WindowControlKind::Minimize,
                                                          WindowControlKind::MaximizeOrRestore, WindowControlKind::Close};
    bool close = false;
    gui::Rect hit_union;
    for (std::size_t slot = 0; slot < kOrder.size(); ++slot) {
        const WindowControlKind kind = kOrder[slot];
        // Slot 0 has its centre one radius in from the group's left edge, so its disc touches that
        // edge; slot 2 sits two pitches further right.
        const gui::Vec2 centre{group.rect.min.x + kWindowControlRadius + kWindowControlPitch * static_cast<float>(slot),
                               group.rect.center().y};
        const gui::Vec2 half{kWindowControlHitSize.x * 0.5f, kWindowControlHitSize.y * 0.5f};
        const gui::Rect hit{{centre.x - half.x, centre.y - half.y}, {centre.x + half.x, centre.y + half.y}};
        // The first hit rectangle seeds the union; merging it into the default-constructed one
        // would let that rectangle's corners take part in the min and max.
        hit_union = slot == 0 ? hit
                              : gui::Rect{{std::min(hit_union.min.x, hit.min.x), std::min(hit_union.min.y, hit.min.y)},
                                          {std::max(hit_union.max.x, hit.max.x), std::max(hit_union.max.y, hit.max.y)}};
        const gui::Id id = gui::Id::from("morvek-window-control").with(static_cast<std::uint64_t>(kind));
        const gui::Response response = gui::interact(ui, hit, id, gui::Sense::click_only());
        const std::string& label = label_of(labels, kind, maximized);
        gui::describe(ui, response, [&] {
            gui::WidgetInfo info;
            info.role = gui::Role::Button;
            info.label = label;
            return info;
        });
        // Painted after interact, so a press or hover shows in the same pass that detects it.
        paint_window_control(ui.painter(), style, hit, kind, maximized, active, group_hovered, response);
        if (response.clicked_primary()) {
            using K = gui::ViewportCommand::Kind;
            switch (kind) {
                case WindowControlKind::MaximizeOrRestore:
                    gui::send_viewport_command(ctx, {maximized ? K::Restore : K::Maximize});
                    break;
                case WindowControlKind::Minimize: gui::send_viewport_command(ctx, {K::Minimize}); break;
                case WindowControlKind::Close: close = true; break;
            }
        }
        ctx.interaction().show_hover_text(response, label);
    }
    // The viewport id goes with the rectangle so that resize handling in another viewport does not
    // mistake it for its own. Each call overwrites the entry under this key.
    ctx.memory().insert_temp(window_controls_rect_id(), WindowControlsRect{ctx.viewport_id(), hit_union});
    return close;
}

gui::PanelOptions titlebar_panel_options(const WindowControlStyle& style) {
    return {gui::Id::from("morvek-window-titlebar"), gui::PanelSide::Top, 44.0f, {14.0f, 12.0f, 9.0f, 9.0f},
            style.background};
}

gui::Rect show_panel_with_contents(gui::Ui& ui, const gui::PanelOptions& options,
                                   const std::function<void(gui::Ui&)>& contents) {
    return gui::show_panel(ui, options, contents);
}

}  // namespace dravo
