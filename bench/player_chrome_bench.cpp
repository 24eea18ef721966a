// Costs of the standalone window's chrome per frame: the title bar with its menu bar and window
// controls and the status strip. Goals: no menu open within 0.3 ms per frame; Performance →
// Style → Rock open within 0.8 ms. Each iteration is a whole toolkit pass (begin, the chrome,
// end) over a model on a real session; the menus are opened by scripted pointer input first.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string_view>

#include "dravo/fonts/fonts.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/chrome/status_strip.hpp"
#include "player_kit/chrome/title_bar.hpp"

namespace {

using namespace player_kit;

struct ChromeBench {
    std::unique_ptr<AppModel> model;
    gui::testing::UiHarness h;
    TitleBarInputs in;

    ChromeBench() {
        auto made = new_app_model({"Tessaly", "TS-01", 0x4AA9FD}, false, nullptr);
        if (!made) throw std::runtime_error(made.error());
        model = std::move(*made);
        dravo::install_kit_fonts(h.ctx());
        dravo::apply_theme(dravo::dark_theme(), h.ctx(), true);
        in.style = dravo::window_control_style(h.ctx());
        in.labels = dravo::window_control_labels(dravo::Language::English);
        in.identity = model->identity;
        h.set_ui([this](gui::Ui& ui) { draw(ui); });
        h.frame();
        h.run_until_idle();
    }
    void draw(gui::Ui& ui) {
        show_title_bar(ui, in, *model);
        const PlayerView view = build_player_view(*model, player_view_inputs(ui.ctx(), *model));
        show_status_strip(ui, view, model->view);
        model->queued_action = {};
    }
    void hover(std::string_view label, bool click) {
        const gui::AccessNode* n = h.a11y().find(gui::Role::Button, label);
        if (!n) throw std::runtime_error("no button " + std::string(label));
        h.move(n->rect.center().x, n->rect.center().y);
        if (click) h.press().release();
        h.run_until_idle(20);
    }
    // Timed frames: no shape log and no accessibility tree, as in the program.
    void start_timing() {
        h.ctx().set_shape_observer(nullptr);
        h.ctx().interaction().set_accessibility_sink(false);
    }
    void frame() {
        gui::FrameOutput out;
        {
            gui::ContextScope scope(h.ctx());
            gui::Ui& ui = h.ctx().begin_pass(h.input());
            draw(ui);
            out = h.ctx().end_pass();
        }
        benchmark::DoNotOptimize(out.primitives.data());
        h.input().events.clear();
        h.input().time += gui::testing::UiHarness::kFrameStep;
    }
};

void BM_ChromeNoMenuOpen(benchmark::State& state) {
    ChromeBench b;
    b.start_timing();
    for (int i = 0; i < 5; ++i) b.frame();
    for (auto _ : state) b.frame();
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChromeNoMenuOpen)->Unit(benchmark::kMicrosecond);

void BM_ChromeStyleFamilyOpen(benchmark::State& state) {
    ChromeBench b;
    b.hover("Performance", true);
    b.hover("Style", false);
    b.hover("Rock", false);
    if (!b.h.a11y().find(gui::Role::Button, "Classic Rock")) throw std::runtime_error("Rock did not open");
    b.start_timing();
    for (int i = 0; i < 5; ++i) b.frame();
    for (auto _ : state) b.frame();
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChromeStyleFamilyOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

