// Auditions: single notes the user plays on the on-screen instrument, mixed on top of the take.
// The UI admits each packed note and pushes it into the stream's audition ring; the audio thread
// pops up to 16 per sub-block, plays each on the audition's own instrument for its duration and
// keeps rendering 2 s past the longest so releases ring out. A hosted insert hears them on
// channel 15.
//
//   if (admit_audition_event(packed, role)) push_audition_events(record->ring, ...);  // UI
//   render_audition_block(set.audition, record->ring, left, right, sink);             // audio
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "player/stream/insert_events.hpp"
#include "player/stream/part_instrument.hpp"
#include "sync/channel/audition_ring.hpp"

namespace player::stream {

inline constexpr std::size_t kAuditionChannels = 16;
inline constexpr std::size_t kAuditionsPerBlock = 16;
inline constexpr std::size_t kAuditionChunkFrames = 128;
inline constexpr float kAuditionMix = 0.82f;

struct AuditionChannel {
    parts::ScoreNote note{};
    std::uint64_t duration = 0;  // samples left until the note ends
    bool operator==(const AuditionChannel&) const = default;
};

struct AuditionStream {
    std::array<std::optional<AuditionChannel>, kAuditionChannels> channels{};
    PartInstrument instrument;
    std::uint64_t started = 0;
    std::uint64_t remaining = 0;  // samples the instrument is still to be rendered
};

// A packed note: bits 0–15 duration ms, 16–23 key, 24–31 string, 32–39 velocity.
struct AuditionNote {
    std::uint16_t duration_ms = 0;
    std::uint8_t key = 0;
    std::uint8_t string = 0;
    std::uint8_t velocity = 0;
    bool operator==(const AuditionNote&) const = default;
};
constexpr std::uint64_t pack_audition_note(AuditionNote note) {
    return std::uint64_t{note.duration_ms} | (std::uint64_t{note.key} << 16) | (std::uint64_t{note.string} << 24) |
           (std::uint64_t{note.velocity} << 32);
}
constexpr AuditionNote unpack_audition_note(std::uint64_t packed) {
    return {static_cast<std::uint16_t>(packed), static_cast<std::uint8_t>(packed >> 16),
            static_cast<std::uint8_t>(packed >> 24), static_cast<std::uint8_t>(packed >> 32)};
}

// Velocity 1..127, duration 25..=2500 ms, key (and string) within the role's instrument.
bool admit_audition_event(std::uint64_t packed_note, session::PartRole role) noexcept;

std::expected<AuditionStream, StreamError> new_audition_stream(session::PartRole role, std::uint32_t sample_rate,
                                                               const session::Sound& sound);
void start_audition_note(AuditionStream& stream, std::uint64_t packed_note, EngineEventSink* events) noexcept;
// Adds the auditions onto what left and right already hold (× 0.82, clamped to ±1).
void render_audition_block(AuditionStream& stream, sync_core::AuditionRing& ring, std::span<float> left,
                           std::span<float> right, EngineEventSink* events) noexcept;
// Drops the queued notes and stops whatever sounds (a caller that does not play auditions).
void silence_audition_stream(AuditionStream& stream, sync_core::AuditionRing& ring) noexcept;

}  // namespace player::stream
