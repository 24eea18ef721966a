// Named threads whose body never ends the process.
//
//   auto worker = support::spawn_named_thread("instrument-prepare", [] { ... });
//   if (!worker) return fail(worker.error());   // the system's own text, e.g. "Resource ..."
//
// The name is cut to the 15 bytes Linux keeps and is set before the body runs. Whatever the body
// throws is caught at the thread's entry and handed to `on_failure` (by default written to
// standard error), because an exception escaping a thread would end a host's process.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace support {

using ThreadFailureReport = std::function<void(std::string_view thread, std::string_view what)>;

std::expected<std::thread, std::string> spawn_named_thread(std::string_view name,
                                                           std::function<void()> body,
                                                           ThreadFailureReport on_failure = {});

// Runs `body`, turning any exception into a call of `on_failure`; for thread entries that are not
// started through spawn_named_thread (an audio device's callback thread, a host's thread).
void run_catching_everything(std::string_view thread, const std::function<void()>& body,
                             const ThreadFailureReport& on_failure) noexcept;

}  // namespace support
