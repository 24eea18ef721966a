/*
 * Turns rects, circles, paths, meshes, images, shadows and text into vertices on an ImGui draw
 * list. Each shape method applies the painter's opacity, checks its input, reports a ShapeRecord
 * to the observer if there is one, and only then skips what is clipped or invisible and draws the
 * rest between begin_clip and end_clip. Outlines and mesh runs are built in scratch buffers in
 * PassState that all painters of the context share, so a buffer's contents must be submitted
 * before the next shape is built. PaintSlots splits a draw list so that later code can still paint
 * underneath earlier shapes.
 */
#include "gui/painter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "imgui_bridge.hpp"
#include "pass_state.hpp"
#include "support/internal_error.hpp"

namespace gui {
namespace {

using bridge::im;

constexpr float kHalfPi = std::numbers::pi_v<float> * 0.5f;
// Largest distance, in pixels, between a corner arc and the chord that replaces it.
constexpr float kArcTolerancePx = 0.25f;
// Caps the size of the tables. Corners too large for 64 segments to stay within the tolerance
// still use 64.
constexpr int kMaxArcSegments = 64;
// ImGui's 16-bit indices reach this many vertices per draw command.
constexpr std::size_t kMaxMeshRun = 65535;

enum Corner { kNw, kNe, kSe, kSw };

// Each corner's radius limited to half the shorter side; negative radii are square corners.
// False when a radius is not a number.
bool clamp_radii(const Rect& r, CornerRadius in, float out[4]) {
    // A 100 by 20 rect gives a limit of 10, so a radius of 50 becomes 10 and the rect turns into a
    // pill. An infinite radius is limited the same way.
    float limit = std::min(r.width(), r.height()) * 0.5f;
    float given[4] = {in.nw, in.ne, in.se, in.sw};
    for (int i = 0; i < 4; ++i) {
        // Tested first because std::clamp would pass a NaN straight through.
        if (std::isnan(given[i])) return false;
        out[i] = std::clamp(given[i], 0.0f, limit);
    }
    return true;
}

// Quarter-arc tables: for n segments, cos and sin of j·(π/2)/n for j = 0..n, and the largest
// radius (in pixels) that n segments draw within the tolerance. Built once; painting a rounded
// corner then costs no trigonometry.
struct ArcTables {
    // Indexed by segment count; entry 0 is never filled, and arc_segments starts at 1 to match.
    float max_radius_px[kMaxArcSegments + 1];
    std::vector<Vec2> unit[kMaxArcSegments + 1];

