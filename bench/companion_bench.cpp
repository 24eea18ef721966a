// The companion editor window's hot paths. Goals: taking a new 1080 x 670 frame into the view's
// texture (the poll's copy, the texture image and the delta the renderer is handed) at most 2 ms;
// a click in the view to the first frame the plug-in drew after reading it at most 50 ms (over
// the host's test double, whose surface thread presents every 16 ms or on input); one pass of the
// companion window at 1080 x 694 with a new frame well under the 25 ms it repaints at; both
// windows holding their rates at 1080 x 694: the shell runs the companion window's pass inside
// the main window's, so one pass of each, the main one with the player panel and the companion
// one with a new 1080 x 670 frame, must fit the shorter interval of the two (the main window's
// ~22 ms, one meter wake-up while playing; the companion's 25 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "dravo/fonts/fonts.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player/session/settings.hpp"
#include "player/stream/stream_render.hpp"
#include "player_kit/native/companion_editor.hpp"
#include "player_kit/panel/player_panel.hpp"
#include "player_kit/testing/score_fixtures.hpp"
#include "raster/testing/render_png.hpp"
#include "vst3_host/runtime/insert_port.hpp"
#include "vst3_host/test_double/recorder.hpp"
#include "vst3_host/test_double/view_switches.hpp"
#include "vst3_double_insert.hpp"

