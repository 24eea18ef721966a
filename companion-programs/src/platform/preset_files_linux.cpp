#include "platform/preset_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace companion_programs::platform {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

bool is_dot_entry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Reads until `want` bytes or the end; a read error gives none.
std::optional<std::size_t> read_up_to(int fd, char* out, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, out + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

std::optional<PresetFolder> PresetFolder::open(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return PresetFolder(fd);
}

PresetFolder::PresetFolder(PresetFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

PresetFolder::~PresetFolder() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> PresetFolder::list_file_names(std::size_t max_entries) const {
    std::vector<std::string> names;
    // The listing gets a descriptor of its own: closedir closes it, ours stays for the reads.
    const int listing_fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0) return names;
    DIR* dir = ::fdopendir(listing_fd);
    if (!dir) {
        ::close(listing_fd);
        return names;
    }
    for (std::size_t seen = 0; seen < max_entries;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;  // the end, or an error that ends the listing
        if (is_dot_entry(entry->d_name)) continue;
        ++seen;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR || type == DT_LNK) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

std::optional<std::string> PresetFolder::read_file(const std::string& name, std::uint64_t max_size,
                                                   std::uint64_t& budget) const {
    struct stat before {};
    if (::fstatat(fd_, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode))
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(before.st_size);
    if (size == 0 || size > max_size || size > budget) return std::nullopt;
    // O_NONBLOCK: should the name become a FIFO between the two checks, opening it must not wait
    // for a writer; the fstat below then refuses it.
    FileDescriptor file(::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        static_cast<std::uint64_t>(opened.st_size) != size)
        return std::nullopt;
    budget -= size;
    // One byte more than expected tells a file that grew since the check.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    const auto got = read_up_to(file.get(), bytes.data(), bytes.size());
    if (!got || *got != size) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(size));
    return bytes;
}

}  // namespace companion_programs::platform
