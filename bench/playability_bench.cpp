// Playability solvers. Goals: a fretboard solve of 256 notes under 2 ms and of 16,384 notes
// under 500 ms; a drum limb plan of 4096 strokes at the default work budget under 250 ms and
// 64 MiB. Peak memory is the growth of the process's resident high-water mark during one run.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "arranger/accompaniment/playability/drum_plan.hpp"
#include "arranger/accompaniment/playability/fretboard.hpp"
#include "peak_memory.hpp"

namespace {

using arranger::DrumEvent;
using arranger::FrettedEvent;
using sequencer::DrumPiece;

sequencer::Song make_song(std::uint64_t length) {
    sequencer::Song song;
    song.name = "bench";
    song.tempo_bpm = 120.0f;
    song.ticks_per_quarter = 960;
    song.length_ticks = length;
    return song;
}

using bench_support::begin_peak_measure;
using bench_support::peak_growth_mib;

// A walking line of eighth notes: required roots, fifths and optional passing tones. With
// `ornamented` every role appears and many ornaments are unreachable: a failed layer cannot be
// pruned, so this is the solver's slow road.
std::vector<FrettedEvent> bass_line(std::size_t n, bool ornamented) {
    std::mt19937_64 rng(42);
    std::vector<FrettedEvent> events;
    int pitch = 40;
    const int step = ornamented ? 5 : 4;
    for (std::size_t i = 0; i < n; ++i) {
        pitch = std::clamp(pitch + std::uniform_int_distribution<int>(-step, step)(rng), 28, 55);
        FrettedEvent e;
        e.start_tick = i * 480;
        e.length = ornamented ? 400 : 200;
        e.pitch = static_cast<std::uint8_t>(pitch);
        const arranger::NoteRole walking[] = {arranger::NoteRole::Root, arranger::NoteRole::PassingTone,
                                              arranger::NoteRole::Fifth, arranger::NoteRole::PassingTone};
        e.role = ornamented ? static_cast<arranger::NoteRole>(i % 8) : walking[i % 4];
        e.required = i % 4 == 0;
        events.push_back(e);
    }
    return events;
}

void BM_FretboardSolve(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const bool octave = state.range(1) != 0;
    const bool ornamented = state.range(2) != 0;
    const auto line = bass_line(n, ornamented);
    const auto song = make_song(n * 480 + 960);
    arranger::HandLimits limits{30, 60, 8, 18, 4, 12, arranger::PickingTechnique::Fingerstyle, octave};
    std::size_t placed = 0;
    for (auto _ : state) {
        auto events = line;
        auto result = arranger::solve_fretboard_reachability(limits, song, events, 120.0f,
                                                             arranger::PhraseRelease{32, 50});
        placed = result ? result->placements.size() : 0;
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    state.counters["placed"] = static_cast<double>(placed);  // 0: refused
}
BENCHMARK(BM_FretboardSolve)
    ->ArgsProduct({{256, 16384}, {0, 1}, {0, 1}})
    ->ArgNames({"notes", "octave_shift", "ornamented"})
    ->Unit(benchmark::kMillisecond);

// A groove of 16 strokes a bar: kick, snare, eighth hi-hats with an open one, soft ghosts.
std::vector<DrumEvent> drum_part(std::size_t n) {
    std::vector<DrumEvent> strokes;
    for (std::size_t bar = 0; strokes.size() < n; ++bar) {
        const std::uint64_t base = bar * 3840;
        auto add = [&](std::uint64_t offset, DrumPiece piece, std::uint8_t velocity,
                       std::uint8_t articulation = 0) {
            if (strokes.size() >= n) return;
            DrumEvent e;
            e.tick = base + offset;
            e.length = 120;
            e.piece = piece;
            e.velocity = velocity;
            e.articulation = articulation;
            strokes.push_back(e);
        };
        for (int step = 0; step < 8; ++step) {
            add(step * 480, step == 7 ? DrumPiece::OpenHiHat : DrumPiece::ClosedHiHat, 80);
        }
        add(0, DrumPiece::Kick, 110);
        add(1920 + 960, DrumPiece::Kick, 100);
        add(960, DrumPiece::Snare, 105);
        add(2880, DrumPiece::Snare, 105);
        add(720, DrumPiece::Snare, 30, 1);
        add(1680, DrumPiece::Snare, 30, 1);
        add(2160, DrumPiece::Kick, 40, 1);
        add(3600, DrumPiece::Snare, 35, 1);
    }
    return strokes;
}

void BM_DrumPlan(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto bounds = arranger::default_drum_kit_bounds();
    bounds.work_budget = static_cast<std::uint64_t>(state.range(1));
    const auto strokes = drum_part(n);
    const auto song = make_song(strokes.back().tick + 3840);
    double peak = 0;
    bool planned = false;
    std::uint64_t work = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long start = begin_peak_measure();
        state.ResumeTiming();
        auto plan = arranger::plan_drum_kit_limbs(bounds, song, strokes, 120.0f);
        state.PauseTiming();
        peak = std::max(peak, peak_growth_mib(start));
        planned = plan.has_value();
        work = plan ? plan->work_used : bounds.work_budget;
        benchmark::DoNotOptimize(plan);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    state.counters["peak_MiB"] = peak;
    state.counters["planned"] = planned ? 1 : 0;  // 0: stopped by the work budget
    state.counters["work"] = static_cast<double>(work);
}
BENCHMARK(BM_DrumPlan)
    ->Args({512, 4'000'000})
    ->Args({4096, 4'000'000})
    ->Args({4096, 64'000'000})
    ->ArgNames({"strokes", "budget"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
