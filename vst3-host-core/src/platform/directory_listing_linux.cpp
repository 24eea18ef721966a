/*
 * Opens folders as raw descriptors and decodes the kernel's packed directory records in place. A
 * failed open leaves the descriptor at -1, which makes a listing or a child opened from it do
 * nothing. The read position belongs to the descriptor, so a second listing of the same Folder
 * resumes where the first stopped.
 */
#include "platform/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vst3_host::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// The kernel's record; the name runs to its terminating zero.
struct LinuxDirent64 {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

fs::file_type type_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return fs::file_type::directory;
    if (S_ISREG(mode)) return fs::file_type::regular;
    return fs::file_type::unknown;
}

}  // namespace

Folder::Folder(const fs::path& path) : fd_(::open(path.c_str(), kOpenFlags)) {}

Folder::Folder(const Folder& parent, std::string_view name) {
    if (!parent.valid()) return;
    const std::string child(name);
    fd_ = ::openat(parent.fd_, child.c_str(), kOpenFlags);
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

void Folder::list(const std::function<void(std::string_view, fs::file_type)>& visit) const {
    if (!valid()) return;
    alignas(8) std::array<char, 32768> buffer;
    for (;;) {
        const long bytes = ::syscall(SYS_getdents64, fd_, buffer.data(), buffer.size());
        if (bytes <= 0) return;  // the end, or a read error
        for (long at = 0; at < bytes;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer.data() + at);
            // Records vary in length: two of 24 and 32 bytes put `at` at 24, then 56. Advancing
            // here keeps the `continue` below from looping on one entry.
            at += entry->length;
            const std::string_view name(entry->name);
            if (name == "." || name == "..") continue;
            fs::file_type type = fs::file_type::unknown;
            if (entry->type == DT_DIR) {
                type = fs::file_type::directory;
            } else if (entry->type == DT_REG) {
                type = fs::file_type::regular;
            } else if (entry->type == DT_LNK || entry->type == DT_UNKNOWN) {
                struct stat info {};
                // Flags of 0 follow the link; a dangling one fails here and stays unknown.
                if (::fstatat(fd_, entry->name, &info, 0) == 0) type = type_of_mode(info.st_mode);
            }
            // The name points into `buffer`, which the next read overwrites, so a visitor must
            // copy what it keeps.
            visit(name, type);
        }
    }
}

}  // namespace vst3_host::platform
