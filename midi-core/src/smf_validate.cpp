// Up-front checks of an export: nothing is built until all of them pass.
#include <bit>

#include "smf_internal.hpp"

namespace midi::detail {
namespace {

constexpr std::uint32_t kMaxTempo = 0xFFFFFF;  // three bytes in the tempo meta event

std::expected<void, SmfWriteError> check_header_and_sizes(const SmfExport& input) {
    const MidiFileHeader& h = input.header;
    if (h.ticks_per_quarter <= 0 || h.tempo < 1 || h.tempo > kMaxTempo)
        return std::unexpected(invalid_export("tempo or PPQ outside SMF bounds"));
    if (input.parts.empty() || input.parts.size() > kMaxSmfParts ||
        h.length_ticks >= (std::uint64_t{1} << 32) || input.controls.size() > kMaxSmfControls)
        return std::unexpected(size_bounds());
    return {};
}

std::expected<void, SmfWriteError> check_parts(const SmfExport& input) {
    const std::uint64_t length = input.header.length_ticks;
    std::size_t total_notes = 0;
    for (const MidiPart& part : input.parts) {
        total_notes += part.notes.size();
        if (total_notes > kMaxSmfNotes || part.name.size() > kMaxSmfPartNameBytes)
            return std::unexpected(size_bounds());
        if (part.channel > 15 || (part.program && *part.program > 127))
            return std::unexpected(invalid_export("channel or program outside MIDI bounds"));
        for (const MidiNote& note : part.notes) {
            if (note.start_tick >= note.end_tick || note.end_tick > length || note.pitch > 127 ||
                note.velocity == 0 || note.velocity > 127)
                return std::unexpected(
                    invalid_export("invalid note pitch, velocity or tick interval"));
        }
    }
    return {};
}

std::expected<void, SmfWriteError> check_controls(const SmfExport& input) {
    for (const MidiControl& control : input.controls) {
        if (control.part >= input.parts.size() || control.tick > input.header.length_ticks ||
            control.controller > 127 || control.value > 127)
            return std::unexpected(
                invalid_export("invalid control track, tick, controller or value"));
    }
    return {};
}

std::expected<void, SmfWriteError> check_tempo_map(const SmfExport& input) {
    const auto& changes = input.tempo_map->changes;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].tempo < 1 || changes[i].tempo > kMaxTempo)
            return std::unexpected(invalid_export("tempo outside 1..=0xffffff"));
        if (changes[i].tick > input.header.length_ticks)
            return std::unexpected(invalid_export("a tempo change lies past the end of the file"));
        if (i > 0 && changes[i].tick <= changes[i - 1].tick)
            return std::unexpected(invalid_export("a tempo map is not in tick order"));
    }
    if (!changes.empty() && changes.front().tick != 0)
        return std::unexpected(invalid_export("a tempo map opens at the first tick"));
    return {};
}

// A meter change after the end tick would sit after the end of track, whose delta would then
// wrap; refused like a late tempo change. One exactly at the end is written, followed by the end
// of track with delta 0. Changes left out of the file are not checked.
std::expected<void, SmfWriteError> check_time_signatures(const SmfExport& input) {
    for (const TimeSignatureChange& change : input.time_signatures) {
        if (is_written_meter(change.numerator, change.denominator) &&
            change.tick > input.header.length_ticks)
            return std::unexpected(invalid_export("a time-signature change lies past the end of the file"));
    }
    return {};
}

}  // namespace

bool is_written_meter(std::uint8_t numerator, std::uint8_t denominator) {
    return numerator != 0 && std::has_single_bit(denominator);
}

std::expected<void, SmfWriteError> validate_export(const SmfExport& input) {
    for (const auto check : {check_header_and_sizes, check_parts, check_controls, check_tempo_map,
                             check_time_signatures})
        if (auto ok = check(input); !ok) return ok;
    return {};
}

}  // namespace midi::detail
