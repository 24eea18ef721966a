// Fixtures for the source-canonical bass tests: a performed song of one or more sections played
// back to back, bass notes written on a sixteenth grid, and section plans around them.
#pragma once

#include <string>
#include <vector>

#include "arranger/accompaniment/section_arrangement/reachability/section_reachability.hpp"
#include "arranger/accompaniment/section_arrangement/reachability/source_bass.hpp"
#include "catalog_fixtures.hpp"

namespace arranger::testing {

inline constexpr std::uint64_t kSixteenth = 240;  // at 960 ticks per quarter
inline constexpr std::uint64_t kBar = 3840;

struct Note {
    std::uint8_t pitch;
    NoteRole role;
    std::uint64_t at;      // sixteenths from the section start
    std::uint64_t length;  // sixteenths
    bool required = false;
    BassTechnique technique = BassTechnique::Finger;
};

inline FrettedEvent bass_note(const Note& n) {
    FrettedEvent e;
    e.chord_label = "c0";
    e.source_label = "src";
    e.start_tick = n.at * kSixteenth;
    e.length = n.length * kSixteenth;
    e.pitch = n.pitch;
    e.role = n.role;
    e.required = n.required || (n.role != NoteRole::PassingTone && n.role != NoteRole::Approach &&
                                n.role != NoteRole::GhostNote);
    e.technique = n.technique;
    e.velocity = 96;
    return e;
}

inline std::vector<FrettedEvent> bass_line(const std::vector<Note>& notes) {
    std::vector<FrettedEvent> out;
    for (const Note& n : notes) out.push_back(bass_note(n));
    return out;
}

// `plays` sections of `bars` bars each, in order, every one a play of the named source.
inline std::vector<sequencer::PerformanceRange> plays_of(const std::vector<std::string>& plays,
                                                         std::uint64_t bars) {
    std::vector<sequencer::PerformanceRange> out;
    std::map<std::string, std::uint16_t> repeats;
    for (std::size_t i = 0; i < plays.size(); ++i) {
        const std::uint64_t start = i * bars * kBar;
        out.push_back({"step-" + plays[i], plays[i], 0, bars * kBar, start, start + bars * kBar,
                       repeats[plays[i]]++});
    }
    return out;
}

inline sequencer::Song performed_song(std::size_t plays, std::uint64_t bars, float tempo) {
    sequencer::Song song = chart_song(4, 4, plays * bars);
    song.tempo_bpm = tempo;
    return song;
}

// A catalogue plan of recipe revision 4 (a repairable source) with the style's maximum tempo.
inline Accompaniment catalog_plan(std::vector<FrettedEvent> bass, float maximum_bpm,
                                  style::BassSourceKind kind = style::BassSourceKind::Finger) {
    Accompaniment plan;
    plan.bass = std::move(bass);
    style::StyleManifest manifest = builtin_manifests()[static_cast<std::size_t>(style::BuiltinStyle::PopRock)];
    manifest.engine.catalog_recipe = style::BuiltinStyle::PopRock;
    manifest.recipe_revision = 4;
    manifest.tempo.maximum_bpm = maximum_bpm;
    plan.manifest = manifest;
    style::StyleTimbre timbre;
    timbre.bass_source_kind = kind;
    plan.timbre = timbre;
    return plan;
}

// A source map of written notes whose witness is the written bass.
inline SourceBassEntry source_entry(std::vector<FrettedEvent> events, bool repairable = true,
                                    style::BassSourceKind kind = style::BassSourceKind::Finger,
                                    bool sampled = false) {
    SourceBassEntry entry;
    entry.witness.assign(events.begin(), events.end());
    entry.source_events = std::move(events);
    entry.repairable = repairable;
    entry.kind = kind;
    entry.sampled = sampled;
    return entry;
}

}  // namespace arranger::testing
