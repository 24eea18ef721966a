// Physical voicing search throughput: a typical planner request and the worst case the request
// bounds allow (window 0..24, span 8, 256 results), which runs until its budget stops it.
// Goals: typical < 2 ms, worst case < 100 ms.
#include <benchmark/benchmark.h>

#include "fret/voicing_search.hpp"

namespace {

// Times the voicing search on two fixed requests, one ordinary and one as wide as the bounds
// allow. Both go through the same loop, which adds up the assignments each search examined, so the
// item rate shows search work per second while searches/s counts whole requests.
fret::PhysicalVoicingRequest typical_request() {
    fret::PhysicalVoicingRequest r;
    r.allowed_pitch_classes = {9, 0, 4, 7};  // Am7
    r.required_pitch_classes = {9, 0, 4};
    r.max_results = 24;
    r.open_pitches = {40, 45, 50, 55, 59, 64};
    r.open_weights = {1, 1, 1, 1, 1, 1};
    r.preferred_bass = 9;
    r.lowest_fret = 0;
    r.highest_fret = 12;
    r.max_span = 4;
    r.min_sounding_strings = 3;
    return r;
}

fret::PhysicalVoicingRequest worst_request() {
    fret::PhysicalVoicingRequest r;
    // With all twelve pitch classes allowed, no fret on any string can be ruled out by its pitch
    // class, which keeps the search as wide as possible.
    for (std::uint8_t pc = 0; pc < 12; ++pc) r.allowed_pitch_classes.push_back(pc);
    r.max_results = 256;
    r.open_pitches = {40, 45, 50, 55, 59, 64};
    r.lowest_fret = 0;
    r.highest_fret = 24;
    r.max_span = 8;
    r.min_sounding_strings = 1;
    r.allow_interior_mutes = true;
    return r;
}

void run(benchmark::State& state, const fret::PhysicalVoicingRequest& request) {
    std::uint64_t assignments = 0;
    for (auto _ : state) {
        auto result = fret::search_physical_voicings(request);
        // Summed over all rounds, because the item rate divides the total by the total time.
        assignments += result->assignments_examined;
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(assignments));
    state.counters["searches/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TypicalVoicingSearch(benchmark::State& state) { run(state, typical_request()); }
void BM_WorstCaseVoicingSearch(benchmark::State& state) { run(state, worst_request()); }

}  // namespace

BENCHMARK(BM_TypicalVoicingSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstCaseVoicingSearch)->Unit(benchmark::kMillisecond);
