// The editor's X11 road: a pass, its render and its upload into the child window at 1080 x 670
// within one 16 ms tick; one upload per presented frame; an idle editor's UI thread under 2 % of
// one core. Needs an X server: run under `xvfb-run -a build/bench/plugin_editor_x11_bench`;
// without one every case reports an error and the program exits 1.
#include <benchmark/benchmark.h>
#include <time.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "player_kit/vst/controller_link.hpp"
#include "player_kit/vst/editor_session.hpp"
#include "player_kit/vst/editor_view.hpp"
#include "player_kit/vst/host_link.hpp"
#include "player_kit/vst/plugin_app.hpp"
#include "player_kit/vst/plugin_factory.hpp"
#include "player_kit/vst/plugin_instance.hpp"
#include "player_kit/vst/x11/child_editor.hpp"
#include "player_kit/vst/x11/child_window.hpp"
#include "raster_bench_main.hpp"

namespace {

using namespace player_kit;
using namespace player_kit::vst;
using namespace vst3_abi;

const ProductIdentity kIdentity{"Tessaly", "TS\u201301", 0x4AA9FD};

// A run loop whose timer the benchmark fires itself.
class BenchFrame final : public IPlugFrame, public IRunLoop {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        *obj = uid_equals(iid, IRunLoop::iid) ? static_cast<IRunLoop*>(this) : nullptr;
        return *obj ? kResultOk : kNoInterface;
    }
    std::uint32_t addRef() override { return 2; }
    std::uint32_t release() override { return 1; }
    tresult resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
    tresult registerEventHandler(IEventHandler* h, std::int32_t) override { events = h; return kResultOk; }
    tresult unregisterEventHandler(IEventHandler*) override { events = nullptr; return kResultOk; }
    tresult registerTimer(ITimerHandler* h, std::uint64_t) override { timer = h; return kResultOk; }
    tresult unregisterTimer(ITimerHandler*) override { timer = nullptr; return kResultOk; }
    IEventHandler* events = nullptr;
    ITimerHandler* timer = nullptr;
};

struct Host {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t window = 0;
    Host() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1080, 670, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, window);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    ~Host() { xcb_disconnect(connection); }
};

struct EditorRig {
    Host host;
    BenchFrame frame;
    IPluginFactory* factory = get_plugin_factory(kIdentity);
    IEditController* controller = nullptr;
    IPlugView* view = nullptr;
    x11::ChildEditorSession* session = nullptr;

    bool open() {
        void* out = nullptr;
        if (factory->createInstance(kPluginClassId, IEditController::iid, &out) != kResultOk) return false;
        controller = static_cast<IEditController*>(out);
        view = controller->createView("editor");
        if (!view || view->setFrame(&frame) != kResultOk ||
            view->attached(reinterpret_cast<void*>(std::uintptr_t{host.window}), kPlatformTypeX11EmbedWindowID) != kResultOk)
            return false;
        session = dynamic_cast<x11::ChildEditorSession*>(static_cast<PluginEditorView*>(view)->shared().session_for_tests());
        return session != nullptr && frame.timer != nullptr;
    }
    ~EditorRig() {
        if (view) {
            view->removed();
            view->release();
        }
        if (controller) controller->release();
        if (factory) factory->release();
    }
};

