// NoteGateTable: merges the note events of every source of one sub-block (the performance on its
// channel, auditions on channel 15, the sustain pedal) into one clean note-on/note-off stream for
// a hosted instrument. A key sounds for the plug-in while any channel holds it or the pedal keeps
// it; the plug-in is told only of changes. The working state is rebuilt every block and becomes
// the committed state only once the plug-in has processed the block, so a failed block resends
// the same transitions next time.
//
//   NoteGateTable gates{};                                     // reserved once, all zero
//   auto notes = apply_insert_note_events(gates, list, n, !bypassed);
//   if (port.process(..., notes, ...)) commit_note_gates(gates);
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "audio_out/insert_port.hpp"
#include "player/stream/insert_events.hpp"

namespace audio_out {

inline constexpr std::size_t kGateNotes = 128;
inline constexpr std::size_t kMaxHostNoteEvents = 1024;

struct NoteGate {
    std::uint16_t sources = 0;  // bit c while channel c holds the note; 15 and above share bit 15
    std::uint8_t velocity = 0;
    std::uint8_t pedal_held = 0;
};

struct NoteGateTable {
    std::array<std::uint8_t, kGateNotes> committed{};
    std::array<std::uint8_t, kGateNotes> working{};
    std::array<NoteGate, kGateNotes> gates{};
    std::array<InsertNote, kMaxHostNoteEvents> host_events{};
    std::size_t count = 0;
    std::uint8_t pedal = 0;
    std::uint8_t reset = 0;
};

// The host events of this block (a view of the table's reserved buffer). `active` false turns
// every note the plug-in holds off at offset 0 and sends nothing new.
std::span<const InsertNote> apply_insert_note_events(NoteGateTable& table, const player::stream::InsertEventList& list,
                                                     std::uint64_t frames, bool active) noexcept;
void push_gate_event(NoteGateTable& table, std::uint8_t note, bool on, std::uint64_t offset) noexcept;
void sync_key_gate(NoteGateTable& table, std::uint8_t note, std::uint64_t offset) noexcept;
// After the plug-in has processed the block.
void commit_note_gates(NoteGateTable& table) noexcept;

}  // namespace audio_out
