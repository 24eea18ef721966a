// Costs of the kit's animations. Goal: animate_value within 50 ns per call, without allocating,
// while a transition runs (the stored state is read, eased and written back).
#include <benchmark/benchmark.h>

#include "dravo/animation/animation.hpp"
#include "gui/context.hpp"
#include "gui/ui.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

void BM_AnimateValueRunning(benchmark::State& state) {
    gui::Context ctx;
    gui::RawInput input;
    input.time = 1.0;
    gui::ContextScope scope(ctx);
    ctx.begin_pass(input);
    const gui::Id id = gui::Id::from("bench-fill");
    dravo::animate_value(0.2f, dravo::Easing::EaseOutCubic, ctx, id, 0.0f, false, false);
    dravo::animate_value(0.2f, dravo::Easing::EaseOutCubic, ctx, id, 1.0f, false, false);
    support::testing::AllocationScope allocations;
    for (auto _ : state) {
        auto v = dravo::animate_value(0.2f, dravo::Easing::EaseOutCubic, ctx, id, 1.0f, false, false);
        benchmark::DoNotOptimize(v);
    }
    state.counters["allocations"] = double(allocations.allocations());
    state.SetItemsProcessed(state.iterations());
    ctx.end_pass();
}
BENCHMARK(BM_AnimateValueRunning);

void BM_CyclePhaseRunning(benchmark::State& state) {
    gui::Context ctx;
    gui::RawInput input;
    input.time = 1.0;
    gui::ContextScope scope(ctx);
    ctx.begin_pass(input);
    const gui::Id id = gui::Id::from("bench-busy");
    for (auto _ : state) benchmark::DoNotOptimize(dravo::cycle_phase(1.9f, ctx, id, false, true));
    state.SetItemsProcessed(state.iterations());
    ctx.end_pass();
}
BENCHMARK(BM_CyclePhaseRunning);

}  // namespace
