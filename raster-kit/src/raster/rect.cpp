/*
 * Fills axis-aligned rectangles, given as a bounding box and a clip, with one colour or a texture.
 * covered_rect turns the box into whole pixel columns and rows, and fill_rows hands each covered
 * row to a callback that applies a row operation chosen for the SIMD level. A textured fill first
 * makes a plan of the covered pixels, the uv step per pixel and the uv at the first pixel's
 * centre, then copies texels directly, samples with shared columns or samples in chunks. The
 * textured callbacks carry a texel pointer or v from row to row, so rows must be visited once
 * each, top to bottom.
 */
#include "raster/raster/rect.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "raster/color/ops.hpp"
#include "raster/color/pixel.hpp"

namespace raster {
namespace {

// Texels sampled per step on the general path; a row of 300 pixels goes as 128, 128 and 44.
constexpr std::size_t kSampleChunk = 128;

// v + 0.5 truncated toward zero to i64, saturating.
std::int64_t round_edge(float v) {
    // An edge at 2.4 gives 2 and one at 2.5 gives 3. As a minimum, 2.4 therefore keeps pixel 2,
    // whose centre is 2.5, while 2.5 drops it.
    const float r = v + 0.5f;
    // 2^63 does not fit an i64 and casting it would be undefined. A NaN would pass both tests and
    // reach the cast, so covered_rect rejects it beforehand.
    if (r >= 9223372036854775808.0f) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::int64_t clip_bound(std::uint64_t clip) {
    // Capped first, because a larger value would turn negative as a signed number.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(clip, std::numeric_limits<std::int64_t>::max()));
}

// Smallest and largest of three coordinates, a NaN passed over when another is not NaN.
std::array<float, 2> extent(float a, float b, float c) {
    return {std::fmin(std::fmin(a, b), c), std::fmax(std::fmax(a, b), c)};
}

// From the rectangle's minimum to the first covered pixel's start, NaN giving 0. It is negative
// (down to -0.5) when that pixel starts before the minimum but has its centre inside: the sample
// still belongs at the pixel's centre, or a rectangle at a fractional position would show its
// texture up to half a pixel off.
float first_pixel_offset(float v) { return v == v ? v : 0.0f; }

// One axis of the direct-copy test; the first texel on that axis when it passes.
std::optional<std::size_t> direct_axis(float first, float last, float step, std::int64_t pixels,
                                       std::size_t texture_size) {
    if (!std::isfinite(first) || !(first >= 0.0f) || !std::isfinite(last) || !(last >= 0.0f) ||
        !std::isfinite(step))
        return std::nullopt;
    const float drift = std::fabs(step - 1.0f);
    if (!(drift < 0.01f)) return std::nullopt;
    const float floor_first = std::floor(first);
    // The drift built up by the last pixel plus the first sample's distance from a texel centre
    // must stay under a hundredth of a texel. Over 100 pixels a step of 1.00005 drifts by about
    // 0.005, which leaves about 0.005 for the start.
    if (!(static_cast<float>(pixels - 1) * drift + std::fabs(first - floor_first - 0.5f) < 0.01f)) return std::nullopt;
    // From 2^64 on, the cast below would be undefined.
    if (!(floor_first < 18446744073709551616.0f)) return std::nullopt;
    const auto texel0 = static_cast<std::uint64_t>(floor_first);
    std::uint64_t end = 0;
    // The whole run must lie inside the texture, as a direct copy neither wraps nor clamps: first
    // texel 60 with 8 pixels ends at 68 and fails for a width of 64.
    if (__builtin_add_overflow(texel0, static_cast<std::uint64_t>(pixels), &end) || end > texture_size)
        return std::nullopt;
    return static_cast<std::size_t>(texel0);
}

template <class Row>
FillResult fill_rows(PixelSurface& surface, const TrianglePaint& paint, Row&& row) {
    // covered_rect limits the rows and columns by the clip alone, so the clip has to fit the
    // surface before a row pointer is formed.
    if (!clip_fits_surface(surface, paint)) return FillResult::Skipped;
    const auto covered = covered_rect(paint);
    if (!covered) return FillResult::Skipped;
    const auto n = static_cast<std::size_t>(covered->c1 - covered->c0);
    for (std::int64_t r = covered->r0; r < covered->r1; ++r)
        row(surface.pixels.data() + static_cast<std::size_t>(r) * surface.width + static_cast<std::size_t>(covered->c0), n);
    return FillResult::Drawn;
}

}  // namespace

std::optional<CoveredRect> covered_rect(const TrianglePaint& paint) {
    const Point2 lo = paint.bbox_min, hi = paint.bbox_max;
    if (!std::isfinite(lo.x) || !std::isfinite(lo.y) || !std::isfinite(hi.x) || !std::isfinite(hi.y))
        return std::nullopt;
    CoveredRect c;
    // The clip bounds are at least 0, so a covered rectangle has no negative coordinate and
    // callers can cast to std::size_t.
    c.c0 = std::max(clip_bound(paint.clip_x0), round_edge(lo.x));
    c.c1 = std::min(clip_bound(paint.clip_x1), round_edge(hi.x));
    c.r0 = std::max(clip_bound(paint.clip_y0), round_edge(lo.y));
    c.r1 = std::min(clip_bound(paint.clip_y1), round_edge(hi.y));
    // A thin box can miss every pixel centre: 2.6 to 3.4 rounds to 3 and 3, which covers nothing.
    if (c.c1 <= c.c0 || c.r1 <= c.r0) return std::nullopt;
    return c;
}

std::optional<TexturedRectPlan> plan_textured_rect(const TrianglePaint& paint, const TextureEntry& texture) {
    const auto covered = covered_rect(paint);
    if (!covered) return std::nullopt;
    const auto& uv = paint.uvs;
    const auto u = extent(uv[0].x, uv[1].x, uv[2].x);
    const auto v = extent(uv[0].y, uv[1].y, uv[2].y);
    TexturedRectPlan plan;
    plan.covered = *covered;
    // A covered rectangle has at least one column and row, which requires the maximum to exceed
    // the minimum on both axes, so neither divisor is 0.
    plan.duv = {(u[1] - u[0]) / (paint.bbox_max.x - paint.bbox_min.x),
                (v[1] - v[0]) / (paint.bbox_max.y - paint.bbox_min.y)};
    const float off_x = first_pixel_offset(static_cast<float>(covered->c0) - paint.bbox_min.x);
    const float off_y = first_pixel_offset(static_cast<float>(covered->r0) - paint.bbox_min.y);
    // With u from 0 to 1 over x 10.25 to 14.25, the step is 0.25, the first pixel is 10 and the
    // offset is -0.25. That gives -0.0625 + 0.125 = 0.0625, the u at the centre 10.5.
    plan.uv_first = {(u[0] + plan.duv.x * off_x) + plan.duv.x * 0.5f, (v[0] + plan.duv.y * off_y) + plan.duv.y * 0.5f};

    std::size_t texel_count = 0;
    // Without width * height texels in store the plan stays valid but gets no direct copy, which
    // indexes the texels by row and column.
    if (__builtin_mul_overflow(texture.width, texture.height, &texel_count) || texel_count > texture.texels.size())
        return plan;
    const auto tx0 = direct_axis(plan.uv_first.x * texture.width_f, u[1] * texture.width_f,
                                 plan.duv.x * texture.width_f, covered->c1 - covered->c0, texture.width);
    const auto ty0 = direct_axis(plan.uv_first.y * texture.height_f, v[1] * texture.height_f,
                                 plan.duv.y * texture.height_f, covered->r1 - covered->r0, texture.height);
    if (tx0 && ty0) plan.direct = std::array<std::size_t, 2>{*tx0, *ty0};
    return plan;
}

FillResult fill_rect_opaque(SimdLevel level, PixelSurface& surface, const TrianglePaint& paint) {
    const auto store = pixel_ops(level).store_solid_run;
    return fill_rows(surface, paint, [&](std::uint32_t* row, std::size_t n) { store(row, n, paint.solid_colour); });
}

FillResult fill_rect_blend(SimdLevel level, PixelSurface& surface, const TrianglePaint& paint) {
    const auto blend = pixel_ops(level).blend_solid_run;
    return fill_rows(surface, paint, [&](std::uint32_t* row, std::size_t n) { blend(row, n, paint.solid_colour); });
}

FillResult fill_rect_textured(SimdLevel level, PixelSurface& surface, const TrianglePaint& paint,
                              const TextureEntry& texture, bool clear_first) {
    if (!texture_is_consistent(texture)) return FillResult::Skipped;
    const auto plan = plan_textured_rect(paint, texture);
    if (!plan) return FillResult::Skipped;
    const std::uint32_t tint = paint.vertex_colour;
    const auto blend_row = pixel_ops(level).blend_tinted_row;
    const auto tinted_row = [&](const std::uint32_t* texels, std::uint32_t t, std::uint32_t* row, std::size_t n) {
        // Blending over zeroed pixels keeps whatever the buffer held before from showing through.
        if (clear_first) std::memset(row, 0, n * sizeof(std::uint32_t));
        blend_row(texels, t, row, n);
    };
    if (plan->direct) {
        const std::uint32_t* texel = texture.texels.data() + (*plan->direct)[1] * texture.width + (*plan->direct)[0];
        return fill_rows(surface, paint, [&](std::uint32_t* row, std::size_t n) {
            tinted_row(texel, tint, row, n);
            texel += texture.width;
        });
    }
    // Every row repeats the same u steps (a rectangle's v does not change along a row), so the
    // columns of the bilinear taps are worked out once.
    SampleColumns columns;
    if (plan_sample_columns(texture, plan->uv_first.x, plan->duv.x,
                            static_cast<std::size_t>(plan->covered.c1 - plan->covered.c0), columns)) {
        alignas(32) std::array<std::uint32_t, SampleColumns::kMax + SampleColumns::kPad> row_texels;
        float v = plan->uv_first.y;
        // fill_rows derives the covered rectangle again from the same paint, so n equals the
        // column count planned above.
        return fill_rows(surface, paint, [&](std::uint32_t* row, std::size_t n) {
            sample_row(level, texture, columns, v, row_texels.data());
            tinted_row(row_texels.data(), tint, row, n);
            v += plan->duv.y;
        });
    }
    // Each row samples a chunk of texels at a time, then tints and blends them as one span.
    std::array<std::uint32_t, kSampleChunk> texels;
    float v = plan->uv_first.y;
    return fill_rows(surface, paint, [&](std::uint32_t* row, std::size_t n) {
        // u restarts at the first column for each row, and row_v is a copy, so sampling cannot
        // disturb the v from which the next row steps.
        float u = plan->uv_first.x, row_v = v;
        for (std::size_t done = 0; done < n; done += kSampleChunk) {
            const std::size_t m = std::min(kSampleChunk, n - done);
            sample_span(level, texture, u, row_v, plan->duv.x, 0.0f, texels.data(), m);
            tinted_row(texels.data(), tint, row + done, m);
        }
        v += plan->duv.y;
    });
}

}  // namespace raster
