// The transport a hosted processor sees for each chunk of a block, and the ProcessContext made
// from it. The player hands a fixed transport for the whole block (advanced here to each chunk's
// start); a caller that knows more (bars, cycles, tempo changes) answers per chunk through a
// clock callback, whose answers are checked before a plug-in sees them.
//
//   auto transport = chunk_transport(clock, runtime.prepared_sample_rate(), start, frames);
//   if (!transport) return std::unexpected(transport.error());
//   vst3_abi::ProcessContext context = process_context(*transport, runtime.prepared_sample_rate());
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

#include "vst3_abi/process_data.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

inline constexpr double kDefaultTransportTempo = 120;
inline constexpr double kMinTransportTempo = 20;
inline constexpr double kMaxTransportTempo = 400;

// The player's transport for a whole block.
struct FixedTransport {
    double sample_rate = 48000;
    double tempo = kDefaultTransportTempo;  // BPM
    std::int64_t sample_position = 0;
    double musical_position = 0;  // quarter notes
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    bool playing = false;
    bool operator==(const FixedTransport&) const = default;
};

// The prepared rate, 120 BPM, position 0, 4/4, stopped.
struct DefaultTransport {
    bool operator==(const DefaultTransport&) const = default;
};

struct Cycle {
    double start = 0;  // quarter notes
    double end = 0;
    bool operator==(const Cycle&) const = default;
};

// One chunk's transport: a clock callback's answer, or a fixed transport advanced to the chunk.
struct ChunkTransport {
    std::optional<double> bar_position{};
    std::optional<Cycle> cycle{};
    std::optional<std::int64_t> continuous_time{};
    double tempo = 120;
    std::int64_t sample_position = 0;
    double musical_position = 0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    bool playing = false;
    std::uint64_t frames = 0;  // how many of the chunk's frames the answer covers
    bool operator==(const ChunkTransport&) const = default;
};

class ClockCallback {
public:
    // The transport of the chunk at `offset` in the block, `frames` long; an error ends the
    // block unchanged.
    virtual std::expected<ChunkTransport, HostError> chunk(std::uint64_t offset,
                                                           std::uint64_t frames) = 0;

protected:
    ~ClockCallback() = default;
};

using ProcessClock = std::variant<FixedTransport, DefaultTransport, ClockCallback*>;

// The transport of the chunk [start, start + frames): a fixed transport with its tempo clamped
// to 20..400 BPM and a time signature part below 1 made 1, advanced by `start` frames; a clock
// callback's answer checked (covering at most `frames`, positive finite tempo, finite positions,
// a bar not after the position, a cycle that starts before it ends).
std::expected<ChunkTransport, HostError> chunk_transport(const ProcessClock& clock,
                                                         double prepared_rate, std::uint64_t start,
                                                         std::uint64_t frames);

// The ProcessContext a process call is given for `transport`.
vst3_abi::ProcessContext process_context(const ChunkTransport& transport, double prepared_rate);

}  // namespace vst3_host
