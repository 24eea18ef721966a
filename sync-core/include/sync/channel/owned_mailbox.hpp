// Owned mailbox: a latest-value channel that hands heap values from one producer thread to a
// real-time consumer without locks, and without the consumer ever allocating or freeing.
//
//   auto [producer, consumer] = sync_core::new_owned_mailbox<Score>(4);
//   // producer thread:
//   producer.reclaim_returned_values();                 // frees what the consumer handed back
//   if (!producer.publish_value(std::make_unique<Score>(...))) { /* consumer has gone */ }
//   // audio thread, once per block:
//   if (auto lease = consumer.take_newest_value()) current = std::move(*lease);  // old one returns
//   render(current->lease_value());
//
// The producer owns every value before publishing and again after the consumer returns it; the
// consumer only borrows through a `MailboxLease`, whose destruction hands the value back to its
// slot. Dropping the consumer closes the mailbox; dropping the producer does not.
//
// The namespace is sync_core::, not sync::, because POSIX declares a global ::sync() (<unistd.h>)
// and a namespace of the same name would clash with it wherever both are visible.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "support/internal_error.hpp"

namespace sync_core {

// One hand-back slot: holds a value the consumer returned until the producer reclaims it.
struct MailboxSlot {
    std::atomic<void*> value{nullptr};
    std::uint64_t mark = 0;  // slots that become free again once `value` is reclaimed
    std::atomic<std::uint8_t> busy{0};
};

// The record shared by both ends and by every live lease, reference counted. It stores values
// untyped; the typed handles below supply the function that frees them.
class OwnedMailbox {
public:
    using FreeValue = void (*)(void*) noexcept;

    struct Taken {
        void* value;
        std::uint64_t slot_index;
    };

    // A requested capacity of 0 gives 8 slots, anything else at most 64 (one 64-bit lease mask).
    static std::uint64_t slot_count_for(std::uint64_t requested_capacity) noexcept;

    // A new record with two references (the producer's and the consumer's).
    static OwnedMailbox* create(std::uint64_t requested_capacity, FreeValue free_value);

    OwnedMailbox(const OwnedMailbox&) = delete;
    OwnedMailbox& operator=(const OwnedMailbox&) = delete;

    void add_reference() noexcept;
    // Dropping the last reference frees the pending value, every returned value and the record.
    void release_reference() noexcept;

    // Producer side.
    bool publish_value(void* value) noexcept;
    std::uint64_t reclaim_returned_values() noexcept;

    // Consumer side (wait-free, no allocation). A successful take adds a reference for the lease.
    std::optional<Taken> take_newest_value() noexcept;
    void return_value_to_slot(void* value, std::uint64_t slot_index, std::uint64_t mask) noexcept;
    void close() noexcept;

    bool is_closed() const noexcept;
    std::uint64_t slot_count() const noexcept { return slot_count_; }

private:
    OwnedMailbox(std::uint64_t slot_count, FreeValue free_value);
    ~OwnedMailbox();

    std::unique_ptr<MailboxSlot[]> slots_;
    std::uint64_t slot_count_;
    std::atomic<void*> newest_{nullptr};
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> references_{2};
    FreeValue free_value_;
};

// The consumer's hold on one value. Destroying or reassigning it hands the value back.
template <typename T>
class MailboxLease {
public:
    MailboxLease(OwnedMailbox* mailbox, T* value, std::uint64_t slot_index) noexcept
        : mailbox_(mailbox), value_(value), slot_index_(slot_index), mask_(std::uint64_t{1} << slot_index) {}
    MailboxLease(MailboxLease&& other) noexcept
        : mailbox_(std::exchange(other.mailbox_, nullptr)),
          value_(std::exchange(other.value_, nullptr)),
          slot_index_(other.slot_index_),
          mask_(other.mask_) {}
    MailboxLease& operator=(MailboxLease&& other) noexcept {
        if (this != &other) {
            return_lease_to_slot();
            mailbox_ = std::exchange(other.mailbox_, nullptr);
            value_ = std::exchange(other.value_, nullptr);
            slot_index_ = other.slot_index_;
            mask_ = other.mask_;
        }
        return *this;
    }
    MailboxLease(const MailboxLease&) = delete;
    MailboxLease& operator=(const MailboxLease&) = delete;
    ~MailboxLease() { return_lease_to_slot(); }

    T& lease_value() const {
        support::require_invariant(value_ != nullptr, "active lease value");
        return *value_;
    }
    T* operator->() const { return &lease_value(); }
    T& operator*() const { return lease_value(); }

