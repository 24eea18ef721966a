/*
 * Wraps a mutex that refuses further locking once a holder was unwound by an exception, since the
 * data it guards may be half changed. lock and try_lock both end in checked, which tests the flag
 * while the mutex is held. The Guard's destructor sets the flag before its lock_ member unlocks,
 * so the next holder sees it.
 */
#include "support/poisonable_mutex.hpp"

#include <exception>
#include <utility>

namespace support {

// The count is compared, not tested for zero: a guard taken in a destructor during unwinding may
// start at 1 and end at 1, which is no failure.
PoisonableMutex::Guard::Guard(PoisonableMutex& owner, std::unique_lock<std::mutex> lock)
    : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

PoisonableMutex::Guard::Guard(Guard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      lock_(std::move(other.lock_)),
      exceptions_at_entry_(other.exceptions_at_entry_) {}

PoisonableMutex::Guard::~Guard() {
    // More exceptions in flight than when the guard was taken: this holder is being unwound.
    if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_)
        owner_->poisoned_.store(true, std::memory_order_release);
}

std::expected<PoisonableMutex::Guard, LockFailure> PoisonableMutex::lock() {
    return checked(std::unique_lock<std::mutex>(mutex_));
}

std::expected<PoisonableMutex::Guard, LockFailure> PoisonableMutex::try_lock() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::unexpected(LockFailure::Busy);
    return checked(std::move(lock));
}

std::expected<PoisonableMutex::Guard, LockFailure> PoisonableMutex::checked(
    std::unique_lock<std::mutex> lock) {
    if (poisoned_.load(std::memory_order_acquire)) return std::unexpected(LockFailure::Poisoned);
    return Guard(*this, std::move(lock));
}

}  // namespace support