// One connection held for the whole run: a server started without -noreset resets, refusing
// connections for a moment, each time its last client leaves between two runs.
bool display_ready() {
    static xcb_connection_t* keep = std::getenv("DISPLAY") ? xcb_connect(nullptr, nullptr) : nullptr;
    return keep != nullptr && !xcb_connection_has_error(keep);
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Every tick has a frame due (a focus change asks for one): the pass, the render and the upload.
void BM_ChildEditorTickWithFrame(benchmark::State& state) {
    if (!display_ready()) return state.SkipWithError("no X display (run under xvfb-run -a)");
    EditorRig rig;
    if (!rig.open()) return state.SkipWithError("the editor did not attach");
    rig.frame.timer->onTimer();  // the first frame builds fonts and textures
    const std::uint64_t frames_before = rig.session->frames();
    bool focused = false;
    for (auto _ : state) {
        rig.view->onFocus(focused = !focused);
        rig.frame.timer->onTimer();
    }
    const auto frames = static_cast<double>(rig.session->frames() - frames_before);
    state.counters["frames_per_tick"] = frames / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChildEditorTickWithFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host resizes the editor between ticks (1080 x 670 and one row less), so no cached layer
// fits: every primitive is painted again, a cold frame but for the font atlas.
void BM_ChildEditorTickFullRepaint(benchmark::State& state) {
    if (!display_ready()) return state.SkipWithError("no X display (run under xvfb-run -a)");
    EditorRig rig;
    if (!rig.open()) return state.SkipWithError("the editor did not attach");
    rig.frame.timer->onTimer();
    const std::uint64_t frames_before = rig.session->frames();
    bool shorter = false;
    for (auto _ : state) {
        ViewRect rect{0, 0, 1080, (shorter = !shorter) ? 669 : 670};
        rig.view->onSize(&rect);
        rig.frame.timer->onTimer();
    }
    state.counters["frames_per_tick"] =
        static_cast<double>(rig.session->frames() - frames_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChildEditorTickFullRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full repaint as on the frame-surface road: the theme flips every frame, so every tile is
// rendered again (the layers the two themes share stay cached). The session's own frame step
// (pass, render) presents into a child window the way the tick does (the rows the frame changed),
// and a round trip makes sure the server has taken the upload.
class ChildWindowSink final : public EditorFrameSink {
public:
    ChildWindowSink(x11::ChildWindow& window, xcb_connection_t* host) : window_(window), host_(host) {}
    void present(std::span<const std::uint32_t> pixels, std::uint32_t, std::uint32_t) override {
        (void)window_.present(pixels);
        std::free(xcb_get_input_focus_reply(host_, xcb_get_input_focus(host_), nullptr));
    }
    void present_rows(std::span<const std::uint32_t> pixels, std::uint32_t, std::uint32_t, std::uint32_t first_row,
                      std::uint32_t end_row) override {
        (void)window_.present_rows(pixels, first_row, end_row);
        std::free(xcb_get_input_focus_reply(host_, xcb_get_input_focus(host_), nullptr));
    }
    void cursor(gui::CursorIcon) override {}

private:
    x11::ChildWindow& window_;
    xcb_connection_t* host_;
};

void BM_ChildEditorFrameStepThemeFlip(benchmark::State& state) {
    if (!display_ready()) return state.SkipWithError("no X display (run under xvfb-run -a)");
    Host host;
    auto window = x11::ChildWindow::open(host.window, 1080, 670);
    if (!window) return state.SkipWithError(window.error().message.c_str());
    ChildWindowSink sink(**window, host.connection);
    PluginAppHandle app = *create_plugin_app(kIdentity);
    EditorFrameState s(std::make_unique<EditorHostLink>(app, HostEditSink{new_controller_link(), false}), 1080, 670,
                       1.0f, 1);
    run_editor_frame(s, {}, false, sink, true);
    const std::uint64_t gen0 = s.context->fonts().atlas_generation();
    std::uint8_t finish = kThemeLight;
    float x = 700.0f;
    for (auto _ : state) {
        s.context->memory().insert_temp<std::uint8_t>(host_finish_request_id(), finish);
        finish = finish == kThemeLight ? kThemeDark : kThemeLight;
        gui::RawInput raw;
        raw.events.push_back(gui::PointerMoved{{x = 1401.0f - x, 500.0f}});  // over an empty part of the editor
        run_editor_frame(s, std::move(raw), true, sink, true);
    }
    state.counters["uploads_per_frame"] =
        static_cast<double>((*window)->frames_uploaded()) / static_cast<double>(state.iterations() + 1);
    state.counters["atlas_builds"] = static_cast<double>(s.context->fonts().atlas_generation() - gen0);
}
BENCHMARK(BM_ChildEditorFrameStepThemeFlip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The upload alone: a 1080 x 670 frame into the child window, then a round trip so the server
// has taken it.
void BM_ChildWindowUpload(benchmark::State& state) {
    if (!display_ready()) return state.SkipWithError("no X display (run under xvfb-run -a)");
    Host host;
    auto window = x11::ChildWindow::open(host.window, 1080, 670);
    if (!window) return state.SkipWithError(window.error().message.c_str());
    std::vector<std::uint32_t> pixels(1080u * 670u, 0xFF336699u);
    for (auto _ : state) {
        pixels[0] ^= 1;
        (void)(*window)->present(pixels);
        std::free(xcb_get_input_focus_reply(host.connection, xcb_get_input_focus(host.connection), nullptr));
    }
    state.counters["uploads_per_present"] =
        static_cast<double>((*window)->frames_uploaded()) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1080 * 670 * 4);
}
BENCHMARK(BM_ChildWindowUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two seconds of 16 ms ticks with no input: the UI thread's share of one core.
void BM_ChildEditorIdle(benchmark::State& state) {
    if (!display_ready()) return state.SkipWithError("no X display (run under xvfb-run -a)");
    EditorRig rig;
    if (!rig.open()) return state.SkipWithError("the editor did not attach");
    for (int i = 0; i < 10; ++i) rig.frame.timer->onTimer();
    for (auto _ : state) {
        const double cpu = thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t frames = rig.session->frames();
        for (int tick = 0; tick < 125; ++tick) {
            rig.frame.timer->onTimer();
            std::this_thread::sleep_until(start + std::chrono::milliseconds(16 * (tick + 1)));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["ui_cpu_percent"] = 100.0 * (thread_cpu_seconds() - cpu) / wall;
        state.counters["frames_per_second"] = static_cast<double>(rig.session->frames() - frames) / wall;
    }
}
BENCHMARK(BM_ChildEditorIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

RASTER_BENCH_MAIN()
