// Rhythm throughput: humanizing note events (goal: 1 million events per second on one core) and
// beat-clock lookups in tables up to 65,536 beats (goal: O(log n) per lookup).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rhythm/beat_clock.hpp"
#include "rhythm/feel.hpp"
#include "rhythm/humanize.hpp"

namespace {

// One event = timing offset plus velocity jitter, the work the generator does per note.
void BM_HumanizeEvents(benchmark::State& state) {
    const auto h = *rhythm::new_humanize(0x5EED, 0.7f, 960, 1.0f);
    std::uint64_t tick = 0;
    for (auto _ : state) {
        const auto offset = rhythm::humanize_timing_ticks(h, tick, false);
        const auto velocity =
            rhythm::humanize_velocity(h, 96, 24, tick, rhythm::stream_tag("SNAR"), false);
        benchmark::DoNotOptimize(offset);
        benchmark::DoNotOptimize(velocity);
        tick += 120;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HumanizeEvents);

void BM_SwingTicks(benchmark::State& state) {
    const rhythm::Feel feel{rhythm::FeelKind::Swing, 1.7f};
    std::uint64_t tick = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rhythm::apply_swing_to_tick(feel, tick, 960, {4, 4}));
        tick += 120;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwingTicks);

std::vector<float> beat_times(std::size_t n) {
    std::vector<float> times(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A slowly drifting tempo so intervals differ.
        times[i] = static_cast<float>(i) * 0.5f + static_cast<float>(i % 7) * 0.01f;
    }
    return times;
}

void BM_BeatClockSecondsToBeats(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto times = beat_times(n);
    const auto clock = *rhythm::new_beat_clock(rhythm::BeatTimes{times});
    const float span = times.back();
    std::uint64_t i = 0;
    for (auto _ : state) {
        // Scattered queries so the search cannot ride the cache of the previous one.
        const float seconds = span * static_cast<float>((i * 2654435761u) % 65521) / 65521.0f;
        benchmark::DoNotOptimize(rhythm::seconds_to_beats(clock, seconds));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BeatClockSecondsToBeats)->RangeMultiplier(4)->Range(16, 65536)->Complexity();

void BM_BeatClockBeatsToSeconds(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto times = beat_times(n);
    const auto clock = *rhythm::new_beat_clock(rhythm::BeatTimes{times});
    std::uint64_t i = 0;
    for (auto _ : state) {
        const double beats = static_cast<double>((i * 2654435761u) % n) + 0.25;
        benchmark::DoNotOptimize(rhythm::beats_to_seconds(clock, beats));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BeatClockBeatsToSeconds)->Arg(65536);

}  // namespace
