/*
 * Draws small icons by id. paint_icon fits a square canvas into the given rectangle with fit_icon,
 * then offers the id to the family functions in turn. The family whose range holds the id fetches
 * its shapes from icon_shapes and passes them to draw_icon_shape, which picks the stroke or fill
 * helper for that kind of shape. The canvas carries painter, origin, stroke, scale and colour, so
 * one value is enough for the helpers.
 */
#include "dravo/icons/icons.hpp"

#include <algorithm>
#include <cmath>

namespace dravo {

namespace {

// Returns false without drawing when id lies outside first to last, both ends included, which lets
// paint_icon go on to the next family. Shapes are drawn in list order, so that order decides which
// one lies on top.
bool paint_family(std::uint8_t id, std::uint8_t first, std::uint8_t last, const IconCanvas& canvas) {
    if (id < first || id > last) return false;
    for (const IconShape& shape : icon_shapes(id)) draw_icon_shape(canvas, shape);
    return true;
}

}  // namespace

void draw_icon_shape(const IconCanvas& c, const IconShape& s) {
    switch (s.primitive) {
        case IconPrimitive::Polyline: return stroke_icon_polyline(c, s.points, s.radius);
        case IconPrimitive::Polygon: return stroke_icon_polygon(c, s.points, s.radius);
        case IconPrimitive::FillPolygon: return fill_icon_polygon(c, s.points, s.radius);
        case IconPrimitive::Capsule: return fill_icon_capsule(c, s.a.x, s.a.y, s.b.x, s.b.y, s.thickness);
        case IconPrimitive::Arc: return stroke_icon_arc(c, s.a.x, s.a.y, s.radius, s.start, s.end, s.segments);
        case IconPrimitive::EllipseArc:
            return stroke_icon_ellipse_arc(c, s.a.x, s.a.y, s.b.x, s.b.y, s.start, s.end, s.segments);
        case IconPrimitive::Ellipse: return stroke_icon_ellipse(c, s.a.x, s.a.y, s.b.x, s.b.y, s.segments);
        case IconPrimitive::Bezier:
            // The four points are indexed directly, so a list of another length draws nothing.
            if (s.points.size() == 4) stroke_icon_bezier(c, s.points[0], s.points[1], s.points[2], s.points[3], s.segments);
            return;
        case IconPrimitive::FillRect: return fill_icon_rect(c, s.a.x, s.a.y, s.b.x, s.b.y, s.radius);
        case IconPrimitive::RectInside: return stroke_icon_rect_inside(c, s.a.x, s.a.y, s.b.x, s.b.y, s.radius);
        case IconPrimitive::Rect: return stroke_icon_rect(c, s.a.x, s.a.y, s.b.x, s.b.y, s.radius);
        case IconPrimitive::Dot: return fill_icon_dot(c, s.a.x, s.a.y, s.radius);
        case IconPrimitive::Ring: return stroke_icon_ring(c, s.a.x, s.a.y, s.radius);
    }
}

std::optional<IconCanvas> fit_icon(const gui::Painter& painter, gui::Rect rect, gui::Color32 color) {
    const float w = rect.width();
    const float h = rect.height();
    // std::min would hand back a NaN width, so the height is taken then. A NaN height loses the
    // comparison and leaves the width.
    const float side = std::isnan(w) ? h : std::min(w, h);
    if (!std::isfinite(side) || !(side > 0.0f)) return std::nullopt;
    const gui::Vec2 centre = rect.center();
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) return std::nullopt;
    const float scale = side / kIconGrid;
    // The square sits in the middle of the rectangle: one 40 wide and 24 high with its centre at
    // (20, 12) gives a side of 24 and an origin of (8, 0). The stroke width grows with the same
    // scale as the shapes.
    return IconCanvas{painter, {centre.x - side / 2.0f, centre.y - side / 2.0f}, {scale * kIconStrokeWidth, color},
                      scale, color};
}

void paint_icon(std::uint8_t id, const gui::Painter& painter, gui::Rect rect, gui::Color32 color) {
    const auto canvas = fit_icon(painter, rect, color);
    if (!canvas) return;
    // The families in their fixed order; the first whose range holds the id draws it.
    constexpr bool (*kFamilies[])(std::uint8_t, const IconCanvas&) = {
        paint_navigation_icon, paint_layout_icon, paint_file_icon,   paint_edit_icon, paint_media_icon,
        paint_status_icon,     paint_system_icon, paint_data_icon,   paint_device_icon, paint_social_icon,
    };
    for (auto family : kFamilies)
        if (family(id, *canvas)) return;
}

// The ranges from here down join without gap or overlap from 0 to 229, so ids from 230 up draw
// nothing. Moving one bound means moving its neighbour too.
bool paint_navigation_icon(std::uint8_t id, const IconCanvas& c) { return paint_family(id, 0, 29, c); }
bool paint_layout_icon(std::uint8_t id, const IconCanvas& c) { return paint_family(id, 30, 49, c); }
bool paint_file_icon(std::uint8_t id, const IconCanvas& c) { return paint_family(id, 50, 73, c); }
bool paint_edit_icon(std::uint8_t id, const IconCanvas& c) { return paint_family(id, 74, 99, c); }
bool paint_media_icon(std::uint8_t id, const IconCanvas& c) { return paint_family(id, 100, 130, c); }
bool paint_status_icon(std::uint8_t id, const IconCanvas& c) { return paint_family(id, 131, 152, c); }
bool paint_system_icon(std::uint8_t id, const IconCanvas& c) { return paint_family(id, 153, 176, c); }
bool paint_data_icon(std::uint8_t id, const IconCanvas& c) { return paint_family(id, 177, 194, c); }
bool paint_device_icon(std::uint8_t id, const IconCanvas& c) { return paint_family(id, 195, 212, c); }
bool paint_social_icon(std::uint8_t id, const IconCanvas& c) { return paint_family(id, 213, 229, c); }

}  // namespace dravo
