/*
 * Runs the zenity program as a child process to ask the user for a path and turns its exit status
 * and output into a FileDialogResult. The three public dialog calls pack their arguments into a
 * ZenityDialogRequest and hand it to run, which builds the command line, spawns the child,
 * collects its standard output and passes both to zenity_answer. A result has three outcomes: a
 * path, an empty optional when the user cancels or a stop is requested, or an error string. The
 * call blocks until the child has been reaped, so the stop token is the way to end it early.
 */
#include "player_kit/file/zenity_dialogs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stop_token>
#include <utility>

extern char** environ;

namespace player_kit {

namespace {

// Far above any path the kernel accepts; more than this is not an answer.
constexpr std::size_t kMaxAnswerBytes = 1 << 16;

std::string failed(std::string_view why) { return "file dialog failed: " + std::string(why); }

// Owns one descriptor and closes it on scope exit, so the early returns in run leak nothing.
// Copying is deleted because two owners would close the same number twice; -1 means empty.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Both ends are close-on-exec, so the child inherits neither pipe except through the explicit dup2
// in run. On failure the two Fd objects stay empty and errno tells why.
bool make_pipe(Fd& read_end, Fd& write_end, int flags) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | flags) != 0) return false;
    read_end.fd = ends[0];
    write_end.fd = ends[1];
    return true;
}

// Reaps the child so that it does not stay a zombie. A signal can interrupt waitpid before the
// child ends, hence the retry on EINTR.
int wait_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

// Each option and its value form one argument, with no shell in between, so spaces and quotes in a
// title or file name need no escaping. A filter named Song with extension mid becomes
// "--file-filter=Song | *.mid".
std::vector<std::string> zenity_arguments(const ZenityDialogRequest& request) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + request.title};
    if (request.parent_window) {
        args.push_back("--modal");
        args.push_back("--attach=" + std::to_string(*request.parent_window));
    }
    switch (request.kind) {
        case ZenityDialogKind::Open:
            args.push_back("--file-filter=" + request.filter.name + " | *." + request.filter.extension);
            break;
        case ZenityDialogKind::Save:
            args.push_back("--file-filter=" + request.filter.name + " | *." + request.filter.extension);
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
            args.push_back("--filename=" + request.default_name);
            break;
        case ZenityDialogKind::Folder:
            args.push_back("--directory");
            break;
    }
    return args;
}

// The signal case comes first because an exit code exists only for a normal exit. Status 1 is a
// cancelled dialog and gives an empty optional, not an error; other non-zero codes are errors.
FileDialogResult zenity_answer(int wait_status, std::string_view printed) {
    if (WIFSIGNALED(wait_status))
        return std::unexpected(failed("zenity ended by signal " + std::to_string(WTERMSIG(wait_status))));
    const int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    if (code == 1) return std::optional<std::filesystem::path>{};
    if (code != 0) return std::unexpected(failed("zenity exited with status " + std::to_string(code)));
    // Removes just the one line feed zenity adds after the path. If the output ends in two, the
    // first belongs to the file name and stays.
    if (printed.ends_with('\n')) printed.remove_suffix(1);
    // Only a whole absolute path is an answer; a path may itself hold line feeds and any bytes.
    if (printed.empty() || printed.front() != '/' || printed.find('\0') != std::string_view::npos)
        return std::unexpected(failed("zenity answered no path"));
    return std::optional<std::filesystem::path>(std::filesystem::path(std::string(printed)));
}

FileDialogResult ZenityFileDialogs::open_file(std::string_view title, const FileDialogFilter& filter,
                                              std::stop_token stop) {
    return run({ZenityDialogKind::Open, std::string(title), filter, {}, {}}, std::move(stop));
}

FileDialogResult ZenityFileDialogs::save_file(std::string_view title, const FileDialogFilter& filter,
                                              std::string_view default_name, std::stop_token stop) {
    return run({ZenityDialogKind::Save, std::string(title), filter, std::string(default_name), {}}, std::move(stop));
}

