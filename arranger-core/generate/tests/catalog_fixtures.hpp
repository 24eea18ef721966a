// Songs and engines for the catalog composition tests: a chart of whole bars in one meter with a
// chord on every bar and one section, and the engine of any built-in style.
#pragma once

#include <string>
#include <vector>

#include "arranger/style/builtin_manifests.hpp"
#include "sequencer/song.hpp"

namespace arranger::testing {

inline sequencer::Song chart_song(std::uint8_t numerator, std::uint8_t denominator,
                                  std::uint64_t bars, std::uint16_t tpq = 960) {
    sequencer::Song song;
    song.name = "chart";
    song.ticks_per_quarter = tpq;
    song.time_signature = {numerator, denominator};
    const std::uint64_t bar = std::uint64_t{numerator} * tpq * 4 / denominator;
    song.length_ticks = bar * bars;
    song.sections.push_back({"A", "Verse", 0, song.length_ticks, 1.0f, 3});
    for (std::uint64_t i = 0; i < bars; ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.symbol = i % 2 == 0 ? "C" : "G";
        chord.root = i % 2 == 0 ? 0 : 7;
        chord.start_tick = i * bar;
        chord.length_ticks = bar;
        song.chords.push_back(chord);
    }
    return song;
}

inline const std::vector<style::StyleManifest>& builtin_manifests() {
    static const std::vector<style::StyleManifest> manifests = [] {
        std::vector<style::StyleManifest> out;
        style::build_builtin_style_records(style::all_builtin_styles(), out);
        return out;
    }();
    return manifests;
}

inline style::StyleEngine engine_of(style::BuiltinStyle s) {
    return builtin_manifests()[static_cast<std::size_t>(s)].engine;
}

}  // namespace arranger::testing
