// Folder listings for the bundle walk, straight from getdents64: a folder costs an open, its
// reads and a close, where a standard directory iterator adds an fstat and two fcntl calls, and
// each subfolder is opened relative to its parent's descriptor instead of by its full path.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace vst3_host::platform {

// An open folder; invalid when it could not be opened as one.
class Folder {
public:
    explicit Folder(const std::filesystem::path& path);
    Folder(const Folder& parent, std::string_view name);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool valid() const { return fd_ >= 0; }

    // Calls `visit(name, type)` for each entry but "." and "..", in listing order. The type
    // follows links (a link to a folder is a directory), found with one stat only for links and
    // entries the file system leaves untyped; unreadable entries are unknown. Stops at the first
    // read error.
    void list(const std::function<void(std::string_view, std::filesystem::file_type)>& visit) const;

private:
    int fd_ = -1;
};

}  // namespace vst3_host::platform
