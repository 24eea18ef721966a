// PoisonableMutex: a mutex that remembers when a holder failed.
//
//   auto guard = mutex.lock();
//   if (!guard) return kResultFalse;   // poisoned: an earlier holder was unwound by an exception
//   ...                                // the fields the mutex guards
//
// A guard destroyed while an exception unwinds poisons the mutex for good: the fields it guards
// may be half-changed, so every later lock() and try_lock() reports Poisoned (and leaves the
// mutex unlocked). The mutex itself stays usable, so a poisoned object answers instead of
// hanging. try_lock() makes exactly one attempt, for threads that must never wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>

namespace support {

enum class LockFailure : std::uint8_t { Poisoned, Busy };

class PoisonableMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard();

        // The held lock, for waiting on a std::condition_variable.
        std::unique_lock<std::mutex>& native() { return lock_; }

    private:
        friend class PoisonableMutex;
        Guard(PoisonableMutex& owner, std::unique_lock<std::mutex> lock);

        PoisonableMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    PoisonableMutex() = default;
    PoisonableMutex(const PoisonableMutex&) = delete;
    PoisonableMutex& operator=(const PoisonableMutex&) = delete;

    // Waits for the mutex; fails only with Poisoned.
    std::expected<Guard, LockFailure> lock();
    // One attempt: Busy when another thread holds it, Poisoned when a holder failed.
    std::expected<Guard, LockFailure> try_lock();

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

private:
    std::expected<Guard, LockFailure> checked(std::unique_lock<std::mutex> lock);

    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

}  // namespace support