    ArcTables() {
        for (int n = 1; n <= kMaxArcSegments; ++n) {
            // A chord across angle α lies r·(1 − cos(α/2)) inside its arc.
            double half_step = kHalfPi / double(n) / 2.0;
            // One segment serves radii up to about 0.85 px, two up to 3.3, three up to 7.3 and
            // four up to 13, so a 10 px corner gets four.
            max_radius_px[n] = float(kArcTolerancePx / (1.0 - std::cos(half_step)));
            for (int j = 0; j <= n; ++j) {
                double a = kHalfPi * double(j) / double(n);
                unit[n].push_back({float(std::cos(a)), float(std::sin(a))});
            }
        }
    }
};

const ArcTables& arc_tables() {
    static const ArcTables tables;
    return tables;
}

int arc_segments(const ArcTables& t, float radius, float pixels_per_point) {
    // Measured in physical pixels, so the same corner gets more segments on a denser screen.
    float r_px = radius * pixels_per_point;
    int n = 1;
    while (n < kMaxArcSegments && r_px > t.max_radius_px[n]) ++n;
    return n;
}

// Direction at step j of n along a corner's quarter arc, the arc starting at the corner's angle.
Vec2 arc_direction(const ArcTables& t, int corner, int n, int j) {
    // For corner 1 at step 0, the unit vector (1, 0) becomes (0, -1), which points straight up on
    // screen.
    Vec2 u = t.unit[n][j];
    switch (corner) {
        case 0: return {-u.x, -u.y};  // from π
        case 1: return {u.y, -u.x};   // from 3π/2
        case 2: return u;             // from 0
        default: return {-u.y, u.x};  // from π/2
    }
}

// Centre of a corner's arc for a rect and radius, and the angle the quarter arc starts at, so
// that the outline runs clockwise on screen: north-west, north-east, south-east, south-west.
ImVec2 corner_center(const Rect& r, int corner, float radius) {
    // With radius 0 the centre is the corner itself, which rounded_outline uses as the single
    // point of a square corner.
    switch (corner) {
        case kNw: return {r.min.x + radius, r.min.y + radius};
        case kNe: return {r.max.x - radius, r.min.y + radius};
        case kSe: return {r.max.x - radius, r.max.y - radius};
        default: return {r.min.x + radius, r.max.y - radius};
    }
}

// Replaces the contents of out with a closed clockwise outline whose last point does not repeat
// the first. A flat rect can leave fewer than three points, so callers check the size before
// filling.
void rounded_outline(const Rect& r, const float radii[4], float ppp, std::vector<ImVec2>& out) {
    const ArcTables& t = arc_tables();
    int counts[4];
    std::size_t total = 0;
    for (int c = 0; c < 4; ++c) {
        counts[c] = radii[c] > 0.0f ? arc_segments(t, radii[c], ppp) : 0;
        // A corner of n segments has n + 1 points. Four square corners make 4 points, and four
        // corners of four segments make 20. The total must match the writes below, which go
        // through a raw pointer.
        total += std::size_t(counts[c]) + 1;
    }
    out.resize(total);
    ImVec2* w = out.data();
    for (int c = 0; c < 4; ++c) {
        const float radius = radii[c];
        const ImVec2 center = corner_center(r, c, radius);
        const int n = counts[c];
        if (n == 0) {
            *w++ = center;
            continue;
        }
        const Vec2* u = t.unit[n].data();
        // The quarter arc rotated to this corner: sin and cos trade places and signs. The
        // rotation is chosen once per corner; negating a product is exact, so each point is
        // the same as rotating the unit vector first.
        const bool swap = c == 1 || c == 3;
        // These signs and the swap must agree with arc_direction. Corner 1, for example, gives x +
        // r * sin and y - r * cos.
        const float sx = c == 0 || c == 3 ? -radius : radius;
        const float sy = c == 0 || c == 1 ? -radius : radius;
        if (swap) {
            for (int j = 0; j <= n; ++j) *w++ = {center.x + sx * u[j].y, center.y + sy * u[j].x};
        } else {
            for (int j = 0; j <= n; ++j) *w++ = {center.x + sx * u[j].x, center.y + sy * u[j].y};
        }
    }
    // Drop points that repeat their predecessor (pill shapes, where arcs meet), so that no edge
    // has zero length.
    std::size_t kept = 1;
    // Compacts in place: kept never passes i, so no point is overwritten before it has been read.
    for (std::size_t i = 1; i < total; ++i) {
        if (out[i].x != out[kept - 1].x || out[i].y != out[kept - 1].y) out[kept++] = out[i];
    }
    // The outline closes on itself, so a last point equal to the first would also make a
    // zero-length edge.
    if (kept > 1 && out[0].x == out[kept - 1].x && out[0].y == out[kept - 1].y) --kept;
    out.resize(kept);
}

bool points_sane(std::span<const Vec2> points) {
    return std::all_of(points.begin(), points.end(), [](Vec2 p) { return p.is_sane(); });
}

Rect bounds_of(std::span<const Vec2> points) {
    // Needs at least one point; path() calls it only after checking that there are two or more.
    Rect b{points[0], points[0]};
    for (Vec2 p : points) {
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y)};
    }
    return b;
}

// Twice the signed area; positive when the points run clockwise on screen (y down).
double signed_area2(std::span<const Vec2> p) {
    double a = 0.0;
    for (std::size_t i = 0, n = p.size(); i < n; ++i) {
        const Vec2& u = p[i];
        const Vec2& v = p[(i + 1) % n];
        // The unit square (0,0), (1,0), (1,1), (0,1) adds up to 2, twice its area, and is positive
        // because it runs clockwise with y down.
        a += double(u.x) * v.y - double(v.x) * u.y;
    }
    return a;
}

