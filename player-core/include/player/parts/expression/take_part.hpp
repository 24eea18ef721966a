// One take of one part from a song and its composed accompaniment: the score's clock and chords,
// the part's notes, then the accompaniment's per-section shaping (balance, ring) and
// finalisation. The keyboard part is built here from the accompaniment's keyboard plan; the
// bass, drum and guitar parts have their own modules.
//
//   auto score = player::parts::generate_take_part(song, plan, PartRole::Bass);
//   if (!score) show(score.error().message);  // "Score and chart clocks do not match", ...
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "arranger/records.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "sequencer/song.hpp"
#include "support/error.hpp"

namespace player::parts {

enum class PartGenerationErrorKind : std::uint8_t {
    ClocksMismatch,  // "Score and chart clocks do not match"
    NoKeyboard,      // "No keyboard in this performance"
    Keyboard,        // the keyboard projection's text, unchanged
    InvalidScore,    // finalize_score's message
    NoGuitar,        // "No guitar in this performance"
    UnknownGripSetup,     // "Unknown grip setup"
    InvalidGuitarString,  // "Invalid guitar string"
};

struct PartGenerationError {
    PartGenerationErrorKind kind;
    std::string message;
    bool operator==(const PartGenerationError&) const = default;
};

// The score of one take of one part: clock check, the role's notes, section shaping and
// finalisation. Every failure is a message; the partial score is discarded.
std::expected<PreparedScore, PartGenerationError> generate_take_part(const sequencer::Song& song,
                                                                     const arranger::Accompaniment& plan,
                                                                     session::PartRole role);

// The index of a role's entry in the accompaniment's per-part arrays (bass, drums, guitar, keys).
std::size_t plan_part_index(session::PartRole role);

// The role's controls for the section holding `tick`: the first section of the plan whose end
// lies past the tick, its entry of the section settings when there is one, else the plan's own.
const arranger::PartControls& section_part_controls(const arranger::Accompaniment& plan, std::uint64_t tick,
                                                    session::PartRole role);

// An empty score on the accompaniment's clock with the song's chords, once both clocks agree.
std::expected<PreparedScore, PartGenerationError> start_take_score(const sequencer::Song& song,
                                                                   const arranger::Accompaniment& plan,
                                                                   session::PartRole role);

// The keyboard projection's notes (lane = hand), damper spans as pedal down/up and silences.
std::expected<void, PartGenerationError> append_keys_part(const arranger::Accompaniment& plan, PreparedScore& score);

// Drops note events and the pedal presses of sections that ring too short, shapes every note by
// its section's controls and finalises the score.
std::expected<void, PartGenerationError> finish_take_part(const arranger::Accompaniment& plan, PreparedScore& score);

}  // namespace player::parts
