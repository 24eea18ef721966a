// The application core's goals: the whole self-test within 5 s wall (its 750-block render within
// 0.5 s), an idle frame's logic (output worker poll and model tick) within 0.2 ms, a history push
// of a two-take document within 20 us; reading the playback position within 100 ns without
// allocating, and a playing window frame's UI pass (the position moving every frame, nothing else
// changing) within 2 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "audio_out/device/fake_backend.hpp"
#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player/session/score_preparation.hpp"
#include "player/stream/output_level_state.hpp"
#include "player/testing/default_takes.hpp"
#include "player/stream/stream_render.hpp"
#include "player_kit/app/acceptance.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/edit_history.hpp"
#include "player_kit/native/player_app.hpp"
#include "support/internal_error.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using namespace player_kit;
const ProductIdentity kIdentity{"Tessaly", "TS\u201301", 0x4AA9FD};

// The composed opening take where this build can compose it, else the hand-built one (the label
// says which), so the render and the loop are measured either way.
AppModelSeams opening_take_seams(benchmark::State& state) {
    AppModelSeams seams;
    try {
        (void)player::session::generate_take(player::session::default_settings_from_preset(kAppChartPreset),
                                             kAppChartPreset, 0);
        state.SetLabel("composed take");
    } catch (const support::InternalError&) {
        seams.session.preparation.generate = [](const player::session::Settings&,
                                                const player::chart::ChartPreset& preset, std::uint32_t)
            -> std::expected<player::parts::PreparedScore, std::string> {
            return player::testing::default_take(preset.role, 4);
        };
        state.SetLabel("hand-built take");
    }
    return seams;
}

void BM_HistoryPushTwoTakes(benchmark::State& state) {
    auto document = player::session::new_document_from_preset(kAppChartPreset);
    document.takes[1] = document.takes[0];
    document.takes[1].variations.push_back({{0, 4}, 2});
    EditHistory history;
    auto now = std::chrono::steady_clock::time_point{};
    std::uint16_t bpm = 40;
    for (auto _ : state) {
        document.takes[0].bpm = bpm = static_cast<std::uint16_t>(bpm == 200 ? 40 : bpm + 1);
        now += std::chrono::seconds(1);
        push_history_snapshot(history, document, false, now);
    }
}
BENCHMARK(BM_HistoryPushTwoTakes);

void BM_IdleFrameTick(benchmark::State& state) {
    auto model = new_app_model(kIdentity, false, nullptr, opening_take_seams(state));
    if (!model) {
        state.SkipWithError(model.error().c_str());
        return;
    }
    while (app_model_busy(**model)) {
        player::session::wait_for_session_result((*model)->session, std::chrono::seconds(60));
        app_model_tick(**model);
    }
    for (auto _ : state) app_model_tick(**model);
}
BENCHMARK(BM_IdleFrameTick);

// The window's application over a scripted output whose bundle has arrived and whose take is
// prepared; null (and the benchmark skipped) when it does not get there.
std::unique_ptr<PlayerApp> started_app(benchmark::State& state, gui::testing::UiHarness& harness,
                                       std::shared_ptr<audio_out::FakeBackend> backend, WindowSeams seams) {
    PlayerAppOptions options;
    options.identity = kIdentity;
    options.seams = std::move(seams);
    options.model_seams = opening_take_seams(state);
    options.trace_view = [](std::string_view) {};
    options.start_output = [backend](player::session::PartRole role,
                                     std::shared_ptr<player::stream::OutputLevelState> level,
                                     std::shared_ptr<support::RepaintSlot> repaint) {
        return audio_out::start_output_worker(backend, role, std::move(level), std::move(repaint));
    };
    auto app = new_player_app(harness.ctx(), std::move(options));
    if (!app) {
        state.SkipWithError(app.error().c_str());
        return nullptr;
    }
    gui::sdl::Frame frame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((*app)->output_worker() && (*app)->output_worker()->reply && std::chrono::steady_clock::now() < deadline)
        (*app)->logic(harness.ctx(), frame);
    AppModel& model = (*app)->model();
    while (app_model_busy(model) && std::chrono::steady_clock::now() < deadline) {
        player::session::wait_for_session_result(model.session, std::chrono::seconds(60));
        (*app)->logic(harness.ctx(), frame);
    }
    if (!(*app)->output_worker() || !model.session.engine || !model.session.prepared) {
        state.SkipWithError("the scripted output did not start");
        return nullptr;
    }
    return std::move(*app);
}

