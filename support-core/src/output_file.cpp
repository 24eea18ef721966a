/*
 * Writes a file so that the destination name shows either its former state or the complete new
 * content. Bytes go to a temporary in the destination's own folder, because a rename works only
 * within one file system; commit_output then flushes it and moves it into place. A PendingOutput
 * owns the descriptor and the temporary's path, and its destructor closes and deletes what was not
 * committed. The order is open_pending_output or write_via_temp_file, then write_all as often as
 * needed, then commit_output; write_output_file runs the whole chain.
 */
#include "support/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

namespace support {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 1000;
constexpr std::string_view kTemporaryPrefix = ".output-";
constexpr std::string_view kTemporarySuffix = ".part";
// Must equal the length that random_letters_and_digits produces, or is_temporary_name would stop
// recognising leftovers and they would pile up.
constexpr std::size_t kRandomCharacters = 6;
// A temporary this old belongs to a write that was killed: a live one is written to or committed
// long before.
constexpr time_t kStaleTemporarySeconds = 60 * 60;

OutputErrorKind kind_of_errno(int error) {
    switch (error) {
        case EISDIR: return OutputErrorKind::IsADirectory;
        case EACCES:
        case EPERM:
        case EROFS: return OutputErrorKind::PermissionDenied;
        case EEXIST:
        case ENOTEMPTY: return OutputErrorKind::AlreadyExists;
        case ENOENT: return OutputErrorKind::NotFound;
        case EINVAL: return OutputErrorKind::InvalidInput;
        default: return OutputErrorKind::Other;
    }
}

// Takes the error number as an argument, so errno is read before strerror and the formatting can
// change it.
OutputError system_error(std::string_view what, const fs::path& path, int error) {
    return OutputError{kind_of_errno(error),
                       fmt::format("{}: {} ({})", what, std::strerror(error), path.string()), path, error};
}

OutputError own_error(OutputErrorKind kind, std::string_view text, const fs::path& path) {
    return OutputError{kind, fmt::format("{} ({})", text, path.string()), path, 0};
}

std::string random_letters_and_digits() {
    static constexpr char kCharacters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // Both bounds are inclusive: 26 + 26 + 10 characters give indexes 0 to 61, which leaves out
    // the array's closing zero byte.
    std::uniform_int_distribution<int> pick(0, 61);
    std::string name(6, ' ');
    for (char& c : name) c = kCharacters[pick(generator)];
    return name;
}

bool has_file_name(const fs::path& path) {
    // The file name is empty for a path that ends in a slash, so "out/" is refused along with "."
    // and "..".
    const fs::path name = path.filename();
    return !name.empty() && name != "." && name != "..";
}

// The destination made absolute through its canonical folder; the folder must exist.
std::expected<fs::path, OutputError> resolve_output_destination(const fs::path& destination) {
    // Only the folder is canonicalised, since the file itself need not exist yet. A bare name such
    // as "a.txt" has an empty parent and is taken from the current folder.
    const fs::path name = destination.filename();
    fs::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    if (ec) return std::unexpected(system_error("cannot resolve the folder", folder, ec.value()));
    return canonical / name;
}

bool is_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_temporary_name(std::string_view name) {
    // With the present constants this is 8 + 6 + 5 = 19, so the slice taken below cannot overlap
    // the prefix or the suffix.
    if (name.size() != kTemporaryPrefix.size() + kRandomCharacters + kTemporarySuffix.size()) return false;
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
    const std::string_view random = name.substr(kTemporaryPrefix.size(), kRandomCharacters);
    for (const char c : random)
        if (!is_letter_or_digit(c)) return false;
    return true;
}

// Removes the temporaries that killed writes of this user left in `folder`: our name pattern,
// regular files owned by us and untouched for an hour. Nothing else is looked at twice or touched,
// and a failure only leaves a temporary where it was.
void remove_stale_temporaries(const fs::path& folder) {
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (folder_fd < 0) return;
    DIR* dir = ::fdopendir(folder_fd);
    if (!dir) {
        ::close(folder_fd);
        return;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temporary_name(entry->d_name)) continue;
        struct stat info {};
        // Looks at the entry itself, so a symbolic link with a matching name fails the
        // regular-file test instead of leading to its target.
        if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != user) continue;
        // An age of 3599 seconds is kept and 3600 is removed; a modification time in the future
        // gives a negative age and is kept.
        if (now.tv_sec - info.st_mtim.tv_sec < kStaleTemporarySeconds) continue;
        ::unlinkat(folder_fd, entry->d_name, 0);
    }
    ::closedir(dir);  // closes folder_fd too
}