FileDialogResult ZenityFileDialogs::pick_folder(std::string_view title, std::stop_token stop) {
    return run({ZenityDialogKind::Folder, std::string(title), {}, {}, {}}, std::move(stop));
}

FileDialogResult ZenityFileDialogs::run(ZenityDialogRequest request, std::stop_token stop) {
    // A stop that came before the dialog opened counts as a cancel, and no process is started.
    if (stop.stop_requested()) return std::optional<std::filesystem::path>{};
    // Zero stands for no parent window; the request then carries no parent and zenity_arguments
    // leaves out --modal and --attach.
    if (const std::uint64_t parent = parent_.load(std::memory_order_relaxed); parent != 0)
        request.parent_window = parent;
    std::vector<std::string> args = zenity_arguments(request);
    args.front() = program_;
    // argv points into the strings of args, so args must stay alive and unchanged until the spawn
    // call has returned. The null pointer ends the list as exec requires.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The first pipe carries the child's output, the second wakes the poll. The wake pipe is
    // non-blocking so that the stop callback cannot hang in write.
    Fd out_read, out_write, wake_read, wake_write;
    if (!make_pipe(out_read, out_write, 0) || !make_pipe(wake_read, wake_write, O_NONBLOCK))
        return std::unexpected(failed(std::strerror(errno)));
    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate on standard output does not inherit close-on-exec, so it survives into zenity
    // while the original descriptors close there.
    posix_spawn_file_actions_adddup2(&actions.actions, out_write.fd, STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, program_.c_str(), &actions.actions, nullptr, argv.data(), environ);
    // The parent must drop its own write end. While it stayed open, read would never report end of
    // file after zenity exits, and the loop below would wait forever.
    out_write.reset();
    if (spawned == ENOENT) return std::unexpected(std::string("file dialog unavailable: zenity not found"));
    if (spawned != 0) return std::unexpected(failed(std::strerror(spawned)));

    // A stop request (the program closing) wakes the poll below through the second pipe.
    std::stop_callback on_stop(stop, [&] {
        const char byte = 1;
        (void)!::write(wake_write.fd, &byte, 1);
    });
    std::string printed;
    bool stopped = false, too_long = false;
    for (;;) {
        std::array<pollfd, 2> fds = {pollfd{out_read.fd, POLLIN, 0}, pollfd{wake_read.fd, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            stopped = true;  // cannot watch the child any more: end it rather than hang
            break;
        }
        // The stop is tested before the output, so a stop arriving together with data still
        // cancels.
        if (fds[1].revents != 0) {
            stopped = true;
            break;
        }
        std::array<char, 4096> chunk;
        const ssize_t n = ::read(out_read.fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Checked before appending, so printed never grows past 65536 bytes. With 65000 bytes
        // held, a chunk of 600 ends the loop.
        if (printed.size() + static_cast<std::size_t>(n) > kMaxAnswerBytes) {
            too_long = true;
            break;
        }
        printed.append(chunk.data(), static_cast<std::size_t>(n));
    }
    // Without the kill, wait_child would block until the user closed the dialog. The wait follows
    // in both cases, and the stopped and too_long results are returned before status is looked at,
    // since it may just show our own SIGKILL.
    if (stopped || too_long) ::kill(pid, SIGKILL);
    const int status = wait_child(pid);
    if (stopped) return std::optional<std::filesystem::path>{};
    if (too_long) return std::unexpected(failed("zenity answered no path"));
    return zenity_answer(status, printed);
}

// A VST3 bundle is a directory on Linux, so the folder dialog is used. Errors and cancels pass
// through unchanged; the extension test is case-sensitive, so a folder ending in ".VST3" is
// refused.
FileDialogResult pick_vst3_bundle(FileDialogs& dialogs, std::string_view title, std::stop_token stop) {
    auto chosen = dialogs.pick_folder(title, std::move(stop));
    if (!chosen || !*chosen) return chosen;
    if ((*chosen)->extension() != ".vst3")
        return std::unexpected("not a VST3 bundle: " + (*chosen)->string());
    return chosen;
}

}  // namespace player_kit
