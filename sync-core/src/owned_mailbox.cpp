/*
 * Hands the newest value from a producer to a consumer and gets it back for freeing. A publish
 * swaps the value into newest_, a take claims a slot and swaps it out, a return parks it in that
 * slot, and a reclaim frees it and clears the slot. The producer has to reclaim now and then, or
 * takes run out of slots. The last released reference deletes the mailbox with whatever is still
 * pending or parked.
 */
#include "sync/channel/owned_mailbox.hpp"

#include <algorithm>

namespace sync_core {

namespace {
constexpr std::uint64_t kDefaultSlots = 8;
constexpr std::uint64_t kMaxSlots = 64;  // a lease mask is one 64-bit word
}  // namespace

std::uint64_t OwnedMailbox::slot_count_for(std::uint64_t requested_capacity) noexcept {
    return requested_capacity == 0 ? kDefaultSlots : std::min(requested_capacity, kMaxSlots);
}

OwnedMailbox* OwnedMailbox::create(std::uint64_t requested_capacity, FreeValue free_value) {
    return new OwnedMailbox(slot_count_for(requested_capacity), free_value);
}

OwnedMailbox::OwnedMailbox(std::uint64_t slot_count, FreeValue free_value)
    : slots_(std::make_unique<MailboxSlot[]>(slot_count)), slot_count_(slot_count), free_value_(free_value) {}

OwnedMailbox::~OwnedMailbox() {
    if (void* pending = newest_.exchange(nullptr, std::memory_order_acquire)) free_value_(pending);
    for (std::uint64_t i = 0; i < slot_count_; ++i) {
        if (void* returned = slots_[i].value.exchange(nullptr, std::memory_order_acquire)) free_value_(returned);
    }
}

void OwnedMailbox::add_reference() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }

void OwnedMailbox::release_reference() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool OwnedMailbox::publish_value(void* value) noexcept {
    // A close that lands just after this check leaves the value in newest_, where the destructor
    // frees it if no take gets it first.
    if (closed_.load(std::memory_order_acquire)) {
        free_value_(value);
        return false;
    }
    if (void* overtaken = newest_.exchange(value, std::memory_order_acq_rel)) free_value_(overtaken);
    return true;
}

std::uint64_t OwnedMailbox::reclaim_returned_values() noexcept {
    std::uint64_t freed = 0;
    for (std::uint64_t i = 0; i < slot_count_; ++i) {
        void* returned = slots_[i].value.exchange(nullptr, std::memory_order_acquire);
        if (returned == nullptr) continue;
        // Read before the busy flags are cleared: after that the consumer can claim the slot again
        // and overwrite its mark.
        const std::uint64_t mark = slots_[i].mark;
        free_value_(returned);
        ++freed;
        for (std::uint64_t j = 0; j < slot_count_; ++j) {
            // Bit j stands for slot j, so a mark of 0b101 clears slots 0 and 2.
            if ((mark >> j) & 1u) slots_[j].busy.store(0, std::memory_order_release);
        }
    }
    return freed;
}

std::optional<OwnedMailbox::Taken> OwnedMailbox::take_newest_value() noexcept {
    if (closed_.load(std::memory_order_acquire)) return std::nullopt;
    for (std::uint64_t i = 0; i < slot_count_; ++i) {
        std::uint8_t free_byte = 0;
        // The slot is claimed before the value is taken, so a taken value has a place to go back
        // to.
        if (!slots_[i].busy.compare_exchange_strong(free_byte, 1, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
            continue;
        }
        void* value = newest_.exchange(nullptr, std::memory_order_acq_rel);
        if (value == nullptr) {
            slots_[i].busy.store(0, std::memory_order_release);
            return std::nullopt;
        }
        // The lease holds its own reference, which keeps the slots alive after the handles are
        // gone.
        add_reference();
        return Taken{value, i};
    }
    return std::nullopt;  // every slot awaits reclaim; the pending value waits in newest
}

void OwnedMailbox::return_value_to_slot(void* value, std::uint64_t slot_index, std::uint64_t mask) noexcept {
    MailboxSlot& slot = slots_[slot_index];
    // A plain write, made visible to the producer by the release store of the value.
    slot.mark = mask;
    // The slot stays busy until the producer has freed the value.
    slot.value.store(value, std::memory_order_release);
}

void OwnedMailbox::close() noexcept { closed_.store(true, std::memory_order_release); }

bool OwnedMailbox::is_closed() const noexcept { return closed_.load(std::memory_order_acquire); }

}  // namespace sync_core
