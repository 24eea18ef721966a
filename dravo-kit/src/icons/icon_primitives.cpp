/*
 * Draws the basic shapes of icons: strokes, polygons, capsules, curves, rectangles and dots.
 * Callers give coordinates in icon units, and the canvas's origin and scale map them to the
 * painter's. Polygon and polyline corners are rounded before mapping, so their radius scales with
 * the icon. Curves are sampled into points and share one open-path routine, which also adds the
 * round ends.
 */
#include "dravo/icons/icon_primitives.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <cmath>
#include <utility>

namespace dravo {

namespace {

constexpr float kPi = 3.1415927f;
// Lengths and ratios below this count as zero, which guards the divisions in append_corner_arc.
constexpr float kTiny = 0.0001f;
// Corners this close to straight or to folded back stay sharp: an arc there would be a speck.
constexpr float kStraightCos = 0.996f;
// Counts both ends of the arc, so each corner gets five segments. The reserve in
// round_polyline_corners relies on the same number.
constexpr int kArcPoints = 6;

// The points of one shape: on the stack for every glyph of the catalogue (the longest rounded
// outline has 192 points), moved to the heap when a longer list outgrows that.
class PointList {
public:
    void push_back(gui::Vec2 p) {
        if (on_heap_) {
            heap_.push_back(p);
            return;
        }
        // On the 193rd point the inline ones are copied over once; after that only the heap list
        // is used.
        if (size_ == kInline) {
            heap_.assign(inline_.points, inline_.points + kInline);
            heap_.push_back(p);
            on_heap_ = true;
            return;
        }
        // Storage never starts the points' lifetimes, so each one is constructed in place instead
        // of assigned.
        std::construct_at(&inline_.points[size_++], p);
    }
    // A later push_back may move the points to other memory, so take the span only when the list
    // is complete.
    std::span<gui::Vec2> points() {
        return on_heap_ ? std::span<gui::Vec2>(heap_) : std::span<gui::Vec2>(inline_.points, size_);
    }

private:
    static constexpr std::size_t kInline = 192;
    // Left unwritten until used: zeroing 1.5 KB for every shape cost more than drawing it.
    union Storage {
        // Deliberately empty: only the first size_ points may be read.
        Storage() {}
        gui::Vec2 points[kInline];
    } inline_;
    std::size_t size_ = 0;
    bool on_heap_ = false;
    std::vector<gui::Vec2> heap_;
};

// With origin (10, 20) and scale 2, the point (3, 4) lands on (16, 28).
gui::Vec2 map_point(const IconCanvas& c, gui::Vec2 p) {
    return {c.origin.x + p.x * c.scale, c.origin.y + p.y * c.scale};
}

gui::Stroke path_stroke(const IconCanvas& c) {
    // Written as a negated comparison so that a NaN width also counts as no stroke.
    const bool empty = !(c.stroke.width > 0.0f) || c.stroke.color == gui::Color32::transparent();
    return empty ? gui::Stroke{0.0f, gui::Color32::transparent()} : c.stroke;
}

float length(gui::Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Appends the arc replacing corner `p` between neighbours `prev` and `next`; false when the
// corner stays sharp.
template <typename Out>
bool append_corner_arc(gui::Vec2 prev, gui::Vec2 p, gui::Vec2 next, float radius, Out& out) {
    const gui::Vec2 a{prev.x - p.x, prev.y - p.y};
    const gui::Vec2 b{next.x - p.x, next.y - p.y};
    const float la = length(a);
    const float lb = length(b);
    // A repeated point has no direction, so its corner stays sharp. The negated form also catches
    // NaN, here and in the tests below.
    if (!(la >= kTiny && lb >= kTiny)) return false;
    const gui::Vec2 ua{a.x / la, a.y / la};
    const gui::Vec2 ub{b.x / lb, b.y / lb};
    // Rounding can push the cosine of two unit vectors slightly past 1, where acos would give NaN.
    const float c = std::clamp(ua.x * ub.x + ua.y * ub.y, -1.0f, 1.0f);
    if (!(std::fabs(c) <= kStraightCos)) return false;
    // Half the angle between the edges. The arc touches each edge at radius / tan(h) from the
    // corner: at a right angle tan(h) is 1, so radius 2 starts the arc 2 units away.
    const float h = std::acos(c) / 2.0f;
    const float tan_h = std::tan(h);
    const float sin_h = std::sin(h);
    if (!(std::fabs(tan_h) >= kTiny && std::fabs(sin_h) >= kTiny)) return false;
    // At most 45% of the shorter edge, so the arcs at the two ends of an edge cannot meet. With
    // edges of 2, a right angle and radius 2, the distance drops to 0.9.
    float d = std::min(0.45f * la, 0.45f * lb);
    const float quotient = radius / tan_h;
    if (!std::isnan(quotient)) d = std::min(quotient, d);
    // The radius that fits the shortened distance; in the example above it is 0.9 instead of 2.
    const float re = d * tan_h;
    if (!(re >= 0.03f)) return false;
    const gui::Vec2 m{ua.x + ub.x, ua.y + ub.y};
    const float lm = length(m);
    if (!(lm >= kTiny)) return false;
    const gui::Vec2 t1{p.x + ua.x * d, p.y + ua.y * d};
    const gui::Vec2 t2{p.x + ub.x * d, p.y + ub.y * d};
    // The centre lies on the bisector at this distance from the corner: about 2.83 for a right
    // angle and radius 2.
    const float reach = re / sin_h;
    const gui::Vec2 centre{p.x + m.x / lm * reach, p.y + m.y / lm * reach};
    const float a1 = std::atan2(t1.y - centre.y, t1.x - centre.x);
    const float a2 = std::atan2(t2.y - centre.y, t2.x - centre.x);
    // atan2 jumps between pi and -pi, so the difference is brought back to the short way round.
    // From 3.0 to -3.0 the raw sweep is -6.0, which becomes about 0.28.
    float sweep = a2 - a1;
    while (sweep > kPi) sweep -= 2.0f * kPi;
    while (sweep < -kPi) sweep += 2.0f * kPi;
    for (int k = 0; k < kArcPoints; ++k) {
        // Dividing by one less than the count puts the first point on t1 and the last on t2.
        const float angle = a1 + sweep * float(k) / float(kArcPoints - 1);
        out.push_back({centre.x + re * std::cos(angle), centre.y + re * std::sin(angle)});
    }
    return true;
}

template <typename Out>
void round_corners_into(std::span<const gui::Vec2> points, float radius, bool closed, Out& out) {
    const std::size_t n = points.size();
    const bool round = n >= 3 && radius > 0.02f;
    for (std::size_t i = 0; i < n; ++i) {
        const bool end = !closed && (i == 0 || i + 1 == n);
        // append_corner_arc adds nothing when it returns false, so each corner yields either six
        // arc points or its own point. Adding n before subtracting 1 keeps the unsigned index from
        // wrapping below zero at i = 0.
        if (!round || end || !append_corner_arc(points[(i + n - 1) % n], points[i], points[(i + 1) % n], radius, out))
            out.push_back(points[i]);
    }
}

// The order matters: rounding works in icon units, and mapping first would leave the radius
// unscaled.
PointList mapped_rounded(const IconCanvas& c, std::span<const gui::Vec2> points, float radius, bool closed) {
    PointList out;
    round_corners_into(points, radius, closed, out);
    map_icon_points(c, out.points());
    return out;
}

gui::Rect mapped_rect(const IconCanvas& c, float x0, float y0, float x1, float y1) {
    return {map_point(c, {x0, y0}), map_point(c, {x1, y1})};
}

// Points along a curve at t = i / n, i = 0..n, mapped and stroked as an open path.
template <typename At>
void stroke_curve(const IconCanvas& c, int n, At at) {
    PointList pts;
    // Gives n + 1 points including both ends; n must be above zero, which the callers ensure
    // through their minimums.
    for (int i = 0; i <= n; ++i) pts.push_back(map_point(c, at(float(i) / float(n))));
    stroke_icon_path(c, pts.points());
}

void stroke_icon_ellipse_arc_n(const IconCanvas& c, float cx, float cy, float rx, float ry, float start, float end,
                               int n) {
    stroke_curve(c, n, [&](float t) {
        // Blending the two angles lands exactly on `end` at t = 1. An `end` below `start` runs the
        // arc backwards.
        const float angle = (1.0f - t) * start + t * end;
        return gui::Vec2{cx + rx * std::cos(angle), cy + ry * std::sin(angle)};
    });
}

}  // namespace

// The result stays in icon units. An open path of four points with both inner corners rounded
// gives 2 + 2 * 6 = 14 points.
std::vector<gui::Vec2> round_polyline_corners(std::span<const gui::Vec2> points, float radius, bool closed) {
    std::vector<gui::Vec2> out;
    out.reserve(6 * points.size());  // six arc points per rounded corner
    round_corners_into(points, radius, closed, out);
    return out;
}

void map_icon_points(const IconCanvas& canvas, std::span<gui::Vec2> points) {
    for (gui::Vec2& p : points) p = map_point(canvas, p);
}

// Expects points that are already mapped; mapping them again would shift and scale them twice.
void stroke_icon_path(const IconCanvas& canvas, std::span<const gui::Vec2> points) {
    if (points.size() < 2) return;
    canvas.painter.path(points, false, gui::Color32::transparent(), path_stroke(canvas));
    if (canvas.color.a != 255) return;
    // Round caps: a translucent cap would darken where it overlaps the stroke, so those ends stay flat.
    const float r = canvas.stroke.width / 2.0f;
    canvas.painter.circle(points.front(), r, canvas.color, gui::Stroke{});
    canvas.painter.circle(points.back(), r, canvas.color, gui::Stroke{});
}

void stroke_icon_polyline(const IconCanvas& canvas, std::span<const gui::Vec2> points, float corner_radius) {
    PointList pts = mapped_rounded(canvas, points, corner_radius, false);
    stroke_icon_path(canvas, pts.points());
}

void stroke_icon_polygon(const IconCanvas& canvas, std::span<const gui::Vec2> points, float corner_radius) {
    PointList pts = mapped_rounded(canvas, points, corner_radius, true);
    // Fewer than three points enclose no area, so nothing is drawn.
    if (pts.points().size() < 3) return;
    canvas.painter.path(pts.points(), true, gui::Color32::transparent(), path_stroke(canvas));
}

void fill_icon_polygon(const IconCanvas& canvas, std::span<const gui::Vec2> points, float corner_radius) {
    PointList pts = mapped_rounded(canvas, points, corner_radius, true);
    if (pts.points().size() < 3) return;
    canvas.painter.path(pts.points(), true, canvas.color, gui::Stroke{});
}

// Takes ends and thickness in icon units; the half circles reach beyond both ends by half the
// thickness.
void fill_icon_capsule(const IconCanvas& canvas, float x1, float y1, float x2, float y2, float thickness) {
    const gui::Vec2 a = map_point(canvas, {x1, y1});
    const gui::Vec2 b = map_point(canvas, {x2, y2});
    // Never thinner than 0.9 points, so a thin bar stays visible at small sizes.
    const float r = std::max(thickness * 0.5f * canvas.scale, 0.45f);
    // Ends this close give no dependable direction, so the capsule becomes a circle.
    if (length({b.x - a.x, b.y - a.y}) < 0.001f) {
        canvas.painter.circle(a, r, canvas.color, gui::Stroke{});
        return;
    }
    const float phi = std::atan2(b.y - a.y, b.x - a.x);
    std::array<gui::Vec2, 14> pts;
    std::size_t k = 0;
    // Goes round the outline: a half circle about `b`, then one about `a` starting on the side
    // where the first ended. The closed path supplies the two straight sides.
    for (const auto& [centre, base] : {std::pair{b, phi - kPi / 2.0f}, std::pair{a, phi + kPi / 2.0f}}) {
        // Seven points per half circle, in steps of 30 degrees, fill the 14 places of `pts`.
        for (int i = 0; i <= 6; ++i) {
            const float angle = base + kPi * float(i) / 6.0f;
            pts[k++] = {centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
        }
    }
    canvas.painter.path(pts, true, canvas.color, gui::Stroke{});
}

// Angles are in radians. At least 4 segments are used, whatever the caller asks for.
void stroke_icon_arc(const IconCanvas& canvas, float cx, float cy, float radius, float start, float end,
                     int segments) {
    stroke_icon_ellipse_arc_n(canvas, cx, cy, radius, radius, start, end, std::max(segments, 4));
}

void stroke_icon_ellipse_arc(const IconCanvas& canvas, float cx, float cy, float rx, float ry, float start,
                             float end, int segments) {
    stroke_icon_ellipse_arc_n(canvas, cx, cy, rx, ry, start, end, std::max(segments, 6));
}

void stroke_icon_ellipse(const IconCanvas& canvas, float cx, float cy, float rx, float ry, int segments) {
    const int n = std::max(segments, 12);
    PointList pts;
    // Stops before n because the closed path joins the last point to the first; a point at the
    // full turn would repeat the start.
    for (int i = 0; i < n; ++i) {
        const float angle = 2.0f * kPi * float(i) / float(n);
        pts.push_back(map_point(canvas, {cx + rx * std::cos(angle), cy + ry * std::sin(angle)}));
    }
    canvas.painter.path(pts.points(), true, gui::Color32::transparent(), path_stroke(canvas));
}

void stroke_icon_bezier(const IconCanvas& canvas, gui::Vec2 p0, gui::Vec2 p1, gui::Vec2 p2, gui::Vec2 p3,
                        int segments) {
    stroke_curve(canvas, std::max(segments, 8), [&](float t) {
        const float u = 1.0f - t;
        // The cubic Bezier weights add up to 1: at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
        // The curve starts on p0 and ends on p3.
        const float w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
        return gui::Vec2{w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
    });
}

// Rounds after scaling, so radius 2.4 at scale 1.5 is 3.6 and becomes 4. The result stays within 0
// to 127, and NaN gives square corners.
float icon_rect_radius(float radius, float scale) {
    const float r = std::round(radius * scale);
    return std::isnan(r) ? 0.0f : std::clamp(r, 0.0f, 127.0f);
}

void fill_icon_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float corner_radius) {
    canvas.painter.rect(mapped_rect(canvas, x0, y0, x1, y1),
                        gui::CornerRadius::same(icon_rect_radius(corner_radius, canvas.scale)), canvas.color,
                        gui::Stroke{});
}

// The stroke stays within the given bounds, so a thicker line does not enlarge the shape.
void stroke_icon_rect_inside(const IconCanvas& canvas, float x0, float y0, float x1, float y1,
                             float corner_radius) {
    canvas.painter.rect(mapped_rect(canvas, x0, y0, x1, y1),
                        gui::CornerRadius::same(icon_rect_radius(corner_radius, canvas.scale)),
                        gui::Color32::transparent(), canvas.stroke, gui::StrokeKind::Inside);
}

// The stroke is centred on the edge, so half its width falls outside the given bounds.
void stroke_icon_rect(const IconCanvas& canvas, float x0, float y0, float x1, float y1, float corner_radius) {
    canvas.painter.rect(mapped_rect(canvas, x0, y0, x1, y1),
                        gui::CornerRadius::same(icon_rect_radius(corner_radius, canvas.scale)),
                        gui::Color32::transparent(), canvas.stroke, gui::StrokeKind::Middle);
}

void fill_icon_dot(const IconCanvas& canvas, float cx, float cy, float radius) {
    // Never under 0.75 points, so a dot stays visible at small sizes.
    canvas.painter.circle(map_point(canvas, {cx, cy}), std::max(radius * canvas.scale, 0.75f), canvas.color,
                          gui::Stroke{});
}

// Unlike fill_icon_dot, this sets no smallest radius, so a ring shrinks with the scale without
// limit.
void stroke_icon_ring(const IconCanvas& canvas, float cx, float cy, float radius) {
    canvas.painter.circle(map_point(canvas, {cx, cy}), radius * canvas.scale, gui::Color32::transparent(),
                          canvas.stroke);
}

}  // namespace dravo
