// Shared checks of the studio painters: a centre, radius or size that is not finite, or a radius
// or size that is not positive, draws nothing; a NaN value counts as 0.
#pragma once

#include <algorithm>
#include <cmath>

#include "gui/geometry.hpp"

namespace dravo_studio::detail {

inline bool usable_centre(gui::Vec2 c) { return c.is_sane(); }
inline bool usable_size(float s) { return std::isfinite(s) && s > 0.0f && s <= gui::kMaxCoordinate; }
inline bool usable_rect(const gui::Rect& r) { return r.min.is_sane() && r.max.is_sane(); }
inline float unit_value(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
inline gui::Vec2 along(gui::Vec2 c, float a, gui::Vec2 d) { return {c.x + a * d.x, c.y + a * d.y}; }

}  // namespace dravo_studio::detail
