// The Standard MIDI File encoder's pieces, for tools and tests that need more control than
// write_standard_midi_file: a forced track encoding, the event count that picks it, and the
// low-level byte writers with their own limits.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "midi/smf_writer.hpp"

namespace midi {

enum class TrackEncoding : std::uint8_t {
    Automatic,   // the work pool for files estimated above 3072 bytes, else the caller's thread
    Sequential,  // always on the caller's thread
    Pooled,      // always as jobs of the work pool
};

// write_standard_midi_file with the track encoding chosen by the caller.
std::expected<std::vector<std::uint8_t>, SmfWriteError> write_standard_midi_file(
    const MidiFileHeader& header, std::span<const MidiPart> parts,
    std::span<const MidiControl> controls, TempoMap tempo_map,
    std::span<const TimeSignatureChange> time_signatures, TrackEncoding encoding);

// Events over all tracks of a valid export (track names, program changes, tempo and meter events,
// fillers for long gaps and ends of track included): the count that chooses the encoding.
std::expected<std::size_t, SmfWriteError> count_track_events(
    const MidiFileHeader& header, std::span<const MidiPart> parts,
    std::span<const MidiControl> controls, const TempoMap& tempo_map,
    std::span<const TimeSignatureChange> time_signatures);

// True when `event_count` events take the work pool (estimated at 3.4 bytes each, above 3072).
bool track_encoding_uses_pool(std::size_t event_count);

// Appends `value` as a variable-length quantity; values from 2^28 on are an encoding failure.
std::expected<void, SmfWriteError> write_variable_length(std::uint64_t value,
                                                         std::vector<std::uint8_t>& out);
// Appends the "MThd" chunk; more than 0xFFFF tracks is an encoding failure.
std::expected<void, SmfWriteError> write_header_chunk(std::size_t track_count,
                                                      std::int16_t division,
                                                      std::vector<std::uint8_t>& out);
// A track's data length must fit the chunk's 32-bit length field.
std::expected<void, SmfWriteError> check_chunk_length(std::uint64_t data_length);

}  // namespace midi
