// The strokes and fills the kit's icons are drawn with. Icons are laid out on a 20 x 20 grid (x to
// the right, y down, angles from +x toward +y); an IconCanvas fits that grid into a screen square
// and each primitive hands the toolkit painter one path, circle or rectangle in screen points.
// Nothing is kept between calls.
//
//   dravo::IconCanvas c{ui.painter(), origin, {1.42f * scale, colour}, scale, colour};
//   const gui::Vec2 tick[] = {{4, 10.5f}, {8, 14.5f}, {16, 5.5f}};
//   dravo::stroke_icon_polyline(c, tick, 0.38f);
#pragma once

#include <span>
#include <vector>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/painter.hpp"
#include "gui/style.hpp"

namespace dravo {

inline constexpr float kIconGrid = 20.0f;          // grid units across an icon
inline constexpr float kIconStrokeWidth = 1.42f;   // stroke width in grid units

struct IconCanvas {
    gui::Painter painter;
    gui::Vec2 origin;  // screen position of grid point (0, 0)
    gui::Stroke stroke;  // width 1.42 x scale, the icon colour
    float scale = 1.0f;  // points per grid unit
    gui::Color32 color;  // fills, dots and round caps
};

// Corners replaced by six-point arcs of the given radius (grid units); the ends of an open list
// stay sharp, as do corners that are nearly straight or folded back.
std::vector<gui::Vec2> round_polyline_corners(std::span<const gui::Vec2> points, float radius, bool closed);
// Grid points to screen points, in place.
void map_icon_points(const IconCanvas& canvas, std::span<gui::Vec2> points);
// An open stroked path through screen points, with round caps when the colour is opaque.
void stroke_icon_path(const IconCanvas& canvas, std::span<const gui::Vec2> points);

void stroke_icon_polyline(const IconCanvas& canvas, std::span<const gui::Vec2> points, float corner_radius);
void stroke_icon_polygon(const IconCanvas& canvas, std::span<const gui::Vec2> points, float corner_radius);
// The shape must be convex: the toolkit fills only convex paths.
void fill_icon_polygon(const IconCanvas& canvas, std::span<const gui::Vec2> points, float corner_radius);
void fill_icon_capsule(const IconCanvas& canvas, float x1, float y1, float x2, float y2, float thickness);
void stroke_icon_arc(const IconCanvas& canvas, float cx, float cy, float radius, float start, float end,
                     int segments);
void stroke_icon_ellipse_arc(const IconCanvas& canvas, float cx, float cy, float rx, float ry, float start,
                             float end, int segments);
void stroke_icon_ellipse(const IconCanvas& canvas, float cx, float cy, float rx, float ry, int segments);
void stroke_icon_bezier(const IconCanvas& canvas, gui::Vec2 p0, gui::Vec2 p1, gui::Vec2 p2, gui::Vec2 p3,
                        int segments);
void fill_icon_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float corner_radius);
void stroke_icon_rect_inside(const IconCanvas& canvas, float x0, float y0, float x1, float y1,
                             float corner_radius);
void stroke_icon_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float corner_radius);
void fill_icon_dot(const IconCanvas& canvas, float cx, float cy, float radius);
void stroke_icon_ring(const IconCanvas& canvas, float cx, float cy, float radius);

// A rectangle's corner radius in whole points: radius x scale rounded, limited to 0..127.
float icon_rect_radius(float radius, float scale);

}  // namespace dravo
