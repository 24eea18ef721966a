// Chord-symbol parsing throughput. Goal: at least 2 million common spellings per second on one
// core (the alias path); the extended-table spellings are measured alongside for comparison.
#include <array>
#include <string_view>

#include <benchmark/benchmark.h>

#include "harmony/chord.hpp"

namespace {

constexpr std::array<std::string_view, 16> kCommonSpellings = {
    "C", "Am", "F", "G7", "Dm7", "Bb", "Ebmaj7", "F#m7b5", "E7", "Cmaj7", "Gsus4", "D/F#",
    "Bdim", "Aaug", "C6", "Bb7/Ab"};

constexpr std::array<std::string_view, 8> kExtendedSpellings = {
    "C^7#11", "F#m7(b5)", "G7(b9)", "Cm(maj7)", "A7alt", "E-7", "D13sus", "C6/9/E"};

template <std::size_t N>
void parse_all(benchmark::State& state, const std::array<std::string_view, N>& spellings) {
    for (auto _ : state) {
        for (std::string_view text : spellings) {
            auto chord = harmony::parse_chord_symbol(text);
            benchmark::DoNotOptimize(chord);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * N));
}

void BM_ParseCommonSpellings(benchmark::State& state) { parse_all(state, kCommonSpellings); }
void BM_ParseExtendedSpellings(benchmark::State& state) { parse_all(state, kExtendedSpellings); }

BENCHMARK(BM_ParseCommonSpellings);
BENCHMARK(BM_ParseExtendedSpellings);

}  // namespace
