// HandLimits: what one fretting hand can do (onset intervals, string crossing, position shifts,
// reach, leaps), shared by the fretboard solver and the played-rhythm admission.
#pragma once

#include <cstdint>
#include <expected>

namespace arranger {

struct FretboardError;

enum class PickingTechnique : std::uint8_t { Fingerstyle = 0, AlternatePick = 1 };

struct HandLimits {
    std::uint16_t attack_ms = 30;         // 1..=1000: onsets by different fingers/strokes
    std::uint16_t repeat_ms = 60;         // attack_ms..=2*attack_ms: same finger/stroke again
    std::uint16_t crossing_ms = 8;        // 0..=250 per string crossed
    std::uint16_t shift_ms_per_fret = 18; // 1..=1000 per fret of hand movement
    std::uint8_t hand_width = 4;          // 1..=4 frets under the hand
    std::uint8_t max_leap = 12;           // 1..=24 semitones between consecutive pitches
    PickingTechnique picking = PickingTechnique::Fingerstyle;
    bool allow_octave_shift = false;

    bool operator==(const HandLimits&) const = default;
};

// Optional early release: a fretted note may end up to release_ms early (0..=1000) while keeping
// retained_gate_percent (1..=100) of its written length.
struct PhraseRelease {
    std::uint16_t release_ms = 0;
    std::uint8_t retained_gate_percent = 100;

    bool operator==(const PhraseRelease&) const = default;
};

// A copy of the limits when every field is in range, else InvalidOptions.
std::expected<HandLimits, FretboardError> validate_hand_limits(const HandLimits& limits);

}  // namespace arranger
