// Session costs: a command answered on the UI thread (with an idle and a busy worker, p99
// reported), edit → Prepared per role (the outcome's own elapsed time), and what adding a region
// costs against preparing the whole take.
//
// Takes come from the real composition when it is available and from hand-built takes of the
// opening chart otherwise; the counter "composed" says which.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "player/chart/chart_preset.hpp"
#include "player/session/session.hpp"
#include "player/testing/default_takes.hpp"
#include "support/internal_error.hpp"

namespace {

using namespace player::session;
using player::chart::ChartPreset;
using Clock = std::chrono::steady_clock;

ChartPreset preset_for(PartRole role) {
    // The shared preset is copied and only its role replaced, so benchmarks for different roles
    // otherwise start from the same chart.
    ChartPreset preset = player::chart::kChartPreset;
    preset.role = role;
    return preset;
}

bool composition_available(const ChartPreset& preset) {
    try {
        // Availability is found by really generating take 0 with the default settings, which costs
        // a whole generation, so callers do it outside their timed loops. An error result and an
        // InternalError both count as unavailable; other exceptions pass through.
        return generate_take(default_settings_from_preset(preset), preset, 0).has_value();
    } catch (const support::InternalError&) {
        return false;
    }
}

TakeGenerator hand_built_takes() {
    return [](const Settings&, const ChartPreset& preset,
              std::uint32_t take) -> std::expected<player::parts::PreparedScore, std::string> {
        auto score = player::testing::default_take(preset.role, 32);
        // Keys and bass move up by take % 4 semitones, so neighbouring takes differ: take 5 is one
        // semitone up, take 8 is unchanged. Other roles get the same notes for every take, and the
        // settings are ignored throughout.
        if (preset.role == PartRole::Keys || preset.role == PartRole::Bass)
            for (auto& note : score.notes) note.key = static_cast<std::uint8_t>(note.key + take % 4);
        return score;
    };
}

SessionSeams seams_for(const ChartPreset& preset, std::shared_ptr<GenerationLatch> latch = nullptr) {
    SessionSeams seams;
    // The generator is replaced only when composition fails; otherwise the seam keeps its default.
    if (!composition_available(preset)) seams.preparation.generate = hand_built_takes();
    seams.preparation.latch = std::move(latch);
    return seams;
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    // The index is p times the count, rounded down and held to the last element. With 10 samples,
    // p = 0.5 picks index 5, and p = 1.0 gives 10, which is cut to 9, the maximum.
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * samples.size()))];
}

// range(0): 0 idle worker (held before its first generation), 1 worker generating every edit.
void BM_ApplySessionCommand(benchmark::State& state) {
    const bool busy = state.range(0) == 1;
    const ChartPreset preset = preset_for(PartRole::Keys);
    // The idle case keeps its own share of the latch, because it has to release it after the loop;
    // the busy case has none, so nothing holds its worker back.
    auto latch = busy ? nullptr : std::make_shared<GenerationLatch>();
    auto session = open_session(preset, nullptr, seams_for(preset, latch));
    if (!session) {
        state.SkipWithError(session.error().message.c_str());
        return;
    }
    // The loop alternates between these two settings, starting with b, so a command does not
    // simply repeat the one before it.
    Settings a = session->current, b = session->current;
    b.density = 0.2f;
    std::vector<double> micros;
    bool flip = false;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto status = apply_session_command(*session, ApplySettings{flip ? a : b});
        // Collecting finished results is part of the busy case's measured time. The idle worker is
        // held and has none to collect.
        if (busy) (void)poll_session_result(*session);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        benchmark::DoNotOptimize(status);
        flip = !flip;
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
    // The worker must be let go before the session is destroyed at the end of the function, or it
    // would still be held at the latch then.
    if (latch) latch->release();
}
BENCHMARK(BM_ApplySessionCommand)->Arg(0)->Arg(1)->ArgNames({"busy"})->UseRealTime();

