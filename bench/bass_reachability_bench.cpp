// Source-canonical bass reachability. Goal: the register graph at its full budget (65,536 edge
// revisions over five-offset domains) under 20 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "arranger/accompaniment/section_arrangement/register_graph/register_graph.hpp"

namespace {

using arranger::RegisterDomains;
using arranger::RegisterEdge;
using arranger::RegisterOrderEntry;

// A ring of clusters whose edges all stay consistent, so every revision compares whole domains
// and the call only ends when the budget does.
void BM_RegisterGraphFullBudget(benchmark::State& state) {
    constexpr std::uint64_t clusters = 512;
    std::vector<RegisterEdge> edges;
    for (std::uint64_t i = 0; edges.size() <= arranger::kRegisterGraphRevisionBudget; ++i) {
        edges.push_back({i % clusters, (i + 1) % clusters, 0, -12, 12});
    }
    std::vector<RegisterOrderEntry> order;
    for (std::uint64_t c = 0; c < clusters; ++c) order.push_back({0, c});
    const RegisterDomains start(clusters, std::vector<std::int16_t>{0, -12, 12, -24, 24});
    for (auto _ : state) {
        RegisterDomains domains = start;
        auto result = arranger::build_register_graph(domains, clusters, edges, order);
        if (result.has_value()) state.SkipWithError("the budget was not exhausted");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RegisterGraphFullBudget)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
