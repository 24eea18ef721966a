// The scanner's side of one probe child: a process of the given program whose standard input is
// the write end of a pipe that only the scanner reads, with its output and errors thrown away.
// The child leads a process group of its own. Once it is seen to end, and when a child that
// still runs is dropped, its whole group is killed (whatever a plug-in started in there) and the
// child reaped; no process outside that group is ever signalled.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace vst3_host::platform {

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
    bool signalled = false;
    int code = 0;
    bool operator==(const ChildExit&) const = default;
};

struct SpawnFailure {
    bool launched = false;  // false: the program could not be started; true: the pipe failed
    std::error_code error;
};

class ProbeChild {
public:
    // Starts `program` with `arguments` (the program's own name is added in front), no shell.
    static std::expected<ProbeChild, SpawnFailure> spawn(const std::filesystem::path& program,
                                                         const std::vector<std::string>& arguments);

    ProbeChild(ProbeChild&& other) noexcept;
    ProbeChild& operator=(ProbeChild&&) = delete;
    ProbeChild(const ProbeChild&) = delete;
    ProbeChild& operator=(const ProbeChild&) = delete;
    ~ProbeChild();

    // The child's end once it has ended (it is then reaped); none while it runs.
    std::expected<std::optional<ChildExit>, std::error_code> try_wait();
    // Reads what the pipe holds now into `buffer`: the count, 0 at the end of the pipe, or none
    // when nothing is there yet.
    std::expected<std::optional<std::size_t>, std::error_code> read(std::span<char> buffer);
    // Returns when the child ends, when the pipe has data or its end (unless `pipe_ended`, as
    // an ended pipe is always ready), or after `at_most`.
    void wait(std::chrono::nanoseconds at_most, bool pipe_ended) const;

private:
    ProbeChild(int pid, int read_fd, int pid_fd) : pid_(pid), read_fd_(read_fd), pid_fd_(pid_fd) {}
    int pid_ = -1;  // -1 once reaped
    int read_fd_ = -1;
    int pid_fd_ = -1;  // readable once the child has ended; -1 where the kernel has none
};

}  // namespace vst3_host::platform
