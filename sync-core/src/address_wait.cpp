// Linux implementation of the address waits: the standard library's atomic wait, which uses the
// futex system call for 32-bit words.
#include "sync/address_wait.hpp"

namespace sync_core {

void wait_on_address(const std::atomic<std::uint32_t>& word, std::uint32_t unchanged) {
    word.wait(unchanged, std::memory_order_acquire);
}

void wake_one_waiter(std::atomic<std::uint32_t>& word) { word.notify_one(); }

void wake_all_waiters(std::atomic<std::uint32_t>& word) { word.notify_all(); }

}  // namespace sync_core