// Convex: every turn goes the same way (collinear points allowed) and the outline turns round
// exactly once, which rules out self-crossing stars.
bool is_convex(std::span<const Vec2> p) {
    std::size_t n = p.size();
    int sign = 0;
    double turning = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        Vec2 a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
        double e1x = b.x - a.x, e1y = b.y - a.y, e2x = c.x - b.x, e2y = c.y - b.y;
        double cross = e1x * e2y - e1y * e2x;
        double dot = e1x * e2x + e1y * e2y;
        double scale = std::hypot(e1x, e1y) * std::hypot(e2x, e2y);
        if (scale == 0.0) continue;
        // Dividing out both edge lengths leaves the sine of the turn, so the threshold for a
        // straight run does not depend on the shape's size.
        if (std::fabs(cross) > 1e-6 * scale) {
            int s = cross > 0 ? 1 : -1;
            if (sign != 0 && s != sign) return false;
            sign = s;
        }
        turning += std::atan2(cross, dot);
    }
    // A square turns four times by a quarter, one full turn. A five-pointed star also keeps
    // turning the same way but makes two full turns and is rejected. The outer fabs accepts either
    // winding.
    return std::fabs(std::fabs(turning) - 2.0 * std::numbers::pi) < 1e-3;
}

}  // namespace

// Holds plain pointers, so the context and the draw list must outlive the painter and its copies.
// The fringe width is stored in the list and thus shared by its painters; at 2 pixels per point it
// is 0.5.
Painter::Painter(Context& ctx, ImDrawList* list, Rect clip) : ctx_(&ctx), list_(list), clip_(clip) {
    // Keep the anti-alias fringe one physical pixel wide at any scale.
    list_->_FringeScale = 1.0f / ctx.input().pixels_per_point;
}

Painter Painter::with_clip_rect(Rect rect) const {
    Painter p = *this;
    // The new clip can only narrow the current one. An invalid rect gives an empty clip, so
    // nothing is let through by mistake.
    p.clip_ = rect.is_sane() ? clip_.intersect(rect) : Rect{clip_.min, clip_.min};
    // Rects that do not overlap can intersect to a max below the min; this collapses them to an
    // empty clip.
    if (p.clip_.min.x > p.clip_.max.x || p.clip_.min.y > p.clip_.max.y) p.clip_ = {p.clip_.min, p.clip_.min};
    return p;
}

Painter Painter::with_opacity(float factor) const {
    Painter p = *this;
    // Factors multiply, so 0.5 applied twice gives 0.25 and nesting can never raise the opacity. A
    // factor that is not finite hides everything.
    p.opacity_ = opacity_ * (std::isfinite(factor) ? std::clamp(factor, 0.0f, 1.0f) : 0.0f);
    return p;
}

// The shape methods call this before their clip tests, so the observer also hears of shapes that
// end up fully clipped. The drawn flag says that the input was accepted, not that pixels appeared.
void Painter::report(const ShapeRecord& record) const {
    if (ShapeObserver* o = ctx_->shape_observer()) {
        ShapeRecord r = record;
        r.clip = clip_;
        o->on_shape(r);
    }
}

// Returns whether a rect was pushed, and end_clip must be given that same answer. Skipping an
// equal rect avoids a needless push, and passing false makes clip_ replace the list's current rect
// instead of intersecting with it.
bool Painter::begin_clip() const {
    const ImVec4& now = list_->_CmdHeader.ClipRect;
    if (now.x == clip_.min.x && now.y == clip_.min.y && now.z == clip_.max.x && now.w == clip_.max.y) return false;
    list_->PushClipRect(im(clip_.min), im(clip_.max), false);
    return true;
}

void Painter::end_clip(bool pushed) const {
    if (pushed) list_->PopClipRect();
}

void Painter::rect(Rect rect, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) const {
    ShapeRecord rec;
    rec.kind = ShapeKind::Rect;
    rec.rect = rect;
    rec.radius = radius;
    // Opacity is applied here once. draw_rect takes colours that are already faded and must not
    // fade them again.
    rec.fill = faded(fill);
    rec.stroke = Stroke{stroke.width, faded(stroke.color)};
    rec.stroke_kind = kind;
    float radii[4];
    bool stroke_ok = std::isfinite(stroke.width) && stroke.width <= kMaxCoordinate;
    // The order matters: radii are clamped only for a rect that has passed its own check, and they
    // are filled in only when clamp_radii gets to its end.
    if (!rect.is_sane() || !clamp_radii(rect, radius, radii) || !stroke_ok) {
        rec.drawn = false;
        report(rec);
        return;
    }
    report(rec);
    draw_rect(rect, radii, rec.fill, rec.stroke, kind);
}

