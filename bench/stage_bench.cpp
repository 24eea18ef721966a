// Costs of the stage. Goals: one bench lookup within 1 µs on a score of 100,000 notes (each
// variant reported); a neck (bass, guitar) or keyboard frame with all its lookups over that score
// within 1 ms.
#include <memory>

#include <benchmark/benchmark.h>

#include "dravo/fonts/fonts.hpp"
#include "gui/context.hpp"
#include "gui/ui.hpp"
#include "player_kit/stage/contact.hpp"
#include "player_kit/stage/keyboard.hpp"
#include "player_kit/stage/neck.hpp"
#include "player_kit/stage/stage_lookups.hpp"

namespace {

using player::parts::PreparedScore;
using player::parts::ScoreNote;
using player::session::PartRole;

// Sets the length of the take as well as the note count: at 240 ticks a note it spans 24,000,000
// ticks, or 25,000 quarters.
constexpr std::size_t kNotes = 100000;

// Sixteenth notes over four strings and the keyboard's range, some lifted, as a long take reads.
player::parts::SharedScore long_score(PartRole role) {
    auto score = std::make_shared<PreparedScore>();
    score->role = role;
    score->ticks_per_quarter = 960;
    score->notes.reserve(kNotes);
    for (std::size_t i = 0; i < kNotes; ++i) {
        ScoreNote n;
        // Starts ascend by 240 ticks while each note lasts 480, so neighbours overlap: note 1
        // covers ticks 240 to 720 and note 2 begins at 480.
        n.start = 240 * i;
        n.end = n.start + 480;
        n.lane = std::uint8_t(i % 4);
        // 4 lanes and 13 frets share no factor, so a lane and fret pair comes back only after 52
        // notes.
        n.fret = std::uint8_t(i % 13);
        n.positioned = 1;
        n.key = std::uint8_t(36 + i % 49);
        n.velocity = 90;
        n.lift = i % 3 == 0 ? 4 : 0;
        score->notes.push_back(n);
    }
    score->length_ticks = 240 * kNotes;
    return score;
}

player_kit::StageFrame frame_of(PartRole role) {
    player_kit::StageFrame frame;
    frame.role = role;
    frame.score = long_score(role);
    // Counted in quarters, four notes to each: 12,500 is tick 12,000,000, where note 50,000 starts
    // while note 49,999 has 240 ticks left.
    frame.position = double(kNotes) / 8.0;  // the middle of the take
    frame.playing = true;
    return frame;
}

void BM_BenchLookup(benchmark::State& state) {
    // Built once ahead of the loop, so generating the score stays out of the lookup figure.
    const player_kit::StageFrame frame = frame_of(PartRole::Keys);
    const int variant = int(state.range(0));
    std::uint8_t arg = 0;
    for (auto _ : state) {
        const ScoreNote* n = nullptr;
        switch (variant) {
            case 0: n = player_kit::find_bench_event(frame); break;
            case 1: n = player_kit::find_bench_event_for_note(frame, std::uint8_t(36 + arg % 49)); break;
            // The score uses strings 0 to 3, so two of every six queries ask for a string without
            // notes.
            case 2: n = player_kit::find_bench_event_on_string(frame, std::uint8_t(arg % 6)); break;
            default: n = player_kit::find_bench_plain_event(frame); break;
        }
        benchmark::DoNotOptimize(n);
        ++arg;
    }
    static constexpr const char* kNames[] = {"any", "by_note", "by_string", "plain"};
    // The variant doubles as the index here; a new one needs a case, a name and a wider
    // DenseRange.
    state.SetLabel(kNames[variant]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BenchLookup)->DenseRange(0, 3);

// Whole stage frames through the handler, the pointer held on the instrument.
void BM_StageFrame(benchmark::State& state) {
    const auto role = PartRole(state.range(0));
    const player_kit::StageFrame frame = frame_of(role);
    gui::Context ctx;
    dravo::install_kit_fonts(ctx);
    dravo::install_studio_fonts(ctx);
    gui::RawInput input;
    input.screen_rect = gui::Rect{{0, 0}, {1080, 694}};
    const gui::Rect stage{{0, 0}, {1040, 190}};
    // Captures by reference, so the clock in input moves on a 60th of a second per pass, while the
    // frame's position stays put and each pass paints the same moment.
    auto pass = [&] {
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        player_kit::StageContact contact{.pressed = 1, .x = 300, .y = 95};
        if (role == PartRole::Keys)
            player_kit::paint_stage_keyboard(ui.painter(), stage, frame, contact);
        else
            player_kit::paint_stage_neck(ui.painter(), stage, frame, contact);
        gui::FrameOutput out = ctx.end_pass();
        benchmark::DoNotOptimize(out.primitives.data());
        input.time += 1.0 / 60.0;
    };
    // Three untimed passes keep first-frame work out of the measured ones.
    for (int i = 0; i < 3; ++i) pass();
    for (auto _ : state) pass();
    state.SetLabel(std::string(player::session::part_role_name(role)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StageFrame)->Arg(int(PartRole::Keys))->Arg(int(PartRole::Bass))->Arg(int(PartRole::Guitar))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main(), so this benchmark needs an executable of its own; a second file with this macro
// would clash at link time.
BENCHMARK_MAIN();
