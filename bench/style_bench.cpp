// Style library throughput: building the process-wide registry from scratch (what the first
// init_style_registry call costs; goal under 5 ms) and looking a style up (goal under 1 µs).
#include <benchmark/benchmark.h>

#include <vector>

#include "arranger/style/builtin_manifests.hpp"
#include "arranger/style/registry.hpp"

namespace {

using namespace arranger::style;

// Everything the first use does: the 54 built-in manifests, the 17 compatibility manifests and
// the registry that validates and indexes them.
void BM_InitStyleRegistryCold(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<StyleManifest> builtins;
        build_builtin_style_records(all_builtin_styles(), builtins);
        std::vector<StyleManifest> compatibility;
        build_legacy_profile_list(legacy_engine_rows(), compatibility);
        for (std::size_t entry = 0; entry < kCompatibilityEntryCount; ++entry) {
            compatibility.push_back(build_compatibility_style_manifest(entry));
        }
        StyleRegistry registry = build_style_registry(builtins, compatibility);
        benchmark::DoNotOptimize(registry);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("registries");
}
BENCHMARK(BM_InitStyleRegistryCold)->Unit(benchmark::kMicrosecond);

void BM_ValidateStyleManifest(benchmark::State& state) {
    const auto manifests = init_builtin_style_manifests();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(validate_style_manifest(manifests[i]));
        i = (i + 1) % manifests.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("manifests");
}
BENCHMARK(BM_ValidateStyleManifest);

// Lookups of every registered and compatibility id in turn, a miss among them.
void BM_LookupStyleManifest(benchmark::State& state) {
    const StyleRegistry& registry = init_style_registry();
    std::vector<StyleId> ids(registry.order().begin(), registry.order().end());
    for (const auto& [id, manifest] : registry.compatibility()) ids.push_back(id);
    ids.push_back(*new_style_id("no-such-style"));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup_style_manifest(registry, ids[i]));
        i = (i + 1) % ids.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("lookups");
}
BENCHMARK(BM_LookupStyleManifest);

}  // namespace
