#include "raster/surface/buffer.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "raster/color/ops.hpp"
#include "raster/color/pixel.hpp"

namespace raster {
namespace {

// Texels are sampled this many at a time before they are tinted and blended.
constexpr std::size_t kSampleChunk = 128;
// Gouraud runs from this many pixels are checked for being one colour throughout.
constexpr std::size_t kOneColourRun = 16;
// Textured runs from this many pixels are checked for sampling one texel throughout: shorter ones
// (across a line rather than along it) seldom do, and sample for less than the test costs.
constexpr std::size_t kUniformRun = 4;

// Start value of a plane channel at pixel `start` of a row.
inline float at_offset(float row_start, float step_x, std::uint64_t start) {
    return row_start + step_x * static_cast<float>(start);
}

template <std::size_t N>
void start_run(const std::array<float, N>& row_start, const std::array<float, N>& step_x,
               std::array<float, N>& current, std::uint64_t start) {
    for (std::size_t c = 0; c < N; ++c) current[c] = at_offset(row_start[c], step_x[c], start);
}

template <std::size_t N>
void add(std::array<float, N>& value, const std::array<float, N>& step) {
    for (std::size_t c = 0; c < N; ++c) value[c] += step[c];
}

bool begin_fill(const PixelSurface& surface, const TrianglePaint& paint, SubpixelPrecision precision,
                TriangleSetup& setup) {
    return clip_fits_surface(surface, paint) && setup_triangle_into(paint, precision, setup);
}

// Walks the rows of a set-up triangle and hands each covered run to on_run(first pixel, count,
// start offset), and every row, covered or not, to after_row().
template <class OnRun, class AfterRow>
FillResult walk_runs(PixelSurface& surface, TriangleSetup& setup, OnRun&& on_run, AfterRow&& after_row) {
    const std::int64_t min_x = setup.min_x;
    const auto row = [&](std::int64_t y, const std::optional<RowSpan>& span) {
        if (span) {
            std::uint32_t* run = surface.pixels.data() + static_cast<std::size_t>(y) * surface.width +
                                 static_cast<std::size_t>(min_x) + span->start;
            on_run(run, static_cast<std::size_t>(span->end - span->start), span->start);
        }
        after_row();
    };
    const std::int64_t width = setup.max_x - setup.min_x;
    if (width > kScanWidth) {
        walk_triangle_rows(setup, build_edge_divisors(setup.edges), row);
        return FillResult::Drawn;
    }
    // Narrow boxes (the fringe and line triangles of a page) test their few pixels directly.
    for (std::int64_t y = setup.min_y; y < setup.max_y; ++y) {
        for (int i = 0; i < 3; ++i) setup.row_values[i] = setup.edges[i].value + setup.biases[i];
        row(y, scan_row_span(setup.edges, setup.row_values, width));
        for (auto& edge : setup.edges) edge.value += edge.step_y;
    }
    return FillResult::Drawn;
}

template <SubpixelPrecision P, SimdLevel L>
struct Writers {
    // The solid kinds hand each run to a one-colour kernel of their level (store or blend).
    template <auto Kernel>
    static FillResult solid(PixelSurface& surface, const TrianglePaint& paint) {
        TriangleSetup setup;
        if (!begin_fill(surface, paint, P, setup)) return FillResult::Skipped;
        const auto kernel = pixel_ops(L).*Kernel;
        const std::uint32_t colour = paint.solid_colour;
        return walk_runs(surface, setup, [&](std::uint32_t* run, std::size_t n, std::uint64_t) { kernel(run, n, colour); }, [] {});
    }

    // The gouraud kinds hand each run to a colour-span kernel of their level.
    template <auto Kernel>
    static FillResult gouraud(PixelSurface& surface, const TrianglePaint& paint) {
        TriangleSetup setup;
        if (!begin_fill(surface, paint, P, setup)) return FillResult::Skipped;
        ColorGradient g = setup_colour_plane(setup.edges, paint.colours, setup.inv_area);
        const auto kernel = pixel_ops(L).*Kernel;
        const std::uint32_t texel = paint.sampled_texel;
        // A gradient that runs (nearly) only down the rows, as a panel's vertical shading does,
        // gives every pixel of a run the same bytes: one is worked out, and the run filled with it.
        const auto fill = Kernel == &PixelOps::store_color_span ? pixel_ops(L).store_solid_run
                                                                : pixel_ops(L).blend_solid_run;
        const auto first_pixel = pixel_ops(L).store_color_span;
        const bool steps_finite = std::ranges::all_of(g.step_x, [](float step) { return std::isfinite(step); });
        const auto one_colour = [&](std::size_t n, std::uint32_t& colour) {
            if (!steps_finite || n < kOneColourRun) return false;
            std::array<ColorGradient, 2> ends{g, g};  // every value of the run lies between these
            for (std::size_t c = 0; c < 4; ++c) {
                if (!std::isfinite(g.current[c])) return false;
                if (g.step_x[c] == 0.0f) continue;
                // The kernel adds the step once per pixel; n additions stray from the exact sums by at
                // most n rounding errors of the largest magnitude met.
                const double first = g.current[c], last = first + static_cast<double>(n - 1) * g.step_x[c];
                const double error = static_cast<double>(n) * (std::fabs(first) + std::fabs(last)) * 0x1p-23;
                ends[0].current[c] = std::nextafter(static_cast<float>(std::min(first, last) - error), -INFINITY);
                ends[1].current[c] = std::nextafter(static_cast<float>(std::max(first, last) + error), INFINITY);
            }
            // The bytes grow with the value, so equal bytes at both ends hold for every pixel between.
            std::uint32_t low = 0, high = 0;
            first_pixel(texel, ends[0], &low, 1);
            first_pixel(texel, ends[1], &high, 1);
            colour = low;
            return low == high;
        };
        return walk_runs(
            surface, setup,
            [&](std::uint32_t* run, std::size_t n, std::uint64_t start) {
                start_run(g.row_start, g.step_x, g.current, start);
                if (std::uint32_t colour = 0; one_colour(n, colour)) return fill(run, n, colour);
                kernel(texel, g, run, n);
            },
            [&] { add(g.row_start, g.step_y); });
    }

