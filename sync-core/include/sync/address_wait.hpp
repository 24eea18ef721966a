// Address waits: block a thread until a 32-bit word changes, and wake the threads blocked on it.
//
//   std::atomic<std::uint32_t> done{0};
//   // waiter:   while (done.load(std::memory_order_acquire) == 0) sync_core::wait_on_address(done, 0);
//   // signaller: done.store(1, std::memory_order_release); sync_core::wake_all_waiters(done);
//
// The waiting side may spuriously return; callers re-check their condition in a loop. Waking is
// cheap when nobody waits, so a real-time thread may signal (it never waits itself).
//
// The namespace is sync_core::, not sync::, because POSIX declares a global ::sync() (<unistd.h>)
// and a namespace of the same name would clash with it wherever both are visible.
#pragma once

#include <atomic>
#include <cstdint>

namespace sync_core {

// Blocks while `word` still holds `unchanged`.
void wait_on_address(const std::atomic<std::uint32_t>& word, std::uint32_t unchanged);
void wake_one_waiter(std::atomic<std::uint32_t>& word);
void wake_all_waiters(std::atomic<std::uint32_t>& word);

}  // namespace sync_core