// Draws without reporting, so that shadow() can use it for a hard edge and still produce a single
// record. Expects radii already limited to the rect.
void Painter::draw_rect(const Rect& rect, const float radii[4], Color32 fill_c, Stroke stroke, StrokeKind kind) const {
    Color32 stroke_c = stroke.color;
    bool has_stroke = stroke.width > 0.0f && stroke_c.a > 0;
    // A Middle stroke reaches out only half its width, so this can keep a shape that is just out
    // of view but never drops a visible one. The extra 1 leaves room for the anti-alias fringe.
    float reach = has_stroke && kind != StrokeKind::Inside ? stroke.width : 0.0f;
    if (!clip_.intersects(rect.expand(reach + 1.0f))) return;
    if (fill_c.a == 0 && !has_stroke) return;

    PassState& ps = ctx_->pass_state();
    const float ppp = ctx_->input().pixels_per_point;
    bool pushed = begin_clip();
    bool has_area = rect.width() > 0.0f && rect.height() > 0.0f;
    if (fill_c.a > 0 && has_area) {
        // The fill is submitted before the stroke below rebuilds the same scratch outline.
        rounded_outline(rect, radii, ppp, ps.outline);
        if (ps.outline.size() >= 3) list_->AddConvexPolyFilled(ps.outline.data(), int(ps.outline.size()), im(fill_c));
    }
    if (has_stroke) {
        float half = stroke.width * 0.5f;
        if (kind == StrokeKind::Inside && stroke.width >= std::min(rect.width(), rect.height())) {
            // The stroke covers the whole shape.
            rounded_outline(rect, radii, ppp, ps.outline);
            if (has_area && ps.outline.size() >= 3)
                list_->AddConvexPolyFilled(ps.outline.data(), int(ps.outline.size()), im(stroke_c));
        } else {
            // The polyline is centred on its path, so the path moves by half the width. An Inside
            // stroke of 4 moves it in by 2 and turns a radius of 10 into 8; Outside gives 12. A
            // square corner stays square.
            float d = kind == StrokeKind::Inside ? -half : kind == StrokeKind::Outside ? half : 0.0f;
            // An Inside stroke gets here only when it is narrower than the shorter side, so
            // shrinking by half its width on each side leaves a rect with positive sides.
            Rect path_rect = rect.expand(d);
            float limit = std::min(path_rect.width(), path_rect.height()) * 0.5f;
            float path_radii[4];
            for (int i = 0; i < 4; ++i)
                path_radii[i] = radii[i] > 0.0f ? std::clamp(radii[i] + d, 0.0f, limit) : 0.0f;
            rounded_outline(path_rect, path_radii, ppp, ps.outline);
            if (ps.outline.size() >= 2)
                list_->AddPolyline(ps.outline.data(), int(ps.outline.size()), im(stroke_c), ImDrawFlags_Closed,
                                   stroke.width);
        }
    }
    end_clip(pushed);
}

void Painter::circle(Vec2 center, float radius, Color32 fill, Stroke stroke, StrokeKind kind) const {
    ShapeRecord rec;
    rec.kind = ShapeKind::Circle;
    rec.rect = {{center.x - radius, center.y - radius}, {center.x + radius, center.y + radius}};
    rec.radius = CornerRadius::same(radius);
    rec.fill = faded(fill);
    rec.stroke = Stroke{stroke.width, faded(stroke.color)};
    rec.stroke_kind = kind;
    bool ok = center.is_sane() && is_sane(radius) && radius >= 0.0f && std::isfinite(stroke.width) &&
              stroke.width <= kMaxCoordinate && rec.rect.is_sane();
    rec.drawn = ok;
    report(rec);
    // A circle of radius 0 is valid and reported as drawn, but it adds nothing to the list, not
    // even its stroke.
    if (!ok || radius == 0.0f) return;
    bool has_stroke = stroke.width > 0.0f && rec.stroke.color.a > 0;
    if (!clip_.intersects(rec.rect.expand(has_stroke ? stroke.width + 1.0f : 1.0f))) return;
    bool pushed = begin_clip();
    // A segment count of 0 lets ImGui choose one from the radius.
    if (rec.fill.a > 0) list_->AddCircleFilled(im(center), radius, im(rec.fill), 0);
    if (has_stroke) {
        float half = stroke.width * 0.5f;
        // Here the centred path would have a radius of 0 or less, so the stroke becomes a full
        // disc. A radius of 4 with a stroke of 10 is such a case.
        if (kind == StrokeKind::Inside && half >= radius) {
            list_->AddCircleFilled(im(center), radius, im(rec.stroke.color), 0);
        } else {
            // With radius 10 and width 4, Inside puts the path at 8 and so covers 6 to 10, while
            // Outside puts it at 12 and covers 10 to 14.
            float r = kind == StrokeKind::Inside ? radius - half : kind == StrokeKind::Outside ? radius + half : radius;
            list_->AddCircle(im(center), r, im(rec.stroke.color), 0, stroke.width);
        }
    }
    end_clip(pushed);
}

