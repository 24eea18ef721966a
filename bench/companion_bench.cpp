// The companion editor window's hot paths. Goals: taking a new 1080 x 670 frame into the view's
// texture (the poll's copy, the texture image and the delta the renderer is handed) at most 2 ms;
// a click in the view to the first frame the plug-in drew after reading it at most 50 ms (over
// the host's test double, whose surface thread presents every 16 ms or on input); one pass of the
// companion window at 1080 x 694 with a new frame well under the 25 ms it repaints at.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "gui/testing/ui_harness.hpp"
#include "player_kit/native/companion_editor.hpp"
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
