// The editor renderer's pixel paths at every SIMD level this processor runs (argument 0 scalar,
// 1 SSE4.1, 2 AVX2). Goals: blend_over spans >= 1 Gpx/s with AVX2 and >= 0.2 Gpx/s scalar; opaque
// rectangles >= 2 Gpx/s; solid triangle spans >= 1 Gpx/s with AVX2; triangle setup < 100 ns;
// a bilinear sample <= 10 ns (singly, and
// in runs as the fills take them). Pixel rates are the items_per_second column.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include <vector>

#include "raster/color/ops.hpp"
#include "raster/raster/rect.hpp"
#include "raster/surface/buffer.hpp"
#include "raster_bench_level.hpp"
#include "raster_bench_main.hpp"

namespace {

using namespace raster;

std::vector<std::uint32_t> pattern(std::size_t n) {
    std::vector<std::uint32_t> p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint32_t>(i * 0x9E3779B1u) | 0x40000000u;
    return p;
}

void BM_BlendOverSpan(benchmark::State& state) {
    SimdLevel level;
    if (!pick_level(state, level)) return;
    constexpr std::size_t kPixels = 64 * 64;  // one tile, as the compositor blends it
    std::vector<std::uint32_t> dst = pattern(kPixels), src = pattern(kPixels);
    const PixelOps& ops = pixel_ops(level);
    for (auto _ : state) {
        for (std::size_t row = 0; row < 64; ++row) ops.blend_over_row(dst.data() + row * 64, src.data() + row * 64, 64);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_BlendOverSpan)->DenseRange(0, 2);

void BM_OpaqueRectangle(benchmark::State& state) {
    SimdLevel level;
    if (!pick_level(state, level)) return;
    std::vector<std::uint32_t> pixels(512 * 512);
    PixelSurface surface = *new_pixel_surface(pixels, 512, 512);
    TrianglePaint paint;
    paint.clip_x1 = paint.clip_y1 = 512;
    paint.bbox_min = {0.0f, 0.0f};
    paint.bbox_max = {512.0f, 512.0f};
    paint.solid_colour = 0xFF336699u;
    for (auto _ : state) {
        fill_rect_opaque(level, surface, paint);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 512 * 512));
}
BENCHMARK(BM_OpaqueRectangle)->DenseRange(0, 2);

TrianglePaint big_triangle() {
    TrianglePaint paint;
    paint.clip_x1 = paint.clip_y1 = 512;
    paint.positions = {Point2{0.0f, 0.0f}, Point2{512.0f, 0.0f}, Point2{0.0f, 512.0f}};
    paint.solid_colour = 0xFF336699u;
    return paint;
}

// Solid triangles, stored (opaque) or blended (argument 1: 0 store, 1 blend); 512 x 512 / 2
// pixels covered.
void BM_SolidTriangleSpan(benchmark::State& state) {
    SimdLevel level;
    if (!pick_level(state, level)) return;
    std::vector<std::uint32_t> pixels = pattern(512 * 512);
    PixelSurface surface = *new_pixel_surface(pixels, 512, 512);
    TrianglePaint paint = big_triangle();
    const bool blend = state.range(1) != 0;
    if (blend) paint.solid_colour = 0x80336699u;
    const TriangleFills& fills = triangle_fills(level, SubpixelPrecision::Fine);
    for (auto _ : state) {
        (blend ? fills.fill_solid_blend : fills.fill_solid_opaque)(surface, paint);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (512 * 513 / 2)));
}
BENCHMARK(BM_SolidTriangleSpan)->ArgsProduct({{0, 1, 2}, {0, 1}});

void BM_TriangleSetup(benchmark::State& state) {
    TrianglePaint paint = big_triangle();
    paint.positions = {Point2{10.3f, 4.7f}, Point2{40.1f, 9.9f}, Point2{12.5f, 33.3f}};
    for (auto _ : state) {
        auto setup = setup_triangle(paint, SubpixelPrecision::Fine);
        benchmark::DoNotOptimize(setup);
        paint.positions[0].x += 1e-3f;  // keep the inputs moving
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TriangleSetup);

// A 256 x 256 patterned texture, filtered bilinearly under the given wrap mode.
TextureEntry bilinear_texture(TextureWrapMode mode) {
    TextureEntry t;
    t.texels = pattern(256 * 256);
    t.width = t.height = 256;
    t.width_f = t.height_f = 256.0f;
    t.max_x = t.max_y = 255;
    t.first_texel = t.texels[0];
    t.options = {TextureFilter::Linear, TextureFilter::Linear, mode, 0};
    return t;
}

const char* wrap_label(std::int64_t mode) { return mode == 0 ? "clamp" : mode == 1 ? "repeat" : "mirrored"; }

void BM_BilinearSample(benchmark::State& state) {
    const TextureEntry t = bilinear_texture(static_cast<TextureWrapMode>(state.range(0)));
    float u = 0.013f, v = 0.37f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sample_texture(t, u, v));
        u += 0.00071f;
        v += 0.00033f;
        if (u > 1.0f) u -= 1.0f;
        if (v > 1.0f) v -= 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(wrap_label(state.range(0)));
}
BENCHMARK(BM_BilinearSample)->DenseRange(0, 2);

// The same lookups as the fills make them: the wrap mode and filter chosen once per run of 64
// pixels, four pixels at a time. Time per sample is 1 / items_per_second.
void BM_BilinearSpanSample(benchmark::State& state) {
    const TextureEntry t = bilinear_texture(static_cast<TextureWrapMode>(state.range(0)));
    const SimdLevel level = static_cast<SimdLevel>(state.range(1));
    if (level > cpu_simd_level()) return state.SkipWithError("level not supported here");
    std::array<std::uint32_t, 64> out{};
    float u0 = 0.013f, v0 = 0.37f;
    for (auto _ : state) {
        float u = u0, v = v0;
        sample_span(level, t, u, v, 0.00071f, 0.00033f, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        u0 = u > 1.0f ? u - 1.0f : u;
        v0 = v > 1.0f ? v - 1.0f : v;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
    state.SetLabel(std::string(wrap_label(state.range(0))) + " " + simd_level_name(level));
}
BENCHMARK(BM_BilinearSpanSample)->ArgsProduct({{0, 1, 2}, {0, 2}});

}  // namespace

RASTER_BENCH_MAIN()
