// Keyboard chord voicing search: one chord symbol in, a ranked list of two-handed voicings out.
//
// The left hand holds the bass (optionally with the fifth and the octave); the right hand stacks
// the chord tones close to middle C in up to four rotations. Lower scores rank first; equal inputs
// give equal results.
//
//   auto voicings = voicing::search_chord_voicings("Am7", voicing::comping_voicing_options());
//   if (voicings) play(voicings->front().right_hand);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harmony/chord.hpp"
#include "harmony/pitch.hpp"
#include "support/error.hpp"

namespace voicing {

struct MidiRange {
    std::int16_t low = 0;
    std::int16_t high = 127;
    bool operator==(const MidiRange&) const = default;
};

struct KeyboardVoicingOptions {
    std::uint64_t max_results = 12;       // 0 is read as 1, above 64 as 64
    std::uint64_t max_notes_per_hand = 4;  // 0 is read as 1; left hand at most 3, right at most 8
    MidiRange keyboard{21, 108};
    MidiRange left_hand{28, 60};
    MidiRange right_hand{48, 84};
    bool add_fifth = false;
    bool add_octave = false;
    std::uint8_t fold_octaves = 1;  // on when 1: the right hand closes gaps wider than 14 semitones
    bool operator==(const KeyboardVoicingOptions&) const = default;
};

// The options keyboard comping uses: 12 results, 4 notes, keyboard 21..=108, left 28..=60,
// right 48..=84, no fifth, no octave, folding on.
KeyboardVoicingOptions comping_voicing_options();

struct KeyboardHand {
    // Ascending MIDI; equal numbers keep their order of creation.
    std::vector<harmony::StringPitch> notes;
    std::int16_t span = 0;           // highest minus lowest MIDI number, 0 when empty
    bool operator==(const KeyboardHand&) const = default;
};

struct ChordVoicing {
    std::string chord;  // canonical chord text
    KeyboardHand left_hand;
    KeyboardHand right_hand;
    std::vector<std::uint8_t> pitch_classes;  // sounding in either hand, ascending, distinct
    std::vector<std::uint8_t> missing;        // required voicing tones no hand plays
    std::uint64_t inversion = 0;              // rotation 0..=3 of the right hand
    float score = 0.0f;                       // lower is better
    bool operator==(const ChordVoicing&) const = default;
};

enum class KeyboardVoicingErrorKind : std::uint8_t { InvalidChordSymbol, InvalidHandRange, NoVoicing };

struct KeyboardVoicingError {
    KeyboardVoicingErrorKind kind;
    std::string message;
    std::optional<harmony::ChordParseError> parse_error;  // for InvalidChordSymbol, unchanged
    bool operator==(const KeyboardVoicingError&) const = default;
};

std::expected<std::vector<ChordVoicing>, KeyboardVoicingError> search_chord_voicings(
    std::string_view chord_text, const KeyboardVoicingOptions& options);

// Notes of `pitch_class` in low..=high, ascending.
std::vector<harmony::StringPitch> pitches_of_class_in_range(int low, int high,
                                                            std::uint8_t pitch_class);
// The note of `pitch_class` in low..=high nearest `target`, the lower one on a tie.
std::optional<harmony::StringPitch> nearest_pitch_in_range(int low, int high,
                                                           std::uint8_t pitch_class, int target);
KeyboardHand make_keyboard_hand(std::vector<harmony::StringPitch> notes);

// The left hand over the already intersected range; NoVoicing when it stays empty.
std::expected<KeyboardHand, KeyboardVoicingError> voice_left_hand(const harmony::ChordSymbol& chord,
                                                                  MidiRange range,
                                                                  const KeyboardVoicingOptions& options);
// Sorted intervals with repeats of the previous pitch class removed; [0] when empty.
std::vector<std::uint8_t> voicing_tones(const std::vector<std::uint8_t>& intervals);
KeyboardHand voice_right_hand(std::uint8_t root, const std::vector<std::uint8_t>& tones,
                              std::size_t rotation, MidiRange range, std::uint64_t max_notes,
                              std::uint8_t fold_octaves, int anchor);
std::vector<std::uint8_t> voicing_pitch_classes(const KeyboardHand& left, const KeyboardHand& right);
std::vector<std::uint8_t> missing_voicing_tones(const std::vector<std::uint8_t>& required,
                                                const std::vector<std::uint8_t>& pitch_classes);
float score_keyboard_voicing(const KeyboardHand& left, const KeyboardHand& right,
                             std::size_t missing_count, std::size_t rotation);
// Stable, by score then rotation. Scores must be finite (InternalError otherwise).
void sort_chord_voicings(std::vector<ChordVoicing>& voicings);

}  // namespace voicing
