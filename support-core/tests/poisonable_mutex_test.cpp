/*
 * Checks which ways of ending a guard poison the mutex, and what lock and try_lock answer
 * afterwards. Both return an expected-style result, so refusals are read through error() and no
 * test waits on a lock it already holds.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/poisonable_mutex.hpp"

namespace {

using support::LockFailure;
using support::PoisonableMutex;

TEST(PoisonableMutex, LocksAgainAfterAGuardEndsNormally) {
    PoisonableMutex mutex;
    { auto guard = mutex.lock(); ASSERT_TRUE(guard.has_value()); }
    auto again = mutex.try_lock();
    EXPECT_TRUE(again.has_value());
    EXPECT_FALSE(mutex.is_poisoned());
}

TEST(PoisonableMutex, AGuardUnwoundByAnExceptionPoisonsIt) {
    PoisonableMutex mutex;
    EXPECT_THROW(
        {
            auto guard = mutex.lock();
            throw std::runtime_error("holder failed");
        },
        std::runtime_error);
    EXPECT_TRUE(mutex.is_poisoned());
    EXPECT_EQ(mutex.lock().error(), LockFailure::Poisoned);
    EXPECT_EQ(mutex.try_lock().error(), LockFailure::Poisoned);
    // Poisoned, but not left locked: another thread gets the same answer without hanging.
    std::thread other([&] { EXPECT_EQ(mutex.lock().error(), LockFailure::Poisoned); });
    other.join();
}

TEST(PoisonableMutex, AGuardTakenDuringUnwindingAndEndingNormallyDoesNotPoison) {
    PoisonableMutex mutex;
    struct LocksInDestructor {
        PoisonableMutex& mutex;
        // Runs while the exception is still in flight, so an exception is already active when the
        // guard is taken and when it ends. Testing merely for an active exception would wrongly
        // poison here.
        ~LocksInDestructor() { auto guard = mutex.lock(); }
    };
    EXPECT_THROW(
        {
            LocksInDestructor cleanup{mutex};
            throw std::runtime_error("unrelated failure");
        },
        std::runtime_error);
    EXPECT_FALSE(mutex.is_poisoned());
}

TEST(PoisonableMutex, TryLockMakesOneAttemptAndReportsBusy) {
    PoisonableMutex mutex;
    auto held = mutex.lock();
    ASSERT_TRUE(held.has_value());
    std::thread other([&] { EXPECT_EQ(mutex.try_lock().error(), LockFailure::Busy); });
    // Joined while `held` is still in scope, so the attempt is sure to meet a locked mutex.
    other.join();
}

}  // namespace
