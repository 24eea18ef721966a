// The held notes of a playing take: which score note sounds in each slot (a guitar string, or a
// key for the other parts) and the stream's sustain pedal. Applying the score's events through
// here keeps the instrument, the table and a hosted insert's note events in step: a new note
// cuts what its slot holds, a seek chases the notes that should sound, a new instrument set
// takes the held notes over.
//
//   apply_score_event(hands, instrument, score, event, offset, sink);   // sink may be null
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "player/parts/score/prepared_score.hpp"
#include "player/stream/insert_events.hpp"
#include "player/stream/part_instrument.hpp"

namespace player::stream {

inline constexpr std::size_t kHeldNoteSlots = 128;

struct HeldNote {
    parts::ScoreNote note{};
    std::uint8_t channel = 0;  // the note's insert channel
    bool operator==(const HeldNote&) const = default;
};

struct StreamHands {
    std::array<std::optional<HeldNote>, kHeldNoteSlots> entries{};
    bool pedal = false;
};

// The slot of a note: its string for the guitar, its key otherwise.
std::uint8_t held_note_slot(session::PartRole role, const parts::ScoreNote& note) noexcept;

void apply_score_event(StreamHands& hands, PartInstrument& instrument, const parts::PreparedScore& score,
                       const parts::ScoreEvent& event, std::uint64_t offset, EngineEventSink* events) noexcept;
void release_held_note(StreamHands& hands, std::size_t slot, bool lift_allowed, PartInstrument& instrument,
                       std::uint64_t offset, EngineEventSink* events) noexcept;
void release_all_held_notes(StreamHands& hands, PartInstrument& instrument, bool hard, std::uint64_t offset,
                            EngineEventSink* events) noexcept;
// Makes the held notes those sounding at `position` ticks; every event at offset 0.
void chase_held_notes(StreamHands& hands, PartInstrument& instrument, const parts::PreparedScore& score,
                      double position, EngineEventSink* events) noexcept;
void set_stream_pedal(StreamHands& hands, bool down, PartInstrument& instrument, std::uint64_t offset,
                      EngineEventSink* events) noexcept;
// A newly installed insert learns what sounds; the instrument is not touched.
void replay_held_notes_to_insert(const StreamHands& hands, session::PartRole role, EngineEventSink& events) noexcept;
// A newly leased instrument set plays what sounds; nothing is recorded.
void replay_held_notes_on_instruments(const StreamHands& hands, PartInstrument& instrument) noexcept;

}  // namespace player::stream
