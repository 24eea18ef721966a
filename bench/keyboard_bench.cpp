// Keyboard comping. Goals: phrasing a 65,536-chord section under 200 ms; projecting 512
// occurrences of a 64-chord section under 100 ms; one 32-bar section part (grips, phrasing and
// validation) under 2 ms, its share of the band's 30 ms.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "arranger/comp/keys/harmony.hpp"
#include "arranger/comp/keys/phrasing.hpp"
#include "arranger/comp/keys/projection.hpp"
#include "arranger/services.hpp"

namespace {

// Times keyboard comping at three scales: phrasing one very long section, projecting a finished
// section over many occurrences, and building a whole section part from a song. All three start
// from the same generator, which cycles through these sixteen symbols, and from one fixed group of
// settings. Work that a benchmark is not meant to measure, such as building the grips or the part
// to be projected, happens before its loop. A failure throws and so stops the run.
const char* const kSymbols[] = {"C", "Am7", "Dm9", "G13", "Ebmaj7", "F#m7b5", "B7#9", "E",
                                "Bbsus4", "Abdim7", "Gm", "A7b9", "Db6/9", "Fmaj7", "N.C.", "C7"};

// One section of `count` chords of `length` ticks each in 4/4 at 960.
sequencer::Song section(std::size_t count, std::uint64_t length) {
    sequencer::Song song;
    for (std::size_t i = 0; i < count; ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.start_tick = i * length;
        chord.length_ticks = length;
        const std::string symbol = kSymbols[i % 16];
        // The no-chord symbol skips the parser and is stored by hand with an unrecognised kind, so
        // every sixteen chords include one without harmony. Any other symbol that does not parse
        // throws with its own text.
        if (symbol == "N.C.") {
            chord.symbol = symbol;
            chord.kind = harmony::ChordKind::Unrecognised;
        } else if (!sequencer::set_chord_from_symbol(chord, symbol)) {
            throw std::logic_error(symbol);
        }
        song.chords.push_back(chord);
    }
    song.length_ticks = count * length;
    song.sections.push_back({"A", "A", 0, song.length_ticks, 1.0f, 10});
    return song;
}

// A fixed seed and fixed levels give each iteration the same phrasing task.
arranger::KeyboardSettings settings() {
    arranger::KeyboardSettings s;
    s.seed = 42;
    s.level = 0.7f;
    s.push = 0.3f;
    s.density = 0.5f;
    s.humanize = 0.4f;
    s.pattern = 1;
    s.density_tier = 2;
    return s;
}

void BM_PhraseSection65536Chords(benchmark::State& state) {
    const sequencer::Song song = section(65536, 960);
    // Grips are an input to the phrasing and are built once here. Chords of 960 ticks last one
    // beat, so 65,536 of them fill 16,384 bars.
    const auto grips = arranger::build_keyboard_grips(song);
    if (!grips) throw std::logic_error(grips.error());
    std::size_t notes = 0;
    for (auto _ : state) {
        auto line = arranger::phrase_keyboard_section(song, *grips, settings());
        if (!line) throw std::logic_error(line.error());
        notes = line->notes.size();
        benchmark::DoNotOptimize(line);
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_PhraseSection65536Chords)->Unit(benchmark::kMillisecond);

void BM_ProjectSection512Occurrences(benchmark::State& state) {
    const auto bar = arranger::build_keyboard_section_part(section(64, 960), settings());
    if (!bar) throw std::logic_error(bar.error());
    arranger::KeyboardPart part;
    part.sections["A"] = *bar;
    const std::uint64_t length = bar->length_ticks;
    for (std::uint64_t i = 0; i < 512; ++i) {
        // Each occurrence plays the full section and starts where the previous one ends: number 2
        // covers 2 to 3 section lengths on the song's timeline.
        part.occurrences.push_back({"s" + std::to_string(i), "A", 0, length, i * length, (i + 1) * length, 0});
    }
    part.length_ticks = 512 * length;
    // A stab every eight bars and a silence every sixteen, so the instructions do work too.
    for (std::uint64_t tick = 0; tick + 3840 <= part.length_ticks; tick += 8 * 3840) {
        // Tick 0 gets a silence, 30,720 a shot, 61,440 a silence again, so the two kinds
        // alternate. Each covers the second beat of its bar, from 960 to 1920 ticks after the bar
        // line.
        const bool silence = tick % (16 * 3840) == 0;
        part.instructions.push_back({tick + 960, tick + 1920,
                                     silence ? sequencer::PlaybackKind{sequencer::Silence{}}
                                             : sequencer::PlaybackKind{sequencer::Shot{}},
                                     sequencer::PlaybackPart::Comping});
    }
    std::size_t notes = 0;
    for (auto _ : state) {
        auto line = arranger::project_keyboard_part(part);
        if (!line) throw std::logic_error(line.error());
        notes = line->notes.size();
        benchmark::DoNotOptimize(line);
    }
    state.counters["notes"] = static_cast<double>(notes);
    // Items are occurrences here, while the phrasing benchmark counts chords and the section
    // benchmark counts bars, so their rates are not comparable.
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_ProjectSection512Occurrences)->Unit(benchmark::kMillisecond);

void BM_SectionPart32Bars(benchmark::State& state) {
    // One chord per 3840-tick bar, so the symbol list runs through twice. The song is built
    // outside the loop, while grips, phrasing and validation are all timed.
    const sequencer::Song song = section(32, 3840);
    for (auto _ : state) {
        auto part = arranger::build_keyboard_section_part(song, settings());
        if (!part) throw std::logic_error(part.error());
        benchmark::DoNotOptimize(part);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_SectionPart32Bars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
