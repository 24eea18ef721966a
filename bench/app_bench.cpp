// The application core's goals: the whole self-test within 5 s wall (its 750-block render within
// 0.5 s), an idle frame's logic (output worker poll and model tick) within 0.2 ms, a history push
// of a two-take document within 20 us.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <vector>

#include "audio_out/device/fake_backend.hpp"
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

// The window's per-frame logic with a running output stream (a scripted device) and the engine
// installed: the worker's poll, the model tick, no insert panel.
void BM_IdleFrameAppLogic(benchmark::State& state) {
    gui::testing::UiHarness harness;
    auto backend = std::make_shared<audio_out::FakeBackend>(audio_out::FakeBackendScript{});
    PlayerAppOptions options;
    options.identity = kIdentity;
    options.seams = {};
    options.model_seams = opening_take_seams(state);
    options.start_output = [backend](player::session::PartRole role,
                                     std::shared_ptr<player::stream::OutputLevelState> level,
                                     std::shared_ptr<support::RepaintSlot> repaint) {
        return audio_out::start_output_worker(backend, role, std::move(level), std::move(repaint));
    };
    auto app = new_player_app(harness.ctx(), std::move(options));
    if (!app) {
        state.SkipWithError(app.error().c_str());
        return;
    }
    gui::sdl::Frame frame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((*app)->output_worker() && (*app)->output_worker()->reply && std::chrono::steady_clock::now() < deadline)
        (*app)->logic(harness.ctx(), frame);
    AppModel& model = (*app)->model();
    while (app_model_busy(model)) {
        player::session::wait_for_session_result(model.session, std::chrono::seconds(60));
        (*app)->logic(harness.ctx(), frame);
    }
    if (!(*app)->output_worker() || !model.session.engine) {
        state.SkipWithError("the scripted output did not start");
        return;
    }
    for (auto _ : state) (*app)->logic(harness.ctx(), frame);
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
