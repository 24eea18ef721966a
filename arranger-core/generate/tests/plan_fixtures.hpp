// Small plans that pass validation, for the plan checks: a plain plan without sections, a
// sectioned plan (verse, chorus, verse again) and the sectioned plan with a keyboard on its
// verses.
#pragma once

#include <cstdint>
#include <string>

#include "arranger/records.hpp"
#include "contract_fixtures.hpp"

namespace arranger::testing_support {

inline GenerationError song_error(std::string text) {
    return make_generation_error(GenerationErrorKind::InvalidSongModel, std::move(text));
}

inline BassEvent bass_note(std::uint64_t start, std::uint64_t length,
                           std::optional<std::string> chord = std::nullopt) {
    BassEvent event;
    event.chord_label = std::move(chord);
    event.start_tick = start;
    event.length = length;
    event.pitch = 40;
    return event;
}

inline DrumEvent drum_hit(std::uint64_t tick, std::uint64_t length = 120,
                          std::optional<std::string> chord = std::nullopt) {
    DrumEvent event;
    event.chord_id = std::move(chord);
    event.tick = tick;
    event.length = length;
    return event;
}

inline SectionBandSettings rock_settings(const GenerationOptions& options = {}) {
    return SectionBandSettings{rock_manifest().id.text(), rock_manifest(), options};
}

// Schema 1, 7680 ticks of 4/4 at 120 BPM, a bar of bass and drums.
inline Accompaniment plain_plan() {
    Accompaniment plan;
    plan.style_id = rock_manifest().id.text();
    plan.manifest = rock_manifest();
    plan.timbre = rock_manifest().timbre;
    plan.length_ticks = 7680;
    plan.schema_version = 1;
    for (std::uint64_t beat = 0; beat < 4; ++beat) {
        plan.bass.push_back(bass_note(beat * 960, 960));
        plan.drums.push_back(drum_hit(beat * 960));
    }
    return plan;
}

// Schema 2: verse [0, 3840), chorus [3840, 7680), then the verse again at 7680.
inline Accompaniment sectioned_plan() {
    Accompaniment plan = plain_plan();
    plan.schema_version = 2;
    plan.length_ticks = 11520;
    plan.section_settings["verse"] = rock_settings();
    plan.section_settings["chorus"] = rock_settings();
    plan.source_occurrences = {
        {"one", "verse", 0, 3840, 0, 3840, 0},
        {"two", "chorus", 3840, 7680, 3840, 7680, 0},
        {"three", "verse", 0, 3840, 7680, 11520, 0},
    };
    plan.bass.push_back(bass_note(7680, 960));
    plan.drums.push_back(drum_hit(11400));
    return plan;
}

// The sectioned plan with a keyboard part on its verses, requested by the verse's options;
// the plan's own schema 2 is kept in the part. It validates and projects.
inline Accompaniment keyboard_plan() {
    Accompaniment plan = sectioned_plan();
    plan.section_settings["verse"].options.keyboard = KeyboardRequest{};
    KeyboardPart part;
    part.occurrences = plan.source_occurrences;
    part.instructions = {sequencer::PlaybackInstruction{0, 480, sequencer::Shot{},
                                                        sequencer::PlaybackPart::Comping}};
    // One bar of C struck twice; the shot at 0 replaces the first strike with a stab.
    KeyboardSectionPart verse;
    verse.length_ticks = 3840;
    verse.chords = {KeyboardChordEntry{"C", {60, 64, 67}, 0, 3840}};
    verse.performance.notes = {KeyboardNote{0, 480, 60, 80, 1}, KeyboardNote{1920, 2400, 64, 80, 1}};
    part.sections["verse"] = verse;
    part.length_ticks = plan.length_ticks;
    part.base_schema_version = plan.schema_version;
    plan.keyboard = part;
    plan.schema_version = kKeyboardSchemaVersion;
    return plan;
}

}  // namespace arranger::testing_support
