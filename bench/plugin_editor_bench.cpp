// The plug-in editor's goals at 1080 x 670 (the editor draws the menu panel and the player panel):
// every primitive repainted by the rasteriser within 8 ms with AVX2 (BM_RasterFullRepaint: the
// size changes every frame, so no layer is kept; a cold frame, textures and all, is reported
// too); a playing frame (playhead, counter, indicators) within 4 ms; a theme flip (dark and light
// alternate, so the primitives the two themes share keep their layers) within 16 ms, and the pass
// with its render reported for both; an unchanged frame within 1 ms; taking the application's mutex and the ImGui gate within 3 ms per pass (p99) while another
// editor draws; an idle editor below 2 % of one core.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "dravo/fonts/fonts.hpp"
#include "gui/painter.hpp"
#include "player/session/session.hpp"
#include "player_kit/vst/editor_session.hpp"
#include "player_kit/vst/editor_view.hpp"
#include "player_kit/vst/plugin_instance.hpp"
#include "raster/adapter/frame.hpp"
#include "raster_bench_main.hpp"
#include "vst3_abi/frame_surface.hpp"
#include "vst3_abi/process_data.hpp"
#include "vst3_abi/process_setup.hpp"

namespace {

using namespace player_kit;
using namespace player_kit::vst;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1080, kHeight = 670;
const ProductIdentity kIdentity{"Tessaly", "TS\u201301", 0x4AA9FD};

PluginAppHandle bench_app() { return *create_plugin_app(kIdentity); }

class NullSink final : public EditorFrameSink {
public:
    void present(std::span<const std::uint32_t>, std::uint32_t, std::uint32_t) override { ++frames; }
    void cursor(gui::CursorIcon) override {}
    std::uint64_t frames = 0;
};

std::unique_ptr<EditorFrameState> frame_state(const PluginAppHandle& app) {
    auto link = std::make_unique<EditorHostLink>(app, HostEditSink{new_controller_link(), false});
    return std::make_unique<EditorFrameState>(std::move(link), kWidth, kHeight, 1.0f, 0);
}

// A raw input that makes a frame due without changing what it draws: the pointer over an empty
// part of the editor.
gui::RawInput idle_move(int i) {
    gui::RawInput raw;
    raw.events.push_back(gui::PointerMoved{{700.0f + static_cast<float>(i % 2), 500.0f}});
    return raw;
}

// The player's pass as the editor runs it, its output kept as renderer input.
raster::adapter::Frame player_frame(gui::Context& ctx, SharedApp& app, std::uint8_t finish, bool first,
                                    const std::function<void(gui::Ui&)>& over = {}) {
    auto guard = app.mutex.lock();
    gui::ContextScope scope(ctx);
    app.callbacks->prepare_editor_frame(ctx, first, finish);
    gui::RawInput raw;
    raw.screen_rect = {{0, 0}, {static_cast<float>(kWidth), static_cast<float>(kHeight)}};
    gui::Ui& ui = ctx.begin_pass(raw);
    gui::Color32 fill = ctx.style()->visuals.panel_fill;
    fill.a = 255;
    ui.painter().rect_filled({{-2, -2}, {kWidth + 2.0f, kHeight + 2.0f}}, {}, fill);
    (void)app.callbacks->run_editor_ui(ui);
    if (over) over(ui);
    return raster::adapter::build_frame(ctx.end_pass());
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A renderer that has drawn the player's first frame (which carries the font atlas).
struct RasterBench {
    PluginAppHandle app = bench_app();
    gui::Context ctx;
    raster::RasterRenderer renderer = raster::new_raster_renderer(0);
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kWidth * kHeight, 0);

    RasterBench() {
        renderer.surface_kept = 1;  // as the editor's frame step keeps its surface
        render(player_frame(ctx, *app.app, kThemeDark, true));
    }
    raster::adapter::Frame frame(std::uint8_t finish, const std::function<void(gui::Ui&)>& over = {}) {
        return player_frame(ctx, *app.app, finish, false, over);
    }
    void render(const raster::adapter::Frame& f, std::uint32_t height = kHeight) {
        raster::PixelSurface surface{std::span(pixels).first(std::size_t{kWidth} * height), kWidth, height, kWidth - 1, height - 1u};
        raster::render_primitives(renderer, surface, f.primitives, f.textures_delta, 1.0f);
        benchmark::DoNotOptimize(pixels.data());
    }
    void report(benchmark::State& state, std::size_t primitives) {
        state.counters["primitives"] = static_cast<double>(primitives);
        state.counters["painted"] = static_cast<double>(renderer.jobs_painted);
        // What the layers hold: every pixel of each is painted, scanned and blended.
        double area = 0, tiles = 0;
        for (const auto& [id, layer] : renderer.layers) {
            area += static_cast<double>(layer.w * layer.h);
            tiles += static_cast<double>(layer.tiles.size());
        }
        state.counters["layer_Mpx"] = area / 1e6;
        state.counters["tiles_listed"] = tiles;
        state.SetLabel(raster::simd_level_name(renderer.simd_level));
    }
};

// Every primitive painted again: the surface is one row shorter every other frame, and a new
// size keeps no layer (the font atlas stays, as after a host's resize).
void BM_RasterFullRepaint(benchmark::State& state) {
    RasterBench bench;
    const raster::adapter::Frame same = bench.frame(kThemeKeep);
    bool shorter = false;
    const long faults = minor_faults();
    for (auto _ : state) bench.render(same, (shorter = !shorter) ? kHeight - 1 : kHeight);
    bench.report(state, same.primitives.size());
    // Pages the frames touched for the first time: new layer buffers instead of pooled ones.
    state.counters["page_faults"] = benchmark::Counter(static_cast<double>(minor_faults() - faults),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RasterFullRepaint)->Unit(benchmark::kMillisecond);

// Dark and light alternate: the layers that differ between the themes paint again, the rest stay.
void BM_RasterThemeFlip(benchmark::State& state) {
    RasterBench bench;
    const raster::adapter::Frame light = bench.frame(kThemeLight);
    const raster::adapter::Frame dark = bench.frame(kThemeDark);
    bool toggle = false;
    for (auto _ : state) bench.render((toggle = !toggle) ? light : dark);
    bench.report(state, light.primitives.size());
}
BENCHMARK(BM_RasterThemeFlip)->Unit(benchmark::kMillisecond);

// A playing frame: an instance plays its take under a host transport at 120 BPM, and each frame
// follows a sixtieth of a second of it (800 frames at 48 kHz, processed in two blocks before the
// pass). The editor draws the position the engine stored, so the playhead, the bar and beat
// counter and the indicators move as a user sees them in a DAW, with whatever shares a primitive
// with them. Only the render is timed; the blocks and the pass are not.
void BM_RasterPlayingFrame(benchmark::State& state) {
    auto instance = new_plugin_instance(bench_app());
    vst3_abi::ProcessSetup setup{vst3_abi::kRealtime, vst3_abi::kSample32, 512, 48000.0};
    if (!instance || instance->setupProcessing(&setup) != vst3_abi::kResultOk || instance->setActive(1) != vst3_abi::kResultOk ||
        instance->setProcessing(1) != vst3_abi::kResultOk)
        return state.SkipWithError("the instance does not start");
    SharedApp& app = *instance->app_handle().app;

    constexpr std::int32_t kBlock = 400;  // two blocks to a frame
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    vst3_abi::AudioBusBuffers bus{2, 0, channels};
    vst3_abi::ProcessContext context{};
    context.state = vst3_abi::kPlaying | vst3_abi::kProjectTimeMusicValid | vst3_abi::kTempoValid;
    context.sample_rate = 48000.0;
    context.tempo = 120.0;
    vst3_abi::ProcessData data{};
    data.process_mode = vst3_abi::kRealtime;
    data.symbolic_sample_size = vst3_abi::kSample32;
    data.num_samples = kBlock;
    data.num_outputs = 1;
    data.outputs = &bus;
    data.process_context = &context;
    std::int64_t played = 0;  // frames of the transport so far
    const auto play_a_frame = [&] {
        for (int b = 0; b < 2; ++b, played += kBlock) {
            context.project_time_music = static_cast<double>(played) / 24000.0;  // 120 BPM at 48 kHz
            if (instance->process(&data) != vst3_abi::kResultOk) return false;
        }
        return true;
    };

    gui::Context ctx;
    raster::RasterRenderer renderer = raster::new_raster_renderer(0);
    renderer.surface_kept = 1;
    std::vector<std::uint32_t> pixels(std::size_t{kWidth} * kHeight, 0);
    raster::PixelSurface surface{pixels, kWidth, kHeight, kWidth - 1, kHeight - 1};
    const auto render = [&](const raster::adapter::Frame& f) {
        raster::render_primitives(renderer, surface, f.primitives, f.textures_delta, 1.0f);
        benchmark::DoNotOptimize(pixels.data());
    };
    render(player_frame(ctx, app, kThemeDark, true));
    // A second of play first, so the frames measured draw a moving position and the glyphs it
    // needs are in the atlas.
    for (int i = 0; i < 60; ++i) {
        if (!play_a_frame()) return state.SkipWithError("a block was refused");
        render(player_frame(ctx, app, kThemeKeep, false));
    }
    const AppModel* model = plugin_app_model(app);
    if (model == nullptr || !(player::session::session_position_beats(model->session) > 0.0))
        return state.SkipWithError("the session stored no playing position");

    std::size_t painted = 0, frames = 0;
    const double first_position = player::session::session_position_beats(model->session);
    for (auto _ : state) {
        state.PauseTiming();
        const bool ok = play_a_frame();
        const raster::adapter::Frame frame = player_frame(ctx, app, kThemeKeep, false);
        state.ResumeTiming();
        if (!ok) return state.SkipWithError("a block was refused");
        render(frame);
        painted += renderer.jobs_painted;
        ++frames;
    }
    if (player::session::session_position_beats(model->session) == first_position)
        return state.SkipWithError("the playing position did not move");
    state.counters["primitives_painted"] = static_cast<double>(painted) / static_cast<double>(std::max<std::size_t>(frames, 1));
    state.SetLabel(raster::simd_level_name(renderer.simd_level));
}
BENCHMARK(BM_RasterPlayingFrame)->Unit(benchmark::kMillisecond);

// Nothing cached: a new renderer paints the first frame, its textures uploaded too.
void BM_RasterColdFrame(benchmark::State& state) {
    PluginAppHandle app = bench_app();
    gui::Context ctx;
    const raster::adapter::Frame first = player_frame(ctx, *app.app, kThemeDark, true);
    std::vector<std::uint32_t> pixels(kWidth * kHeight, 0);
    raster::PixelSurface surface{pixels, kWidth, kHeight, kWidth - 1, kHeight - 1};
    for (auto _ : state) {
        raster::RasterRenderer renderer = raster::new_raster_renderer(0);
        raster::render_primitives(renderer, surface, first.primitives, first.textures_delta, 1.0f);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_RasterColdFrame)->Unit(benchmark::kMillisecond);

void BM_RasterUnchangedFrame(benchmark::State& state) {
    RasterBench bench;
    const raster::adapter::Frame same = bench.frame(kThemeKeep);
    for (auto _ : state) bench.render(same);
}
BENCHMARK(BM_RasterUnchangedFrame)->Unit(benchmark::kMicrosecond);

// The editor's whole frame step (pass, render, present) with every primitive painted again: the
// host resizes the editor by one row every frame.
void BM_PassAndRenderFullRepaint(benchmark::State& state) {
    auto app = bench_app();
    auto s = frame_state(app);
    NullSink sink;
    run_editor_frame(*s, {}, false, sink, true);
    int i = 0;
    for (auto _ : state) {
        s->height = i % 2 == 0 ? kHeight - 1 : kHeight;
        run_editor_frame(*s, idle_move(i++), true, sink, true);
    }
    state.counters["painted"] = static_cast<double>(s->renderer.jobs_painted);
}
BENCHMARK(BM_PassAndRenderFullRepaint)->Unit(benchmark::kMillisecond);

// The same step with the theme flipping every frame.
void BM_PassAndRenderThemeFlip(benchmark::State& state) {
    auto app = bench_app();
    auto s = frame_state(app);
    NullSink sink;
    run_editor_frame(*s, {}, false, sink, true);
    std::uint8_t finish = kThemeLight;
    int i = 0;
    for (auto _ : state) {
        s->context->memory().insert_temp<std::uint8_t>(host_finish_request_id(), finish);
        finish = finish == kThemeLight ? kThemeDark : kThemeLight;
        run_editor_frame(*s, idle_move(i++), true, sink, true);
    }
    state.counters["painted"] = static_cast<double>(s->renderer.jobs_painted);
}
BENCHMARK(BM_PassAndRenderThemeFlip)->Unit(benchmark::kMillisecond);

void BM_PassAndRenderUnchanged(benchmark::State& state) {
    auto app = bench_app();
    auto s = frame_state(app);
    NullSink sink;
    run_editor_frame(*s, {}, false, sink, true);
    int i = 0;
    for (auto _ : state) run_editor_frame(*s, idle_move(i++), false, sink, true);
}
BENCHMARK(BM_PassAndRenderUnchanged)->Unit(benchmark::kMillisecond);

// The wait for the app's mutex and the gate while a second editor draws all the time.
void BM_MutexAndGateUnderASecondEditor(benchmark::State& state) {
    auto app = bench_app();
    auto other_app = bench_app();
    std::atomic<bool> stop{false};
    std::atomic<int> other_frames{0};
    std::thread other([&] {
        auto s = frame_state(other_app);
        NullSink sink;
        int i = 0;
        while (!stop) {
            // The theme flips every frame, so each of its passes is a full repaint.
            s->context->memory().insert_temp<std::uint8_t>(host_finish_request_id(), i % 2 ? kThemeDark : kThemeLight);
            run_editor_frame(*s, idle_move(i++), true, sink, true);
            ++other_frames;
        }
    });
    while (other_frames.load() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    gui::Context ctx;
    std::vector<double> us;
    int turn = 0;
    for (auto _ : state) {
        // Sampled at every phase of the other editor's frame.
        std::this_thread::sleep_for(std::chrono::microseconds(100 + 37 * (turn++ % 23)));
        const auto start = Clock::now();
        auto locked = lock_app_for_frame(*app.app);
        {
            gui::ContextScope scope(ctx);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        benchmark::DoNotOptimize(locked.has_value());
    }
    stop = true;
    other.join();
    std::sort(us.begin(), us.end());
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
    state.counters["other_frames"] = other_frames.load();
}
BENCHMARK(BM_MutexAndGateUnderASecondEditor)->Unit(benchmark::kMicrosecond)->Iterations(1000);

// A host whose callbacks only count frames and wait as asked.
struct QuietHost {
    static void present(void* c, const std::uint32_t*, std::uint32_t, std::uint32_t) {
        static_cast<std::atomic<int>*>(c)->fetch_add(1);
    }
    static std::uint32_t read(void*, vst3_abi::SurfaceInputEvent*, std::uint32_t) { return 0; }
    static std::uint32_t wait(void*, std::uint32_t ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    }
    static void hint(void*, std::int32_t) {}
};

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_IdleEditorCpu(benchmark::State& state) {
    auto instance = new_plugin_instance(bench_app());
    std::atomic<int> frames{0};
    vst3_abi::FrameSurfaceDescriptor d{1, 48, &frames, QuietHost::present, QuietHost::read, QuietHost::wait,
                                       QuietHost::hint};
    vst3_abi::IPlugView* view = instance->createView("editor");
    view->attached(&d, "MorvekFrameSurface");
    while (frames.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double share = 0.0, rate = 0.0;
    for (auto _ : state) {
        const int f0 = frames.load();
        const double cpu0 = cpu_seconds();
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        share = (cpu_seconds() - cpu0) / wall;
        rate = (frames.load() - f0) / wall;
    }
    view->removed();
    view->release();
    state.counters["cpu_percent"] = share * 100.0;
    state.counters["frames_per_s"] = rate;
}
BENCHMARK(BM_IdleEditorCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

RASTER_BENCH_MAIN()
