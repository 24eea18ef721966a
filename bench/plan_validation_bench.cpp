// Plan validation and locked segments. Goals: validating a plan of 65,536 bass and 262,144 drum
// events over 512 section occurrences (512 sections, each with captured band settings and
// seeds) under 20 ms; cutting one occurrence's segment out of it under 5 ms.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_mapping.hpp"
#include "arranger/records.hpp"
#include "arranger/style/registry.hpp"

namespace {

using arranger::Accompaniment;

// Builds one large accompaniment plan and times two operations on it: validating the whole plan
// and extracting the segment of a single occurrence. The style manifest is looked up once and
// copied into the plan and into each section's settings. Both benchmarks read the same constant
// plan, built and validated on first use, before the timed loop starts. The constants below must
// divide evenly, because event counts and tick spacing come from integer division.
constexpr std::uint64_t kOccurrences = 512;
constexpr std::uint64_t kOccurrenceTicks = 7680;  // two 4/4 bars at 960 per quarter
constexpr std::uint64_t kBassPerOccurrence = 65'536 / kOccurrences;
constexpr std::uint64_t kDrumsPerOccurrence = 262'144 / kOccurrences;

// Copies the manifest out of the lookup result into a static, so the registry is searched once. A
// failed lookup throws instead of leaving an empty style in the plan.
const arranger::style::StyleManifest& rock() {
    static const arranger::style::StyleManifest manifest = [] {
        const auto id = arranger::style::builtin_style_id(arranger::style::BuiltinStyle::ClassicRock);
        auto found = arranger::style::lookup_style_manifest(arranger::style::init_style_registry(),
                                                            *arranger::style::new_style_id(id));
        if (!found) throw std::runtime_error(found.error().message);
        return **found;
    }();
    return manifest;
}

// Every occurrence plays its own section once; events carry the labels generation writes.
Accompaniment large_plan() {
    Accompaniment plan;
    plan.style_id = rock().id.text();
    plan.manifest = rock();
    plan.timbre = rock().timbre;
    plan.schema_version = 4;
    plan.length_ticks = kOccurrences * kOccurrenceTicks;
    // Has to be set before the loop, which writes each section's seeds through it.
    plan.sampled_seeds = arranger::SampledSeedCapture{};
    for (std::uint64_t i = 0; i < kOccurrences; ++i) {
        const std::string id = fmt::format("section-{:03}", i);
        const std::string step = fmt::format("step-{:03}", i);
        const std::uint64_t start = i * kOccurrenceTicks;
        plan.section_settings[id] = arranger::SectionBandSettings{rock().id.text(), rock(), {}};
        plan.sampled_seeds->seeds[id] = arranger::SeedPair{i, i + 1};
        // Occurrences lie back to back: number 1 covers ticks 7680 to 15360, and the last one ends
        // exactly at the plan's length.
        plan.source_occurrences.push_back(
            {step, id, 0, kOccurrenceTicks, start, start + kOccurrenceTicks, 0});
        for (std::uint64_t b = 0; b < kBassPerOccurrence; ++b) {
            arranger::BassEvent bass;
            // Labels change halfway through the occurrence for both instruments: bass event 64 and
            // drum event 256 both fall on tick 3840, where c0 gives way to c1.
            bass.chord_label = fmt::format("performance-chord:{}:1:c{}", step, b / 64);
            bass.source_label = step;
            // 7680 / 128 puts a bass note every 60 ticks; with a length of 40 each ends before the
            // next begins.
            bass.start_tick = start + b * (kOccurrenceTicks / kBassPerOccurrence);
            bass.length = 40;
            bass.pitch = static_cast<std::uint8_t>(28 + b % 24);
            plan.bass.push_back(std::move(bass));
        }
        for (std::uint64_t d = 0; d < kDrumsPerOccurrence; ++d) {
            arranger::DrumEvent drum;
            drum.chord_id = fmt::format("performance-chord:{}:1:c{}", step, d / 256);
            // Holds the step label, as source_label does for the bass, not the id of the section.
            drum.section_id = step;
            // 7680 / 512 puts a drum hit every 15 ticks, each 10 long.
            drum.tick = start + d * (kOccurrenceTicks / kDrumsPerOccurrence);
            drum.length = 10;
            drum.piece = static_cast<sequencer::DrumPiece>(d % 10);
            plan.drums.push_back(std::move(drum));
        }
    }
    return plan;
}

const Accompaniment& shared_plan() {
    static const Accompaniment plan = [] {
        Accompaniment built = large_plan();
        // Checked once here because the validation benchmark ignores its result: a rejected plan
        // throws instead of having its rejection timed.
        if (auto ok = arranger::validate_accompaniment(built); !ok) {
            throw std::runtime_error(ok.error().message);
        }
        return built;
    }();
    return plan;
}

void BM_ValidateLargePlan(benchmark::State& state) {
    const Accompaniment& plan = shared_plan();
    for (auto _ : state) {
        auto ok = arranger::validate_accompaniment(plan);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(plan.bass.size() + plan.drums.size()));
}
BENCHMARK(BM_ValidateLargePlan)->Unit(benchmark::kMillisecond);

void BM_ExtractOneSegment(benchmark::State& state) {
    const Accompaniment& plan = shared_plan();
    // Occurrence 256 sits in the middle, from tick 1,966,080 to 1,973,760, with as many events
    // before it as from its start onwards.
    const auto& occurrence = plan.source_occurrences[kOccurrences / 2];
    for (auto _ : state) {
        auto segment = arranger::extract_section_segment(plan, occurrence);
        if (!segment) state.SkipWithError(segment.error().message.c_str());
        benchmark::DoNotOptimize(segment);
    }
    // Counts all 327,680 events of the plan, not the 640 that lie in the chosen occurrence, so the
    // rate is relative to plan size.
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(plan.bass.size() + plan.drums.size()));
}
BENCHMARK(BM_ExtractOneSegment)->Unit(benchmark::kMillisecond);

}  // namespace
