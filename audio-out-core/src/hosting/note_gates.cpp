/*
 * Turns a block's recorded note and pedal events into the on and off events for a hosted plug-in.
 * The table keeps what the sources want (gates and pedal) apart from what the plug-in was told:
 * committed is the settled state, working the one being built. apply_insert_note_events builds
 * each block from committed, and commit_note_gates then makes the result stick. Without that
 * commit the next block starts from the old state again.
 */
#include "audio_out/hosting/note_gates.hpp"

#include <algorithm>

namespace audio_out {

using player::stream::InsertEvent;

// A full list takes no event and raises reset, which makes apply_insert_note_events throw the
// block's events away. Velocity is divided by 127, so 64 is sent as about 0.504.
void push_gate_event(NoteGateTable& table, std::uint8_t note, bool on, std::uint64_t offset) noexcept {
    if (note >= kGateNotes) return;
    if (table.count == kMaxHostNoteEvents) {
        table.reset = 1;
        return;
    }
    const NoteGate& gate = table.gates[note];
    table.host_events[table.count++] = InsertNote{
        .block_offset = static_cast<std::int32_t>(std::min<std::uint64_t>(offset, INT32_MAX)),
        .velocity = on ? static_cast<float>(gate.velocity) / 127.0f : 0.0f,
        .note_id = note,
        .channel = 0,
        .pitch = note,
        .kind = on ? kInsertNoteOn : kInsertNoteOff,
    };
    table.working[note] = on ? 1 : 0;
}

// A key should sound while a channel bit is set or the pedal holds it. An event goes out only on a
// difference, so a repeated call adds nothing.
void sync_key_gate(NoteGateTable& table, std::uint8_t note, std::uint64_t offset) noexcept {
    if (note >= kGateNotes) return;
    const NoteGate& gate = table.gates[note];
    const bool wanted = gate.sources != 0 || (gate.pedal_held & 1) != 0;
    if (wanted != (table.working[note] != 0)) push_gate_event(table, note, wanted, offset);
}

namespace {

// Gates change even when the insert is inactive or the event lies at or past the block's end; the
// sync at offset 0 of a later active block then sends the result.
void apply_one(NoteGateTable& table, const InsertEvent& e, std::uint64_t frames, bool active) noexcept {
    const auto bit = static_cast<std::uint16_t>(1u << std::min<unsigned>(e.channel, 15));
    const std::uint8_t key = e.data1;
    const bool sends = active && e.offset < frames;
    switch (e.kind) {
        case player::stream::kInsertNoteOn:
            if (key >= kGateNotes) return;
            table.gates[key].sources |= bit;
            table.gates[key].pedal_held = 0;
            table.gates[key].velocity = e.data2;
            if (sends) {
                // A key that already sounds gets an off first, at the same offset, so the second
                // on starts a new note.
                if (table.working[key]) push_gate_event(table, key, false, e.offset);
                push_gate_event(table, key, true, e.offset);
            }
            return;
        case player::stream::kInsertNoteOff:
            if (key >= kGateNotes) return;
            table.gates[key].sources &= static_cast<std::uint16_t>(~bit);
            if (e.channel != player::stream::kAuditionChannel && table.pedal == 1) table.gates[key].pedal_held |= 1;
            if (sends) sync_key_gate(table, key, e.offset);
            return;
        case player::stream::kInsertPedal:
            table.pedal = e.data1;
            if ((e.data1 & 1) != 0) return;
            // With the pedal up, keys still held by a channel stay on and the rest go off.
            for (std::size_t note = 0; note < kGateNotes; ++note) {
                table.gates[note].pedal_held = 0;
                if (sends) sync_key_gate(table, static_cast<std::uint8_t>(note), e.offset);
            }
            return;
        default: return;
    }
}

}  // namespace

std::span<const InsertNote> apply_insert_note_events(NoteGateTable& table, const player::stream::InsertEventList& list,
                                                     std::uint64_t frames, bool active) noexcept {
    table.count = 0;
    table.reset = list.overflow;
    table.working = table.committed;
    for (std::size_t note = 0; note < kGateNotes; ++note) {
        const auto key = static_cast<std::uint8_t>(note);
        if (active) {
            sync_key_gate(table, key, 0);
        } else if (table.working[note]) {
            push_gate_event(table, key, false, 0);
        }
    }
    for (const InsertEvent& e : player::stream::recorded_insert_events(list)) apply_one(table, e, frames, active);
    if (table.reset) {
        // An input or output list overflowed: what the plug-in holds is no longer known to match
        // the sources, so everything it holds is turned off and the sources start afresh.
        table.count = 0;
        table.gates.fill(NoteGate{});
        table.pedal = 0;
        // Going back to committed undoes this block's changes, so syncing against empty gates
        // gives an off for each key the plug-in held before.
        table.working = table.committed;
        for (std::size_t note = 0; note < kGateNotes; ++note) sync_key_gate(table, static_cast<std::uint8_t>(note), 0);
    }
    return {table.host_events.data(), table.count};
}

void commit_note_gates(NoteGateTable& table) noexcept { table.committed = table.working; }

}  // namespace audio_out
