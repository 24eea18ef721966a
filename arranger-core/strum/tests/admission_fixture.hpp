// A small admitted guitar source to mutate: two bars of 4/4 at 120 BPM, E major then A major,
// three gestures (a down stroke at 480, an up stroke at 1800, a down stroke at 3840). The setup's
// ceiling is 250 BPM, so at 960 ticks per quarter one millisecond is four ticks: minimum gate
// 240, sweep 32 per string, pick recovery 240 plus 16 per string, E to A preparation 62 ms
// (248 ticks).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "arranger/strum/admission.hpp"
#include "fret/shape.hpp"
#include "witness_fixtures.hpp"

namespace arranger::testing_fixtures {

// Sets a grip with its pitches (standard tuning, no capo) and its shared fingering.
inline void set_grip(GuitarVoicing& voicing, fret::SixStrings frets, std::string symbol) {
    const auto label = voicing.label;
    voicing = voicing_of(label, voicing.start_tick, voicing.end_tick, frets);
    voicing.chord_symbol = symbol;
    if (const auto shape = fret::summarize_fretted_shape(frets, false)) {
        voicing.fingering = shape->fingers;
        voicing.barre = shape->barre;
    }
}

// Appends a gesture striking `strings` in order, one sweep step (32 ticks) apart, every note
// released at `end`.
inline void add_gesture(CapturedGuitarSource& source, std::uint64_t voicing, std::uint8_t direction,
                        const std::vector<std::uint8_t>& strings, std::uint64_t onset,
                        std::uint64_t end) {
    GuitarGesture gesture;
    gesture.gesture_id = source.gestures.size() + 1;
    gesture.voicing = voicing;
    gesture.direction = direction;
    const GuitarVoicing& v = source.voicings[voicing];
    for (std::size_t k = 0; k < strings.size(); ++k) {
        GuitarNote note;
        note.label = v.label;
        note.provenance = v.provenance;
        note.note_id = source.notes.size() + 1;
        note.ordinal = source.notes.size();
        note.onset_tick = onset + 32 * k;
        note.end_tick = end;
        note.gesture_id = gesture.gesture_id;
        note.voicing = voicing;
        note.direction = direction;
        note.string = strings[k];
        note.fret = v.frets[strings[k]].offset();
        note.pitch = *v.pitches[strings[k]];
        note.velocity = 100;
        gesture.note_ids.push_back(note.note_id);
        source.notes.push_back(note);
    }
    gesture.first_onset_tick = onset;
    gesture.last_onset_tick = onset + 32 * (strings.size() - 1);
    source.gestures.push_back(gesture);
}

// Stores the recomputed witness; the source must admit.
inline void readmit(CapturedGuitarSource& source) {
    auto witness = admit_guitar_source(source);
    ASSERT_TRUE(witness.has_value()) << witness.error().message;
    source.witness = *witness;
}

inline CapturedGuitarSource unwitnessed_small_source() {
    CapturedGuitarSource source = witness_source(
        quarter_ms_setup(), {e_major("c0", 0, 3840), a_major("c1", 3840, 7680)}, 7680);
    source.voicings[0].chord_symbol = "E";
    source.voicings[1].chord_symbol = "A";
    for (auto& v : source.voicings) set_grip(v, v.frets, v.chord_symbol);
    source.policy_revision = 2;
    source.witness.policy_revision = 2;
    add_gesture(source, 0, 0, {0, 1, 2, 3, 4, 5}, 480, 1700);
    add_gesture(source, 0, 1, {5, 4, 3, 2, 1, 0}, 1800, 3000);
    add_gesture(source, 1, 0, {1, 2, 3, 4, 5}, 3840, 7680);
    return source;
}

inline CapturedGuitarSource small_source() {
    CapturedGuitarSource source = unwitnessed_small_source();
    readmit(source);
    return source;
}

// Under the legacy policy: its strum family, no ALT TIME reading.
inline void make_legacy(CapturedGuitarSource& source) {
    source.policy_revision = 1;
    source.witness.policy_revision = 1;
    for (auto& setup : source.setups) {
        setup.metric_interpretation = 3;
        setup.strum_choice = strum_family_for_style(setup.manifest)->value;
    }
}

inline void set_note_ends(CapturedGuitarSource& source, std::size_t gesture, std::uint64_t end) {
    for (const auto id : source.gestures[gesture].note_ids) source.notes[id - 1].end_tick = end;
}

inline void make_controlled(CapturedGuitarSource& source,
                            std::vector<sequencer::PlaybackInstruction> instructions) {
    source.schema = 2;
    source.instructions = std::move(instructions);
}

}  // namespace arranger::testing_fixtures
