// Songs and setups the strum planner tests build on: plain bars with one C chord each, and a
// built-in style's setup in a playing mode, ALT TIME reading and fill amount.
#pragma once

#include <string>

#include "arranger/guitar_records.hpp"
#include "arranger/strum/families.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "sequencer/song.hpp"

namespace arranger::testing_fixtures {

// n bars of numerator/denominator at 960 ticks per quarter, one C chord per bar.
inline sequencer::Song bars_song(std::uint64_t bars, std::uint8_t numerator = 4, std::uint8_t denominator = 4) {
    sequencer::Song song;
    song.schema = 3;
    song.time_signature = {numerator, denominator};
    const std::uint64_t bar = 3840ull * numerator / denominator;
    song.length_ticks = bars * bar;
    for (std::uint64_t i = 0; i < bars; ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.symbol = "C";
        chord.start_tick = i * bar;
        chord.length_ticks = bar;
        song.chords.push_back(chord);
    }
    return song;
}

inline const style::StyleManifest& manifest_of(style::BuiltinStyle style) {
    return style::init_builtin_style_manifests()[static_cast<std::size_t>(style)];
}

inline GuitarSetup setup_of(style::BuiltinStyle style, std::uint8_t mode, std::uint8_t m, float fill = 0.0f) {
    GuitarSetup setup{manifest_of(style)};
    setup.input.playing_mode = mode;
    setup.input.fill = fill;
    setup.metric_interpretation = m;
    setup.strum_choice = catalog_strum_pattern(setup.manifest)->value;
    return setup;
}

}  // namespace arranger::testing_fixtures
