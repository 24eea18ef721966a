// The kit's per-frame text and theme lookups, and loading the two compiled catalogues.
// Goals: translate at most 0.2 µs in its worst case (a key German lacks), current_theme 8
// regions deep at most 0.2 µs, an unchanged apply_theme at most 1 µs, both catalogues loaded in
// at most 3 ms; translate and current_theme allocate nothing ("allocs" counters must read 0).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dravo/i18n/kit_catalogue.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/text/app_catalogue.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

void report_allocations(benchmark::State& state, const support::testing::AllocationScope& scope) {
    state.counters["allocs"] = double(scope.allocations());
}

void BM_TranslateMissingInGerman(benchmark::State& state) {
    const dravo::TextCatalog de = player_kit::app_catalogue(dravo::Language::German);
    const std::string_view key = "noSuchKeyInAnyTable";
    support::testing::AllocationScope scope;
    for (auto _ : state) benchmark::DoNotOptimize(dravo::translate(de, key));
    report_allocations(state, scope);
}
BENCHMARK(BM_TranslateMissingInGerman);

void BM_TranslateLastKeyGerman(benchmark::State& state) {
    const dravo::TextCatalog de = player_kit::app_catalogue(dravo::Language::German);
    support::testing::AllocationScope scope;
    for (auto _ : state) benchmark::DoNotOptimize(dravo::translate(de, "vstRelink"));
    report_allocations(state, scope);
}
BENCHMARK(BM_TranslateLastKeyGerman);

void BM_CurrentThemeEightDeep(benchmark::State& state) {
    gui::testing::UiHarness h;
    dravo::apply_theme(dravo::dark_theme(), h.ctx(), true);
    h.run([&](gui::Ui& ui) {
        std::vector<std::unique_ptr<gui::Ui>> stack;
        gui::Ui* at = &ui;
        for (int i = 0; i < 8; ++i) {
            stack.push_back(std::make_unique<gui::Ui>(at->child(at->max_rect())));
            at = stack.back().get();
        }
        // The scoped theme sits at the top and was captured with an equal but separate style, so
        // every call walks all eight regions and compares the settings reconcile_theme reads.
        auto captured = std::make_shared<const gui::Style>(*ui.style());
        stack[0]->set_tag<dravo::ThemeSnapshot>(
            dravo::kScopedThemeTag, std::make_shared<const dravo::ThemeSnapshot>(dravo::ThemeSnapshot{dravo::dark_theme(), captured}));
        support::testing::AllocationScope scope;
        for (auto _ : state) benchmark::DoNotOptimize(dravo::current_theme(*at));
        report_allocations(state, scope);
    });
}
BENCHMARK(BM_CurrentThemeEightDeep);

void BM_ApplyThemeUnchanged(benchmark::State& state) {
    gui::testing::UiHarness h;
    dravo::apply_theme(dravo::dark_theme(), h.ctx(), true);
    const dravo::Theme theme = dravo::dark_theme();
    support::testing::AllocationScope scope;
    for (auto _ : state) dravo::apply_theme(theme, h.ctx(), true);
    report_allocations(state, scope);
}
BENCHMARK(BM_ApplyThemeUnchanged);

void BM_LoadBothCatalogues(benchmark::State& state) {
    for (auto _ : state) {
        dravo::CompiledCatalogue kit(dravo::kit_catalogue_files());
        dravo::CompiledCatalogue app(player_kit::app_catalogue_files());
        benchmark::DoNotOptimize(kit.english().data());
        benchmark::DoNotOptimize(app.english().data());
    }
}
BENCHMARK(BM_LoadBothCatalogues)->Unit(benchmark::kMicrosecond);

}  // namespace
