/*
 * Checks thread naming from inside a thread and from its starter, reading the result back through
 * pthread.
 */
#include "support/thread_name.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <future>
#include <string>
#include <thread>

namespace {

std::string name_of(pthread_t thread) {
    std::array<char, 64> buffer{};
    if (pthread_getname_np(thread, buffer.data(), buffer.size()) != 0) return "?";
    return buffer.data();
}

TEST(ThreadName, LongNamesAreCutToWhatLinuxKeeps) {
    std::string seen;
    std::thread worker([&] {
        support::set_current_thread_name("a-name-longer-than-fifteen-bytes");
        seen = name_of(pthread_self());
    });
    worker.join();
    // Linux allows 16 bytes including the terminating null, which leaves the first 15 characters.
    EXPECT_EQ(seen, "a-name-longer-t");
}

TEST(ThreadName, TheStarterNamesItsThread) {
    std::promise<void> named;
    std::promise<std::string> seen;
    std::thread worker([&] {
        // Holds the worker until the starter has named it, which keeps the thread alive for the
        // call and stops it reading its name too early.
        named.get_future().wait();
        seen.set_value(name_of(pthread_self()));
    });
    support::set_thread_name(worker, "worker-x");
    named.set_value();
    EXPECT_EQ(seen.get_future().get(), "worker-x");
    worker.join();
    std::thread empty;
    support::set_thread_name(empty, "nobody");  // a thread that is not running is left alone
}

}  // namespace
