// File assembly: validation, the choice between the caller's thread and the work pool, and the
// header and track chunks joined in track order.
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <optional>
#include <string>

#include "midi/smf_encode.hpp"
#include "smf_internal.hpp"

namespace midi {
namespace detail {

SmfWriteError invalid_export(std::string_view text) {
    return {SmfWriteErrorKind::InvalidExport, "invalid SMF export: " + std::string(text)};
}

SmfWriteError size_bounds() {
    return {SmfWriteErrorKind::SizeBounds, "SMF export exceeds its supported size bounds"};
}

SmfWriteError encoding_failed(std::string_view text) {
    return {SmfWriteErrorKind::EncodingFailed, "SMF encoding failed: " + std::string(text)};
}

}  // namespace detail

namespace {

// The writer's byte estimate per event, used to size buffers and to pick the encoding.
constexpr float kBytesPerEvent = 3.4f;
// Files estimated at most this many bytes are encoded on the caller's thread.
constexpr float kPoolThresholdBytes = 3072.0f;

std::size_t reserve_for(std::size_t events) {
    return static_cast<std::size_t>(static_cast<float>(events) * kBytesPerEvent) + 8;
}

struct TrackPlan {
    detail::ControlsByPart controls;
    std::vector<std::size_t> events;  // per track
    std::size_t total_events = 0;
};

TrackPlan plan_tracks(const detail::SmfExport& input) {
    TrackPlan plan{detail::bucket_controls(input), {}, 0};
    plan.events.resize(input.parts.size() + 1);
    for (std::size_t t = 0; t < plan.events.size(); ++t) {
        plan.events[t] = detail::track_event_count(input, plan.controls, t);
        plan.total_events += plan.events[t];
    }
    return plan;
}

std::expected<void, SmfWriteError> encode_sequential(const detail::SmfExport& input,
                                                     const TrackPlan& plan,
                                                     std::vector<std::uint8_t>& out) {
    std::size_t estimate = out.size();
    for (const std::size_t events : plan.events) estimate += reserve_for(events);
    out.reserve(estimate);
    // Each chunk is appended as soon as it is finished; the first failure stops the work.
    for (std::size_t t = 0; t < plan.events.size(); ++t)
        if (auto ok = detail::encode_track_chunk(input, plan.controls, t, out); !ok) return ok;
    return {};
}

std::expected<void, SmfWriteError> encode_pooled(const detail::SmfExport& input,
                                                 const TrackPlan& plan,
                                                 std::vector<std::uint8_t>& out) {
    const std::size_t tracks = plan.events.size();
    std::vector<std::vector<std::uint8_t>> chunks(tracks);
    std::vector<std::optional<SmfWriteError>> failures(tracks);
    // Each job reads only its own track and writes only its own slots, so no locks are needed.
    const auto encode_all = [&] {
        tbb::parallel_for(std::size_t{0}, tracks, [&](std::size_t t) {
            std::vector<std::uint8_t>& chunk = chunks[t];
            chunk.reserve(reserve_for(plan.events[t]));
            if (auto ok = detail::encode_track_chunk(input, plan.controls, t, chunk); !ok) {
                failures[t] = std::move(ok.error());
                return;
            }
            // Give back what the estimate over-reserved: every chunk stays alive until the join.
            chunk.shrink_to_fit();
        });
    };
#if defined(__SANITIZE_THREAD__)
    // The system's oneTBB is not built for ThreadSanitizer, which would take the pool's own task
    // hand-offs for races: the same jobs run in an arena of one thread, the caller's.
    tbb::task_arena(1).execute(encode_all);
#else
    encode_all();
#endif
    std::size_t total = out.size();
    for (std::size_t t = 0; t < tracks; ++t) {
        if (failures[t]) return std::unexpected(std::move(*failures[t]));
        total += chunks[t].size();
    }
    out.reserve(total);
    for (auto& chunk : chunks) {
        out.insert(out.end(), chunk.begin(), chunk.end());
        std::vector<std::uint8_t>().swap(chunk);  // free while joining to keep the peak low
    }
    return {};
}

}  // namespace

std::expected<void, SmfWriteError> write_variable_length(std::uint64_t value,
                                                         std::vector<std::uint8_t>& out) {
    if (value > detail::kMaxDelta)
        return std::unexpected(detail::encoding_failed("varlen slice exceeds 28 bits"));
    std::uint8_t groups[4];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(groups[--count] | 0x80);
    out.push_back(groups[0]);
    return {};
}

std::expected<void, SmfWriteError> write_header_chunk(std::size_t track_count,
                                                      std::int16_t division,
                                                      std::vector<std::uint8_t>& out) {
    if (track_count > 0xFFFF)
        return std::unexpected(detail::encoding_failed("track count exceeds 16 bit range"));
    const auto d = static_cast<std::uint16_t>(division);
    out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1,
                           std::uint8_t(track_count >> 8), std::uint8_t(track_count),
                           std::uint8_t(d >> 8), std::uint8_t(d)});
    return {};
}

std::expected<void, SmfWriteError> check_chunk_length(std::uint64_t data_length) {
    if (data_length > 0xFFFFFFFFu)
        return std::unexpected(detail::encoding_failed("midi chunk size exceeds 32 bit range"));
    return {};
}

bool track_encoding_uses_pool(std::size_t event_count) {
    // Single precision on purpose: 903 events estimate 3070.2 bytes, 904 events 3073.6.
    return static_cast<float>(event_count) * kBytesPerEvent > kPoolThresholdBytes;
}

std::expected<std::size_t, SmfWriteError> count_track_events(
    const MidiFileHeader& header, std::span<const MidiPart> parts,
    std::span<const MidiControl> controls, const TempoMap& tempo_map,
    std::span<const TimeSignatureChange> time_signatures) {
    const detail::SmfExport input{header, parts, controls, &tempo_map, time_signatures};
    if (auto ok = detail::validate_export(input); !ok) return std::unexpected(ok.error());
    return plan_tracks(input).total_events;
}

std::expected<std::vector<std::uint8_t>, SmfWriteError> write_standard_midi_file(
    const MidiFileHeader& header, std::span<const MidiPart> parts,
    std::span<const MidiControl> controls, TempoMap tempo_map,
    std::span<const TimeSignatureChange> time_signatures, TrackEncoding encoding) {
    const detail::SmfExport input{header, parts, controls, &tempo_map, time_signatures};
    if (auto ok = detail::validate_export(input); !ok) return std::unexpected(ok.error());
    const TrackPlan plan = plan_tracks(input);

    std::vector<std::uint8_t> out;
    if (auto ok = write_header_chunk(parts.size() + 1, header.ticks_per_quarter, out); !ok)
        return std::unexpected(ok.error());
    const bool pooled = encoding == TrackEncoding::Pooled ||
                        (encoding == TrackEncoding::Automatic &&
                         track_encoding_uses_pool(plan.total_events));
    auto encoded = pooled ? encode_pooled(input, plan, out) : encode_sequential(input, plan, out);
    if (!encoded) return std::unexpected(encoded.error());
    return out;
}

std::expected<std::vector<std::uint8_t>, SmfWriteError> write_standard_midi_file(
    const MidiFileHeader& header, std::span<const MidiPart> parts,
    std::span<const MidiControl> controls, TempoMap tempo_map,
    std::span<const TimeSignatureChange> time_signatures) {
    return write_standard_midi_file(header, parts, controls, std::move(tempo_map),
                                    time_signatures, TrackEncoding::Automatic);
}

}  // namespace midi
