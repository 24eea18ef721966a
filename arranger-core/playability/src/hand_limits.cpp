/*
 * Checks a set of hand limits against fixed ranges and turns note roles, bass techniques and
 * picking styles into text. Validation returns the limits unchanged or a single invalid-options
 * error that doesn't say which value was out of range. The name functions return views of string
 * literals, which stay valid for the whole program and need no owner.
 */
#include "arranger/accompaniment/playability/hand_limits.hpp"

#include "arranger/accompaniment/playability/fretboard.hpp"

namespace arranger {

std::expected<HandLimits, FretboardError> validate_hand_limits(const HandLimits& limits) {
    // The repeat range depends on the attack value: an attack of 100 ms admits repeats from 100 to
    // 200 ms. Attack is capped at 1000 first, so the doubled value is at most 2000 when it is
    // evaluated.
    const bool ok = limits.attack_ms >= 1 && limits.attack_ms <= 1000 &&
                    limits.repeat_ms >= limits.attack_ms &&
                    limits.repeat_ms <= 2 * limits.attack_ms && limits.crossing_ms <= 250 &&
                    limits.shift_ms_per_fret >= 1 && limits.shift_ms_per_fret <= 1000 &&
                    limits.hand_width >= 1 && limits.hand_width <= 4 && limits.max_leap >= 1 &&
                    limits.max_leap <= 24;
    if (!ok) {
        return std::unexpected(FretboardError::invalid_options(
            "hand width 1..=4, attack 1..=1000 ms, repeat 1..=2 attack periods, crossing "
            "0..=250 ms, shift 1..=1000 ms/fret, leap 1..=24 semitones required"));
    }
    return limits;
}

std::string_view note_role_name(NoteRole role) {
    switch (role) {
        case NoteRole::Root: return "Root";
        case NoteRole::Fifth: return "Fifth";
        case NoteRole::Octave: return "Octave";
        case NoteRole::Third: return "Third";
        case NoteRole::PassingTone: return "PassingTone";
        case NoteRole::Approach: return "Approach";
        case NoteRole::GhostNote: return "GhostNote";
        case NoteRole::Sustain: return "Sustain";
    }
    // Reached by a value that matches no case, such as an integer cast to the enum.
    return "Unknown";
}

std::string_view bass_technique_name(BassTechnique technique) {
    switch (technique) {
        case BassTechnique::Finger: return "Finger";
        case BassTechnique::Pick: return "Pick";
        case BassTechnique::PalmMute: return "PalmMute";
        case BassTechnique::Slap: return "Slap";
        case BassTechnique::Pop: return "Pop";
        case BassTechnique::Ghost: return "Ghost";
        case BassTechnique::Legato: return "Legato";
        case BassTechnique::Sustain: return "Sustain";
    }
    return "Unknown";
}

std::string_view picking_technique_name(PickingTechnique picking) {
    return picking == PickingTechnique::AlternatePick ? "AlternatePick" : "Fingerstyle";
}

}  // namespace arranger