    static FillResult textured_tint(PixelSurface& surface, const TrianglePaint& paint, const TextureEntry& texture) {
        TriangleSetup setup;
        if (!begin_fill(surface, paint, P, setup) || !texture_is_consistent(texture)) return FillResult::Skipped;
        UvGradient uv = setup_uv_plane(setup.edges, paint.uvs, setup.inv_area);
        const std::uint32_t tint = paint.vertex_colour;
        const auto tinted_row = pixel_ops(L).blend_tinted_row;
        const auto solid_run = pixel_ops(L).blend_solid_run;
        std::array<std::uint32_t, kSampleChunk> texels;
        return walk_runs(
            surface, setup,
            [&](std::uint32_t* run, std::size_t n, std::uint64_t start) {
                start_run(uv.row_start, uv.step_x, uv.current, start);
                // A line along x or y samples one texel all along most of its runs.
                if (const auto texel = n < kUniformRun ? std::nullopt : uniform_span_texel(texture, uv.current[0], uv.current[1], uv.step_x[0], uv.step_x[1], n))
                    return solid_run(run, n, modulate(*texel, tint));
                for (std::size_t done = 0; done < n; done += kSampleChunk) {
                    const std::size_t m = std::min(kSampleChunk, n - done);
                    sample_span(L, texture, uv.current[0], uv.current[1], uv.step_x[0], uv.step_x[1], texels.data(), m);
                    tinted_row(texels.data(), tint, run + done, m);
                }
            },
            [&] { add(uv.row_start, uv.step_y); });
    }

    static FillResult textured_gouraud(PixelSurface& surface, const TrianglePaint& paint, const TextureEntry& texture) {
        TriangleSetup setup;
        if (!begin_fill(surface, paint, P, setup) || !texture_is_consistent(texture)) return FillResult::Skipped;
        ColorGradient g = setup_colour_plane(setup.edges, paint.colours, setup.inv_area);
        UvGradient uv = setup_uv_plane(setup.edges, paint.uvs, setup.inv_area);
        const auto colour_run = pixel_ops(L).blend_color_span;
        std::array<std::uint32_t, kSampleChunk> texels;
        return walk_runs(
            surface, setup,
            [&](std::uint32_t* run, std::size_t n, std::uint64_t start) {
                start_run(g.row_start, g.step_x, g.current, start);
                start_run(uv.row_start, uv.step_x, uv.current, start);
                // One texel all along the run: the colour span with that texel as its tint (the
                // modulation is the same product either way round).
                if (const auto texel = n < kUniformRun ? std::nullopt : uniform_span_texel(texture, uv.current[0], uv.current[1], uv.step_x[0], uv.step_x[1], n))
                    return colour_run(*texel, g, run, n);
                for (std::size_t done = 0; done < n; done += kSampleChunk) {
                    const std::size_t m = std::min(kSampleChunk, n - done);
                    sample_span(L, texture, uv.current[0], uv.current[1], uv.step_x[0], uv.step_x[1], texels.data(), m);
                    for (std::size_t i = 0; i < m; ++i) {
                        run[done + i] = blend_over(run[done + i], modulate(pack_channels(g.current), texels[i]));
                        add(g.current, g.step_x);
                    }
                }
            },
            [&] {
                add(g.row_start, g.step_y);
                add(uv.row_start, uv.step_y);
            });
    }

    static constexpr TriangleFills kTable{textured_gouraud,
                                          gouraud<&PixelOps::store_color_span>,
                                          gouraud<&PixelOps::blend_color_span>,
                                          textured_tint,
                                          solid<&PixelOps::blend_solid_run>,
                                          solid<&PixelOps::store_solid_run>};
};

template <SubpixelPrecision P>
const TriangleFills& fills_at(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx2: return Writers<P, SimdLevel::Avx2>::kTable;
        case SimdLevel::Sse41: return Writers<P, SimdLevel::Sse41>::kTable;
        case SimdLevel::Scalar: break;
    }
    return Writers<P, SimdLevel::Scalar>::kTable;
}

}  // namespace

const TriangleFills& triangle_fills(SimdLevel level, SubpixelPrecision precision) {
    return precision == SubpixelPrecision::Fine ? fills_at<SubpixelPrecision::Fine>(level)
                                                : fills_at<SubpixelPrecision::Coarse>(level);
}

bool clip_fits_surface(const PixelSurface& surface, const TrianglePaint& paint) {
    return surface_is_whole(surface) && paint.clip_x1 <= surface.width && paint.clip_y1 <= surface.height;
}

}  // namespace raster
