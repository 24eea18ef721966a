// Section planning: verifying a chart meter capture at its full budgets.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "arranger/accompaniment/chart/chart_capture.hpp"

namespace {

using namespace arranger;

// 512 sources of 128 bars of 2/4 each (65,536 bars), each performed once, in key order.
Accompaniment full_budget_plan() {
    constexpr std::uint64_t kSourceTicks = 128 * 1920;
    Accompaniment plan;
    plan.numerator = 2;
    plan.denominator = 4;
    plan.length_ticks = kChartSourceLimit * kSourceTicks;
    plan.options.chart_meter = ChartMeterRequest{};
    ChartMeterCapture capture;
    for (std::size_t i = 0; i < kChartSourceLimit; ++i) {
        const std::string id = fmt::format("s{:03}", i);
        const std::uint64_t start = i * kSourceTicks;
        plan.section_settings[id].options = plan.options;
        capture.source_clocks[id] = CapturedSourceClock{
            {}, 1, sequencer::Pulse::EvenEighths, start, start + kSourceTicks, 2, 4};
        plan.source_occurrences.push_back({id, id, start, start + kSourceTicks, start,
                                           start + kSourceTicks, 0});
    }
    plan.chart_pulse = capture;
    set_effective_schema(plan, 6);
    return plan;
}

// Goal: under 100 ms.
void BM_VerifyChartMeterCapture(benchmark::State& state) {
    const Accompaniment plan = full_budget_plan();
    if (!verify_chart_meter_capture(*plan.chart_pulse, plan)) {
        state.SkipWithError("the full-budget capture does not verify");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(verify_chart_meter_capture(*plan.chart_pulse, plan));
    }
}
BENCHMARK(BM_VerifyChartMeterCapture)->Unit(benchmark::kMillisecond);

}  // namespace
