// The kit's vector icons: paint_icon fits the 20 x 20 grid into a screen rectangle and the family
// painter owning the id draws the glyph. Every glyph is data: a constant list of shape records
// run through one interpreter over the stroke primitives.
//
//   dravo::paint_icon(dravo::IconId::Check, ui.painter(), row_icon_rect, theme.text);
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "dravo/icons/icon_id.hpp"
#include "dravo/icons/icon_primitives.hpp"

namespace dravo {

enum class IconPrimitive : std::uint8_t {
    Polyline,     // points, corner radius
    Polygon,      // points, corner radius; outline only
    FillPolygon,  // points, corner radius; convex
    Capsule,      // a to b, thickness
    Arc,          // centre a, radius, start to end angle, segments
    EllipseArc,   // centre a, radii b, start to end angle, segments
    Ellipse,      // centre a, radii b, segments
    Bezier,       // four control points, segments
    FillRect,     // corners a and b, corner radius
    RectInside,   // corners a and b, corner radius
    Rect,         // corners a and b, corner radius
    Dot,          // centre a, radius
    Ring,         // centre a, radius
};

// One shape of a glyph, in grid units.
struct IconShape {
    IconPrimitive primitive = IconPrimitive::Polyline;
    std::span<const gui::Vec2> points{};
    gui::Vec2 a{};
    gui::Vec2 b{};
    float radius = 0.0f;
    float thickness = kIconStrokeWidth;
    float start = 0.0f;
    float end = 0.0f;
    int segments = 0;
};

// The shapes of an icon in drawing order; empty for 230-255.
std::span<const IconShape> icon_shapes(std::uint8_t id);
// Runs one shape record through its primitive.
void draw_icon_shape(const IconCanvas& canvas, const IconShape& shape);

// The grid fitted into the rectangle: a square on the shorter side, centred. None when that side
// is not a positive finite number.
std::optional<IconCanvas> fit_icon(const gui::Painter& painter, gui::Rect rect, gui::Color32 color);
// Draws icon `id` in `rect`; nothing for 230-255 or a rectangle that cannot hold an icon.
void paint_icon(std::uint8_t id, const gui::Painter& painter, gui::Rect rect, gui::Color32 color);
inline void paint_icon(IconId id, const gui::Painter& painter, gui::Rect rect, gui::Color32 color) {
    paint_icon(static_cast<std::uint8_t>(id), painter, rect, color);
}

// Each draws the glyph and returns true when the id lies in its family's range, else false.
bool paint_navigation_icon(std::uint8_t id, const IconCanvas& canvas);  // 0-29
bool paint_layout_icon(std::uint8_t id, const IconCanvas& canvas);      // 30-49
bool paint_file_icon(std::uint8_t id, const IconCanvas& canvas);        // 50-73
bool paint_edit_icon(std::uint8_t id, const IconCanvas& canvas);        // 74-99
bool paint_media_icon(std::uint8_t id, const IconCanvas& canvas);       // 100-130
bool paint_status_icon(std::uint8_t id, const IconCanvas& canvas);      // 131-152
bool paint_system_icon(std::uint8_t id, const IconCanvas& canvas);      // 153-176
bool paint_data_icon(std::uint8_t id, const IconCanvas& canvas);        // 177-194
bool paint_device_icon(std::uint8_t id, const IconCanvas& canvas);      // 195-212
bool paint_social_icon(std::uint8_t id, const IconCanvas& canvas);      // 213-229

}  // namespace dravo