// A replaced file keeps its permissions: the temporary that takes its place gets the
// destination's mode before any byte is written (a file kept private stays private).
std::expected<void, OutputError> take_destination_mode(int fd, const fs::path& destination,
                                                       const fs::path& temporary) {
    struct stat info {};
    // With no regular file to copy from, the temporary keeps the mode it was created with, 0666
    // less the umask.
    if (::stat(destination.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    if (::fchmod(fd, info.st_mode & 0777) != 0)
        return std::unexpected(system_error("cannot give the temporary file the destination's permissions",
                                            temporary, errno));
    return {};
}

}  // namespace

// The answer holds only for the moment it is given, so it is asked before the temporary is
// created, for an early refusal, and again just before the move. A missing destination is a
// success in both modes.
std::expected<void, OutputError> check_output_destination(const fs::path& destination,
                                                          bool replace_allowed) {
    struct stat info{};
    if (replace_allowed) {
        if (::stat(destination.c_str(), &info) != 0) {
            if (errno == ENOENT) return {};
            return std::unexpected(system_error("cannot inspect the destination", destination, errno));
        }
        if (S_ISDIR(info.st_mode))
            return std::unexpected(own_error(OutputErrorKind::IsADirectory, "destination is a directory", destination));
        // A file nobody may write is the read-only attribute of other systems.
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return std::unexpected(own_error(OutputErrorKind::PermissionDenied, "destination is read-only", destination));
        return {};
    }
    // lstat does not follow links, so even a symbolic link to nothing counts as an existing
    // destination.
    if (::lstat(destination.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(system_error("cannot inspect the destination", destination, errno));
    }
    return std::unexpected(own_error(OutputErrorKind::AlreadyExists, "destination already exists", destination));
}

PendingOutput::PendingOutput(fs::path destination, fs::path temporary, int fd, bool replace_allowed)
    : destination_(std::move(destination)), temporary_(std::move(temporary)), fd_(fd),
      replace_allowed_(replace_allowed) {}

// A moved-from path has no guaranteed value, so the source's is cleared; with its fd_ at -1 the
// source's destructor then does nothing and the temporary has one owner.
PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : destination_(std::move(other.destination_)), temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)), replace_allowed_(other.replace_allowed_) {
    other.temporary_.clear();
}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
    if (this != &other) {
        // The file held so far must go before its path and descriptor are overwritten, or both
        // would leak.
        discard();
        destination_ = std::move(other.destination_);
        temporary_ = std::move(other.temporary_);
        other.temporary_.clear();
        fd_ = std::exchange(other.fd_, -1);
        replace_allowed_ = other.replace_allowed_;
    }
    return *this;
}

PendingOutput::~PendingOutput() { discard(); }

// Can run again without effect: -1 and the empty path mark what is already closed or gone.
// commit_output relies on this by resetting both as it goes.
void PendingOutput::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

