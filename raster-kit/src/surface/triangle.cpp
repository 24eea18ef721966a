#include "raster/surface/triangle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace raster {
namespace {

using i128 = Int128;

struct Grid {
    std::int64_t scale, half;
    int shift;
};

constexpr Grid grid_of(SubpixelPrecision precision) {
    return precision == SubpixelPrecision::Fine ? Grid{256, 128, 8} : Grid{4, 2, 2};
}

constexpr bool fits_i64(i128 v) {
    return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

// A coordinate on the sub-pixel grid, truncated toward zero (10.3 px at Fine is 2636); false for
// an infinite or NaN coordinate or one beyond 2^52 grid units (one compare catches all three).
[[gnu::always_inline]] inline bool to_grid(float coordinate, double scale, std::int64_t& out) {
    const double scaled = static_cast<double>(coordinate) * scale;
    if (!(std::fabs(scaled) <= 4503599627370496.0)) return false;  // 2^52
    out = static_cast<std::int64_t>(scaled);
    return true;
}

std::int64_t clip_bound(std::uint64_t clip) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(clip, std::numeric_limits<std::int64_t>::max()));
}

// Value of one attribute plane at a point given by its raw edge values.
template <std::size_t N>
std::array<float, N> plane_value(const std::array<std::array<float, N>, 3>& a, std::int64_t e0,
                                 std::int64_t e1, float inv_area) {
    const float w0 = static_cast<float>(e0) * inv_area;
    const float w1 = static_cast<float>(e1) * inv_area;
    const float w2 = 1.0f - w0 - w1;
    std::array<float, N> out{};
    for (std::size_t c = 0; c < N; ++c) out[c] = a[0][c] * w0 + a[1][c] * w1 + a[2][c] * w2;
    return out;
}

template <std::size_t N>
void setup_plane(const std::array<EdgeFunction, 3>& e, const std::array<std::array<float, N>, 3>& a,
                 float inv_area, std::array<float, N>& step_x, std::array<float, N>& step_y,
                 std::array<float, N>& start) {
    start = plane_value(a, e[0].value, e[1].value, inv_area);
    const auto right = plane_value(a, e[0].value + e[0].step_x, e[1].value + e[1].step_x, inv_area);
    const auto down = plane_value(a, e[0].value + e[0].step_y, e[1].value + e[1].step_y, inv_area);
    for (std::size_t c = 0; c < N; ++c) {
        step_x[c] = right[c] - start[c];
        step_y[c] = down[c] - start[c];
    }
}

// The setup in integers of type T: Int128 in general, i64 when the grid coordinates are small
// enough that no product or sum below can leave i64 (then every range check passes, and both
// give the same record).
template <class T>
bool setup_in(const TrianglePaint& paint, const Grid& g, const std::array<std::int64_t, 3>& X,
              const std::array<std::int64_t, 3>& Y, TriangleSetup& s) {
    const T area = T{X[1] - X[0]} * (Y[2] - Y[0]) - T{Y[1] - Y[0]} * (X[2] - X[0]);
    if (area < 1) return false;

    const std::int64_t cx0 = clip_bound(paint.clip_x0), cx1 = clip_bound(paint.clip_x1);
    const std::int64_t cy0 = clip_bound(paint.clip_y0), cy1 = clip_bound(paint.clip_y1);
    const auto clamp_to = [](std::int64_t v, std::int64_t c0, std::int64_t c1) { return std::min(std::max(v, c0), c1); };
    s.min_x = clamp_to((std::min({X[0], X[1], X[2]}) - g.half) >> g.shift, cx0, cx1);
    s.max_x = clamp_to((std::max({X[0], X[1], X[2]}) + g.half) >> g.shift, cx0, cx1);
    s.min_y = clamp_to((std::min({Y[0], Y[1], Y[2]}) - g.half) >> g.shift, cy0, cy1);
    s.max_y = clamp_to((std::max({Y[0], Y[1], Y[2]}) + g.half) >> g.shift, cy0, cy1);
    if (s.max_x - s.min_x <= 0 || s.max_y - s.min_y <= 0) return false;

    s.inv_area = 1.0f / static_cast<float>(area);
    if (!std::isfinite(s.inv_area) || s.inv_area == 0.0f) return false;

    const T px = T{s.min_x} * g.scale + g.half;
    const T py = T{s.min_y} * g.scale + g.half;
    const T w = std::max<std::int64_t>(s.max_x - s.min_x, 1);
    const T h = std::max<std::int64_t>(s.max_y - s.min_y, 1);
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;  // edge i runs from vertex i+1 to vertex i+2
        const T step_x = T{g.scale} * (Y[a] - Y[b]);
        const T step_y = T{g.scale} * (X[b] - X[a]);
        const T value = (px - X[a]) * (Y[a] - Y[b]) + (py - Y[a]) * (X[b] - X[a]);
        if constexpr (!std::is_same_v<T, std::int64_t>) {
            const T least = value + std::min<T>(step_x * w, 0) + std::min<T>(step_y * h, 0) - 1;
            const T greatest = value + std::max<T>(step_x * w, 0) + std::max<T>(step_y * h, 0);
            if (!fits_i64(step_x) || !fits_i64(step_y) || !fits_i64(value) || !fits_i64(least) || !fits_i64(greatest))
                return false;
        }
        s.edges[i] = {static_cast<std::int64_t>(step_x), static_cast<std::int64_t>(step_y),
                      static_cast<std::int64_t>(value)};
        s.biases[i] = (Y[a] > Y[b] || (Y[a] == Y[b] && X[b] >= X[a])) ? -1 : 0;
    }
    s.row_values = {};
    return true;
}

}  // namespace