    // Hands the value back to its slot (the producer frees it at its next reclaim).
    void return_lease_to_slot() noexcept {
        T* value = std::exchange(value_, nullptr);
        if (value == nullptr) return;
        mailbox_->return_value_to_slot(value, slot_index_, mask_);
        std::exchange(mailbox_, nullptr)->release_reference();
    }

    std::uint64_t slot_index() const noexcept { return slot_index_; }

private:
    OwnedMailbox* mailbox_;
    T* value_;
    std::uint64_t slot_index_;
    std::uint64_t mask_;
};

template <typename T>
class MailboxProducer {
public:
    explicit MailboxProducer(OwnedMailbox* mailbox) noexcept : mailbox_(mailbox) {}
    MailboxProducer(MailboxProducer&& other) noexcept : mailbox_(std::exchange(other.mailbox_, nullptr)) {}
    MailboxProducer& operator=(MailboxProducer&& other) noexcept {
        if (this != &other) {
            drop();
            mailbox_ = std::exchange(other.mailbox_, nullptr);
        }
        return *this;
    }
    MailboxProducer(const MailboxProducer&) = delete;
    MailboxProducer& operator=(const MailboxProducer&) = delete;
    ~MailboxProducer() { drop(); }

    // Replaces the pending value; a pending value the consumer never took is freed here. Fails
    // (false) when the consumer has gone, and then frees `value` here too.
    [[nodiscard]] bool publish_value(std::unique_ptr<T> value) {
        return live().publish_value(value.release());
    }
    // Frees the values the consumer has handed back; returns how many.
    std::uint64_t reclaim_returned_values() { return live().reclaim_returned_values(); }
    bool is_closed() const { return live().is_closed(); }
    std::uint64_t slot_count() const { return live().slot_count(); }

private:
    OwnedMailbox& live() const {
        support::require_invariant(mailbox_ != nullptr, "mailbox producer handle is live");
        return *mailbox_;
    }
    void drop() noexcept {
        if (mailbox_ != nullptr) std::exchange(mailbox_, nullptr)->release_reference();
    }
    OwnedMailbox* mailbox_;
};

template <typename T>
class MailboxConsumer {
public:
    explicit MailboxConsumer(OwnedMailbox* mailbox) noexcept : mailbox_(mailbox) {}
    MailboxConsumer(MailboxConsumer&& other) noexcept : mailbox_(std::exchange(other.mailbox_, nullptr)) {}
    MailboxConsumer& operator=(MailboxConsumer&& other) noexcept {
        if (this != &other) {
            drop();
            mailbox_ = std::exchange(other.mailbox_, nullptr);
        }
        return *this;
    }
    MailboxConsumer(const MailboxConsumer&) = delete;
    MailboxConsumer& operator=(const MailboxConsumer&) = delete;
    // Closes the mailbox: later publishes fail; leases still alive stay valid.
    ~MailboxConsumer() { drop(); }

    // The newest pending value, if any and if a slot is free for its lease. Real-time safe.
    std::optional<MailboxLease<T>> take_newest_value() {
        auto taken = live().take_newest_value();
        if (!taken) return std::nullopt;
        return std::optional<MailboxLease<T>>(std::in_place, mailbox_, static_cast<T*>(taken->value),
                                              taken->slot_index);
    }
    bool is_closed() const { return live().is_closed(); }
    std::uint64_t slot_count() const { return live().slot_count(); }

private:
    OwnedMailbox& live() const {
        support::require_invariant(mailbox_ != nullptr, "mailbox consumer handle is live");
        return *mailbox_;
    }
    void drop() noexcept {
        if (mailbox_ == nullptr) return;
        mailbox_->close();
        std::exchange(mailbox_, nullptr)->release_reference();
    }
    OwnedMailbox* mailbox_;
};

template <typename T>
struct OwnedMailboxEnds {
    MailboxProducer<T> producer;
    MailboxConsumer<T> consumer;
};

template <typename T>
OwnedMailboxEnds<T> new_owned_mailbox(std::uint64_t requested_capacity) {
    OwnedMailbox* mailbox = OwnedMailbox::create(
        requested_capacity, [](void* value) noexcept { delete static_cast<T*>(value); });
    return OwnedMailboxEnds<T>{MailboxProducer<T>(mailbox), MailboxConsumer<T>(mailbox)};
}

}  // namespace sync_core
