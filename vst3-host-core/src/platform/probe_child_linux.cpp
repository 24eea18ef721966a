#include "platform/probe_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace vst3_host::platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// posix_spawn's file actions, released however the spawn goes.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

}  // namespace

std::expected<ProbeChild, SpawnFailure> ProbeChild::spawn(
    const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // The child's write end stays blocking: a reply larger than the pipe must wait for the
    // scanner, not fail with EAGAIN. Only the scanner's read end polls.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(SpawnFailure{true, last_error()});
    const int read_fd = ends[0];
    const int write_fd = ends[1];
    const int flags = ::fcntl(read_fd, F_GETFL);
    if (flags < 0 || ::fcntl(read_fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        const auto error = last_error();
        ::close(read_fd);
        ::close(write_fd);
        return std::unexpected(SpawnFailure{true, error});
    }

    FileActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), write_fd, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The child leads a process group of its own, so whatever a plug-in starts inside it can be
    // ended with it.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int result =
        ::posix_spawn(&pid, program.c_str(), actions.get(), &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    // Only the child may hold the write end, so the pipe ends when the child is gone.
    ::close(write_fd);
    if (result != 0) {
        ::close(read_fd);
        return std::unexpected(SpawnFailure{false, {result, std::generic_category()}});
    }
    // Waiting on the process itself as well as on the pipe sees an exit at once; without it the
    // exit is noticed at the next poll interval.
    const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pid_fd >= 0) ::fcntl(pid_fd, F_SETFD, FD_CLOEXEC);
    return ProbeChild(pid, read_fd, pid_fd);
}

ProbeChild::ProbeChild(ProbeChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      read_fd_(std::exchange(other.read_fd_, -1)),
      pid_fd_(std::exchange(other.pid_fd_, -1)) {}

ProbeChild::~ProbeChild() {
    if (pid_ > 0) {
        // The leader is not reaped yet, so its id still names its own group and no other.
        ::kill(-pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (read_fd_ >= 0) ::close(read_fd_);
    if (pid_fd_ >= 0) ::close(pid_fd_);
}

std::expected<std::optional<ChildExit>, std::error_code> ProbeChild::try_wait() {
    if (pid_ <= 0) return std::unexpected(std::make_error_code(std::errc::no_child_process));
    // Seen ended but left unreaped, the child keeps its id, so the group it led can be ended
    // safely: what a plug-in forked inside the probe must not outlive the reply.
    siginfo_t info{};
    int seen;
    do {
        seen = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (seen < 0 && errno == EINTR);
    if (seen < 0) return std::unexpected(last_error());
    if (info.si_pid == 0) return std::nullopt;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return std::unexpected(last_error());
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) return std::nullopt;
    pid_ = -1;
    if (WIFSIGNALED(status)) return ChildExit{true, WTERMSIG(status)};
    return ChildExit{false, WEXITSTATUS(status)};
}

std::expected<std::optional<std::size_t>, std::error_code> ProbeChild::read(
    std::span<char> buffer) {
    for (;;) {
        const ssize_t count = ::read(read_fd_, buffer.data(), buffer.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        return std::unexpected(last_error());
    }
}

void ProbeChild::wait(std::chrono::nanoseconds at_most, bool pipe_ended) const {
    if (at_most <= std::chrono::nanoseconds::zero()) return;
    pollfd entries[2];
    nfds_t count = 0;
    if (pid_fd_ >= 0 && pid_ > 0) entries[count++] = {pid_fd_, POLLIN, 0};
    if (!pipe_ended) entries[count++] = {read_fd_, POLLIN, 0};
    if (count == 0) {
        std::this_thread::sleep_for(at_most);
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at_most);
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>((at_most - seconds).count())};
    ::ppoll(entries, count, &wait, nullptr);
}

}  // namespace vst3_host::platform
