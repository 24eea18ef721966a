// The records a bass line generator reads and writes: the chart cut into line segments (one per
// song section that holds played chords) and the notes placed on the fretboard, in seconds.
//
//   BassLineSegment verse{"Verse", {{"c1", "C7", 0.0f, 2.0f}}, 0.0f, 2.0f, 1};
//   auto line = walk_bass_line({&verse, 1}, profile, seed);  // BassLineNote records
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arranger/accompaniment/playability/fretted_event.hpp"

namespace arranger {

// Chord entries carried outside any section get this section kind and no label.
inline constexpr std::uint8_t kUnsectionedKind = 10;

// The line shape of the jazz walking road.
inline constexpr std::uint8_t kWalkingLineShape = 7;

struct BassLineChord {
    std::string chord_id;
    std::string symbol;
    float start_seconds = 0;
    float end_seconds = 0;

    bool operator==(const BassLineChord&) const = default;
};

struct BassLineSegment {
    std::string section_label;
    std::vector<BassLineChord> chords;
    float start_seconds = 0;
    float end_seconds = 0;
    std::uint8_t section_kind = 0;  // the section's role byte through [0,1,2,2,3,...,9]
    // Chords the segment carries outside its section: walked with no label and kind 10.
    std::vector<BassLineChord> unsectioned_chords;

    bool operator==(const BassLineSegment&) const = default;
};

// Where a note is fingered and the pitch it sounds.
struct BassNotePosition {
    std::uint8_t string = 0;  // 1-based, lowest string 1
    std::uint8_t fret = 0;
    std::int16_t pitch = 0;   // MIDI

    bool operator==(const BassNotePosition&) const = default;
};

struct BassLineNote {
    std::optional<std::string> chord_id;
    std::vector<std::uint8_t> tags;  // 3: a repeated position; 4: an approach into the next chord
    std::optional<std::string> section_label;
    std::optional<BassNotePosition> position;  // absent for a rest
    float start_seconds = 0;
    float end_seconds = 0;
    float level = 0;  // 0..=1
    bool accent = false;
    NoteRole role = NoteRole::Root;
    BassTechnique technique = BassTechnique::Finger;
    std::uint8_t section_kind = 0;

    bool operator==(const BassLineNote&) const = default;
};

}  // namespace arranger