// The one read every frame makes, while the stream renders (its record holds a live position).
void BM_ReadPlaybackPosition(benchmark::State& state) {
    gui::testing::UiHarness harness;
    auto backend = std::make_shared<audio_out::FakeBackend>(audio_out::FakeBackendScript{});
    auto app = started_app(state, harness, backend, {});
    if (!app) return;
    const player::session::Session& session = app->model().session;
    app->model().output->live = 1;
    std::vector<float> samples(256 * 2);
    for (int i = 0; i < 100; ++i) backend->streams().back()->run_callback(samples.data(), samples.size());
    if (!(player::session::session_position_beats(session) > 0.0)) {
        state.SkipWithError("the stream stored no position");
        return;
    }
    support::testing::AllocationScope scope;
    for (auto _ : state) benchmark::DoNotOptimize(player::session::session_position_beats(session));
    state.counters["allocations"] = static_cast<double>(scope.allocations() + scope.frees());
    state.counters["reads_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadPlaybackPosition);

// A frame of the playing window with the program's own seams (title bar and menus, status strip,
// player panel): the audio thread's position moves by a 45th of a second each frame, nothing
// else changes. One iteration is a whole toolkit pass: begin, the window's UI, end.
void BM_PlayingWindowFrameUi(benchmark::State& state) {
    gui::testing::UiHarness harness;
    auto backend = std::make_shared<audio_out::FakeBackend>(audio_out::FakeBackendScript{});
    auto app = started_app(state, harness, backend, default_window_seams());
    if (!app) return;
    AppModel& model = app->model();
    model.output->live = 1;
    sync_core::AuditionRecord& record = *model.session.engine->audition;
    const player::parts::PreparedScore& score = *model.session.prepared;
    const double loop = double(score.length_ticks) / double(score.ticks_per_quarter);
    const double step = double(score.tempo_bpm) / 60.0 / 45.0;
    double position = 0.0;
    gui::sdl::Frame frame;
    const auto pass = [&] {
        position = std::fmod(position + step, loop);
        record.position_beats.store(position);
        gui::FrameOutput out;
        {
            gui::ContextScope scope(harness.ctx());
            gui::Ui& ui = harness.ctx().begin_pass(harness.input());
            app->ui(ui, frame);
            out = harness.ctx().end_pass();
        }
        benchmark::DoNotOptimize(out.primitives.data());
        harness.input().events.clear();
        harness.input().time += gui::testing::UiHarness::kFrameStep;
    };
    // The timed frames build no shape log and no accessibility tree, as in the program.
    harness.ctx().set_shape_observer(nullptr);
    harness.ctx().interaction().set_accessibility_sink(false);
    for (int i = 0; i < 20; ++i) pass();
    for (auto _ : state) pass();
    if (!app->view().live || app->view().position_beats != position) {
        state.SkipWithError("the frames did not draw the moving position");
        return;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayingWindowFrameUi)->Unit(benchmark::kMicrosecond);

// The window's per-frame logic with a running output stream (a scripted device) and the engine
// installed: the worker's poll, the model tick, no insert panel.
void BM_IdleFrameAppLogic(benchmark::State& state) {
    gui::testing::UiHarness harness;
    auto backend = std::make_shared<audio_out::FakeBackend>(audio_out::FakeBackendScript{});
    auto app = started_app(state, harness, backend, {});
    if (!app) return;
    gui::sdl::Frame frame;
    for (auto _ : state) app->logic(harness.ctx(), frame);
}
BENCHMARK(BM_IdleFrameAppLogic);

void BM_SelfTestWall(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("app-bench-" + std::to_string(::getpid()));
    for (auto _ : state) {
        std::ostringstream out;
        AcceptanceSeams seams;
        seams.model = opening_take_seams(state);
        auto ok = acceptance_smoke(kIdentity, dir, out, seams);
        if (!ok) state.SkipWithError(ok.error().c_str());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SelfTestWall)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SelfTestRender750Blocks(benchmark::State& state) {
    auto model = new_app_model(kIdentity, false, nullptr, opening_take_seams(state));
    if (!model) {
        state.SkipWithError(model.error().c_str());
        return;
    }
    auto context = player::session::open_audio_engine((*model)->session, kSmokeSampleRate);
    if (!context) {
        state.SkipWithError(context.error().message.c_str());
        return;
    }
    while (app_model_busy(**model)) {
        player::session::wait_for_session_result((*model)->session, std::chrono::seconds(60));
        app_model_tick(**model);
    }
    (*model)->output->live = 1;
    std::vector<float> left(kSmokeBlockFrames), right(kSmokeBlockFrames);
    float gain = (*model)->output->level;
    for (auto _ : state) {
        for (std::size_t block = 0; block < kSmokeBlocks; ++block) {
            player::stream::render_offline_block(*context, left, right);
            player::stream::apply_output_level_ramp(*(*model)->output, left, right, gain, kSmokeSampleRate);
        }
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(BM_SelfTestRender750Blocks)->Unit(benchmark::kMillisecond);

}  // namespace
