// Keyboard chord voicing search with the comping options, over a mix of chord symbols.
// Goal: < 20 µs per chord.
#include <benchmark/benchmark.h>

#include "voicing/keyboard.hpp"

namespace {

void BM_KeyboardVoicingSearch(benchmark::State& state) {
    static const char* const kChords[] = {"C", "Am7", "F#m7b5", "Bb7/Ab", "G13", "Ebmaj9", "D/F#", "E7b9"};
    const auto options = voicing::comping_voicing_options();
    for (const char* chord : kChords) {
        if (auto checked = voicing::search_chord_voicings(chord, options); !checked) {
            state.SkipWithError(checked.error().message.c_str());
            return;
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        auto result = voicing::search_chord_voicings(kChords[i++ % std::size(kChords)], options);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_KeyboardVoicingSearch)->Unit(benchmark::kMicrosecond);
