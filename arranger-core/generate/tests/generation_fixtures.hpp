// Charts and style lists for the generation entry tests: a chart of whole 4/4 bars at a tempo,
// every built-in style manifest and the compatibility manifests.
#pragma once

#include <string>
#include <vector>

#include "arranger/style/registry.hpp"
#include "catalog_fixtures.hpp"
#include "sequencer/song.hpp"

namespace arranger::testing {

// Bars of C Am F G (in that order, repeating) with the stored fields parsed from each symbol, in
// two sections (verse, chorus) at 960 ticks per quarter.
inline sequencer::Song pop_chart(std::uint64_t bars, float tempo) {
    sequencer::Song song;
    song.name = "chart";
    song.tempo_bpm = tempo;
    const std::uint64_t bar = 3840;
    song.length_ticks = bar * bars;
    const std::uint64_t half = bars / 2 * bar;
    song.sections.push_back({"verse", "Verse", 0, half, 1.0f, 2});
    song.sections.push_back({"chorus", "Chorus", half, song.length_ticks, 1.0f, 5});
    static const char* kSymbols[] = {"C", "Am", "F", "G"};
    for (std::uint64_t i = 0; i < bars; ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.start_tick = i * bar;
        chord.length_ticks = bar;
        (void)sequencer::set_chord_from_symbol(chord, kSymbols[i % 4]);
        song.chords.push_back(chord);
    }
    return song;
}

// The 54 built-in manifests then the 17 compatibility manifests.
inline std::vector<style::StyleManifest> all_generation_manifests() {
    std::vector<style::StyleManifest> out(style::init_builtin_style_manifests().begin(),
                                          style::init_builtin_style_manifests().end());
    for (const auto& m : style::init_compatibility_style_manifests()) out.push_back(m);
    return out;
}

}  // namespace arranger::testing
