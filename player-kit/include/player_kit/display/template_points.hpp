// Scaled copies of a fixed point template (an outline drawn at several sizes, such as a stage
// drawing's glyph), appended to a caller's point list so one list can be built for one path.
//
//   std::vector<gui::Vec2> outline;
//   place_template_points(outline, kTemplate, scale, zoom, origin, 2.0f);
//   painter.path(outline, true, fill, {});
#pragma once

#include <span>
#include <vector>

#include "gui/geometry.hpp"

namespace player_kit {

// Appends (x × scale × zoom + origin.x, y × scale × zoom + origin.y + y_offset) for every point.
void place_template_points(std::vector<gui::Vec2>& points, std::span<const gui::Vec2> template_points, float scale,
                           float zoom, gui::Vec2 origin, float y_offset);

}  // namespace player_kit
