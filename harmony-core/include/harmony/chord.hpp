// Chord symbols: turns chart text such as "Am7", "Bb7/Ab", "C^7#11" or "F#m7(b5)" into a
// canonical text, a root, an optional bass, the chord's intervals and one of 21 qualities.
//
//   auto chord = harmony::parse_chord_symbol("Bb7/Ab");
//   if (!chord) show(chord.error().message);     // "invalid root: H7", ...
//   chord->text;                                  // "A#7/G#"
//   harmony::chord_kind_for_quality(chord->quality);  // what a song Chord stores
//
// Every function is pure over constant tables and may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harmony/pitch.hpp"
#include "support/error.hpp"

namespace harmony {

// The bass value of a chord without a slash bass.
inline constexpr PitchClass kNoBass = 12;

// The 21 qualities in the parser's order.
enum class ChordQuality : std::uint8_t {
    Major = 0,         // ""
    Minor = 1,         // "m"
    Dominant7 = 2,     // "7"
    Major7 = 3,        // "maj7"
    Minor7 = 4,        // "m7"
    MinorMajor7 = 5,   // "mMaj7"
    HalfDiminished = 6,  // "m7b5"
    Diminished7 = 7,   // "dim7"
    Diminished = 8,    // "dim"
    Augmented = 9,     // "aug"
    Sus2 = 10,         // "sus2"
    Sus4 = 11,         // "sus4"
    Dominant7Sus4 = 12,  // "7sus4"
    Add9 = 13,         // "add9"
    Major6 = 14,       // "6"
    Minor6 = 15,       // "m6"
    Dominant9 = 16,    // "9"
    Major9 = 17,       // "maj9"
    Minor9 = 18,       // "m9"
    Dominant11 = 19,   // "11"
    Dominant13 = 20,   // "13"
};
inline constexpr std::size_t kChordQualityCount = 21;

// The kind a song Chord stores; a different order from ChordQuality, plus Unrecognised for a
// chord kept with its label only ("N.C.").
enum class ChordKind : std::uint8_t {
    Major = 0,
    Minor = 1,
    Diminished = 2,
    Diminished7 = 3,
    HalfDiminished = 4,
    Augmented = 5,
    Sus2 = 6,
    Sus4 = 7,
    Dominant7Sus4 = 8,
    Dominant7 = 9,
    Major7 = 10,
    Minor7 = 11,
    MinorMajor7 = 12,
    Add9 = 13,
    Major6 = 14,
    Minor6 = 15,
    Dominant9 = 16,
    Major9 = 17,
    Minor9 = 18,
    Dominant11 = 19,
    Dominant13 = 20,
    Unrecognised = 21,
};

// Canonical suffix of a quality ("" for major, "m7b5", ...).
std::string_view quality_suffix(ChordQuality quality);
// The quality's interval list, root first (0 4 7 10 for "7").
std::span<const std::uint8_t> quality_intervals(ChordQuality quality);
// The fixed quality-to-kind table a song applies when it fills a Chord.
ChordKind chord_kind_for_quality(ChordQuality quality);

// Result of parse_chord_symbol.
struct ChordSymbol {
    std::string text;                     // canonical: root name, suffix, "/" and bass name
    std::vector<std::uint8_t> intervals;  // semitones above the root, 0..=21, root first
    PitchClass root = 0;
    PitchClass bass = kNoBass;
    ChordQuality quality = ChordQuality::Major;

    bool operator==(const ChordSymbol&) const = default;
};

// One row of the constant extended suffix table.
struct ChordSuffix {
    std::string_view suffix;
    std::span<const std::uint8_t> intervals;          // every chord tone
    std::span<const std::uint8_t> voicing_intervals;  // the tones a voicing must contain
};

// The 81 rows in search order.
std::span<const ChordSuffix> chord_suffix_table();

// Result of parse_chord_suffix_intervals.
struct ExtendedChordSymbol {
    std::string text;              // root name, row suffix, "/" and bass name
    const ChordSuffix* suffix{};   // never null: a row of chord_suffix_table()
    PitchClass root = 0;
    PitchClass bass = kNoBass;

    bool operator==(const ExtendedChordSymbol&) const = default;
};

enum class ChordParseErrorKind : std::uint8_t {
    InvalidRoot = 0,
    InvalidChordName = 1,
    UnsupportedQuality = 2,
    InvalidDegree = 3,
    InvalidScale = 4,
    InvalidPitch = 5,
    InvalidMelodyTargets = 6,
};

struct ChordParseError {
    ChordParseErrorKind kind;
    std::string message;  // the full text, e.g. "unsupported chord quality: xyz"

    bool operator==(const ChordParseError&) const = default;
};

// Builds the error of `kind` with its message prefix followed by `detail`, its control and
// bidirectional characters and malformed bytes escaped as support::escape_controls does.
ChordParseError make_chord_parse_error(ChordParseErrorKind kind, std::string_view detail);

// The main entry: a fast alias path for common spellings, then the extended suffix table.
std::expected<ChordSymbol, ChordParseError> parse_chord_symbol(std::string_view text);
// The extended parse alone, for callers that need the matched row.
std::expected<ExtendedChordSymbol, ChordParseError> parse_chord_suffix_intervals(
    std::string_view text);
// A note name ("Bb", "f#", "E♭") to its pitch class; InvalidRoot carries the text as passed.
std::expected<PitchClass, ChordParseError> parse_pitch_class(std::string_view text);

// A chord text split after its root letter and accidental; both views point into `text`.
struct ChordRootSplit {
    std::string_view root;
    std::string_view rest;  // untrimmed

    bool operator==(const ChordRootSplit&) const = default;
};
std::expected<ChordRootSplit, ChordParseError> split_chord_root(std::string_view text);

// (root + interval) mod 12 in interval order, first occurrence kept.
std::vector<PitchClass> pitch_class_set(PitchClass root, std::span<const std::uint8_t> intervals);
// Pitch classes of every interval of the chord.
std::vector<PitchClass> chord_pitch_classes(const ChordSymbol& chord);
// Pitch classes a voicing of the chord must contain (the fifth and some extensions left out).
std::vector<PitchClass> chord_voicing_pitch_classes(const ChordSymbol& chord);
// Sharp-spelled name ("C", "C#", ... "B"); a value above 11 is an internal error.
std::string_view pitch_class_name(PitchClass pitch_class);

}  // namespace harmony