void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) const {
    Vec2 pts[2] = {a, b};
    // Being open with two points, it is recorded as a LineSegment and skips the fill and convexity
    // work.
    path(pts, false, Color32::transparent(), stroke);
}

void Painter::path(std::span<const Vec2> points, bool closed, Color32 fill, Stroke stroke) const {
    ShapeRecord rec;
    rec.kind = points.size() == 2 && !closed ? ShapeKind::LineSegment : ShapeKind::Path;
    rec.fill = faded(fill);
    rec.stroke = Stroke{stroke.width, faded(stroke.color)};
    rec.points = points.size();
    rec.closed = closed;
    bool ok = points.size() >= 2 && points_sane(points) && std::isfinite(stroke.width) &&
              stroke.width <= kMaxCoordinate;
    // Left unset for rejected input, since bounds_of reads the first point without checking.
    if (ok) rec.rect = bounds_of(points);
    bool want_fill = closed && rec.fill.a > 0 && points.size() >= 3;
    // Only a filled shape has to be convex, because the fill call handles convex outlines alone; a
    // stroked or open path may bend freely. A concave filled path is rejected as a whole, stroke
    // included.
    bool convex = ok && want_fill ? is_convex(points) : true;
    rec.drawn = ok && convex;
    report(rec);
    if (!rec.drawn) return;
    bool has_stroke = stroke.width > 0.0f && rec.stroke.color.a > 0;
    if (!clip_.intersects(rec.rect.expand((has_stroke ? stroke.width : 0.0f) + 1.0f))) return;
    PassState& ps = ctx_->pass_state();
    ps.outline.clear();
    for (Vec2 p : points) ps.outline.push_back(im(p));
    bool pushed = begin_clip();
    if (want_fill) {
        // ImGui grows the anti-alias fringe outward only for clockwise outlines.
        if (signed_area2(points) < 0.0) std::reverse(ps.outline.begin(), ps.outline.end());
        list_->AddConvexPolyFilled(ps.outline.data(), int(ps.outline.size()), im(rec.fill));
    }
    if (has_stroke)
        list_->AddPolyline(ps.outline.data(), int(ps.outline.size()), im(rec.stroke.color),
                           closed ? ImDrawFlags_Closed : ImDrawFlags_None, stroke.width);
    end_clip(pushed);
}

