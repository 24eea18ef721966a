// Shared pieces of the Standard MIDI File writer: error texts, validation and track building.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "midi/smf_writer.hpp"

namespace midi::detail {

// The largest delta one variable-length quantity of four bytes holds; longer gaps get fillers.
inline constexpr std::uint64_t kMaxDelta = 0x0FFFFFFF;

SmfWriteError invalid_export(std::string_view text);
SmfWriteError size_bounds();
SmfWriteError encoding_failed(std::string_view text);

// Borrowed view of one export.
struct SmfExport {
    MidiFileHeader header;
    std::span<const MidiPart> parts;
    std::span<const MidiControl> controls;
    const TempoMap* tempo_map;
    std::span<const TimeSignatureChange> time_signatures;
};

// Every bound and value of the export, in the writer's fixed order; the first failure.
std::expected<void, SmfWriteError> validate_export(const SmfExport& input);

bool is_written_meter(std::uint8_t numerator, std::uint8_t denominator);

// The controls of each part in input order, as indices into the export's control list.
struct ControlsByPart {
    std::vector<std::uint32_t> offsets;  // part p owns indices[offsets[p] .. offsets[p + 1])
    std::vector<std::uint32_t> indices;

    std::span<const std::uint32_t> of(std::size_t part) const {
        return std::span(indices).subspan(offsets[part], offsets[part + 1] - offsets[part]);
    }
};
ControlsByPart bucket_controls(const SmfExport& input);

// Track 0 is the conductor, track p + 1 the part p.
std::size_t track_event_count(const SmfExport& input, const ControlsByPart& controls,
                              std::size_t track);

// Appends the whole "MTrk" chunk of one track to `out`.
std::expected<void, SmfWriteError> encode_track_chunk(const SmfExport& input,
                                                      const ControlsByPart& controls,
                                                      std::size_t track,
                                                      std::vector<std::uint8_t>& out);

}  // namespace midi::detail