std::expected<void, OutputError> PendingOutput::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error("cannot write the temporary file", temporary_, errno));
        }
        // write may accept fewer bytes than asked: 300 of 1000 leaves the last 700 for the next
        // round.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<PendingOutput, OutputError> open_pending_output(
    const fs::path& destination, bool replace_allowed, const std::function<std::string()>& random_name) {
    // A path without a file name is refused before the checks look at whatever folder it names.
    if (!has_file_name(destination))
        return std::unexpected(own_error(OutputErrorKind::InvalidInput, "path has no file name", destination));
    if (auto ok = check_output_destination(destination, replace_allowed); !ok)
        return std::unexpected(ok.error());
    auto resolved = resolve_output_destination(destination);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::path folder = resolved->parent_path();
    remove_stale_temporaries(folder);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path temporary = folder / (std::string(kTemporaryPrefix) + random_name() + std::string(kTemporarySuffix));
        // O_EXCL fails on an existing name, even a symbolic link, so no other file is ever opened
        // here. EEXIST leads to another name; a different error ends the attempts.
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Ownership starts before the mode change, so an error there already deletes the
            // temporary. Moving out of resolved inside the loop works because this branch returns.
            PendingOutput pending(std::move(*resolved), std::move(temporary), fd, replace_allowed);
            if (replace_allowed) {
                if (auto ok = take_destination_mode(fd, pending.destination(), pending.temporary_path()); !ok)
                    return std::unexpected(ok.error());
            }
            return pending;
        }
        if (errno != EEXIST) return std::unexpected(system_error("cannot create the temporary file", temporary, errno));
    }
    return std::unexpected(own_error(OutputErrorKind::AlreadyExists, "no free temporary file name", folder));
}

std::expected<PendingOutput, OutputError> write_via_temp_file(const fs::path& destination,
                                                             bool replace_allowed) {
    return open_pending_output(destination, replace_allowed, random_letters_and_digits);
}

std::expected<void, OutputError> commit_output(PendingOutput&& output) {
    // Whatever happens below, `pending` deletes the temporary unless the move succeeded.
    PendingOutput pending(std::move(output));
    // The destination may have appeared, or its mode changed, while the bytes were written.
    if (pending.replace_allowed_) {
        if (auto ok = take_destination_mode(pending.fd_, pending.destination_, pending.temporary_); !ok)
            return std::unexpected(ok.error());
    }
    // The data must reach the device before the name changes, or a crash could leave the
    // destination naming an incomplete file.
    if (::fsync(pending.fd_) != 0)
        return std::unexpected(system_error("cannot flush the temporary file", pending.temporary_, errno));
    // Linux releases the descriptor even when close reports an error, so it is given up first;
    // discard could otherwise close a number already reused elsewhere.
    const int fd = std::exchange(pending.fd_, -1);
    if (::close(fd) != 0)
        return std::unexpected(system_error("cannot close the temporary file", pending.temporary_, errno));
    if (auto ok = check_output_destination(pending.destination_, pending.replace_allowed_); !ok)
        return std::unexpected(ok.error());
    const char* from = pending.temporary_.c_str();
    const char* to = pending.destination_.c_str();
    int moved = 0;
    if (pending.replace_allowed_) {
        moved = ::rename(from, to);
    } else {
        // The check above leaves a gap in which the name may appear; here the kernel tests and
        // moves in one step.
        moved = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
        // Some file systems cannot move without replacing; a hard link refuses an existing name too.
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            moved = ::link(from, to);
            if (moved == 0) ::unlink(from);
        }
    }
    if (moved != 0) return std::unexpected(system_error("cannot move the file into place", pending.destination_, errno));
    // Keeps the destructor from unlinking a name that is no longer ours.
    pending.temporary_.clear();
    // The rename itself reaches the device with the folder.
    const int folder = ::open(pending.destination_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The file is already in place, so a folder that cannot be opened or flushed does not turn
    // success into failure.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

std::expected<void, OutputError> write_output_file(const fs::path& destination,
                                                   std::span<const std::uint8_t> bytes,
                                                   bool replace_allowed) {
    auto pending = write_via_temp_file(destination, replace_allowed);
    if (!pending) return std::unexpected(pending.error());
    // Returning early destroys pending, which deletes the temporary and leaves the destination as
    // it was.
    if (auto ok = pending->write_all(bytes); !ok) return ok;
    return commit_output(std::move(*pending));
}

}  // namespace support
