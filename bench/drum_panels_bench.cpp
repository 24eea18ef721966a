// Costs of the drum stage, the sound panel and its program list, and the drum mixer. Goals: the
// drum stage within 0.5 ms per frame over a score of 100,000 drum notes, playing, its eight glow
// searches and the pulse screens' bar included; the sound panel within 0.3 ms per frame (the rack
// over a finished scan, and the standalone page); the program list popup with 1,000 rows within
// 1 ms per frame. The mixer has no goal of its own and is reported beside them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dravo/fonts/fonts.hpp"
#include "gui/context.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/popup.hpp"
#include "gui/ui.hpp"
#include "player_kit/panel/drum_mixer.hpp"
#include "player_kit/panel/sound.hpp"
#include "player_kit/stage/drums.hpp"
#include "player_kit/testing/score_fixtures.hpp"

namespace {

namespace cp = companion_programs;
using player::session::PartRole;

// Passes of `draw` after three warm-up passes (fonts baked, textures generated and uploaded).
void run_passes(benchmark::State& state, gui::Context& ctx, const std::function<void(gui::Ui&, int)>& draw) {
    gui::RawInput input;
    input.screen_rect = gui::Rect{{0, 0}, {1080, 694}};
    // Counts the warm-up passes too, so they draw frames 0 to 2 and the timed ones start at frame
    // 3.
    int frame = 0;
    auto pass = [&] {
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        draw(ui, frame++);
        gui::FrameOutput out = ctx.end_pass();
        benchmark::DoNotOptimize(out.primitives.data());
        // The toolkit's clock moves by a fixed 1/60 s a pass, however long the pass took, so
        // anything that depends on time goes through the same steps on a slow machine as on a fast
        // one.
        input.time += 1.0 / 60.0;
    };
    for (int i = 0; i < 3; ++i) pass();
    for (auto _ : state) pass();
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Called on a new context before its first pass, so the cost of baking the fonts falls into the
// warm-up.
void install_fonts(gui::Context& ctx) {
    dravo::install_kit_fonts(ctx);
    dravo::install_studio_fonts(ctx);
}

player::parts::SharedScore dense_drums(std::size_t notes) {
    // Sixteen notes go to a bar; the extra bar takes the remainder and keeps the count above zero.
    // For 100,000 notes this gives 6251 bars.
    const std::uint32_t bars = std::uint32_t(notes / 16 + 1);
    player_kit::testing::ScoreBuilder b(PartRole::Drums, bars);
    constexpr std::uint8_t kKit[] = {36, 42, 38, 42, 45, 51, 49, 46};
    const std::uint64_t step = player_kit::testing::kFixtureTicksPerBeat / 4;
    // Notes start a quarter of a beat apart and cycle through the eight kit entries, where key 42
    // stands twice, so it is struck twice as often as the others. Velocities stay within 40 to
    // 119.
    for (std::size_t i = 0; i < notes; ++i)
        b.note(i * step, i * step + 100, kKit[i % 8], std::uint8_t(40 + i % 80), kKit[i % 8]);
    return std::make_shared<const player::parts::PreparedScore>(b.build());
}

void BM_DrumStage(benchmark::State& state) {
    gui::Context ctx;
    install_fonts(ctx);
    player_kit::StageFrame frame;
    frame.group_labels = {"Snare", "Kick", "Hi-hat", "Cymbals"};
    frame.score = dense_drums(100000);
    frame.playing = true;
    // The length in beats, needed because the position below is in beats while the score counts
    // ticks.
    const double beats = double(frame.score->length_ticks) / frame.score->ticks_per_quarter;
    const gui::Rect stage{{0, 0}, {1080, 250}};
    run_passes(state, ctx, [&](gui::Ui& ui, int n) {
        // Moves 0.37 beats a frame, so frame 3 is at 1.11; the step is no multiple of the
        // quarter-beat grid, so the distance to the nearest note keeps changing. The remainder
        // brings a long run back to the start of the score.
        frame.position = std::fmod(double(n) * 0.37, beats);
        // Made anew for each frame, so a hit found in one does not carry over. The pointer is held
        // down inside the 1080 x 250 stage, which puts the hit test into the measured cost.
        player_kit::StageTouch touch{.pointer_down = true, .pointer = {540, 160}};
        player_kit::paint_drum_stage(ui.painter(), stage, frame, touch);
        benchmark::DoNotOptimize(touch.hit);
    });
}
BENCHMARK(BM_DrumStage)->Unit(benchmark::kMicrosecond);

void BM_StageGlowSearches(benchmark::State& state) {
    player_kit::StageFrame frame;
    frame.score = dense_drums(100000);
    frame.playing = true;
    std::size_t n = 0;
    for (auto _ : state) {
        // Positions run from 0 to 19999 * 1.25 = 24998.75 beats, just inside the 25,000 beats the
        // notes cover. A step of 1.25 beats is five notes, and five shares no factor with the
        // kit's eight entries, so successive positions land on all of them in turn.
        frame.position = double(n++ % 20000) * 1.25;
        for (const auto& row : player_kit::drum_pieces())
            benchmark::DoNotOptimize(player_kit::stage_event_for_piece(frame, row.piece));
    }
    // Inverting the rate gives seconds per lookup. The 8 stands for the rows of drum_pieces()
    // searched in an iteration and has to change with them.
    state.counters["per_lookup"] =
        benchmark::Counter(double(state.iterations()) * 8.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StageGlowSearches);

player_kit::SharedProgramScan finished_scan(std::size_t programs) {
    auto scan = std::make_shared<cp::ProgramScan>();
    std::vector<cp::ProgramEntry> list;
    for (std::size_t i = 0; i < programs; ++i) {
        const std::string name = "Program " + std::to_string(i + 1);
        list.push_back({name, cp::FactoryProgram{name}});
    }
    // The list is put in place ready made, so no folder is read to fill it.
    scan->initial = std::make_shared<const std::vector<cp::ProgramEntry>>(std::move(list));
    return scan;
}

// Arguments: 1 the plug-in's program rack, 0 the standalone page.
void BM_SoundPanel(benchmark::State& state) {
    gui::Context ctx;
    install_fonts(ctx);
    player_kit::PlayerView view;
    view.preset.role = PartRole::Guitar;
    view.plugin_mode = state.range(0) == 1;
    view.insert.emplace();
    view.insert->name = "Pelmora";
    view.insert->display = "Pelmora Amp";
    // Stored before the first pass under the id for this role, so the role must be set first;
    // another role would give the id of another scan.
    ctx.memory().insert_temp(player_kit::program_scan_id(ctx, view.preset.role), finished_scan(48));
    player::session::Settings settings;
    // One of the 48 names listed above, so the chosen patch has a matching entry.
    settings.sound.patch = cp::FactoryProgram{"Program 30"};
    run_passes(state, ctx, [&](gui::Ui& ui, int) {
        // A fresh action for each pass keeps a request from one frame out of the next.
        player_kit::PlayerAction action;
        player_kit::show_sound_panel(ui, {{0, 400}, {1080, 590}}, view, settings, action);
    });
}
BENCHMARK(BM_SoundPanel)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ProgramPopup(benchmark::State& state) {
    gui::Context ctx;
    install_fonts(ctx);
    player_kit::PlayerView view;
    view.preset.role = PartRole::Guitar;
    view.plugin_mode = true;
    ctx.memory().insert_temp(player_kit::program_scan_id(ctx, view.preset.role), finished_scan(std::size_t(state.range(0))));
    player::session::Settings settings;
    run_passes(state, ctx, [&](gui::Ui& ui, int) {
        // The id derives from the id of the same `ui` that is handed to the panel, so both have to
        // use one `ui` for the popup opened here to be the one the panel draws.
        const gui::Id popup = player_kit::program_popup_id(ui.id());
        // Opens the popup in the first warm-up pass and again if a pass has closed it, so the
        // timed passes include its rows. An open popup is left alone.
        if (!gui::is_popup_open(ui.ctx(), popup)) gui::open_popup(ui.ctx(), popup);
        player_kit::PlayerAction action;
        player_kit::show_sound_panel(ui, {{0, 100}, {1080, 290}}, view, settings, action);
    });
}
BENCHMARK(BM_ProgramPopup)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DrumMixer(benchmark::State& state) {
    gui::Context ctx;
    install_fonts(ctx);
    player_kit::PlayerView view;
    view.preset.role = PartRole::Drums;
    // Default settings are enough here, and no program scan is stored as the two sound benches do.
    player::session::Settings settings;
    run_passes(state, ctx, [&](gui::Ui& ui, int) {
        player_kit::PlayerAction action;
        player_kit::show_drum_mixer(ui, {{0, 400}, {720, 660}}, view, settings, action);
    });
}
BENCHMARK(BM_DrumMixer)->Unit(benchmark::kMicrosecond);

}  // namespace
