/*
 * Starts threads and catches what their body throws, since an exception leaving a thread function
 * ends the process. spawn_named_thread moves the body and the reporter into the new thread, which
 * names itself first and then runs the body through run_catching_everything. A thread that cannot
 * be started comes back as an error text.
 */
#include "support/named_thread.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "support/thread_name.hpp"

namespace support {
namespace {

void report_to_stderr(std::string_view thread, std::string_view what) {
    // A string_view need not end in a zero byte, so the precision bounds each read.
    std::fprintf(stderr, "thread %.*s failed: %.*s\n", static_cast<int>(thread.size()),
                 thread.data(), static_cast<int>(what.size()), what.data());
}

}  // namespace

void run_catching_everything(std::string_view thread, const std::function<void()>& body,
                             const ThreadFailureReport& on_failure) noexcept {
    std::string what;
    try {
        body();
        return;
    } catch (const std::exception& error) {
        try {
            // Copying the message can itself throw when memory is short; the failure is then still
            // reported, with an empty text.
            what = error.what();
        } catch (...) {
        }
    } catch (...) {
        what = "unknown exception";
    }
    try {
        if (on_failure)
            on_failure(thread, what);
        else
            report_to_stderr(thread, what);
    } catch (...) {
        // A report that fails itself has nowhere left to go.
    }
}

std::expected<std::thread, std::string> spawn_named_thread(std::string_view name,
                                                           std::function<void()> body,
                                                           ThreadFailureReport on_failure) {
    std::string kept(name.substr(0, kMaxThreadNameBytes));
    try {
        // The closure owns a copy of the name, because the caller's view may be gone before the
        // thread runs.
        return std::thread([kept, body = std::move(body), on_failure = std::move(on_failure)] {
            set_current_thread_name(kept);
            run_catching_everything(kept, body, on_failure);
        });
    } catch (const std::system_error& error) {
        return std::unexpected(error.code().message());
    } catch (const std::bad_alloc& error) {
        return std::unexpected(std::string(error.what()));
    }
}

}  // namespace support
