// A chart of `bars` 4/4 bars (960 ticks a quarter), one verse section, a "C" chord per bar: the
// arranger benchmarks' common input.
#pragma once

#include <cstdint>
#include <string>

#include "sequencer/song.hpp"

namespace bench_support {

inline sequencer::Song one_chord_per_bar_chart(std::uint64_t bars) {
    sequencer::Song song;
    song.length_ticks = bars * 3840;
    song.sections.push_back({"verse", "Verse", 0, song.length_ticks, 1.0f, 3});
    for (std::uint64_t i = 0; i < bars; ++i) {
        sequencer::Chord chord;
        chord.id = "performance-chord:verse:1:c" + std::to_string(i);
        chord.symbol = "C";
        chord.start_tick = i * 3840;
        chord.length_ticks = 3840;
        song.chords.push_back(chord);
    }
    return song;
}

}  // namespace bench_support
