// Bass score costs: the voice-leading search over the longest line it accepts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "arranger/bassline/voice_leading.hpp"
#include "rhythm/humanize_hash.hpp"

namespace {

// A walking-figure line: chord-tone sets of four classes, an approach before every fourth note.
void BM_VoiceLeadBassLine65536(benchmark::State& state) {
    constexpr std::size_t kNotes = 65536;
    std::vector<std::uint8_t> pitches(kNotes);
    std::vector<arranger::PitchClassSet> allowed(kNotes);
    std::unique_ptr<bool[]> approach(new bool[kNotes]);
    for (std::size_t i = 0; i < kNotes; ++i) {
        const int root = static_cast<int>(rhythm::seeded_unit(7, i / 4, 0x524F4F54ULL) * 12);
        pitches[i] = static_cast<std::uint8_t>(28 + (root + 7 * static_cast<int>(i % 3)) % 24);
        allowed[i] = static_cast<arranger::PitchClassSet>((1U << root) | (1U << ((root + 4) % 12)) |
                                                          (1U << ((root + 7) % 12)) |
                                                          (1U << ((root + 10) % 12)));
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

}  // namespace

BENCHMARK_MAIN();
