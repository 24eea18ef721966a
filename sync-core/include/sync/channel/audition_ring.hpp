// Audition ring: a fixed-capacity single-producer, single-consumer ring of 6-byte audition
// events, from the UI thread to the audio thread. Neither side ever blocks: a side that finds
// the ring busy (another push or pop in progress) gets 0 and moves on.
//
//   auto record = sync_core::new_audition_record(32).value();
//   const auto event = sync_core::split_audition_note(packed_note);
//   if (sync_core::push_audition_events(record->ring, {&event, 1}) != 1) { /* full or busy */ }
//   // audio thread:
//   std::array<sync_core::AuditionEvent, 16> out;
//   auto n = sync_core::pop_audition_events(record->ring, out);
//
// The namespace is sync_core::, not sync::, because POSIX declares a global ::sync() (<unistd.h>)
// and a namespace of the same name would clash with it wherever both are visible.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "support/error.hpp"

namespace sync_core {

// The low 48 bits of a packed audition note: `word` holds bits 0..31 (duration ms, note,
// string), `high` bits 32..47 (velocity and one carried byte). Kept as three 16-bit halves so
// that the record is 6 bytes without packed (misaligned) members.
struct AuditionEvent {
    static constexpr AuditionEvent make(std::uint32_t word, std::uint16_t high) {
        return AuditionEvent{static_cast<std::uint16_t>(word), static_cast<std::uint16_t>(word >> 16), high};
    }
    constexpr std::uint32_t word() const { return std::uint32_t{word_low} | (std::uint32_t{word_high} << 16); }
    constexpr std::uint16_t high() const { return high_bits; }

    std::uint16_t word_low = 0;
    std::uint16_t word_high = 0;
    std::uint16_t high_bits = 0;
    bool operator==(const AuditionEvent&) const = default;
};
static_assert(sizeof(AuditionEvent) == 6);

// Splits a packed note into an event (its top 16 bits are dropped).
constexpr AuditionEvent split_audition_note(std::uint64_t packed_note) {
    return AuditionEvent::make(static_cast<std::uint32_t>(packed_note), static_cast<std::uint16_t>(packed_note >> 32));
}
// Joins an event back into a packed note: (high << 32) | word.
constexpr std::uint64_t join_audition_note(AuditionEvent event) {
    return (std::uint64_t{event.high()} << 32) | event.word();
}

class AuditionRing {
public:
    static constexpr std::uint64_t kMaxCapacity = 65536;

    // `capacity` must be a power of two in 1..=kMaxCapacity (new_audition_record checks it).
    explicit AuditionRing(std::uint64_t capacity);
    AuditionRing(const AuditionRing&) = delete;
    AuditionRing& operator=(const AuditionRing&) = delete;

    std::uint64_t capacity() const noexcept { return capacity_; }
    // Events waiting: write − read, never more than the capacity.
    std::uint64_t waiting() const noexcept;

private:
    friend std::uint64_t push_audition_events(AuditionRing&, std::span<const AuditionEvent>) noexcept;
    friend std::uint64_t pop_audition_events(AuditionRing&, std::span<AuditionEvent>) noexcept;
    friend class AuditionRingProbe;  // tests hold a side busy to show the refusal

    std::unique_ptr<AuditionEvent[]> slots_;
    std::uint64_t capacity_;
    std::uint64_t mask_;
    std::atomic<std::uint64_t> write_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint8_t> producer_busy_{0};
    std::atomic<std::uint8_t> consumer_busy_{0};
};

// All or nothing: stores every event and returns their count, or stores none and returns 0 when
// fewer slots are free or another push is in progress.
std::uint64_t push_audition_events(AuditionRing& ring, std::span<const AuditionEvent> events) noexcept;
// Copies min(out.size(), waiting) events in order; 0 when another pop is in progress.
std::uint64_t pop_audition_events(AuditionRing& ring, std::span<AuditionEvent> out) noexcept;

// The shared audition record: the ring, and after it what the audio thread reports back after
// every block (the playback position and the revision of the score being played).
struct AuditionRecord {
    explicit AuditionRecord(std::uint64_t capacity) : ring(capacity) {}
    AuditionRing ring;
    std::atomic<double> position_beats{0.0};
    std::atomic<std::uint64_t> revision{0};
};

enum class SyncErrorKind { InvalidCapacity };
struct SyncError {
    SyncErrorKind kind;
    std::string message;  // the full text
    bool operator==(const SyncError&) const = default;
};

std::expected<std::shared_ptr<AuditionRecord>, SyncError> new_audition_record(std::uint64_t capacity);

}  // namespace sync_core