void Painter::mesh(const Mesh& mesh) const {
    ShapeRecord rec;
    rec.kind = ShapeKind::Mesh;
    rec.points = mesh.vertices.size();
    rec.texture = mesh.texture;
    // Indices must form whole triangles. A mesh with vertices but no indices is accepted and
    // reported, then draws nothing.
    bool ok = mesh.indices.size() % 3 == 0 && !mesh.vertices.empty();
    for (const Vertex& v : mesh.vertices) {
        if (!ok) break;
        ok = v.pos.is_sane() && std::isfinite(v.uv.x) && std::isfinite(v.uv.y);
    }
    for (std::uint32_t i : mesh.indices) {
        if (!ok) break;
        // Each index is checked here because the run builder below uses it as a subscript without
        // a further test.
        ok = i < mesh.vertices.size();
    }
    if (ok) {
        rec.rect = {mesh.vertices[0].pos, mesh.vertices[0].pos};
        for (const Vertex& v : mesh.vertices) {
            rec.rect.min = {std::min(rec.rect.min.x, v.pos.x), std::min(rec.rect.min.y, v.pos.y)};
            rec.rect.max = {std::max(rec.rect.max.x, v.pos.x), std::max(rec.rect.max.y, v.pos.y)};
        }
    }
    rec.drawn = ok;
    report(rec);
    if (!ok || mesh.indices.empty() || !clip_.intersects(rec.rect)) return;

    bool pushed = begin_clip();
    ImTextureID tex = bridge::im(mesh.texture);
    bool push_tex = list_->_CmdHeader.TextureId != tex;
    if (push_tex) list_->PushTextureID(tex);
    // Vertex colours are faded one by one, as a mesh has no single fill colour for the opacity to
    // act on.
    auto color = [this](std::uint32_t c) { return faded(Color32::from_u32(c)).to_u32(); };

    // Runs of whole triangles whose distinct vertices fit 16-bit indices; each run is reserved on
    // its own so that ImGui starts a new vertex offset between runs.
    PassState& ps = ctx_->pass_state();
    std::vector<int>& remap = ps.remap;
    // Maps a mesh vertex to its position in the current run, with -1 for one not in the run yet.
    remap.assign(mesh.vertices.size(), -1);
    std::size_t tri = 0;
    const std::size_t n_idx = mesh.indices.size();
    std::vector<std::uint32_t>& run_vertices = ps.run_vertices;
    while (tri < n_idx) {
        run_vertices.clear();
        std::size_t end = tri;
        while (end < n_idx) {
            int fresh = 0;
            // A triangle that names a new vertex twice counts it twice. That can only end a run
            // slightly early, never overfill it.
            for (int k = 0; k < 3; ++k) fresh += remap[mesh.indices[end + k]] < 0 ? 1 : 0;
            // An empty run has room for any triangle, so each pass of the outer loop takes at
            // least one and the loop finishes.
            if (run_vertices.size() + fresh > kMaxMeshRun) break;
            for (int k = 0; k < 3; ++k) {
                std::uint32_t v = mesh.indices[end + k];
                if (remap[v] < 0) {
                    remap[v] = int(run_vertices.size());
                    run_vertices.push_back(v);
                }
            }
            end += 3;
        }
        // Must come before the reads below, because reserving can start a new vertex offset, which
        // resets the current index, and can move the write pointers.
        list_->PrimReserve(int(end - tri), int(run_vertices.size()));
        const unsigned base = list_->_VtxCurrentIdx;
        ImDrawVert* vw = list_->_VtxWritePtr;
        for (std::uint32_t v : run_vertices) {
            const Vertex& src = mesh.vertices[v];
            *vw++ = ImDrawVert{im(src.pos), im(src.uv), color(src.color)};
        }
        ImDrawIdx* iw = list_->_IdxWritePtr;
        for (std::size_t i = tri; i < end; ++i) *iw++ = static_cast<ImDrawIdx>(base + unsigned(remap[mesh.indices[i]]));
        // The vertices and indices were written directly, so the list's cursors are moved by hand,
        // by exactly the amounts reserved.
        list_->_VtxWritePtr = vw;
        list_->_IdxWritePtr = iw;
        list_->_VtxCurrentIdx += unsigned(run_vertices.size());
        // Resets just the entries this run touched, which is cheaper than clearing the whole map
        // when a large mesh needs several runs.
        for (std::uint32_t v : run_vertices) remap[v] = -1;
        tri = end;
    }
    if (push_tex) list_->PopTextureID();
    end_clip(pushed);
}

void Painter::image(TextureId texture, Rect rect, Rect uv, Color32 tint) const {
    ShapeRecord rec;
    rec.kind = ShapeKind::Image;
    rec.rect = rect;
    rec.fill = faded(tint);
    rec.texture = texture;
    // Texture coordinates need only be finite: values outside 0 to 1 and flipped rects pass
    // through.
    bool ok = rect.is_sane() && std::isfinite(uv.min.x) && std::isfinite(uv.min.y) && std::isfinite(uv.max.x) &&
              std::isfinite(uv.max.y);
    rec.drawn = ok;
    report(rec);
    if (!ok || rect.width() <= 0.0f || rect.height() <= 0.0f || rec.fill.a == 0 || !clip_.intersects(rect)) return;
    bool pushed = begin_clip();
    list_->AddImage(bridge::im(texture), im(rect.min), im(rect.max), im(uv.min), im(uv.max), im(rec.fill));
    end_clip(pushed);
}

