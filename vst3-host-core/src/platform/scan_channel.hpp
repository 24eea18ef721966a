// The probe child's side of the reply pipe: the write end the scanner hands over as standard
// input. Nothing else in the child modes touches a file descriptor.
#pragma once

#include <optional>
#include <string_view>

namespace vst3_host::platform {

// A private duplicate of standard input, closed when dropped.
class ScanChannel {
public:
    // The channel when standard input is a pipe; none for anything else (a terminal, a file,
    // /dev/null, or no descriptor at all). The reason is of no use to anyone: the child exits
    // without a word.
    static std::optional<ScanChannel> open();

    ScanChannel(ScanChannel&& other) noexcept;
    ScanChannel& operator=(ScanChannel&&) = delete;
    ScanChannel(const ScanChannel&) = delete;
    ScanChannel& operator=(const ScanChannel&) = delete;
    ~ScanChannel();

    // Writes every byte; false when a write fails or accepts nothing.
    bool write_all(std::string_view bytes);

private:
    explicit ScanChannel(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace vst3_host::platform