namespace {

using namespace player_kit;
namespace recorder = vst3_host::test_double;

constexpr std::uint32_t kWidth = 1080;
constexpr std::uint32_t kHeight = 670;

// Hands out a copy of one frame on every poll, as the host's frame poll does.
struct FrameSource final : audio_out::InsertEmbeddedEditor {
    audio_out::InsertEditorFrame frame;
    std::uint64_t counter = 0;
    FrameSource() {
        frame.width = kWidth;
        frame.height = kHeight;
        frame.pixels.assign(std::size_t{kWidth} * kHeight * 4, 0x80);
    }
    bool alive() const override { return true; }
    void forward_input(const audio_out::InsertEditorInput&) override {}
    void resize(std::uint32_t, std::uint32_t, float) override {}
    void set_focus(bool) override {}
    std::optional<audio_out::InsertEditorFrame> poll_frame(std::uint64_t& last) override {
        last = ++counter;
        return frame;
    }
    std::pair<std::uint32_t, std::uint32_t> size() override { return {kWidth, kHeight}; }
    std::int32_t pointer_hint() override { return 0; }
    void close() override {}
};

void BM_CompanionFrameUpload(benchmark::State& state) {
    gui::testing::UiHarness h;
    FrameSource source;
    EmbeddedEditorView view;
    for (auto _ : state) {
        refresh_embedded_frame_texture(view, h.ctx(), kCompanionViewId, source);
        auto delta = h.ctx().textures().take_delta();
        benchmark::DoNotOptimize(delta);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_CompanionFrameUpload)->Unit(benchmark::kMillisecond);

struct Host final : CompanionEditorHost {
    audio_out::InsertEmbeddedEditor* editor = nullptr;
    CompanionInsert companion_insert() override { return {true, "Test Double", editor, 1}; }
    void close_insert_editors() override {}
};

void BM_CompanionWindowPass(benchmark::State& state) {
    gui::testing::UiHarness h;
    FrameSource source;
    Host host;
    host.editor = &source;
    CompanionEditorWindow window;
    h.set_ui([&](gui::Ui& ui) { show_companion_editor(window, ui, host); });
    for (auto _ : state) h.frame();
}
BENCHMARK(BM_CompanionWindowPass)->Unit(benchmark::kMillisecond);

// Seconds a call takes on the steady clock.
template <typename F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One pass of each window as the shell runs them while the player plays: the main window's
// player panel (pass and tessellation) and the companion window taking a new frame, each in its
// own context at 1080 x 694. With range 1 both windows' pixels are also filled by the CPU
// renderer, as a software GL (Mesa's llvmpipe under Xvfb) has to. The counters give each
// window's milliseconds a frame and the rate the pair can hold; the goal is a pass of both
// within the main window's interval.
void BM_BothWindowsAt1080x694(benchmark::State& state) {
    const bool rasterize = state.range(0) != 0;
    gui::testing::UiHarness main_window, companion_window;
    for (gui::testing::UiHarness* h : {&main_window, &companion_window}) {
        dravo::install_kit_fonts(h->ctx());
        dravo::install_studio_fonts(h->ctx());
        dravo::apply_theme(dravo::dark_theme(), h->ctx(), true);
    }
    PlayerView view;
    view.preset.role = player::session::PartRole::Guitar;
    view.identity.display_name = "Tessaly";
    view.identity.model_code = "TS-1 Practice Band";
    view.score = std::make_shared<const player::parts::PreparedScore>(
        player_kit::testing::score_for_role(view.preset.role, 4));
    view.live = true;
    PartViewState part;
    part.settings = player::session::default_settings_from_preset(view.preset);
    part.chart_text = part.settings.chart;
    main_window.set_ui([&](gui::Ui& ui) { benchmark::DoNotOptimize(show_instrument_area(ui, view, part)); });

    FrameSource source;
    Host host;
    host.editor = &source;
    CompanionEditorWindow window;
    companion_window.set_ui([&](gui::Ui& ui) { show_companion_editor(window, ui, host); });
    raster::testing::HeadlessRenderer main_pixels, companion_pixels;

    double main_s = 0.0, companion_s = 0.0;
    auto pass = [&] {
        view.position_beats += 1.0 / 45.0;
        main_s += timed([&] {
            const gui::FrameOutput& out = main_window.advance(1.0 / 45.0).frame();
            if (rasterize) benchmark::DoNotOptimize(main_pixels.render(out, 1.0f).pixels.data());
        });
        companion_s += timed([&] {
            const gui::FrameOutput& out = companion_window.advance(kCompanionRepaintSeconds).frame();
            if (rasterize) benchmark::DoNotOptimize(companion_pixels.render(out, 1.0f).pixels.data());
        });
    };
    for (int i = 0; i < 3; ++i) pass();
    main_s = companion_s = 0.0;
    for (auto _ : state) pass();
    const double n = double(state.iterations());
    const double main_ms = 1e3 * main_s / n, companion_ms = 1e3 * companion_s / n;
    const double main_interval_ms = 1e3 / double(player::stream::kMeterRateDivisor);
    state.counters["main_ms"] = main_ms;
    state.counters["companion_ms"] = companion_ms;
    state.counters["both_fps"] = 1e3 / (main_ms + companion_ms);
    state.counters["main_interval_ms"] = main_interval_ms;
    state.counters["companion_interval_ms"] = 1e3 * kCompanionRepaintSeconds;
    state.counters["holds"] = main_ms + companion_ms <= main_interval_ms ? 1.0 : 0.0;
}
BENCHMARK(BM_BothWindowsAt1080x694)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The test double's frame-surface view at 1080 x 670 through the program's host.
struct DoubleEditor {
    std::unique_ptr<audio_out::InsertHost> host = vst3_host::new_insert_host();
    std::unique_ptr<audio_out::InsertModules> modules = host->new_module_registry();
    std::shared_ptr<audio_out::InsertModule> module;
    std::unique_ptr<audio_out::InsertInstance> instance;
    std::unique_ptr<audio_out::InsertEmbeddedEditor> editor;

    DoubleEditor() {
        recorder::reset();
        recorder::set_switches({.component = {.controller = recorder::ControllerKind::SingleObject,
                                              .record_process = false}});
        recorder::reset_view();
        recorder::set_view_switches({.size = {{int(kWidth), int(kHeight)}}});
        const audio_out::PluginDescriptor d = double_insert_descriptor();
        auto opened = host->open_shared_module(*modules, d.bundle_path);
        if (!opened) throw std::runtime_error(opened.error());
        module = *opened;
        auto made = host->instantiate(*module, d, "Tessaly", 48000, 512, std::nullopt);
        if (!made) throw std::runtime_error(made.error());
        instance = std::move(*made);
        auto opened_editor = host->open_embedded_editor(*instance, 1.0f, [] {});
        if (!opened_editor) throw std::runtime_error(opened_editor.error());
        editor = std::move(*opened_editor);
    }
};

std::size_t button_reads() {
    std::size_t n = 0;
    for (const auto& line : recorder::transcript())
        if (line.starts_with("view read 2 ") || line.starts_with("view read 3 ")) ++n;
    return n;
}

void BM_CompanionClickToFrame(benchmark::State& state) {
    DoubleEditor dbl;
    gui::testing::UiHarness h;
    EmbeddedEditorView view;
    EditorViewParams params;
    params.requested = {kWidth, kHeight};
    h.set_ui([&](gui::Ui& ui) { show_embedded_editor_view(view, ui, *dbl.editor, params, false); });
    h.frame();
    h.move(300, 200);
    h.frame();
    bool pressed = false;
    for (auto _ : state) {
        const std::size_t reads = button_reads();
        pressed = !pressed;
        if (pressed)
            h.press();
        else
            h.release();
        h.frame();  // the click goes out in this pass
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (button_reads() == reads && std::chrono::steady_clock::now() < deadline) {
        }
        // The plug-in read it; the next frame it presents is drawn after the click.
        const std::uint64_t seen = view.frame_serial;
        while (view.frame_serial == seen && std::chrono::steady_clock::now() < deadline) h.frame();
    }
}
BENCHMARK(BM_CompanionClickToFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