// Draws a solid core surrounded by a ring that fades to transparent. The blur straddles the
// shadow's edge: a blur of 12 starts fading 6 inside the moved and spread rect and ends 6 outside
// it. The record keeps the rect as the caller gave it.
void Painter::shadow(Rect rect, CornerRadius radius, Shadow shadow) const {
    ShapeRecord rec;
    rec.kind = ShapeKind::Shadow;
    rec.rect = rect;
    rec.radius = radius;
    rec.fill = faded(shadow.color);
    rec.blur = shadow.blur;
    // Invalid input becomes a NaN rect, so the single check below rejects it without any
    // arithmetic on bad values.
    Rect r = rect.is_sane() && shadow.offset.is_sane() && is_sane(shadow.spread)
                 ? rect.translate(shadow.offset).expand(shadow.spread)
                 : Rect{{NAN, NAN}, {NAN, NAN}};
    float radii[4];
    bool ok = r.is_sane() && is_sane(shadow.blur) && shadow.blur >= 0.0f && clamp_radii(r, radius, radii);
    rec.drawn = ok;
    report(rec);
    if (!ok || rec.fill.a == 0 || r.width() <= 0.0f || r.height() <= 0.0f) return;
    float half = shadow.blur * 0.5f;
    Rect outer = r.expand(half);
    if (!clip_.intersects(outer)) return;
    // Without blur there is no ring to build, so the shape is an ordinary filled rect. draw_rect
    // does its own clip push.
    if (half <= 0.0f) {
        draw_rect(r, radii, rec.fill, Stroke{}, StrokeKind::Middle);
        return;
    }
    Rect inner = r.shrink(half);
    const float ppp = ctx_->input().pixels_per_point;
    PassState& ps = ctx_->pass_state();
    std::vector<ImVec2>& in_pts = ps.outline;
    std::vector<ImVec2>& out_pts = ps.outline_outer;
    in_pts.clear();
    out_pts.clear();
    float inner_limit = std::min(inner.width(), inner.height()) * 0.5f;
    const ArcTables& tables = arc_tables();
    for (int c = 0; c < 4; ++c) {
        float r_out = radii[c] + half;
        // A corner radius of 8 with half = 6 gives 14 on the outer outline and 2 on the inner one.
        float r_in = std::clamp(radii[c] - half, 0.0f, inner_limit);
        ImVec2 c_out = corner_center(outer, c, r_out);
        ImVec2 c_in = corner_center(inner, c, r_in);
        // The outer, larger radius sets the count for both outlines. They must have the same
        // number of points, because the ring joins point i of one to point i of the other.
        int n = arc_segments(tables, r_out, ppp);
        for (int j = 0; j <= n; ++j) {
            Vec2 d = arc_direction(tables, c, n, j);
            in_pts.push_back({c_in.x + r_in * d.x, c_in.y + r_in * d.y});
            out_pts.push_back({c_out.x + r_out * d.x, c_out.y + r_out * d.y});
        }
    }
    // The core and the ring share the core's outline vertices, so no seam can open between them.
    const int n = int(in_pts.size());
    bool pushed = begin_clip();
    // The core fan has n - 2 triangles and the ring n quads of two triangles. With four segments
    // per corner n is 20, which makes 54 + 120 = 174 indices and 40 vertices. The writes below
    // must match these numbers exactly.
    list_->PrimReserve((n - 2) * 3 + n * 6, 2 * n);
    const unsigned base = list_->_VtxCurrentIdx;
    const ImVec2 uv = list_->_Data->TexUvWhitePixel;
    const ImU32 core = im(rec.fill);
    for (int i = 0; i < n; ++i) list_->PrimWriteVtx(in_pts[i], uv, core);
    // Colour 0 is fully transparent, and blending between the vertex colours across the ring makes
    // the fade. Outer point i lands at index n + i.
    for (int i = 0; i < n; ++i) list_->PrimWriteVtx(out_pts[i], uv, 0);
    auto idx = [&](unsigned i) { list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + i)); };
    // A fan from vertex 0 covers the core because its outline is convex.
    for (int i = 1; i + 1 < n; ++i) {
        idx(0);
        idx(unsigned(i));
        idx(unsigned(i + 1));
    }
    for (int i = 0; i < n; ++i) {
        // The modulo joins the last point back to the first and so closes the ring.
        unsigned a = unsigned(i), b = unsigned((i + 1) % n);
        idx(a);
        idx(unsigned(n) + a);
        idx(unsigned(n) + b);
        idx(a);
        idx(unsigned(n) + b);
        idx(b);
    }
    end_clip(pushed);
}

