// An independent reference of the rasteriser, written straight from the formulas: per-pixel
// coverage by the fill rule over directly evaluated edge functions, source-over and modulation per
// channel with an exact t / 255 rounding, and the sampler in its stated f32 order. It shares no
// code with the span walk, the dividers or the SIMD builds; tests compare the renderer's bytes to
// it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "raster/renderer/textures.hpp"
#include "raster/surface/triangle.hpp"

namespace oracle {

// Vertices may reach 2^52 grid units, so a product of two coordinate differences can reach 2^106,
// far beyond 64 bits. __extension__ keeps pedantic builds from warning about the non-standard
// type.
__extension__ using I128 = __int128;

inline std::uint32_t div255(std::uint32_t t) { return (2 * t + 255) / 510; }  // t/255 half up
// Channel 0 is the lowest byte and channel 3, the alpha, is the highest.
inline std::uint32_t ch(std::uint32_t p, int c) { return (p >> (8 * c)) & 0xFF; }

inline std::uint32_t modulate(std::uint32_t x, std::uint32_t y) {
    std::uint32_t out = 0;
    // Two channels multiply to at most 65025, so each quotient is at most 255 and the shifted
    // results never overlap.
    for (int c = 0; c < 4; ++c) out |= div255(ch(x, c) * ch(y, c)) << (8 * c);
    return out;
}

// The source is added at full strength and only the destination is scaled, by 255 minus the source
// alpha, so colours are taken as premultiplied. Alpha follows the same formula as the colours. The
// cap at 255 matters when a source colour exceeds its own alpha, as the sum would otherwise spill
// into the next channel.
inline std::uint32_t blend_over(std::uint32_t dst, std::uint32_t src) {
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
        out |= std::min<std::uint32_t>(255, ch(src, c) + div255(ch(dst, c) * (255 - ch(src, 3)))) << (8 * c);
    return out;
}

inline std::uint32_t to_byte(float f) {
    if (f < 0.0f || std::isnan(f)) return 0;
    // Clamping comes before the cast because converting an out-of-range float to an integer is
    // undefined. 1.0 gives 255.5, which the clamp brings to 255.
    const float v = std::clamp(f * 255.0f + 0.5f, 0.0f, 255.0f);
    return static_cast<std::uint32_t>(v);
}

inline std::uint32_t to_pixel(const std::array<float, 4>& c) {
    return to_byte(c[0]) | to_byte(c[1]) << 8 | to_byte(c[2]) << 16 | to_byte(c[3]) << 24;
}

// ---- sampler ----

inline std::int32_t as_i32(float f) {
    if (std::isnan(f)) return 0;
    // The clamp is done in double because 2147483647 has no exact float, and the nearest one,
    // 2147483648, would overflow the cast.
    return static_cast<std::int32_t>(std::clamp(static_cast<double>(f), -2147483648.0, 2147483647.0));
}

// Maps any texel index into 0..n-1; n must be positive.
inline std::int64_t wrap_texel(std::int64_t i, std::int64_t n, raster::TextureWrapMode mode) {
    using raster::TextureWrapMode;
    // The remainder takes the sign of i, hence the second step: with n = 4, i = -1 gives -1 + 4 =
    // 3.
    if (mode == TextureWrapMode::Repeat) return ((i % n) + n) % n;
    if (mode == TextureWrapMode::MirroredRepeat) {
        // The pattern repeats every 2n texels, the second half reversed. With n = 4, i = 4 gives
        // 3, and i = -1 gives m = 7 and then 0, so the edge texel appears twice in a row.
        const std::int64_t m = ((i % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    }
    return std::clamp<std::int64_t>(i, 0, n - 1);
}

inline std::uint32_t sample(const raster::TextureEntry& e, float u, float v) {
    using raster::TextureWrapMode;
    const auto mode = e.options.wrap_mode;
    const bool linear = e.options.magnification == raster::TextureFilter::Linear;
    const auto at = [&](std::int64_t x, std::int64_t y) { return e.texels[static_cast<std::size_t>(y) * e.width + static_cast<std::size_t>(x)]; };
    // Repeat with linear filtering is left out of this shortcut because its sample at 0 lies
    // halfway between the last and the first texel, so it has to blend across the seam.
    if (u == 0.0f && v == 0.0f && !(mode == TextureWrapMode::Repeat && linear)) return at(0, 0);
    const auto wrap = [&](float t) {
        if (mode == TextureWrapMode::Repeat) {
            // fmod keeps the sign of t, so -0.25 becomes 0.75 after the correction. A tiny
            // negative t can round up to exactly 1.0, and infinity becomes NaN; the code below
            // must cope with both.
            float r = std::fmod(t, 1.0f);
            return r < 0.0f ? r + 1.0f : r;
        }
        if (mode == TextureWrapMode::MirroredRepeat) {
            // The period is 2 and its upper half runs backwards: 1.25 gives 0.75, and -0.25
            // becomes 1.75 and then 0.25.
            float r = std::fmod(t, 2.0f);
            if (r < 0.0f) r += 2.0f;
            return r > 1.0f ? 2.0f - r : r;
        }
        return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    };
    const float x = wrap(u) * static_cast<float>(e.width);
    const float y = wrap(v) * static_cast<float>(e.height);
    const auto w = static_cast<std::int64_t>(e.width), h = static_cast<std::int64_t>(e.height);
    // A wrapped coordinate of exactly 1.0 gives x equal to the width, one past the last texel, so
    // the index is clamped again.
    if (!linear) return at(std::clamp<std::int64_t>(as_i32(x), 0, w - 1), std::clamp<std::int64_t>(as_i32(y), 0, h - 1));
    // Texel centres lie at half-integers. After this shift a whole number means a centre, and the
    // fraction is the weight of the next texel.
    const float px = x - 0.5f, py = y - 0.5f;
    const std::int64_t x0 = as_i32(std::floor(px)), y0 = as_i32(std::floor(py));
    const float fx = px - static_cast<float>(x0), fy = py - static_cast<float>(y0);
    // The neighbours can be -1 or w, so they are wrapped as indices: Repeat takes the texel from
    // the opposite side, and clamping repeats the edge.
    const std::int64_t cx0 = wrap_texel(x0, w, mode), cx1 = wrap_texel(x0 + 1, w, mode);
    const std::int64_t cy0 = wrap_texel(y0, h, mode), cy1 = wrap_texel(y0 + 1, h, mode);
    // Exactly on a centre the texel is returned as stored, without a trip through float.
    if (fx == 0.0f && fy == 0.0f) return at(cx0, cy0);
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const auto t = [&](std::int64_t xx, std::int64_t yy) { return static_cast<float>(ch(at(xx, yy), c)) / 255.0f; };
        // Float addition is not associative, so the order of terms is part of the result: the
        // neighbour in y is added before the neighbour in x.
        float s = (1.0f - fx) * (1.0f - fy) * t(cx0, cy0);
        s = s + (1.0f - fx) * fy * t(cx0, cy1);
        s = s + fx * (1.0f - fy) * t(cx1, cy0);
        s = s + fx * fy * t(cx1, cy1);
        // A NaN sum is passed on to to_byte, which turns it into 0.
        const float clamped = std::isnan(s) ? s : std::clamp(s, 0.0f, 1.0f);
        out |= to_byte(clamped) << (8 * c);
    }
    return out;
}

// ---- triangles ----

enum class Kind { TexturedGouraud, GouraudOpaque, GouraudBlend, TexturedTint, SolidBlend, SolidOpaque };

struct Grid {
    std::int64_t scale;
};

// Division rounded down, for positive b only. Plain division truncates towards zero, so -5 / 4
// gives -1 while this gives -2; box edges left of or above the origin depend on it.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// A triangle snapped to a grid of scale units per pixel, with half a pixel as the offset to a
// centre. All coverage decisions use these integers, so they are exact.
struct Triangle {
    std::array<std::int64_t, 3> X{}, Y{};
    std::int64_t scale = 0, half = 0;
    I128 area = 0;
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box in pixels, max exclusive

    // Raw edge function of edge i (opposite vertex i) at a point in grid units.
    I128 edge(int i, I128 px, I128 py) const {
        // This is the cross product of a -> b and a -> p, positive on the inner side when the area
        // is positive. For (0,0), (16,0), (0,16), edge 2 is 16 * py, which at vertex 2 gives 256,
        // twice the area.
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        return (px - X[a]) * (Y[a] - Y[b]) + (py - Y[a]) * (X[b] - X[a]);
    }
    // At scale 4, pixel 3 has its centre at 14.
    I128 centre_x(std::int64_t x) const { return I128{x} * scale + half; }
    I128 centre_y(std::int64_t y) const { return I128{y} * scale + half; }
    bool covers(std::int64_t x, std::int64_t y) const {
        for (int i = 0; i < 3; ++i) {
            const int a = (i + 1) % 3, b = (i + 2) % 3;
            // A centre exactly on an edge counts only if the edge runs towards larger y, or is
            // horizontal and runs towards smaller x. Two triangles of the same winding traverse a
            // shared edge in opposite directions, so just one of them takes the centre. In the
            // triangle (0,0), (16,0), (0,16), centre (2,14) on the slanted edge is covered, while
            // centres on x = 0 or y = 0 are not.
            const bool takes_centres = Y[a] < Y[b] || (Y[a] == Y[b] && X[b] < X[a]);
            const I128 e = edge(i, centre_x(x), centre_y(y));
            if (takes_centres ? e < 0 : e <= 0) return false;
        }
        return true;
    }
};

// Snaps the vertices, then finds the clipped pixel box; an empty result means there is nothing to
// draw. The checks run in order, since each later step relies on the ranges the earlier ones
// establish.
inline std::optional<Triangle> setup(const raster::TrianglePaint& p, raster::SubpixelPrecision precision) {
    Triangle t;
    t.scale = precision == raster::SubpixelPrecision::Fine ? 256 : 4;
    t.half = t.scale / 2;
    for (int i = 0; i < 3; ++i) {
        const double x = static_cast<double>(p.positions[i].x) * static_cast<double>(t.scale);
        const double y = static_cast<double>(p.positions[i].y) * static_cast<double>(t.scale);
        // Within 2^52 the casts below are defined, and coordinate differences still fit easily in
        // 64 bits.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > std::ldexp(1.0, 52) || std::fabs(y) > std::ldexp(1.0, 52))
            return std::nullopt;
        // Snapping goes towards zero, so -0.9 grid units becomes 0, not -1.
        t.X[i] = static_cast<std::int64_t>(std::trunc(x));
        t.Y[i] = static_cast<std::int64_t>(std::trunc(y));
    }
    t.area = t.edge(2, t.X[2], t.Y[2]);  // edge 0 -> 1 evaluated at vertex 2: the doubled area
    // Drops degenerate triangles and those of the opposite winding. What remains has non-negative
    // edge values inside and an area that can be divided by.
    if (t.area <= 0) return std::nullopt;
    const auto clip = [](std::int64_t v, std::uint64_t lo, std::uint64_t hi) {
        return std::min<std::int64_t>(std::max<std::int64_t>(v, static_cast<std::int64_t>(lo)), static_cast<std::int64_t>(hi));
    };
    // The lower bound may include one pixel too many, while the upper bound is exact. At scale 4,
    // a minimum of 5 gives pixel 0 although its centre, 2, lies outside. The start still matters,
    // because plane() takes its base values there and the float results depend on it.
    t.x0 = clip(floor_div(*std::ranges::min_element(t.X) - t.half, t.scale), p.clip_x0, p.clip_x1);
    t.x1 = clip(floor_div(*std::ranges::max_element(t.X) + t.half, t.scale), p.clip_x0, p.clip_x1);
    t.y0 = clip(floor_div(*std::ranges::min_element(t.Y) - t.half, t.scale), p.clip_y0, p.clip_y1);
    t.y1 = clip(floor_div(*std::ranges::max_element(t.Y) + t.half, t.scale), p.clip_y0, p.clip_y1);
    if (t.x1 <= t.x0 || t.y1 <= t.y0) return std::nullopt;
    // Refused when an edge's step or its values over the box (one sample step beyond included,
    // one below for the bias) could leave 64 bits.
    const auto fits = [](I128 v) { return v >= INT64_MIN && v <= INT64_MAX; };
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        if (!fits(I128{t.scale} * (t.Y[a] - t.Y[b])) || !fits(I128{t.scale} * (t.X[b] - t.X[a]))) return std::nullopt;
        // An edge function is linear, so its extremes over the box lie at the corners and testing
        // those four is enough.
        for (std::int64_t cx : {t.x0, t.x1})
            for (std::int64_t cy : {t.y0, t.y1}) {
                const I128 e = t.edge(i, t.centre_x(cx), t.centre_y(cy));
                if (!fits(e) || !fits(e - 1)) return std::nullopt;
            }
    }
    return t;
}

// An attribute of N floats that varies linearly: its value at the centre of the box's first pixel
// and its change per pixel in x and y.
template <std::size_t N>
struct Plane {
    std::array<float, N> at_p{}, dx{}, dy{};
};

template <std::size_t N>
Plane<N> plane(const Triangle& t, const std::array<std::array<float, N>, 3>& a) {
    const float inv = 1.0f / static_cast<float>(t.area);
    const auto value = [&](std::int64_t x, std::int64_t y) {
        // The narrowing to 64 bits loses nothing: setup() has checked the box corners, and the
        // points used here lie within them.
        const float w0 = static_cast<float>(static_cast<std::int64_t>(t.edge(0, t.centre_x(x), t.centre_y(y)))) * inv;
        const float w1 = static_cast<float>(static_cast<std::int64_t>(t.edge(1, t.centre_x(x), t.centre_y(y)))) * inv;
        // The third weight is the remainder, not a third edge evaluation; the two can differ in
        // the last bits.
        const float w2 = (1.0f - w0) - w1;
        std::array<float, N> out{};
        for (std::size_t c = 0; c < N; ++c) out[c] = (a[0][c] * w0 + a[1][c] * w1) + a[2][c] * w2;
        return out;
    };
    Plane<N> p;
    p.at_p = value(t.x0, t.y0);
    // The steps are differences between evaluated neighbours, so they carry the rounding of both
    // evaluations.
    const auto r = value(t.x0 + 1, t.y0), d = value(t.x0, t.y0 + 1);
    for (std::size_t c = 0; c < N; ++c) {
        p.dx[c] = r[c] - p.at_p[c];
        p.dy[c] = d[c] - p.at_p[c];
    }
    return p;
}

// Draws one triangle of the given kind into pixels (width x height); false when it draws nothing.
inline bool fill_triangle(Kind kind, raster::SubpixelPrecision precision, std::vector<std::uint32_t>& pixels,
                          std::size_t width, const raster::TrianglePaint& p, const raster::TextureEntry* texture) {
    const auto t = setup(p, precision);
    if (!t) return false;
    const auto colours = plane<4>(*t, p.colours);
    const auto uvs = plane<2>(*t, std::array<std::array<float, 2>, 3>{{{p.uvs[0].x, p.uvs[0].y}, {p.uvs[1].x, p.uvs[1].y}, {p.uvs[2].x, p.uvs[2].y}}});
    std::array<float, 4> colour_row = colours.at_p;
    std::array<float, 2> uv_row = uvs.at_p;
    for (std::int64_t y = t->y0; y < t->y1; ++y) {
        std::optional<std::int64_t> first;
        std::array<float, 4> c{};
        std::array<float, 2> uv{};
        for (std::int64_t x = t->x0; x < t->x1; ++x) {
            if (!t->covers(x, y)) continue;
            // A row starts with one multiplication from the box edge to its first covered pixel,
            // then advances by addition. Adding from the box edge instead would round differently.
            // A triangle is convex, so the covered pixels of a row form one run and no step is
            // missed.
            if (!first) {
                first = x;
                const float k = static_cast<float>(x - t->x0);
                for (int i = 0; i < 4; ++i) c[i] = colour_row[i] + colours.dx[i] * k;
                for (int i = 0; i < 2; ++i) uv[i] = uv_row[i] + uvs.dx[i] * k;
            }
            std::uint32_t& px = pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
            // Only the two textured kinds read the texture, so it may be null for the others. The
            // opaque kinds ignore the old pixel.
            switch (kind) {
                case Kind::TexturedGouraud: px = blend_over(px, modulate(to_pixel(c), sample(*texture, uv[0], uv[1]))); break;
                case Kind::GouraudOpaque: px = modulate(to_pixel(c), p.sampled_texel); break;
                case Kind::GouraudBlend: px = blend_over(px, modulate(to_pixel(c), p.sampled_texel)); break;
                case Kind::TexturedTint: px = blend_over(px, modulate(sample(*texture, uv[0], uv[1]), p.vertex_colour)); break;
                case Kind::SolidBlend: px = blend_over(px, p.solid_colour); break;
                case Kind::SolidOpaque: px = p.solid_colour; break;
            }
            for (int i = 0; i < 4; ++i) c[i] += colours.dx[i];
            for (int i = 0; i < 2; ++i) uv[i] += uvs.dx[i];
        }
        // Rows advance even when no pixel in them was covered, which keeps the gradient in step
        // with y.
        for (int i = 0; i < 4; ++i) colour_row[i] += colours.dy[i];
        for (int i = 0; i < 2; ++i) uv_row[i] += uvs.dy[i];
    }
    return true;
}

// ---- rectangles ----

enum class RectKind { Opaque, Blend, Textured };

// Gives the first pixel whose centre lies beyond v, for v of at least -0.5. With v = 2.5, the
// centre of pixel 2, the result is 3: a minimum there leaves pixel 2 out and a maximum there
// includes it, matching the triangle rule.
inline std::int64_t edge_pixel(float v) {
    const double r = std::trunc(static_cast<double>(v + 0.5f));
    return static_cast<std::int64_t>(std::clamp(r, -9.2e18, 9.2e18));
}

// Draws one rectangle fill into pixels; false when it draws nothing.
inline bool fill_rect(RectKind kind, std::vector<std::uint32_t>& pixels, std::size_t width, const raster::TrianglePaint& p,
                      const raster::TextureEntry* texture) {
    if (!std::isfinite(p.bbox_min.x) || !std::isfinite(p.bbox_min.y) || !std::isfinite(p.bbox_max.x) || !std::isfinite(p.bbox_max.y))
        return false;
    const std::int64_t c0 = std::max<std::int64_t>(static_cast<std::int64_t>(p.clip_x0), edge_pixel(p.bbox_min.x));
    const std::int64_t c1 = std::min<std::int64_t>(static_cast<std::int64_t>(p.clip_x1), edge_pixel(p.bbox_max.x));
    const std::int64_t r0 = std::max<std::int64_t>(static_cast<std::int64_t>(p.clip_y0), edge_pixel(p.bbox_min.y));
    const std::int64_t r1 = std::min<std::int64_t>(static_cast<std::int64_t>(p.clip_y1), edge_pixel(p.bbox_max.y));
    if (c1 <= c0 || r1 <= r0) return false;
    const auto at = [&](std::int64_t c, std::int64_t r) -> std::uint32_t& { return pixels[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)]; };
    // Solid fills return before the texture is touched, so it may be null for them.
    if (kind != RectKind::Textured) {
        for (std::int64_t r = r0; r < r1; ++r)
            for (std::int64_t c = c0; c < c1; ++c)
                at(c, r) = kind == RectKind::Opaque ? p.solid_colour : blend_over(at(c, r), p.solid_colour);
        return true;
    }
    // Reduces three coordinates to their range, skipping NaN unless all are NaN. Only the range
    // survives, so a mirrored mapping is drawn unmirrored.
    const auto lo_hi = [](float a, float b, float c) {
        std::vector<float> v;
        for (float f : {a, b, c})
            if (!std::isnan(f)) v.push_back(f);
        if (v.empty()) return std::array<float, 2>{a, a};
        return std::array<float, 2>{*std::ranges::min_element(v), *std::ranges::max_element(v)};
    };
    const auto u = lo_hi(p.uvs[0].x, p.uvs[1].x, p.uvs[2].x);
    const auto v = lo_hi(p.uvs[0].y, p.uvs[1].y, p.uvs[2].y);
    // The divisor is not zero: a non-empty pixel range implies that the maximum lies above the
    // minimum.
    const float du = (u[1] - u[0]) / (p.bbox_max.x - p.bbox_min.x);
    const float dv = (v[1] - v[0]) / (p.bbox_max.y - p.bbox_min.y);
    // From the rectangle's minimum to the first covered pixel (negative when that pixel starts
    // before it): the first sample lies at that pixel's centre.
    float ox = static_cast<float>(c0) - p.bbox_min.x, oy = static_cast<float>(r0) - p.bbox_min.y;
    if (std::isnan(ox)) ox = 0.0f;
    if (std::isnan(oy)) oy = 0.0f;
    // With a minimum of 2.25 and first pixel 2, the offset is -0.25; adding half a pixel puts the
    // sample 0.25 past the minimum, at centre 2.5.
    const float u_first = (u[0] + du * ox) + du * 0.5f, v_first = (v[0] + dv * oy) + dv * 0.5f;
    // Direct copy: every covered centre within 0.01 texel of a texel centre at one texel per pixel.
    const auto axis = [](float first, float last, float step, std::int64_t n, std::size_t size) -> std::optional<std::uint64_t> {
        // The start error and the drift over the run are added together. For 51 pixels at step
        // 1.0001 the drift is 0.005, so a start at 3.502 passes with 0.007 while 3.51 fails with
        // 0.015.
        const bool ok = std::isfinite(first) && first >= 0.0f && std::isfinite(last) && last >= 0.0f && std::isfinite(step) &&
                        std::fabs(step - 1.0f) < 0.01f &&
                        static_cast<float>(n - 1) * std::fabs(step - 1.0f) + std::fabs(first - std::floor(first) - 0.5f) < 0.01f;
        if (!ok) return std::nullopt;
        const double f = std::floor(first);
        // The copy indexes texels without wrapping, so the whole run must fit inside the texture.
        if (f + static_cast<double>(n) > static_cast<double>(size)) return std::nullopt;
        return static_cast<std::uint64_t>(f);
    };
    const float W = static_cast<float>(texture->width), H = static_cast<float>(texture->height);
    const auto tx = axis(u_first * W, u[1] * W, du * W, c1 - c0, texture->width);
    const auto ty = axis(v_first * H, v[1] * H, dv * H, r1 - r0, texture->height);
    float vv = v_first;
    for (std::int64_t r = r0; r < r1; ++r) {
        float uu = u_first;
        for (std::int64_t c = c0; c < c1; ++c) {
            // Both axes must qualify, otherwise the whole rectangle is sampled. The copy bypasses
            // wrapping and filtering.
            const std::uint32_t texel = (tx && ty) ? texture->texels[(*ty + static_cast<std::uint64_t>(r - r0)) * texture->width + *tx + static_cast<std::uint64_t>(c - c0)]
                                                   : sample(*texture, uu, vv);
            at(c, r) = blend_over(at(c, r), modulate(texel, p.vertex_colour));
            // Coordinates accumulate by addition and restart with each row, so rounding does not
            // carry from one row to the next in x.
            uu += du;
        }
        vv += dv;
    }
    return true;
}

}  // namespace oracle
