/*
 * Draws the gallery's plain widgets in immediate mode, keeping no state between frames. Each
 * widget reserves a rectangle from the Ui, registers it for input and returns the response. The
 * clickable ones paint after that, so a hover, press or toggle shows in the frame that brings it,
 * and they paint backgrounds before text so the text stays on top.
 */
#include "widgets.hpp"

namespace kit_gallery {
namespace {

// The order of the tests is the priority: a pressed widget is usually hovered too, so the press
// must be asked first. Keyboard focus shares the hovered look. The result refers into the Ui's
// style, so use it within the frame.
const gui::WidgetVisuals& visuals_of(const gui::Ui& ui, const gui::Response& r) {
    const gui::Widgets& w = ui.style()->visuals.widgets;
    if (r.pointer_down_on) return w.active;
    if (r.hovered || r.has_focus) return w.hovered;
    return w.inactive;
}

}  // namespace

// The caller gives no id, so the label takes the next automatic one. The height comes from the
// font, not the text, so an empty text still takes a full row.
gui::Response label(gui::Ui& ui, std::string_view text, gui::TextStyle style) {
    const gui::FontId& font = ui.style()->font(style);
    float h = ui.ctx().fonts().row_height(font);
    float w = ui.ctx().fonts().text_width(text, font);
    gui::Rect r = ui.allocate_space({w, h});
    ui.painter().text(r.min, text, font, ui.style()->visuals.text_color());
    return gui::interact(ui, r, ui.next_auto_id(), gui::Sense::hover());
}

// The caller sets the width and the text does not widen it: a 140-point text in the default
// 120-point button starts 10 points left of the button's edge.
gui::Response button(gui::Ui& ui, gui::Id id, std::string_view text, float width) {
    float h = ui.style()->spacing.interact_size.y + 8.0f;
    gui::Rect rect = ui.allocate_space({width, h});
    gui::Response r = gui::interact(ui, rect, id, gui::Sense::click_only());
    const gui::WidgetVisuals& v = visuals_of(ui, r);
    ui.painter().rect(rect, v.corner_radius, v.weak_bg_fill, v.bg_stroke);
    const gui::FontId& font = ui.style()->font(gui::TextStyle::Button);
    float tw = ui.ctx().fonts().text_width(text, font);
    float th = ui.ctx().fonts().row_height(font);
    ui.painter().text({rect.center().x - tw / 2, rect.center().y - th / 2}, text, font, v.fg_stroke.color);
    if (r.hovered) ui.ctx().interaction().set_cursor(gui::CursorIcon::PointingHand);
    return r;
}

gui::Response checkbox(gui::Ui& ui, gui::Id id, std::string_view text, bool& value) {
    const gui::FontId& font = ui.style()->font(gui::TextStyle::Body);
    float h = ui.style()->spacing.interact_size.y;
    float tw = ui.ctx().fonts().text_width(text, font);
    // Box, gap and text form one click target: a height of 20 and a text 50 wide reserve 76
    // points.
    gui::Rect rect = ui.allocate_space({h + 6.0f + tw, h});
    gui::Response r = gui::interact(ui, rect, id, gui::Sense::click_only());
    // The toggle comes before the painting, so the tick below already shows the new value.
    if (r.clicked_primary()) {
        value = !value;
        r.mark_changed();
    }
    const gui::WidgetVisuals& v = visuals_of(ui, r);
    gui::Rect box = gui::Rect::from_min_size(rect.min, {h, h});
    ui.painter().rect(box, v.corner_radius, v.bg_fill, v.bg_stroke);
    if (value) {
        // For a box of 20 points at the origin the tick runs (4, 10), (9, 16), (17, 4).
        gui::Vec2 pts[] = {{box.min.x + 4, box.center().y}, {box.center().x - 1, box.max.y - 4}, {box.max.x - 3, box.min.y + 4}};
        ui.painter().path(pts, false, gui::Color32::transparent(), gui::Stroke{2.0f, v.fg_stroke.color});
    }
    ui.painter().text({box.max.x + 6.0f, rect.min.y + (h - ui.ctx().fonts().row_height(font)) / 2}, text, font,
                      ui.style()->visuals.text_color());
    return r;
}

gui::Response menu_row(gui::Ui& ui, gui::Id id, std::string_view text, bool submenu) {
    float h = ui.style()->spacing.interact_size.y + 6.0f;
    // The row takes the whole width left, so clicks and the hover fill reach past the end of the
    // text.
    gui::Rect rect = ui.allocate_space({ui.available_rect().width(), h});
    gui::Response r = gui::interact(ui, rect, id, gui::Sense::click_only());
    const gui::Visuals& vis = ui.style()->visuals;
    if (r.hovered) ui.painter().rect_filled(rect, vis.widgets.hovered.corner_radius, vis.widgets.hovered.weak_bg_fill);
    const gui::FontId& font = ui.style()->font(gui::TextStyle::Body);
    float th = ui.ctx().fonts().row_height(font);
    ui.painter().text({rect.min.x + 8.0f, rect.center().y - th / 2}, text, font, vis.text_color());
    if (submenu) ui.painter().text({rect.max.x - 18.0f, rect.center().y - th / 2}, "\u25B8", font, vis.text_color());
    return r;
}

}  // namespace kit_gallery
