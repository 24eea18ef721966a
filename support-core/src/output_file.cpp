#include "support/output_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace support {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 1000;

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
    std::uniform_int_distribution<int> pick(0, 61);
    std::string name(6, ' ');
    for (char& c : name) c = kCharacters[pick(generator)];
    return name;
}

bool has_file_name(const fs::path& path) {
    const fs::path name = path.filename();
    return !name.empty() && name != "." && name != "..";
}

// The destination made absolute through its canonical folder; the folder must exist.
std::expected<fs::path, OutputError> resolve_output_destination(const fs::path& destination) {
    const fs::path name = destination.filename();
    fs::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    if (ec) return std::unexpected(system_error("cannot resolve the folder", folder, ec.value()));
    return canonical / name;
}

}  // namespace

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
    if (::lstat(destination.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(system_error("cannot inspect the destination", destination, errno));
    }
    return std::unexpected(own_error(OutputErrorKind::AlreadyExists, "destination already exists", destination));
}

PendingOutput::PendingOutput(fs::path destination, fs::path temporary, int fd, bool replace_allowed)
    : destination_(std::move(destination)), temporary_(std::move(temporary)), fd_(fd),
      replace_allowed_(replace_allowed) {}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : destination_(std::move(other.destination_)), temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)), replace_allowed_(other.replace_allowed_) {
    other.temporary_.clear();
}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
    if (this != &other) {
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
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path temporary = folder / (".output-" + random_name() + ".part");
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return PendingOutput(std::move(*resolved), std::move(temporary), fd, replace_allowed);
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
    if (::fsync(pending.fd_) != 0)
        return std::unexpected(system_error("cannot flush the temporary file", pending.temporary_, errno));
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
        moved = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
        // Some file systems cannot move without replacing; a hard link refuses an existing name too.
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            moved = ::link(from, to);
            if (moved == 0) ::unlink(from);
        }
    }
    if (moved != 0) return std::unexpected(system_error("cannot move the file into place", pending.destination_, errno));
    pending.temporary_.clear();
    // The rename itself reaches the device with the folder.
    const int folder = ::open(pending.destination_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    if (auto ok = pending->write_all(bytes); !ok) return ok;
    return commit_output(std::move(*pending));
}

}  // namespace support
