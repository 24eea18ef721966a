// The catalog guitar road from strokes to notes, for tests: stroke layout, route search over the
// strokes' first attacks, physical witness pass, notes and touch, on a source carrying what
// admission would later check.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/notes.hpp"
#include "arranger/strum/physical.hpp"
#include "arranger/strum/planner.hpp"
#include "arranger/strum/route.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/style/no_chord.hpp"
#include "strum_fixtures.hpp"

namespace arranger::testing_fixtures {

// n bars at 960 ticks per quarter, one chord per bar cycling through `symbols`.
inline sequencer::Song chart_song(std::uint64_t bars, const std::vector<std::string>& symbols) {
    sequencer::Song song = bars_song(bars);
    for (std::size_t i = 0; i < song.chords.size(); ++i) {
        auto& chord = song.chords[i];
        chord.symbol = symbols[i % symbols.size()];
        if (style::is_no_chord_symbol(chord.symbol)) chord.kind = harmony::ChordKind::Unrecognised;
    }
    return song;
}

// The source before the witness pass: setup, voicings, N.C. rests and the song's clock.
inline CapturedGuitarSource source_before_witness(const sequencer::Song& song, const GuitarSetup& setup,
                                                  std::vector<GuitarVoicing> voicings) {
    CapturedGuitarSource source;
    source.setups = {setup};
    source.voicings = std::move(voicings);
    for (const auto& chord : song.chords) {
        if (style::is_no_chord(chord)) {
            source.rest_ranges.push_back({chord.start_tick, chord.start_tick + chord.length_ticks, kRestNoChord});
        }
    }
    source.length_ticks = song.length_ticks;
    source.tempo_bpm = song.tempo_bpm;
    source.ticks_per_quarter = song.ticks_per_quarter;
    return source;
}

inline std::expected<CapturedGuitarSource, GuitarPlanError> plan_guitar_part(const sequencer::Song& song,
                                                                              const GuitarSetup& setup) {
    auto lists = plan_catalog_strokes(song, setup);
    if (!lists) return std::unexpected(lists.error());
    const float ceiling = planning_tempo_ceiling(setup.metric_interpretation, setup.manifest.tempo.maximum_bpm);
    const auto anchors = catalog_route_anchors(song, *lists);
    auto route = search_catalog_route(song, setup.input, ceiling, anchors);
    if (!route) return std::unexpected(route.error());
    auto source = source_before_witness(song, setup, std::move(*route));
    auto pass = plan_physical_gestures(source, *lists);
    if (!pass) return std::unexpected(pass.error());
    source.witness.role_yields = std::move(pass->role_yields);
    if (auto notes = write_catalog_notes(source, pass->gestures, std::nullopt); !notes) {
        return std::unexpected(notes.error());
    }
    return source;
}

}  // namespace arranger::testing_fixtures
