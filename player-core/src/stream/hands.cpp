/*
 * Records which notes and which pedal state an instrument is holding, and keeps the instrument and
 * the event sink in step with that record. Score events change it one at a time, while a chase
 * works out what should sound at a position and applies the difference. The two replay functions
 * send the record to a sink or an instrument without changing it. A note started without an entry
 * here would get no note-off from these functions, so starts and releases have to pass through
 * them.
 */
#include "player/stream/hands.hpp"

#include <algorithm>
#include <variant>

namespace player::stream {

namespace {

using parts::ScoreEventKind;
using session::PartRole;

void push(EngineEventSink* events, const InsertEvent& event) {
    if (events != nullptr) events->push_engine_event(event);
}

std::uint8_t pedal_channel(PartRole role) { return insert_channel(role, 0); }

void start_held_note(StreamHands& hands, PartInstrument& instrument, const parts::ScoreNote& note,
                     std::uint64_t offset, EngineEventSink* events) {
    const std::uint8_t slot = held_note_slot(instrument.role, note);
    if (slot >= kHeldNoteSlots) return;
    // The old note leaves the slot first, because overwriting its entry would lose the key and
    // channel its note-off needs. Lift is refused, so a guitar note replaced on its string adds no
    // lift note.
    release_held_note(hands, slot, false, instrument, offset, events);
    instrument_note_event(instrument, note, true);
    const std::uint8_t channel = insert_channel(instrument.role, note.lane);
    hands.entries[slot] = HeldNote{note, channel};
    push(events, {offset, channel, kInsertNoteOn, note.key, note.velocity});
}

}  // namespace

// A guitar string holds one note at a time, so its lane is the slot; other roles hold one note for
// each key. Keys 50 and 52 on guitar lane 2 share slot 2, but on a piano they use slots 50 and 52.
std::uint8_t held_note_slot(PartRole role, const parts::ScoreNote& note) noexcept {
    return role == PartRole::Guitar ? note.lane : note.key;
}

void release_held_note(StreamHands& hands, std::size_t slot, bool lift_allowed, PartInstrument& instrument,
                       std::uint64_t offset, EngineEventSink* events) noexcept {
    if (slot >= kHeldNoteSlots || !hands.entries[slot]) return;
    // Works on a copy, so the slot can be emptied and the lift cleared without touching the
    // score's note.
    HeldNote held = *hands.entries[slot];
    hands.entries[slot].reset();
    if (!lift_allowed) held.note.lift = 0;
    instrument_note_event(instrument, held.note, false);
    push(events, {offset, held.channel, kInsertNoteOff, held.note.key, 0});
}

void set_stream_pedal(StreamHands& hands, bool down, PartInstrument& instrument, std::uint64_t offset,
                      EngineEventSink* events) noexcept {
    // A repeated pedal state sends nothing. Roles without a piano source still record the change
    // and push the event.
    if (down == hands.pedal) return;
    hands.pedal = down;
    if (auto* piano = std::get_if<PianoSource>(&instrument.source)) (*piano)->set_sustain_pedal(down);
    push(events, {offset, pedal_channel(instrument.role), kInsertPedal, static_cast<std::uint8_t>(down ? 1 : 0), 0});
}

void release_all_held_notes(StreamHands& hands, PartInstrument& instrument, bool hard, std::uint64_t offset,
                            EngineEventSink* events) noexcept {
    // The pedal goes up first, since the piano's note-off honours it and would otherwise leave the
    // released keys ringing.
    set_stream_pedal(hands, false, instrument, offset, events);
    for (std::size_t slot = 0; slot < kHeldNoteSlots; ++slot) release_held_note(hands, slot, false, instrument, offset, events);
    reset_part_instrument(instrument, hard);
}

void apply_score_event(StreamHands& hands, PartInstrument& instrument, const parts::PreparedScore& score,
                       const parts::ScoreEvent& event, std::uint64_t offset, EngineEventSink* events) noexcept {
    switch (event.kind) {
        case ScoreEventKind::PedalUp:
        case ScoreEventKind::PedalDown:
            set_stream_pedal(hands, event.kind == ScoreEventKind::PedalDown, instrument, offset, events);
            return;
        case ScoreEventKind::Silence:
            release_all_held_notes(hands, instrument, true, offset, events);
            return;
        case ScoreEventKind::NoteOff: {
            if (event.note >= score.notes.size()) return;
            const parts::ScoreNote& note = score.notes[event.note];
            const std::uint8_t slot = held_note_slot(instrument.role, note);
            // The key must match, because a newer note may have taken the slot. If key 52 replaced
            // key 50 on a string, the late note-off for 50 must not stop 52.
            if (slot < kHeldNoteSlots && hands.entries[slot] && hands.entries[slot]->note.key == note.key) {
                release_held_note(hands, slot, true, instrument, offset, events);
            }
            return;
        }
        case ScoreEventKind::NoteOn:
            if (event.note < score.notes.size()) start_held_note(hands, instrument, score.notes[event.note], offset, events);
            return;
    }
}

void chase_held_notes(StreamHands& hands, PartInstrument& instrument, const parts::PreparedScore& score,
                      double position, EngineEventSink* events) noexcept {
    const auto& notes = score.notes;
    const double longest = static_cast<double>(score.longest_note_ticks);
    // Needs the notes sorted by start. A note that starts at least the longest length before the
    // position has already ended: with a longest note of 480 ticks and a position of 1000, starts
    // up to 520 are skipped.
    auto first = std::partition_point(notes.begin(), notes.end(), [&](const parts::ScoreNote& note) {
        return static_cast<double>(note.start) + longest <= position;
    });
    std::array<const parts::ScoreNote*, kHeldNoteSlots> sounding{};
    // A note that starts exactly at the position is not counted as sounding. When two notes claim
    // one slot, the later start wins by overwriting the earlier.
    for (auto it = first; it != notes.end() && static_cast<double>(it->start) < position; ++it) {
        const std::uint8_t slot = held_note_slot(instrument.role, *it);
        if (slot < kHeldNoteSlots && static_cast<double>(it->end) > position) sounding[slot] = &*it;
    }
    const bool pedal_at = parts::pedal_down_at(score, position);
    // The pedal must rise before the releases below if it is up at the new position or if a held
    // note has to end; left down, it would keep those notes ringing.
    if (hands.pedal) {
        bool lift = !pedal_at;
        for (std::size_t slot = 0; slot < kHeldNoteSlots && !lift; ++slot) {
            if (hands.entries[slot] && (sounding[slot] == nullptr || sounding[slot]->key != hands.entries[slot]->note.key)) {
                lift = true;
            }
        }
        if (lift) set_stream_pedal(hands, false, instrument, 0, events);
    }
    for (std::size_t slot = 0; slot < kHeldNoteSlots; ++slot) {
        if (!hands.entries[slot]) continue;
        if (sounding[slot] != nullptr && sounding[slot]->key == hands.entries[slot]->note.key) {
            // The same key goes on sounding without a second strike. The entry takes over the new
            // score note, so its later note-off uses that note's lift and lane, and the cleared
            // pointer keeps the last loop from starting it again.
            hands.entries[slot]->note = *sounding[slot];
            sounding[slot] = nullptr;
        } else {
            release_held_note(hands, slot, false, instrument, 0, events);
        }
    }
    // Drum hits are not started partway through.
    if (instrument.role != PartRole::Drums) {
        for (const parts::ScoreNote* note : sounding) {
            if (note != nullptr) start_held_note(hands, instrument, *note, 0, events);
        }
    }
    // Comes last to put back a pedal that was lifted only to let notes end; if it stayed down,
    // this does nothing.
    set_stream_pedal(hands, pedal_at, instrument, 0, events);
}

void replay_held_notes_to_insert(const StreamHands& hands, PartRole role, EngineEventSink& events) noexcept {
    if (hands.pedal) events.push_engine_event({0, pedal_channel(role), kInsertPedal, 1, 0});
    for (const auto& entry : hands.entries) {
        if (entry) events.push_engine_event({0, entry->channel, kInsertNoteOn, entry->note.key, entry->note.velocity});
    }
}

void replay_held_notes_on_instruments(const StreamHands& hands, PartInstrument& instrument) noexcept {
    // Restarting held drum notes would sound as fresh hits. For the other roles the pedal is set
    // before the notes, and no events are pushed.
    if (instrument.role == PartRole::Drums) return;
    if (auto* piano = std::get_if<PianoSource>(&instrument.source)) (*piano)->set_sustain_pedal(hands.pedal);
    for (const auto& entry : hands.entries) {
        if (entry) instrument_note_event(instrument, entry->note, true);
    }
}

}  // namespace player::stream
