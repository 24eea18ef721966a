// Chords for chart tests: one chord a bar over bars of the given lengths, C Am F G repeating,
// ids "c0", "c1", ... with the stored fields parsed from each symbol.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sequencer/song.hpp"

namespace arranger::testing {

inline std::vector<sequencer::Chord> one_chord_per_bar(std::span<const std::uint64_t> bars) {
    static const char* kSymbols[] = {"C", "Am", "F", "G"};
    std::vector<sequencer::Chord> chords;
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.start_tick = start;
        chord.length_ticks = bars[i];
        (void)sequencer::set_chord_from_symbol(chord, kSymbols[i % 4]);
        chords.push_back(chord);
        start += bars[i];
    }
    return chords;
}

}  // namespace arranger::testing
