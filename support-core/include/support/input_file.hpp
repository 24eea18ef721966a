// Files read from a path that a user or another program controls. The file is opened once,
// without blocking (a FIFO or a device put in its place must not make the reader wait for a
// writer forever) and without becoming a controlling terminal; the opened descriptor is refused
// unless it is a regular file, and the bytes come from that same descriptor, so nothing can be
// swapped in between a check and the read.
//
//   auto bytes = support::read_regular_file(path, kCap + 1, "the settings file");
//   if (!bytes) return bytes.error();       // "cannot open the settings file: ... (<path>)"
//   if (bytes->size() > kCap) ...           // longer than the cap
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace support {

enum class InputErrorKind : std::uint8_t {
    NotFound,
    NotARegularFile,  // a folder, FIFO, device or socket
    Other,            // any other system error, passed on with its text
};

struct InputError {
    InputErrorKind kind;
    std::string message;  // "cannot open <what>: <system text> (<path>)", "<what> is not a regular file (<path>)"
    std::filesystem::path path;
    int system_error = 0;  // errno, 0 for the checks of our own

    bool operator==(const InputError&) const = default;
};

// Reads at most `limit` bytes of a regular file; a caller that must tell an over-long file from
// one exactly at its cap asks for one byte more. `what` names the file in the messages.
std::expected<std::vector<std::uint8_t>, InputError> read_regular_file(const std::filesystem::path& path,
                                                                      std::size_t limit,
                                                                      std::string_view what);

}  // namespace support
