// Points, sizes and rectangles in logical points (y grows downward), with the checks the painter
// uses to drop geometry that would poison a vertex buffer.
#pragma once

#include <algorithm>
#include <cmath>

namespace gui {

// Coordinates beyond this are refused: they are far off any screen, and squaring them inside the
// tessellator would overflow to infinity.
inline constexpr float kMaxCoordinate = 1.0e7f;

inline bool is_sane(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const Vec2&) const = default;
    Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    Vec2 operator*(float f) const { return {x * f, y * f}; }
    bool is_sane() const { return gui::is_sane(x) && gui::is_sane(y); }
};

struct Rect {
    Vec2 min;
    Vec2 max;

    bool operator==(const Rect&) const = default;

    static Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
    static Rect everything() { return {{-kMaxCoordinate, -kMaxCoordinate}, {kMaxCoordinate, kMaxCoordinate}}; }

    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    Vec2 size() const { return {width(), height()}; }
    Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    // Finite, within range and not inverted (an empty rect is still sane).
    bool is_sane() const { return min.is_sane() && max.is_sane() && min.x <= max.x && min.y <= max.y; }
    bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    bool intersects(const Rect& o) const {
        return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
    }
    Rect intersect(const Rect& o) const {
        return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
                {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
    }
    // Grows by `d` on every side (shrinks for negative d, never past the centre).
    Rect expand(float d) const {
        Rect r{{min.x - d, min.y - d}, {max.x + d, max.y + d}};
        if (r.min.x > r.max.x) r.min.x = r.max.x = center().x;
        if (r.min.y > r.max.y) r.min.y = r.max.y = center().y;
        return r;
    }
    Rect shrink(float d) const { return expand(-d); }
    Rect translate(Vec2 d) const { return {min + d, max + d}; }
};

// Radius of each corner: north-west, north-east, south-west, south-east.
struct CornerRadius {
    float nw = 0.0f;
    float ne = 0.0f;
    float sw = 0.0f;
    float se = 0.0f;

    bool operator==(const CornerRadius&) const = default;
    static CornerRadius same(float r) { return {r, r, r, r}; }
    bool is_zero() const { return nw == 0.0f && ne == 0.0f && sw == 0.0f && se == 0.0f; }
    float max_radius() const { return std::max(std::max(nw, ne), std::max(sw, se)); }
    // Every radius moved by `d`, none below zero (the radii of a grown or shrunk rectangle).
    CornerRadius offset(float d) const {
        auto f = [d](float r) { return std::max(0.0f, r + d); };
        return {f(nw), f(ne), f(sw), f(se)};
    }
};

}  // namespace gui
