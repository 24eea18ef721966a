/*
 * Passes audition events from a pushing side to a popping side through a fixed array, with no
 * locks and no waiting. The write and read counters run on past the capacity; masking them picks
 * the slot, and their difference is the number of waiting events. Each side claims its own busy
 * flag, copies events, then publishes its counter with a release store, which the other side's
 * acquire load pairs with.
 */
#include "sync/channel/audition_ring.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "support/internal_error.hpp"

namespace sync_core {

namespace {
bool valid_capacity(std::uint64_t capacity) {
    return capacity >= 1 && capacity <= AuditionRing::kMaxCapacity && std::has_single_bit(capacity);
}
}  // namespace

AuditionRing::AuditionRing(std::uint64_t capacity)
    : capacity_(capacity), mask_(capacity - 1) {
    support::require_invariant(valid_capacity(capacity), "audition ring capacity is a power of two");
    slots_ = std::make_unique<AuditionEvent[]>(capacity);
}

std::uint64_t AuditionRing::waiting() const noexcept {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
}

std::uint64_t push_audition_events(AuditionRing& ring, std::span<const AuditionEvent> events) noexcept {
    // A second pusher gets 0 at once instead of spinning.
    if (ring.producer_busy_.exchange(1, std::memory_order_acquire) == 1) return 0;
    const std::uint64_t write = ring.write_.load(std::memory_order_relaxed);
    // Wrapping unsigned arithmetic: with capacity 32, write 30 and read 0 this gives 2.
    const std::uint64_t free = ring.read_.load(std::memory_order_acquire) - write + ring.capacity_;
    // A batch that does not fit whole becomes a count of 0, so the store below leaves the write
    // counter as it was.
    const std::uint64_t count = events.size() > free ? 0 : events.size();
    for (std::uint64_t k = 0; k < count; ++k) ring.slots_[(write + k) & ring.mask_] = events[k];
    ring.write_.store(write + count, std::memory_order_release);
    ring.producer_busy_.store(0, std::memory_order_release);
    return count;
}

std::uint64_t pop_audition_events(AuditionRing& ring, std::span<AuditionEvent> out) noexcept {
    if (ring.consumer_busy_.exchange(1, std::memory_order_acquire) == 1) return 0;
    const std::uint64_t read = ring.read_.load(std::memory_order_relaxed);
    const std::uint64_t count = std::min<std::uint64_t>(out.size(), ring.write_.load(std::memory_order_acquire) - read);
    for (std::uint64_t k = 0; k < count; ++k) out[k] = ring.slots_[(read + k) & ring.mask_];
    ring.read_.store(read + count, std::memory_order_release);
    ring.consumer_busy_.store(0, std::memory_order_release);
    return count;
}

std::expected<std::shared_ptr<AuditionRecord>, SyncError> new_audition_record(std::uint64_t capacity) {
    if (!valid_capacity(capacity)) {
        return std::unexpected(SyncError{
            SyncErrorKind::InvalidCapacity,
            fmt::format("audition ring capacity must be a power of two in 1..={}, got {}", AuditionRing::kMaxCapacity,
                        capacity)});
    }
    return std::make_shared<AuditionRecord>(capacity);
}

}  // namespace sync_core
