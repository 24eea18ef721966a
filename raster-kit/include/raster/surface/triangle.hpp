// Triangle setup and scan conversion. A triangle (a TrianglePaint record) is placed on a
// fixed-point grid, its three edge functions are set up exactly in integers, and each row of its
// bounding box is solved for the one covered run of pixels. Vertex colours and texture
// coordinates are interpolated along affine f32 planes.
//
// Fill rule: pixel (x, y) is covered when E(centre) + bias >= 0 for all three edges; the top and
// left edges leave out the centres on them, the right and bottom edges take them in. Only
// triangles listed clockwise on the screen (y down) have a positive area and draw.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "raster/color/gradient.hpp"

namespace raster {

// 128-bit integers for the exact setup arithmetic and the divider's high product.
__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

struct Point2 {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const Point2&) const = default;
};

// One triangle as the mesh rasteriser hands it to a fill.
struct TrianglePaint {
    // Clip in whole pixels, x1 and y1 exclusive, inside the target surface.
    std::uint64_t clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0;
    std::array<std::array<float, 4>, 3> colours{};  // byte / 255, alpha last
    std::array<Point2, 3> positions{};              // device pixels, translation added
    std::array<Point2, 3> uvs{};                    // normalised texture coordinates
    Point2 bbox_min, bbox_max;
    std::uint32_t sampled_texel = 0;  // texture at the one texture coordinate
    std::uint32_t vertex_colour = 0;  // packed colour of vertex 0
    std::uint32_t solid_colour = 0;   // sampled_texel times the colour of vertex 0
    bool operator==(const TrianglePaint&) const = default;
};

// Fine: 8 fractional bits; Coarse: 2, for boxes or meshes beyond 4096 pixels.
enum class SubpixelPrecision : std::uint8_t { Fine, Coarse };

struct EdgeFunction {
    std::int64_t step_x = 0;  // change per pixel to the right
    std::int64_t step_y = 0;  // change per row downward
    std::int64_t value = 0;   // value at the first sample point of the current row
    bool operator==(const EdgeFunction&) const = default;
};

struct TriangleSetup {
    std::int64_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // inside the clip, max exclusive
    float inv_area = 0.0f;                                     // 1 / doubled area
    std::array<EdgeFunction, 3> edges{};                       // edge i lies opposite vertex i
    std::array<std::int64_t, 3> row_values{};                  // biased values of the row
    std::array<std::int8_t, 3> biases{};                       // 0 or -1
    bool operator==(const TriangleSetup&) const = default;
};

// Exact unsigned 64-bit division by |step_x| (1 when it is 0), by a reciprocal multiplier or a
// shift, so the per-row divisions need no division instruction.
class EdgeDivisor {
public:
    EdgeDivisor() = default;
    explicit EdgeDivisor(std::int64_t step_x);
    std::uint64_t divisor() const { return divisor_; }
    std::uint64_t quotient(std::uint64_t n) const {
        if (power_of_two_) return n >> shift_;
        const std::uint64_t t = static_cast<std::uint64_t>((static_cast<UInt128>(magic_) * n) >> 64);
        return (t + ((n - t) >> 1)) >> shift_;
    }
    std::uint64_t ceil_quotient(std::uint64_t n) const {
        const std::uint64_t q = quotient(n);
        return q + (n - q * divisor_ != 0 ? 1 : 0);
    }

private:
    std::uint64_t divisor_ = 1;
    std::uint64_t magic_ = 0;
    unsigned shift_ = 0;
    bool power_of_two_ = true;
};

using EdgeDivisors = std::array<EdgeDivisor, 3>;

// A covered run of a row: pixel offsets from min_x, end exclusive.
struct RowSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const RowSpan&) const = default;
};

// A two-channel plane of texture coordinates, walked like a ColorGradient.
struct UvGradient {
    std::array<float, 2> step_x{}, step_y{}, row_start{}, current{};
    bool operator==(const UvGradient&) const = default;
};

// Nothing when the triangle draws no pixel: a non-finite vertex or one beyond 2^52 / scale
// pixels, an area below one grid unit (or counter-clockwise), a box outside the clip, or edge
// values that could leave 64 bits.
std::optional<TriangleSetup> setup_triangle(const TrianglePaint& paint, SubpixelPrecision precision);
// The same into the caller's record, the fills' form, which spares copying it; false for nothing
// (the record then means nothing).
bool setup_triangle_into(const TrianglePaint& paint, SubpixelPrecision precision, TriangleSetup& setup);

EdgeDivisors build_edge_divisors(const std::array<EdgeFunction, 3>& edges);

std::optional<RowSpan> solve_row_span(const std::array<EdgeFunction, 3>& edges,
                                      const std::array<std::int64_t, 3>& row_values,
                                      std::int64_t width, const EdgeDivisors& divisors);

// The same run as solve_row_span, found by testing each pixel's edge values: for a box this narrow
// that costs less than building the divisors (a row's covered pixels are one interval, so the
// first covered pixel and the first uncovered one after it bound the run). Every value tested
// lies between the row's values at 0 and at width, which setup_triangle keeps within 64 bits.
inline constexpr std::int64_t kScanWidth = 8;
inline std::optional<RowSpan> scan_row_span(const std::array<EdgeFunction, 3>& edges,
                                            const std::array<std::int64_t, 3>& row_values, std::int64_t width) {
    std::int64_t e0 = row_values[0], e1 = row_values[1], e2 = row_values[2];
    const std::int64_t s0 = edges[0].step_x, s1 = edges[1].step_x, s2 = edges[2].step_x;
    std::int64_t x = 0;
    for (; x < width && (e0 | e1 | e2) < 0; ++x) e0 += s0, e1 += s1, e2 += s2;  // a sign set: outside
    if (x == width) return std::nullopt;
    const std::int64_t start = x;
    for (; x < width && (e0 | e1 | e2) >= 0; ++x) e0 += s0, e1 += s1, e2 += s2;
    return RowSpan{static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(x)};
}

ColorGradient setup_colour_plane(const std::array<EdgeFunction, 3>& edges,
                                 const std::array<std::array<float, 4>, 3>& colours, float inv_area);

UvGradient setup_uv_plane(const std::array<EdgeFunction, 3>& edges,
                          const std::array<Point2, 3>& uvs, float inv_area);

// The row walk every span fill runs: each row of the box goes to on_row(y, covered run or
// nothing), in order (the fills step their planes after every row, covered or not); then every
// edge steps one row down.
template <class OnRow>
void walk_triangle_rows(TriangleSetup& setup, const EdgeDivisors& divisors, OnRow&& on_row) {
    const std::int64_t width = setup.max_x - setup.min_x;
    for (std::int64_t y = setup.min_y; y < setup.max_y; ++y) {
        for (int i = 0; i < 3; ++i) setup.row_values[i] = setup.edges[i].value + setup.biases[i];
        on_row(y, solve_row_span(setup.edges, setup.row_values, width, divisors));
        for (auto& edge : setup.edges) edge.value += edge.step_y;
    }
}

}  // namespace raster
