// Bass score costs: a 16-bar catalog bass score without the solver, the voice-leading search
// over the longest line it accepts, admitting a 256-note line with both solves, and a 16-bar
// jazz walking line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/accompaniment/generate/catalog_reachability/admission.hpp"
#include "arranger/bassline/voice_leading.hpp"
#include "arranger/bassline/walking_line.hpp"
#include "arranger/style/builtin_manifests.hpp"
#include "rhythm/humanize_hash.hpp"

namespace {

// Writes one chord per bar, cycling through four symbols, under a section that spans the song.
// Chord 5, for example, is "c5", an Am7 starting at tick 19,200.
sequencer::Song chart(std::uint64_t bars) {
    sequencer::Song song;
    song.name = "bench";
    song.length_ticks = 3840 * bars;
    song.sections.push_back({"A", "Verse", 0, song.length_ticks, 1.0f, 3});
    const char* symbols[] = {"C", "Am7", "F", "G7"};
    for (std::uint64_t i = 0; i < bars; ++i)
        song.chords.push_back({"c" + std::to_string(i), symbols[i % 4], "user", i * 3840, 3840});
    return song;
}

// Line, placement, enforcement and tails of a walking-figure style (the figure with the
// voice-leading search), 16 bars.
void BM_CatalogBassScore16Bars(benchmark::State& state) {
    std::vector<arranger::style::StyleManifest> manifests;
    arranger::style::build_builtin_style_records(arranger::style::all_builtin_styles(), manifests);
    // A reference into the local vector, which must stay alive and unchanged in size while the
    // loop runs. The benchmark argument is the position of the style in that vector.
    const arranger::style::StyleEngine& engine = manifests[static_cast<std::size_t>(state.range(0))].engine;
    const sequencer::Song song = chart(16);
    const arranger::GenerationOptions options;
    for (auto _ : state) {
        auto line = arranger::compose_catalog_bass_score(song, engine, options);
        // Finishing takes the line composed just above, so one iteration times both stages
        // together.
        auto score = arranger::finish_catalog_bass_score(song, engine, options, 240.0f, *line);
        benchmark::DoNotOptimize(score);
    }
}
// Both ends are included, giving 54 runs; each index must have a manifest in the built list.
BENCHMARK(BM_CatalogBassScore16Bars)->DenseRange(0, 53, 1)->Unit(benchmark::kMicrosecond);

// 256 eighth notes climbing and falling by steps through the register, admitted at 120 and 240 BPM.
void BM_AdmitBassLine256(benchmark::State& state) {
    // 32 bars hold exactly the 256 notes written below: 256 times 480 ticks is 122,880, or 32
    // times 3840.
    const sequencer::Song song = chart(32);
    std::vector<arranger::BassEvent> written;
    // Semitones above pitch 33, climbing an octave and coming back. The last entry is 2, so the
    // wrap to 0 at note 14 is one more step down and no pitch is struck twice in a row.
    const int steps[] = {0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5, 4, 2};
    for (std::size_t i = 0; i < 256; ++i) {
        arranger::BassEvent e;
        e.start_tick = i * 480;
        // Shorter than the 480-tick spacing, which leaves 80 ticks between one note and the next.
        e.length = 400;
        e.pitch = static_cast<std::uint8_t>(33 + steps[i % 14]);
        e.role = i % 4 == 0 ? arranger::NoteRole::Root : arranger::NoteRole::PassingTone;
        e.velocity = 96;
        written.push_back(e);
    }
    for (auto _ : state) {
        // A fresh copy for each iteration, so every admission starts from the written notes
        // whatever happens to the line it is given. The copy is part of the measured time.
        auto line = written;
        auto admitted = arranger::check_catalog_bass_reachability(
            song, arranger::BassKind::Finger, line, 240.0f, arranger::PlayerBassLimits{});
        if (!admitted) state.SkipWithError(admitted.error().message.c_str());
        benchmark::DoNotOptimize(admitted);
    }
}
BENCHMARK(BM_AdmitBassLine256)->Unit(benchmark::kMillisecond);

// A walking-figure line: chord-tone sets of four classes, an approach before every fourth note.
void BM_VoiceLeadBassLine65536(benchmark::State& state) {
    constexpr std::size_t kNotes = 65536;
    std::vector<std::uint8_t> pitches(kNotes);
    std::vector<arranger::PitchClassSet> allowed(kNotes);
    // A plain bool array, because std::vector<bool> packs its values into bits and cannot be
    // viewed as a span of bool.
    std::unique_ptr<bool[]> approach(new bool[kNotes]);
    for (std::size_t i = 0; i < kNotes; ++i) {
        // Dividing the index by four gives each group of four notes one root, and the fixed seed
        // repeats the same roots on every run. A unit value of 0.5 gives root 6; the masks below
        // rely on roots from 0 to 11.
        const int root = static_cast<int>(rhythm::seeded_unit(7, i / 4, 0x524F4F54ULL) * 12);
        // Stays within 28 to 51, inside the 28 to 55 register passed to the search. Root 5 with i
        // % 3 equal to 2 gives 28 + 19 = 47.
        pitches[i] = static_cast<std::uint8_t>(28 + (root + 7 * static_cast<int>(i % 3)) % 24);
        // One bit for each pitch class, wrapped at twelve: root 5 allows classes 5, 9, 0 and 3.
        allowed[i] = static_cast<arranger::PitchClassSet>((1U << root) | (1U << ((root + 4) % 12)) |
                                                          (1U << ((root + 7) % 12)) |
                                                          (1U << ((root + 10) % 12)));
        // Marks the last note of each group, the one just before the root can change.
        approach[i] = i % 4 == 3;
    }
    for (auto _ : state) {
        auto line = arranger::voice_lead_bass_line(pitches, allowed,
                                                   std::span<const bool>(approach.get(), kNotes), 28, 55);
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNotes));
}
BENCHMARK(BM_VoiceLeadBassLine65536)->Unit(benchmark::kMillisecond);

// Sixteen bars of a ii-V-I-VI turnaround walked in quarter notes at 120 BPM.
void BM_WalkBassLine16Bars(benchmark::State& state) {
    const char* symbols[] = {"Dm7", "G7", "Cmaj7", "A7"};
    // Times here are in seconds. At 120 BPM a bar of four quarters lasts 2 seconds, so sixteen
    // chords fill the segment from 0 to 32 exactly; chord 5 is a G7 from 10 to 12.
    arranger::BassLineSegment segment{"A", {}, 0.0f, 32.0f, 1, {}};
    for (int i = 0; i < 16; ++i)
        segment.chords.push_back({"c" + std::to_string(i), symbols[i % 4], 2.0f * static_cast<float>(i),
                                  2.0f * static_cast<float>(i + 1)});
    arranger::style::BassFeelProfile profile = arranger::style::bass_feel_profile(7);
    // Overrides the tempo of the feel profile so that its quarter notes agree with the 2-second
    // bars above.
    profile.tempo_bpm = 120.0f;
    for (auto _ : state) {
        auto line = arranger::walk_bass_line({&segment, 1}, profile, 3);
        if (!line) state.SkipWithError(line.error().message.c_str());
        benchmark::DoNotOptimize(line);
    }
    // Sixteen bars of four quarters count as 64 notes per iteration; the figure is nominal and is
    // not read from the line.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 64));
}
BENCHMARK(BM_WalkBassLine16Bars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
