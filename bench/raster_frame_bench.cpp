// Whole editor frames through the CPU renderer at every SIMD level (argument 0 scalar, 1 SSE4.1,
// 2 AVX2), one core. The frame is a dense toolkit page drawn through the headless harness: 1000
// clipped cells of rounded, stroked boxes with text, plus translucent overlays, about 2000
// primitives. Goals: full repaint at 1080 x 670 < 8 ms with AVX2 and < 20 ms scalar; at
// 2160 x 1340 < 30 ms; an unchanged frame < 0.5 ms (source_memo_MiB: what it remembers); the
// layer cache < 64 MiB at 1080 x 670 (the layer_cache_MiB counter, with the buffers the layer pool
// keeps). BM_LlvmpipeRepaint1080 draws the same frame through the toolkit's GL renderer for the
// CPU-to-llvmpipe ratio; it needs an X display (run the program through gui-kit/gl/run-under-xvfb)
// and reports an error without one, which makes the program exit 1.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "gui/gl/renderer.hpp"
#include "gui/testing/ui_harness.hpp"
#include "raster/adapter/frame.hpp"
#include "raster/renderer/pipeline.hpp"
#include "raster/renderer/renderer.hpp"
#include "raster_bench_level.hpp"
#include "raster_bench_main.hpp"

