// Timeline throughput: building a clock from the largest meter map a song may hold and
// normalising the largest instruction list (goal for each: < 20 ms), and compiling a performance
// of 512 plays of a 64-chord section (goal: < 50 ms).
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "sequencer/meter_clock.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/playback_instructions.hpp"

namespace {

using namespace sequencer;

// Times three timeline builders on input prepared before the timed loop, so only the builder call
// and the handling of its result are measured. The first two share the item count below: one reads
// meter points in tick order, the other receives playback spans in shuffled order. The third
// compiles a song whose single section is played again and again. Throughput is counted in points,
// spans or performed chords.
constexpr std::size_t kCount = 65536;

// Even points are 4/4 with an empty group list, odd ones 3/4 with {2, 1}, so neighbours never
// share a meter. At 960 ticks per quarter the bars last 3840 and 2880 ticks, which puts the points
// at 0, 3840, 6720, 10560 and so on, each one bar after the last.
std::vector<MeterPoint> alternating_meter_points() {
    std::vector<MeterPoint> points;
    points.reserve(kCount);
    std::uint64_t tick = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        const bool three = i % 2 != 0;
        points.push_back(
            MeterPoint{three ? std::vector<std::uint8_t>{2, 1} : std::vector<std::uint8_t>{}, tick,
                       0, static_cast<std::uint8_t>(three ? 3 : 4), 4});
        tick += three ? 2880 : 3840;
    }
    return points;
}

void BM_BuildClockFrom65536Points(benchmark::State& state) {
    const auto points = alternating_meter_points();
    const std::uint64_t length = points.back().start_tick + 3840;
    for (auto _ : state) {
        auto clock = build_meter_clock(4, 4, 960, length, points, 0);
        benchmark::DoNotOptimize(clock);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_BuildClockFrom65536Points)->Unit(benchmark::kMillisecond);

void BM_Normalise65536Instructions(benchmark::State& state) {
    // The fixed seed repeats the same random sequence on every run, which keeps timings
    // comparable.
    std::mt19937_64 rng(7);
    std::vector<PlaybackInstruction> marks;
    marks.reserve(kCount);
    // Spans per part laid back to back (so silences and suppressions merge), then shuffled.
    std::uint64_t ticks[3] = {0, 0, 0};
    for (std::size_t i = 0; i < kCount; ++i) {
        const auto part = static_cast<PlaybackPart>(i % 3);
        const std::uint64_t start = ticks[i % 3];
        const std::uint64_t end = start + 1 + rng() % 960;
        // A span lasts 1 to 960 ticks, and the next one of its part starts at this end or 240
        // ticks later, so spans of one part never overlap.
        ticks[i % 3] = end + (rng() % 2) * 240;
        // Parts repeat every 3 items and kinds every 4, so each part gets all kinds: part 0 takes
        // items 0, 3, 6 and 9, which are Shot, Shot, Hold and Silence.
        PlaybackKind kind = Shot{};
        if (i % 4 == 1) kind = Silence{};
        if (i % 4 == 2) kind = Hold{true};
        marks.push_back(PlaybackInstruction{start, end, kind, part});
    }
    std::shuffle(marks.begin(), marks.end(), rng);
    // One tick past the latest end of the three parts, so every span lies inside the length.
    const std::uint64_t length = std::max({ticks[0], ticks[1], ticks[2]}) + 1;
    for (auto _ : state) {
        auto out = build_playback_instructions(marks, length);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_Normalise65536Instructions)->Unit(benchmark::kMillisecond);

void BM_Compile512PlaysOf64Chords(benchmark::State& state) {
    static constexpr const char* kSymbols[] = {"C",   "Am7",   "Fmaj7", "G7",
                                               "Dm9", "E7/G#", "Bb",    "F#m7b5"};
    Song song;
    song.name = "bench";
    song.length_ticks = 64 * 3840;
    song.sections = {{"verse", "V", 0, song.length_ticks, 1.0f, 10}};
    for (std::uint64_t i = 0; i < 64; ++i)
        song.chords.push_back(Chord{"chord-" + std::to_string(i + 1), kSymbols[i % 8], "user",
                                    i * 3840, 3840, 1.0f, 0, harmony::kNoBass,
                                    harmony::ChordKind::Major});
    // 16 steps of 32 plays make 512 plays, or 32,768 performed chords per iteration; the item
    // count below repeats this product and must change with it.
    PerformanceSequence sequence;
    for (int step = 0; step < 16; ++step)
        sequence.steps.push_back(SequenceStep{"step-" + std::to_string(step), "verse", 32});
    for (auto _ : state) {
        auto performance = compile_performance(song, sequence);
        if (!performance) state.SkipWithError(performance.error().message.c_str());
        benchmark::DoNotOptimize(performance);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 512 * 64));
    state.SetLabel("items = performed chords");
}
BENCHMARK(BM_Compile512PlaysOf64Chords)->Unit(benchmark::kMillisecond);

}  // namespace
