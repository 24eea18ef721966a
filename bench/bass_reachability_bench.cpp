// Source-canonical bass reachability. Goals: the register graph at its full budget (65,536 edge
// revisions over five-offset domains) under 20 ms; a common-witness search over 32-bar sections
// (3 sources x 4 occurrences) that takes all 128 states under 500 ms; a 32-bar section whose first
// state is admitted under 10 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "arranger/accompaniment/section_arrangement/register_graph/register_graph.hpp"
#include "arranger/accompaniment/section_arrangement/repair_search/common_witness.hpp"

namespace {

using arranger::RegisterDomains;
using arranger::RegisterEdge;
using arranger::RegisterOrderEntry;

constexpr std::uint64_t kQuarter = 960;
constexpr std::uint64_t kBar = 4 * kQuarter;
constexpr std::uint64_t kBars = 32;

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

arranger::FrettedEvent note(std::uint64_t start, std::uint64_t length, std::uint8_t pitch,
                            arranger::NoteRole role,
                            arranger::BassTechnique technique = arranger::BassTechnique::Finger) {
    arranger::FrettedEvent e;
    e.chord_label = "c";
    e.source_label = "s";
    e.start_tick = start;
    e.length = length;
    e.pitch = pitch;
    e.role = role;
    e.technique = technique;
    e.required = role != arranger::NoteRole::PassingTone;
    e.velocity = 96;
    return e;
}

// Quarter-note roots, passing tones, fifths and thirds in first position: one hand plays them.
std::vector<arranger::FrettedEvent> easy_line() {
    using arranger::NoteRole;
    std::vector<arranger::FrettedEvent> line;
    for (std::uint64_t bar = 0; bar < kBars; ++bar) {
        const std::uint64_t at = bar * kBar;
        line.push_back(note(at, kQuarter, 36, NoteRole::Root));
        line.push_back(note(at + kQuarter, kQuarter, 38, NoteRole::PassingTone));
        line.push_back(note(at + 2 * kQuarter, kQuarter, 43, NoteRole::Fifth));
        line.push_back(note(at + 3 * kQuarter, kQuarter, 40, NoteRole::Third));
    }
    return line;
}

// Eighths alternating fingered roots and picked passing tones of a sampled finger bass (every
// note its own one-hand run), with a required grace note 20 ticks before the last root that no
// register makes playable: the search runs through all its states.
std::vector<arranger::FrettedEvent> unsolvable_line() {
    using arranger::BassTechnique;
    using arranger::NoteRole;
    std::vector<arranger::FrettedEvent> line;
    const std::uint64_t eighths = kBars * 8 - 2;
    for (std::uint64_t i = 0; i < eighths; ++i) {
        const bool picked = i % 2 == 1;
        line.push_back(note(i * 480, 400, static_cast<std::uint8_t>(40 + (i * 5) % 4),
                            picked ? NoteRole::PassingTone : NoteRole::Root,
                            picked ? BassTechnique::Pick : BassTechnique::Finger));
    }
    line.push_back(note(eighths * 480 - 20, 20, 41, NoteRole::Root));
    line.push_back(note(eighths * 480, 400, 42, NoteRole::Root));
    line.push_back(note((eighths + 1) * 480, 400, 40, NoteRole::Root, BassTechnique::Pick));
    return line;
}

struct Fixture {
    sequencer::Song song;
    std::vector<sequencer::PerformanceRange> occurrences;
    arranger::SourceBassMap sources;
};

Fixture fixture(std::size_t sections, std::size_t plays, float tempo,
                const std::vector<arranger::FrettedEvent>& line, bool sampled) {
    Fixture f;
    const std::size_t total = sections * plays;
    f.song.name = "bench";
    f.song.tempo_bpm = tempo;
    f.song.length_ticks = total * kBars * kBar;
    f.song.sections.push_back({"A", "Verse", 0, f.song.length_ticks, 1.0f, 3});
    sequencer::Chord chord;
    chord.id = "c0";
    chord.symbol = "C";
    chord.length_ticks = f.song.length_ticks;
    f.song.chords.push_back(chord);
    for (std::size_t s = 0; s < sections; ++s) {
        const std::string id(1, static_cast<char>('A' + s));
        arranger::SourceBassEntry entry;
        entry.source_events = line;
        entry.witness.assign(line.begin(), line.end());
        entry.repairable = true;
        entry.sampled = sampled;
        f.sources[id] = std::move(entry);
    }
    for (std::size_t i = 0; i < total; ++i) {
        const std::string id(1, static_cast<char>('A' + i % sections));
        const std::uint64_t start = i * kBars * kBar;
        f.occurrences.push_back({"step", id, 0, kBars * kBar, start, start + kBars * kBar,
                                 static_cast<std::uint16_t>(i / sections)});
    }
    return f;
}

void BM_CommonWitnessExhausts128States(benchmark::State& state) {
    const Fixture f = fixture(3, 4, 120.0f, unsolvable_line(), true);
    for (auto _ : state) {
        arranger::SourceBassMap sources = f.sources;
        auto result = arranger::search_common_bass_witness(f.song, f.occurrences, true, sources, true);
        if (result.has_value() || !result.error().detail.contains("after 128 states")) {
            state.SkipWithError(result ? "the search succeeded" : result.error().detail.substr(0, 160).c_str());
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CommonWitnessExhausts128States)->Unit(benchmark::kMillisecond);

void BM_SectionSolvedByFirstState(benchmark::State& state) {
    const Fixture f = fixture(1, 1, 260.0f, easy_line(), false);
    for (auto _ : state) {
        arranger::SourceBassMap sources = f.sources;
        auto result = arranger::search_common_bass_witness(f.song, f.occurrences, true, sources, true);
        if (!result.has_value()) state.SkipWithError("the first state was not admitted");
        benchmark::DoNotOptimize(result);
    }
    state.counters["notes/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kBars * 4), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SectionSolvedByFirstState)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
