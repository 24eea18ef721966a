// The jazz walking bass line: a chord tone on the first beat of every chord, chord-tone steps
// inside it and a chromatic or scale approach into the next chord, quarter notes (or half notes
// when the profile has no subdivision), every note fingered on the profile's fretboard.
//
//   auto line = walk_bass_line(segments, profile, seed);
//   // line->notes: one note per beat, start order; line->end_seconds: the last chord's end
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arranger/accompaniment/playability/bass_line_error.hpp"
#include "arranger/bassline/line.hpp"
#include "arranger/style/bass_feel_profile.hpp"
#include "harmony/chord.hpp"

namespace arranger {

// One merged chord span of the chart.
struct WalkingChordStep {
    std::string chord_id;
    std::optional<std::string> section_label;  // absent for chords outside every section
    harmony::ChordSymbol chord;
    float start_seconds = 0;
    float end_seconds = 0;
    std::uint8_t section_kind = 0;

    bool operator==(const WalkingChordStep&) const = default;
};

struct WalkingBassLine {
    std::vector<BassLineNote> notes;
    float end_seconds = 0;  // end of the last step; 0 without steps
    std::uint8_t shape = kWalkingLineShape;

    bool operator==(const WalkingBassLine&) const = default;
};

// Every chord of the segments parsed, sorted by start, and joined with the previous step when
// it repeats the chord id, label and kind right at that step's end. Overlaps beyond 0.00001 s,
// negative, empty or non-finite spans are "invalid bass timing".
std::expected<std::vector<WalkingChordStep>, BassLineError> plan_walking_steps(
    std::span<const BassLineSegment> segments);

// The walk starts at the register's start pitch, downward for an odd seed; the seed also picks
// the approach notes and (mod 4) the first preferred inner tone.
std::expected<WalkingBassLine, BassLineError> walk_bass_line(
    std::span<const BassLineSegment> segments, const style::BassFeelProfile& profile,
    std::uint64_t seed);

}  // namespace arranger
