/*
 * Holds a private duplicate of descriptor 0 and writes whole byte strings to it. Opening succeeds
 * when descriptor 0 is a FIFO and yields nothing otherwise; the object owns the duplicate, a move
 * leaves -1 behind, and the destructor closes what is still held.
 */
#include "platform/scan_channel.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vst3_host::platform {

std::optional<ScanChannel> ScanChannel::open() {
    // Above the standard descriptors, so a plug-in that reopens 0, 1 or 2 cannot reach it.
    const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return ScanChannel(fd);
}

ScanChannel::ScanChannel(ScanChannel&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ScanChannel::~ScanChannel() {
    if (fd_ >= 0) ::close(fd_);
}

bool ScanChannel::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        // A write may take part of the bytes: if 4 of 10 go out, the loop goes round again with
        // the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace vst3_host::platform
