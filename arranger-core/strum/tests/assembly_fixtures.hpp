// The performed chart and source map the assembly and controlled-entry tests share: bars of
// E and A alternating over one section "A" captured by one source.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "arranger/services.hpp"
#include "sequencer/song.hpp"

namespace arranger::testing_fixtures {

inline constexpr std::uint64_t kBar = 3840;

// Bars of the performed chart: E and A alternating from `first`, ids "p0", "p1", ...
inline sequencer::Song performed_song(std::size_t bars, std::vector<sequencer::PlaybackInstruction> comping = {}) {
    sequencer::Song song;
    song.schema = 3;
    song.tempo_bpm = 120.0f;
    song.length_ticks = bars * kBar;
    for (std::size_t i = 0; i < bars; ++i) {
        sequencer::Chord chord;
        chord.id = "p" + std::to_string(i);
        EXPECT_TRUE(sequencer::set_chord_from_symbol(chord, i % 2 == 0 ? "E" : "A").has_value());
        chord.start_tick = i * kBar;
        chord.length_ticks = kBar;
        song.chords.push_back(chord);
    }
    song.sections.push_back({"A", "A", 0, song.length_ticks});
    song.playback_instructions = std::move(comping);
    return song;
}

inline BoundarySourceMap one_source(CapturedGuitarSource source) {
    return {{"A", BoundarySource{std::move(source), 0, 2 * kBar}}};
}

}  // namespace arranger::testing_fixtures
