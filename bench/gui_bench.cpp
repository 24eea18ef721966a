// Toolkit core costs. Goals: 1,000 rounded stroked rects in one pass (begin to end, shapes only)
// within 0.3 ms; a memory lookup within 50 ns; the fringe fix within 0.15 ms per 100k vertices.
// Input: 1,000 interactable widgets within 1 ms per pass; trickling 1,000 queued events within
// 0.2 ms.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/context.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/painter.hpp"
#include "gui/ui.hpp"

namespace {

// The grid is 40 columns wide with a 26-point pitch, and each rect is 24 by 20, so neighbours
// never overlap: index 41 lands in column 1, row 1, at (26, 26). One context serves all
// iterations, so whatever it keeps between passes is part of the cost measured.
void BM_RoundedStrokedRectsPass(benchmark::State& state) {
    gui::Context ctx;
    gui::RawInput input;
    const int count = int(state.range(0));
    for (auto _ : state) {
        // Opened before begin_pass and destroyed at the end of the iteration, so the whole pass,
        // end_pass included, runs inside the scope.
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        for (int i = 0; i < count; ++i) {
            float x = float(i % 40) * 26.0f;
            float y = float(i / 40) * 26.0f;
            ui.painter().rect(gui::Rect{{x, y}, {x + 24.0f, y + 20.0f}}, gui::CornerRadius::same(6.0f),
                              gui::Color32::from_rgb(40, 44, 56), {1.0f, gui::Color32::from_rgb(90, 96, 120)});
        }
        gui::FrameOutput out = ctx.end_pass();
        benchmark::DoNotOptimize(out.primitives.data());
        // Moves the clock on as a 60 Hz display would, so no two passes carry the same time.
        input.time += 1.0 / 60.0;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RoundedStrokedRectsPass)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Ids and the probe order are worked out before the timed loop, so an iteration pays for the
// lookup and the index into the probe table, not for hashing a name or drawing a random number. At
// least one entry is required, because the modulo below divides by the number of ids.
void BM_MemoryLookup(benchmark::State& state) {
    gui::Memory memory;
    const std::uint64_t entries = std::uint64_t(state.range(0));
    std::vector<gui::Id> ids;
    for (std::uint64_t i = 0; i < entries; ++i) {
        ids.push_back(gui::Id::from("widget").with(i));
        memory.insert_temp(ids.back(), float(i));
    }
    // A fixed seed gives the same probe sequence in every run, which keeps results comparable.
    std::mt19937 rng(3);
    std::vector<gui::Id> probes;
    for (int i = 0; i < 4096; ++i) probes.push_back(ids[rng() % ids.size()]);
    std::size_t n = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division: probe 4096 becomes 0 again. This holds only
        // while the probe count is a power of two. The type asked for matches the float stored
        // above.
        benchmark::DoNotOptimize(memory.get_temp<float>(probes[n++ & 4095]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryLookup)->Arg(100)->Arg(10000);

void BM_FringeFix(benchmark::State& state) {
    std::vector<gui::Vertex> vertices(100000);
    // Every third vertex, 33,334 of the 100,000, has a zero top byte over nonzero lower bytes; the
    // others have the top byte full.
    for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i].color = i % 3 == 0 ? 0x00AABBCCu : 0xFFAABBCCu;
    for (auto _ : state) {
        gui::clear_transparent_fringes(vertices);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
        // Gives vertex 0 its starting colour again. The other vertices keep what the previous call
        // left in them.
        vertices[0].color = 0x00AABBCCu;
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(vertices.size()));
}
BENCHMARK(BM_FringeFix)->Unit(benchmark::kMicrosecond);

// The pointer's wrap limits match the grid of 1,000 widgets: 40 columns of 26 make 1040 and 25
// rows of 26 make 650, so it never leaves the area they cover.
void BM_InteractableWidgetsPass(benchmark::State& state) {
    gui::Context ctx;
    gui::RawInput input;
    const int count = int(state.range(0));
    int frame = 0;
    for (auto _ : state) {
        // The pointer wanders and clicks, so hover, press and release paths all run.
        float px = float((frame * 37) % 1040), py = float((frame * 23) % 650);
        // Without this the events of earlier passes would pile up and each pass would cost more
        // than the last.
        input.events.clear();
        input.events.emplace_back(std::in_place_type<gui::PointerMoved>, gui::Vec2{px, py});
        // Even frames press and odd frames release, so a press and its release fall in different
        // passes. The pointer has moved by then: the press at (0, 0) is followed by a release at
        // (37, 23).
        input.events.emplace_back(std::in_place_type<gui::PointerButtonEvent>, gui::Vec2{px, py},
                                  gui::PointerButton::Primary, frame % 2 == 0, gui::Modifiers{});
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        int clicks = 0;
        for (int i = 0; i < count; ++i) {
            float x = float(i % 40) * 26.0f;
            float y = float(i / 40) * 26.0f;
            // The id comes from the index alone, so a widget keeps its identity from one pass to
            // the next.
            gui::Response r = gui::interact(ui, gui::Rect{{x, y}, {x + 24.0f, y + 20.0f}},
                                            gui::Id::from("w").with(std::uint64_t(i)), gui::Sense::click_only());
            clicks += r.clicked_primary();
        }
        gui::FrameOutput out = ctx.end_pass();
        benchmark::DoNotOptimize(clicks);
        input.time += 1.0 / 60.0;
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_InteractableWidgetsPass)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One input of 1,000 events that never change a button or key twice, so one pass takes them all.
void BM_TrickleQueuedEvents(benchmark::State& state) {
    gui::Context ctx;
    gui::RawInput input;
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) {
        // Three moves and then one text event, repeated: 750 moves and 250 texts for a count of
        // 1,000.
        if (i % 4 == 3)
            input.events.emplace_back(std::in_place_type<gui::TextEvent>, "a");
        else
            input.events.emplace_back(std::in_place_type<gui::PointerMoved>, gui::Vec2{float(i % 1000), float(i % 600)});
    }
    for (auto _ : state) {
        gui::ContextScope scope(ctx);
        // The returned Ui is ignored, as no widget is drawn and only the handling of the events is
        // of interest. The loop never refills the event list; it only advances the time.
        ctx.begin_pass(input);
        benchmark::DoNotOptimize(ctx.interaction().events().data());
        gui::FrameOutput out = ctx.end_pass();
        input.time += 1.0 / 60.0;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TrickleQueuedEvents)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