namespace {

using namespace raster;

void draw_page(gui::Ui& ui) {
    const gui::FontId font{};
    for (int row = 0; row < 40; ++row)
        for (int col = 0; col < 25; ++col) {
            const gui::Rect cell = gui::Rect::from_min_size({4.0f + col * 43.0f, 4.0f + row * 16.6f}, {41.0f, 15.0f});
            const gui::Painter box = ui.painter().with_clip_rect(cell);
            box.rect({cell.min + gui::Vec2{1, 1}, cell.max - gui::Vec2{1, 1}}, gui::CornerRadius{4},
                     gui::Color32::from_rgb(static_cast<std::uint8_t>(40 + col * 5), 60, static_cast<std::uint8_t>(90 + row * 3)),
                     gui::Stroke{1.0f, gui::Color32::white_alpha(90)});
            const gui::Painter text = ui.painter().with_clip_rect({cell.min + gui::Vec2{2, 1}, cell.max - gui::Vec2{2, 1}});
            text.galley(cell.min + gui::Vec2{4, 1}, *ui.ctx().fonts().layout(fmt::format("Gain {}", row * 25 + col), font),
                        gui::Color32::from_gray(230));
        }
    ui.painter().circle({540, 335}, 200, gui::Color32::black_alpha(70), gui::Stroke{3.0f, gui::Color32::white_alpha(120)});
    ui.painter().rect_filled({{100, 100}, {980, 570}}, gui::CornerRadius{12}, gui::Color32::from_rgba_premultiplied(0, 20, 40, 60));
}

// The page's frames: the first carries the font atlas, the second is the one measured.
struct Page {
    adapter::Frame first, frame;
    Page() {
        gui::testing::UiHarness h;
        first = adapter::build_frame(h.run(draw_page));
        for (int i = 0; i < 2; ++i) {
            adapter::Frame next = adapter::build_frame(h.run(draw_page));
            first.textures_delta.set.insert(first.textures_delta.set.end(), next.textures_delta.set.begin(),
                                            next.textures_delta.set.end());
            frame = std::move(next);
        }
        frame.textures_delta = {};
    }
};

const Page& page() {
    static const Page p;
    return p;
}

struct Setup {
    RasterRenderer renderer = new_raster_renderer(0);
    std::vector<std::uint32_t> pixels;
    PixelSurface surface;
    float ppp;
    Setup(SimdLevel level, std::size_t w, std::size_t h, float scale) : pixels(w * h, 0xFF202020u), ppp(scale) {
        renderer.simd_level = level;
        surface = *new_pixel_surface(pixels, w, h);
        render_primitives(renderer, surface, page().first.primitives, page().first.textures_delta, ppp);
    }
    void frame() { render_primitives(renderer, surface, page().frame.primitives, {}, ppp); }
};

double layer_cache_mib(const RasterRenderer& r) {
    std::size_t bytes = 0;
    for (const auto& [id, layer] : r.layers)
        bytes += layer.pixels.capacity() * 4 + layer.tiles.capacity() * 4 + id.mesh.indices.capacity() * 4 +
                 id.mesh.vertices.capacity() * sizeof(Vertex) + sizeof(id) + sizeof(layer);
    bytes += layer_pool_bytes(r.layer_pool);
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void full_repaint(benchmark::State& state, std::size_t w, std::size_t h, float ppp) {
    SimdLevel level;
    if (!pick_level(state, level)) return;
    Setup s(level, w, h, ppp);
    std::size_t pool_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every primitive paints again, as in a frame after one in which every primitive changed:
        // the vanished entries' buffers wait in the pool.
        clear_layer_cache(s.renderer);
        pool_bytes = std::max(pool_bytes, layer_pool_bytes(s.renderer.layer_pool));
        state.ResumeTiming();
        s.frame();
        benchmark::DoNotOptimize(s.pixels.data());
    }
    state.counters["primitives"] = static_cast<double>(page().frame.primitives.size());
    std::size_t indices = 0;
    for (const auto& p : page().frame.primitives) indices += std::get<Mesh>(p.primitive).indices.size();
    state.counters["indices"] = static_cast<double>(indices);
    state.counters["painted"] = static_cast<double>(s.renderer.jobs_painted);
    state.counters["layer_cache_MiB"] = layer_cache_mib(s.renderer);
    // What the pool held for a frame: in a steady run of changing frames the cache and the pool
    // together hold two frames' layers.
    state.counters["layer_pool_MiB"] = static_cast<double>(pool_bytes) / (1024.0 * 1024.0);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FullRepaint1080(benchmark::State& state) { full_repaint(state, 1080, 670, 1.0f); }
void BM_FullRepaint2160(benchmark::State& state) { full_repaint(state, 2160, 1340, 2.0f); }

void BM_UnchangedFrame1080(benchmark::State& state) {
    SimdLevel level;
    if (!pick_level(state, level)) return;
    Setup s(level, 1080, 670, 1.0f);
    s.frame();
    for (auto _ : state) {
        s.frame();
        benchmark::DoNotOptimize(s.pixels.data());
    }
    std::size_t dirty = 0;
    for (std::uint8_t f : s.renderer.tile_flags) dirty += (f & TILE_DIRTY) ? 1 : 0;
    state.counters["painted"] = static_cast<double>(s.renderer.jobs_painted);
    state.counters["tiles_rendered"] = static_cast<double>(dirty);
    // An unchanged frame still blends every covered tile that is not opaque over the surface.
    std::size_t opaque = 0, covered = 0;
    for (std::size_t i = 0; i < s.renderer.tile_flags.size(); ++i) {
        opaque += s.renderer.tile_opaque[i];
        covered += (s.renderer.tile_flags[i] & TILE_COVERED) != 0 ? 1 : 0;
    }
    state.counters["tiles_opaque"] = static_cast<double>(opaque);
    state.counters["tiles_covered"] = static_cast<double>(covered);
    // The remembered sources that let unchanged primitives skip preparing and hashing their meshes.
    std::size_t memo_bytes = s.renderer.source_memos.capacity() * sizeof(SourceMemo);
    for (const SourceMemo& m : s.renderer.source_memos)
        memo_bytes += m.indices.capacity() * 4 + m.vertices.capacity() * sizeof(Vertex);
    state.counters["source_memo_MiB"] = static_cast<double>(memo_bytes) / (1024.0 * 1024.0);
}

// The same page through GL (Mesa's llvmpipe under Xvfb): every frame of the page painted once so
// the textures are there, then the measured frame painted and read back (which waits for it).
void BM_LlvmpipeRepaint1080(benchmark::State& state) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return state.SkipWithError("no video: run under Xvfb");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("raster bench", 0, 0, 1080, 670, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return state.SkipWithError("no GL 3.3 context");
    }
    {
        auto gl = gui::gl::Renderer::create(SDL_GL_GetProcAddress);
        if (!gl) {
            state.SkipWithError(gl.error().message.c_str());
        } else {
            gui::testing::UiHarness h;
            for (int i = 0; i < 3; ++i) (*gl)->paint(h.run(draw_page), 1080, 670);
            const gui::FrameOutput& out = h.output();
            for (auto _ : state) {
                (*gl)->paint(out, 1080, 670);
                benchmark::DoNotOptimize((*gl)->read_pixels(1, 1));
            }
        }
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

BENCHMARK(BM_FullRepaint1080)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlvmpipeRepaint1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullRepaint2160)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedFrame1080)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

RASTER_BENCH_MAIN()