// Splits the draw list into channels, at least one even when the count is 0 or negative. Painting
// goes to slot 0 until select() is called. The context and the list must outlive this object, and
// open_slots counts the splits still waiting to be merged.
PaintSlots::PaintSlots(const Painter& painter, int count)
    : ctx_(painter.ctx_), list_(painter.list_), splitter_(std::make_unique<ImDrawListSplitter>()), count_(std::max(count, 1)) {
    splitter_->Split(list_, count_);
    ++ctx_->pass_state().open_slots;
}

PaintSlots::~PaintSlots() {
    // Merging joins the channels in slot order, so a lower slot ends up underneath a higher one
    // whatever order they were painted in.
    splitter_->Merge(list_);
    splitter_->ClearFreeMemory();
    --ctx_->pass_state().open_slots;
}

// Redirects whatever is painted on this list from now on, by any painter, until another slot is
// selected.
void PaintSlots::select(int slot) {
    support::require_invariant(slot >= 0 && slot < count_, "paint slot index is within the slots split off");
    splitter_->SetCurrentChannel(list_, slot);
}

}  // namespace gui

namespace gui {

// Draws text that is already laid out, one textured quad per glyph from the font atlas. Row,
// baseline and glyph positions are relative to the galley's origin, so one galley can be painted
// at any position.
void Painter::galley(Vec2 pos, const Galley& galley, Color32 color) const {
    ShapeRecord rec;
    rec.kind = ShapeKind::Text;
    rec.rect = {pos, pos + galley.size};
    rec.fill = faded(color);
    rec.texture = TextureId::font_atlas();
    rec.points = galley.text.size();
    rec.drawn = pos.is_sane() && rec.rect.max.is_sane();
    report(rec);
    if (!rec.drawn || rec.fill.a == 0 || !clip_.intersects(rec.rect)) return;
    bool pushed = begin_clip();
    ImTextureID atlas = bridge::im(TextureId::font_atlas());
    bool push_tex = list_->_CmdHeader.TextureId != atlas;
    if (push_tex) list_->PushTextureID(atlas);
    FontSet& fonts = ctx_->fonts();
    ImU32 col = bridge::im(rec.fill);
    GlyphQuad q;
    for (const GalleyRow& row : galley.rows) {
        // Skips rows out of view, with a margin of one row height so that glyphs reaching beyond
        // their row's rect are not cut off.
        if (!clip_.intersects(Rect{pos + row.rect.min, pos + row.rect.max}.expand(row.rect.height()))) continue;
        for (const GlyphRun& run : row.runs) {
            for (std::size_t i = 0; i < run.code_points.size(); ++i) {
                // A false result means there is no quad to draw for this code point, and the rest
                // of the run carries on.
                if (!fonts.glyph_quad(run.source, run.code_points[i], run.size,
                                      {pos.x + run.x[i], pos.y + row.baseline}, q))
                    continue;
                // Reserved per glyph, after the quad is known, so a skipped glyph leaves no unused
                // vertices behind.
                list_->PrimReserve(6, 4);
                list_->PrimRectUV(bridge::im(q.pos.min), bridge::im(q.pos.max), bridge::im(q.uv.min),
                                  bridge::im(q.uv.max), col);
            }
        }
    }
    if (push_tex) list_->PopTextureID();
    end_clip(pushed);
}

// Returns the rect the text occupies even when it is clipped or transparent, so callers can use it
// for placement.
Rect Painter::text(Vec2 pos, std::string_view text, const FontId& font, Color32 color) const {
    auto laid = ctx_->fonts().layout(text, font);
    galley(pos, *laid, color);
    return {pos, pos + laid->size};
}

}  // namespace gui