// range(0): the part role. Reports the Prepared outcome's elapsed time of a density edit.
void BM_EditToPrepared(benchmark::State& state) {
    const auto role = static_cast<PartRole>(state.range(0));
    const ChartPreset preset = preset_for(role);
    const bool composed = composition_available(preset);
    auto session = open_session(preset, nullptr, seams_for(preset));
    if (!session) {
        state.SkipWithError(session.error().message.c_str());
        return;
    }
    auto context = open_audio_engine(*session, 48000);
    // The opening take has to finish and be polled away before the loop, or the first edit would
    // read that result as its own.
    if (!context || !wait_for_session_result(*session, std::chrono::minutes(2))) {
        state.SkipWithError("no engine or no first take");
        return;
    }
    (void)poll_session_result(*session);
    std::vector<double> elapsed;
    float density = 0.1f;
    for (auto _ : state) {
        Settings next = session->current;
        // Density climbs by 0.1 an edit, starting at 0.2, and returns to 0.1 once it has passed
        // 0.8, so consecutive edits always differ.
        density = density > 0.8f ? 0.1f : density + 0.1f;
        next.density = density;
        (void)apply_session_command(*session, ApplySettings{next});
        wait_for_session_result(*session, std::chrono::minutes(2));
        // One edit is outstanding at a time, so this outcome belongs to the edit just sent. A wait
        // that timed out is caught by the check that follows.
        const auto outcome = poll_session_result(*session);
        if (!outcome || !std::holds_alternative<Prepared>(*outcome)) {
            state.SkipWithError("the edit was not prepared");
            return;
        }
        elapsed.push_back(static_cast<double>(std::get<Prepared>(*outcome).elapsed_us) / 1000.0);
    }
    state.counters["prepared_ms_p50"] = percentile(elapsed, 0.5);
    // A percentile of 1.0 is clamped to the last sorted sample, which is the maximum.
    state.counters["prepared_ms_max"] = percentile(elapsed, 1.0);
    state.counters["composed"] = composed ? 1 : 0;
}
// The benchmark thread mostly waits while the take is prepared elsewhere, so wall-clock time is
// used rather than its own CPU time.
BENCHMARK(BM_EditToPrepared)->DenseRange(0, 3)->ArgNames({"role"})->UseRealTime()->Unit(benchmark::kMillisecond);

// Preparing a take with three regions from nothing, against extending a cached three-region take
// by a fourth region. The ratio counter is the second over the first.
void BM_AddRegionAgainstFullPreparation(benchmark::State& state) {
    const ChartPreset preset = preset_for(PartRole::Keys);
    const bool composed = composition_available(preset);
    PreparationSeams seams = seams_for(preset).preparation;
    Settings three = default_settings_from_preset(preset);
    // Selections accumulate in the same settings: 0 to 2, 4 to 6 and 8 to 10, with 12 to 14 added
    // for the fourth. The gaps keep them separate regions.
    for (std::uint16_t first : {0, 4, 8}) (void)apply_region_selection(three, std::pair{first, std::uint16_t(first + 2)});
    Settings four = three;
    (void)apply_region_selection(four, std::pair{std::uint16_t(12), std::uint16_t(14)});
    double full_us = 0, add_us = 0;
    for (auto _ : state) {
        // A new empty cache each pass makes this a full preparation. It prepares all four regions,
        // so both timings end at the same settings.
        ScoreCache cache;
        auto start = Clock::now();
        auto full = prepare_score(preset, four, cache, seams);
        full_us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        ScoreCache cached;
        (void)prepare_score(preset, three, cached, seams);
        // The clock restarts after the three-region take has filled the second cache, so add_us
        // covers only the step from three regions to four. The library's own iteration time
        // includes all three preparations.
        start = Clock::now();
        auto added = prepare_score(preset, four, cached, seams);
        add_us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        benchmark::DoNotOptimize(full);
        benchmark::DoNotOptimize(added);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["full_us"] = full_us / n;
    state.counters["add_region_us"] = add_us / n;
    // Both sums cover the same passes, so no averaging is needed: 2000 over 8000 microseconds
    // gives 0.25, and below 1 adding a region is the cheaper way.
    state.counters["ratio"] = add_us / full_us;
    state.counters["composed"] = composed ? 1 : 0;
}
BENCHMARK(BM_AddRegionAgainstFullPreparation)->UseRealTime();

}  // namespace
