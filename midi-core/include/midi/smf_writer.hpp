// Standard MIDI File writer: turns a take's parts, notes, controller changes, tempo map and time
// signatures into the bytes of a format-1 file with one conductor track and one track per part.
//
//   midi::MidiFileHeader header{.length_ticks = 3840, .tempo = 500000, .ticks_per_quarter = 960};
//   std::vector<midi::MidiPart> parts = {{.name = "Bass", .notes = {{0, 960, 40, 100}},
//                                         .program = 33, .channel = 1}};
//   auto bytes = midi::write_standard_midi_file(header, parts, {}, {}, {});
//   if (!bytes) show(bytes.error().message);  // "invalid SMF export: ..."
//
// Input a file cannot hold is refused with a message, never clamped. Large files encode their
// track chunks in parallel; the bytes are the same either way.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sequencer/time_signature.hpp"
#include "support/error.hpp"

namespace midi {

struct MidiFileHeader {
    std::uint64_t length_ticks = 0;      // end tick of every track; below 2^32
    std::uint32_t tempo = 500000;        // microseconds per quarter, 1..=0xFFFFFF
    std::int16_t ticks_per_quarter = 480;  // division, 1..=32767

    bool operator==(const MidiFileHeader&) const = default;
};

struct MidiNote {
    std::uint64_t start_tick = 0;
    std::uint64_t end_tick = 0;  // start < end <= length_ticks
    std::uint8_t pitch = 60;     // 0..=127
    std::uint8_t velocity = 100;  // 1..=127

    bool operator==(const MidiNote&) const = default;
};

struct MidiPart {
    std::string name;  // at most 1024 bytes; the track name
    std::vector<MidiNote> notes;
    std::optional<std::uint8_t> program;  // 0..=127
    std::uint8_t channel = 0;             // 0..=15

    bool operator==(const MidiPart&) const = default;
};

struct MidiControl {
    std::uint64_t part = 0;  // index into the parts
    std::uint64_t tick = 0;  // <= length_ticks
    std::uint8_t controller = 0;  // 0..=127
    std::uint8_t value = 0;       // 0..=127

    bool operator==(const MidiControl&) const = default;
};

struct TempoChange {
    std::uint64_t tick = 0;
    std::uint32_t tempo = 500000;  // microseconds per quarter

    bool operator==(const TempoChange&) const = default;
};

struct TempoMap {
    std::vector<TempoChange> changes;  // empty, or opening at tick 0 in rising tick order
    // Written at the start when its numerator is not 0 and its denominator a power of two.
    std::optional<sequencer::TimeSignature> time_signature;

    bool operator==(const TempoMap&) const = default;
};

// Changes whose numerator is 0 or whose denominator is not a power of two are left out.
struct TimeSignatureChange {
    std::uint64_t tick = 0;  // below length_ticks
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;

    bool operator==(const TimeSignatureChange&) const = default;
};

enum class SmfWriteErrorKind : std::uint8_t {
    InvalidExport,   // "invalid SMF export: {}"
    SizeBounds,      // "SMF export exceeds its supported size bounds"
    EncodingFailed,  // "SMF encoding failed: {}"
};

struct SmfWriteError {
    SmfWriteErrorKind kind;
    std::string message;  // the full text

    bool operator==(const SmfWriteError&) const = default;
};

// The most notes over all parts, and the most controls.
inline constexpr std::size_t kMaxSmfNotes = 262144;
inline constexpr std::size_t kMaxSmfControls = 262144;
inline constexpr std::size_t kMaxSmfParts = 128;
inline constexpr std::size_t kMaxSmfPartNameBytes = 1024;

// The whole file, or the first problem found; everything is checked before any track is built.
std::expected<std::vector<std::uint8_t>, SmfWriteError> write_standard_midi_file(
    const MidiFileHeader& header, std::span<const MidiPart> parts,
    std::span<const MidiControl> controls, TempoMap tempo_map,
    std::span<const TimeSignatureChange> time_signatures);

}  // namespace midi
