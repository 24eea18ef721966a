/*
 * Starts named threads and checks what the body sees and what is reported when it throws. An
 * exception leaving a thread's function would end the process, so the entry catches everything and
 * passes the thread name and a text to a report callback. Results go into locals captured by
 * reference, which makes join() necessary before reading them.
 */
#include "support/named_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <new>
#include <stdexcept>
#include <string>

#include "support/internal_error.hpp"

namespace {

// Asks for the calling thread's name, so it has to run inside the thread under test.
std::string current_name() {
    std::array<char, 64> buffer{};
    if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) != 0) return "?";
    return buffer.data();
}

TEST(NamedThread, TheBodyRunsUnderItsNameCutToFifteenBytes) {
    struct Case {
        const char* name;
        const char* kept;
    };
    // Linux allows 15 bytes plus the terminator and refuses longer names outright.
    // "instrument-prepare" has 18 bytes and loses its last three.
    const Case cases[] = {{"instrument-prepare", "instrument-prep"},
                          {"short", "short"},
                          {"exactly-15-byte", "exactly-15-byte"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string seen;
        auto thread = support::spawn_named_thread(c.name, [&] { seen = current_name(); });
        ASSERT_TRUE(thread.has_value()) << thread.error();
        thread->join();
        EXPECT_EQ(seen, c.kept);
    }
}

TEST(NamedThread, WhateverTheBodyThrowsIsReportedAndTheProcessLivesOn) {
    struct Case {
        const char* label;
        void (*body)();
        const char* what;
    };
    // The thrown int has no what() to quote, so a fixed text takes its place.
    const Case cases[] = {
        {"internal error", [] { throw support::InternalError("ring is full"); },
         "internal error: ring is full"},
        {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
        {"not an exception type", [] { throw 7; }, "unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string thread_seen, what_seen;
        auto thread = support::spawn_named_thread(
            "failing-body", [&] { c.body(); },
            [&](std::string_view thread, std::string_view what) {
                thread_seen = thread;
                what_seen = what;
            });
        ASSERT_TRUE(thread.has_value());
        thread->join();
        EXPECT_EQ(thread_seen, "failing-body");
        EXPECT_EQ(what_seen, c.what);
    }
}

TEST(NamedThread, ABodyThatEndsNormallyReportsNothing) {
    bool reported = false;
    auto thread = support::spawn_named_thread(
        "quiet", [] {}, [&](std::string_view, std::string_view) { reported = true; });
    ASSERT_TRUE(thread.has_value());
    thread->join();
    // Also shows that the callback is reserved for failures and is not a general end-of-thread
    // signal.
    EXPECT_FALSE(reported);
}

TEST(NamedThread, AFailingReportIsSwallowedToo) {
    support::run_catching_everything(
        "nested", [] { throw std::runtime_error("first"); },
        [](std::string_view, std::string_view) { throw std::runtime_error("second"); });
    SUCCEED();  // reaching here is the test: nothing escaped the entry
}

}  // namespace