bool setup_triangle_into(const TrianglePaint& paint, SubpixelPrecision precision, TriangleSetup& setup) {
    const Grid g = grid_of(precision);
    const double scale = static_cast<double>(g.scale);
    std::array<std::int64_t, 3> X{}, Y{};
    for (int i = 0; i < 3; ++i)
        if (!to_grid(paint.positions[i].x, scale, X[i]) || !to_grid(paint.positions[i].y, scale, Y[i])) return false;
    // Below 2^24 on the grid, differences stay below 2^25, the pixel range below 2^23, and the
    // largest term (a step of at most 2^33 times a width below 2^23) below 2^56.
    constexpr std::uint64_t kSmall = std::uint64_t{1} << 24;
    const auto small = [](std::int64_t v) { return static_cast<std::uint64_t>(v) + (kSmall - 1) < 2 * kSmall - 1; };
    const bool all_small = small(X[0]) & small(X[1]) & small(X[2]) & small(Y[0]) & small(Y[1]) & small(Y[2]);
    return all_small ? setup_in<std::int64_t>(paint, g, X, Y, setup) : setup_in<i128>(paint, g, X, Y, setup);
}

std::optional<TriangleSetup> setup_triangle(const TrianglePaint& paint, SubpixelPrecision precision) {
    TriangleSetup setup;
    if (!setup_triangle_into(paint, precision, setup)) return std::nullopt;
    return setup;
}

EdgeDivisor::EdgeDivisor(std::int64_t step_x) {
    divisor_ = step_x == 0 ? 1 : (step_x < 0 ? 0 - static_cast<std::uint64_t>(step_x)
                                             : static_cast<std::uint64_t>(step_x));
    if ((divisor_ & (divisor_ - 1)) == 0) {
        power_of_two_ = true;
        shift_ = static_cast<unsigned>(__builtin_ctzll(divisor_));
        return;
    }
    // Round-up multiplier with an add step (Granlund and Montgomery): exact for every 64-bit n.
    const unsigned l = 64u - static_cast<unsigned>(__builtin_clzll(divisor_ - 1));  // ceil(log2 d)
    // (2^l - d) 2^64 / d: the high word is below d, so the quotient fits 64 bits and one 128-by-64
    // division gives it, where the compiler would call its general 128-bit routine.
    std::uint64_t quotient = 0, remainder = 0;
    __asm__("divq %[d]" : "=a"(quotient), "=d"(remainder) : [d] "r"(divisor_), "a"(std::uint64_t{0}),
            "d"((std::uint64_t{1} << l) - divisor_));
    (void)remainder;
    magic_ = quotient + 1;
    shift_ = l - 1;
    power_of_two_ = false;
}

EdgeDivisors build_edge_divisors(const std::array<EdgeFunction, 3>& edges) {
    return {EdgeDivisor(edges[0].step_x), EdgeDivisor(edges[1].step_x), EdgeDivisor(edges[2].step_x)};
}

std::optional<RowSpan> solve_row_span(const std::array<EdgeFunction, 3>& edges,
                                      const std::array<std::int64_t, 3>& row_values,
                                      std::int64_t width, const EdgeDivisors& divisors) {
    std::uint64_t start = 0;
    std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
    for (int i = 0; i < 3; ++i) {
        const std::int64_t v = row_values[i];
        const std::int64_t s = edges[i].step_x;
        if (v < 0) {
            if (s <= 0) return std::nullopt;
            start = std::max(start, divisors[i].ceil_quotient(0 - static_cast<std::uint64_t>(v)));
        } else if (s < 0) {
            end = std::min(end, divisors[i].quotient(static_cast<std::uint64_t>(v)) + 1);
        }
    }
    end = std::min(end, static_cast<std::uint64_t>(std::max<std::int64_t>(width, 0)));
    if (start >= end) return std::nullopt;
    return RowSpan{start, end};
}

ColorGradient setup_colour_plane(const std::array<EdgeFunction, 3>& edges,
                                 const std::array<std::array<float, 4>, 3>& colours, float inv_area) {
    ColorGradient g;
    setup_plane(edges, colours, inv_area, g.step_x, g.step_y, g.row_start);
    g.current = g.row_start;
    return g;
}

UvGradient setup_uv_plane(const std::array<EdgeFunction, 3>& edges, const std::array<Point2, 3>& uvs,
                          float inv_area) {
    const std::array<std::array<float, 2>, 3> a{{{uvs[0].x, uvs[0].y}, {uvs[1].x, uvs[1].y}, {uvs[2].x, uvs[2].y}}};
    UvGradient g;
    setup_plane(edges, a, inv_area, g.step_x, g.step_y, g.row_start);
    g.current = g.row_start;
    return g;
}

}  // namespace raster
