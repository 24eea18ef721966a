/*
 * Reads a regular file into memory, up to a limit, through one descriptor that is opened, checked
 * and then read to its end. A longer file is cut at the limit without an error, so a result of
 * exactly that size may be incomplete. The reported file length only sets the first buffer size;
 * the read loop finds the real end.
 */
#include "support/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace support {
namespace {

// The first buffer when the file's own length says it is tiny or lies.
constexpr std::size_t kInitialBuffer = 4096;

// Takes the error number as an argument, because building the message could change errno.
InputError system_error(std::string_view verb, std::string_view what, const std::filesystem::path& path,
                        int error) {
    return InputError{error == ENOENT ? InputErrorKind::NotFound : InputErrorKind::Other,
                      fmt::format("cannot {} {}: {} ({})", verb, what, std::strerror(error), path.string()),
                      path, error};
}

// Closes the file on every return path. A copy would close the same descriptor twice.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::expected<std::vector<std::uint8_t>, InputError> read_regular_file(const std::filesystem::path& path,
                                                                      std::size_t limit,
                                                                      std::string_view what) {
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the type check below then
    // turns the pipe away.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) return std::unexpected(system_error("open", what, path, errno));
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the file read.
    if (::fstat(file.fd, &info) != 0) return std::unexpected(system_error("read", what, path, errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(InputError{InputErrorKind::NotARegularFile,
                                          fmt::format("{} is not a regular file ({})", what, path.string()), path, 0});
    // Sized from the file's own length (plus the byte that shows it grew), never above the limit.
    const auto told = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)) + 1;
    // A 10000-byte file gets 10001 bytes: the spare one lets the next read report the end without
    // growing the buffer.
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(told, kInitialBuffer), limit)));
    std::size_t used = 0;
    for (;;) {
        // Room is made before reading, since a request for zero bytes would return 0 and pass for
        // the end of the file.
        if (used == bytes.size()) {
            if (bytes.size() >= limit) break;
            bytes.resize(std::min(std::max<std::size_t>(bytes.size() * 2, kInitialBuffer), limit));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(system_error("read", what, path, errno));
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace support
