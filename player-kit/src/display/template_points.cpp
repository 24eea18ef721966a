/*
 * Appends a scaled and shifted copy of a point template to a list, keeping the points already
 * there; y_offset is added after scaling.
 */
#include "player_kit/display/template_points.hpp"

namespace player_kit {

// template_points must not view points itself, since growing the vector can move its storage.
void place_template_points(std::vector<gui::Vec2>& points, std::span<const gui::Vec2> template_points, float scale,
                           float zoom, gui::Vec2 origin, float y_offset) {
    const float k = scale * zoom;
    points.reserve(points.size() + template_points.size());
    for (const gui::Vec2 p : template_points) points.push_back({p.x * k + origin.x, p.y * k + origin.y + y_offset});
}

}  // namespace player_kit
