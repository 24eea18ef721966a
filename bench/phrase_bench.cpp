// Phrase optimizer throughput.
//  - Both ceilings: 64 cyclic steps, one of 15 candidates and 63 of 256, which needs 4,070,912
//    candidate edges (ceiling 4,194,304) and 60,956,160 path evaluations (ceiling 64,000,000).
//    Goal: < 1.5 s per phrase, transition tables <= 40 MiB.
//  - A 64-step × 24-candidate cyclic phrase, the guitar planner's usual size. Goal: < 50 ms.
#include <benchmark/benchmark.h>

#include <random>

#include "fret/phrase_optimizer.hpp"

namespace {

// Feeds random but repeatable guitar phrases to the phrase optimizer and reports its work per
// second. Grips are drawn first, each from a base fret of 1 to 12: a string is muted or open with
// a chance of 1 in 6 each, otherwise fretted 0 to 3 above the base, so 15 at most. Wholly muted
// draws are thrown away and drawn again. The validator's result is dereferenced unchecked, so
// these ranges must stay within what it accepts. The phrases then go to one timing loop shared by
// both benchmarks, which differ in candidate counts and budgets.
std::vector<fret::FrettedVoicing> random_grips(std::size_t count, std::mt19937_64& rng) {
    const fret::OpenPitches open{40, 45, 50, 55, 59, 64};
    std::vector<fret::FrettedVoicing> grips;
    while (grips.size() < count) {
        fret::SixStrings strings;
        const int base = std::uniform_int_distribution<int>(1, 12)(rng);
        bool sounds = false;
        for (auto& s : strings) {
            const int r = std::uniform_int_distribution<int>(0, 5)(rng);
            s = r == 0   ? fret::StringFret::muted()
                : r == 1 ? fret::StringFret::open()
                         : fret::StringFret::fretted(static_cast<std::uint8_t>(
                               base + std::uniform_int_distribution<int>(0, 3)(rng)));
            sounds |= s.sounds();
        }
        if (sounds) grips.push_back(*fret::validate_fretted_strings(open, strings));
    }
    return grips;
}

// One generator runs through all steps, so changing the first step's count also changes the grips
// of every later step.
std::vector<fret::PhraseStep> phrase(std::size_t steps, std::size_t first, std::size_t others) {
    std::mt19937_64 rng(0xBE7C4);
    std::vector<fret::PhraseStep> out;
    for (std::size_t s = 0; s < steps; ++s)
        out.push_back({std::nullopt, random_grips(s == 0 ? first : others, rng)});
    return out;
}

fret::PhraseArrangementConfig config(std::uint64_t edges, std::uint64_t paths) {
    fret::PhraseArrangementConfig c;
    c.candidate_edges_budget = edges;
    c.path_search_budget = paths;
    c.transition_weights = {4, 48, 2, 3, 6, 2, 2, 2};
    c.span_weight = 1;
    c.fingers_weight = 1;
    c.barre_weight = 1;
    // Joins the last step back to the first, which adds a closing set of edges: 15 × 256 + 62 ×
    // 256 × 256 + 256 × 15 = 4,070,912 for the larger phrase.
    c.cyclic = true;
    return c;
}

void run(benchmark::State& state, const std::vector<fret::PhraseStep>& steps,
         const fret::PhraseArrangementConfig& cfg) {
    std::uint64_t evaluations = 0;
    std::uint64_t edges = 0;
    for (auto _ : state) {
        auto plan = fret::optimize_phrase_voicings(steps, cfg, 64);
        if (!plan) {
            state.SkipWithError(plan.error().message.c_str());
            return;
        }
        // Overwritten, not summed: the table size below describes one plan, while the evaluations
        // add up over all iterations.
        edges = plan->candidate_edges_evaluated;
        evaluations += plan->candidate_edges_evaluated + plan->path_evaluations;
        benchmark::DoNotOptimize(plan);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(evaluations));
    // Derived from the edge count at 8 bytes an edge, not measured: 4,070,912 edges give about 31
    // MiB.
    state.counters["table_MiB"] = static_cast<double>(edges * sizeof(std::uint64_t)) / (1024.0 * 1024.0);
    state.counters["phrases/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PhraseAtBothCeilings(benchmark::State& state) {
    // The small first step limits the path work, which is repeated for each of its candidates: 15
    // × (256 + 62 × 65,536 + 256) = 60,956,160. The static keeps the phrase if the library calls
    // this function again.
    static const auto steps = phrase(64, 15, 256);
    run(state, steps, config(fret::kMaxCandidateEdgesBudget, fret::kMaxPathSearchBudget));
}

void BM_Phrase64x24Cyclic(benchmark::State& state) {
    static const auto steps = phrase(64, 24, 24);
    run(state, steps, config(2'000'000, 16'000'000));
}

}  // namespace

BENCHMARK(BM_PhraseAtBothCeilings)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Phrase64x24Cyclic)->Unit(benchmark::kMillisecond);
