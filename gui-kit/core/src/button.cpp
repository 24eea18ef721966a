/*
 * Lays out, registers and paints a push button in one call. The size is worked out from the text,
 * padding and optional marker, space is allocated for it, and the interaction on that rectangle
 * yields the response. The response then picks the colours, so painting has to come last.
 */
#include "gui/button.hpp"

#include <algorithm>
#include <cmath>

#include "gui/accessibility.hpp"
#include "gui/interaction.hpp"
#include "gui/painter.hpp"

namespace gui {
namespace {

// The order is the priority: pressed or focused beats hovered, and hovered beats open. An open
// button under the pointer therefore shows the hovered look. The result refers into the style and
// must not outlive it.
const WidgetVisuals& visuals_for(const Style& style, const Response& r, bool open) {
    const Widgets& w = style.visuals.widgets;
    if (r.pointer_down_on || r.has_focus) return w.active;
    if (r.hovered) return w.hovered;
    if (open) return w.open;
    return w.inactive;
}

}  // namespace

Response button(Ui& ui, Id id, std::string_view text, const ButtonOptions& options) {
    Context& ctx = ui.ctx();
    const Style& style = *ui.style();
    const FontId& font = style.font(TextStyle::Button);
    const Vec2 pad = style.spacing.button_padding;
    const float text_w = ctx.fonts().text_width(text, font);
    const float text_h = ctx.fonts().row_height(font);
    // The marker keeps its inset free of text, with the item spacing between them.
    const float marker_w =
        options.right_marker ? kButtonMarkerWidthEm * font.size + kButtonMarkerInset + style.spacing.item_spacing.x : 0.0f;
    // With text 40 by 14, padding 4 by 2, no marker and an interact height of 20, this gives 48
    // wide and max(20, 18) = 20 high.
    Vec2 size{text_w + 2.0f * pad.x + marker_w, std::max(style.spacing.interact_size.y, text_h + 2.0f * pad.y)};
    if (options.fill_width) {
        const float avail = ui.available_rect().width();
        // An unbounded area has no width to fill, so the natural width stays; the max keeps a
        // narrow area from cutting the text.
        if (std::isfinite(avail)) size.x = std::max(size.x, avail);
    }
    const Rect rect = ui.allocate_space(size);
    Response r = interact(ui, rect, id, Sense::click_only());
    describe(ui, r, [&] {
        WidgetInfo info;
        info.role = Role::Button;
        info.label = std::string(text);
        if (options.selected) info.selected = true;
        return info;
    });

    const WidgetVisuals& v = visuals_for(style, r, options.open);
    const Selection& sel = options.selection ? *options.selection : style.visuals.selection;
    Color32 fill = options.selected ? sel.bg_fill : v.weak_bg_fill;
    const Stroke stroke = options.selected ? sel.stroke : v.bg_stroke;
    // Comes after the selection so that it clears the selected fill too; the stroke and text
    // colour still show the selection.
    if (options.transparent_fill) fill = Color32::transparent();
    const Color32 text_color = options.selected ? sel.stroke.color : v.fg_stroke.color;
    const Painter& p = ui.painter();
    // The expansion grows only what is painted. Layout and hit testing keep the allocated rect.
    p.rect(rect.expand(v.expansion), v.corner_radius, fill, stroke);
    p.text({rect.min.x + pad.x, rect.center().y - text_h * 0.5f}, text, font, text_color);
    if (options.right_marker) {
        const float w = kButtonMarkerWidthEm * font.size, h = kButtonMarkerHeightEm * font.size;
        const float right = rect.max.x - kButtonMarkerInset, cy = rect.center().y;
        const Vec2 tri[] = {{right - w, cy - h * 0.5f}, {right, cy}, {right - w, cy + h * 0.5f}};
        p.path(tri, true, text_color, Stroke{});
    }
    return r;
}

}  // namespace gui
