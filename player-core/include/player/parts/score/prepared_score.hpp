// The prepared score: the finished, playable form of one take of one part. Built on the session
// worker (every builder ends with finalize_score), then shared read-only with the audio thread
// and the user interface as std::shared_ptr<const PreparedScore>; nobody changes a published
// score. `events` is pre-sorted so the renderer walks it with one index, `longest_note_ticks`
// bounds the search for notes sounding at a seek position, and `pedal` answers the pedal state
// at any position with one binary search.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/session/part_role.hpp"
#include "support/error.hpp"

namespace player::parts {

struct ScoreNote {
    std::optional<std::uint64_t> release;  // bass: the tick the fretting hand lets go
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive; end > start after finalisation
    std::uint8_t positioned = 0;  // 1: fret and lane give a fretboard position
    std::uint8_t fret = 0;
    std::uint8_t lift = 0;          // guitar: the note ends with a string-release sound
    std::uint8_t lift_variant = 0;  // 3..=6 with lift, else 0
    std::uint8_t key = 0;           // MIDI key (drums: the General MIDI drum note)
    std::uint8_t velocity = 0;      // 1..=127 after finalisation
    std::uint8_t lane = 0;          // string from 0; keys: hand 0..=2; drums: the note again
    std::uint8_t variant = 0;       // sample variant
    bool operator==(const ScoreNote&) const = default;
};

// The numeric codes order events of one tick: pedal up first, note-offs before note-ons.
enum class ScoreEventKind : std::uint8_t { PedalUp = 0, NoteOff = 1, Silence = 2, NoteOn = 3, PedalDown = 4 };

struct ScoreEvent {
    ScoreEventKind kind = ScoreEventKind::NoteOn;
    std::uint32_t note = 0;  // index into notes, for NoteOn and NoteOff only
    std::uint64_t tick = 0;
    bool operator==(const ScoreEvent&) const = default;
};

struct ChordSpan {
    std::string symbol;
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // start + length, saturating
    bool operator==(const ChordSpan&) const = default;
};

struct GripString {
    std::uint8_t sounding = 0;  // 0 or 1
    std::uint8_t fret = 0;      // 0 for open or muted strings
    bool operator==(const GripString&) const = default;
};

struct GripSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::array<GripString, 6> strings{};
    std::array<std::uint8_t, 6> open_pitches{};  // capo included
    bool operator==(const GripSpan&) const = default;
};

struct PedalChange {
    std::uint64_t tick = 0;
    std::uint8_t down = 0;
    bool operator==(const PedalChange&) const = default;
};

struct PreparedScore {
    std::vector<ScoreNote> notes;
    std::vector<ScoreEvent> events;
    std::vector<ChordSpan> chords;
    std::vector<GripSpan> grips;  // guitar only, sorted by start
    std::vector<PedalChange> pedal;
    std::uint64_t length_ticks = 0;
    std::uint64_t longest_note_ticks = 0;
    float tempo_bpm = 120.0f;  // positive and finite
    std::uint16_t ticks_per_quarter = 960;  // never 0
    session::PartRole role = session::PartRole::Keys;
    bool operator==(const PreparedScore&) const = default;
};

using SharedScore = std::shared_ptr<const PreparedScore>;

enum class ScoreErrorKind : std::uint8_t { InvalidNote, InvalidString };

struct ScoreError {
    ScoreErrorKind kind;
    std::string message;  // "Invalid note on the performance clock", "Invalid string"
    bool operator==(const ScoreError&) const = default;
};

inline constexpr std::size_t kGuitarStrings = 6;

// Sorts the notes by (start, lane, key), cuts each note at the next start of its key (of its
// key on its string for the guitar) and at the loop end, drops empty notes, adds one note-on
// and one note-off per note to the events, sorts them and rebuilds the pedal changes. On a
// failure the caller discards the score.
std::expected<void, ScoreError> finalize_score(PreparedScore& score);

// The grip sounding at a playback position in quarter notes (wrapped into the loop).
std::optional<GripSpan> grip_at_position(const PreparedScore& score, double quarters);

// The pedal state at a position in ticks: the last change strictly before it.
bool pedal_down_at(const PreparedScore& score, double tick);

}  // namespace player::parts
