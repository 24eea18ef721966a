// The platform's shared-library calls behind one small interface, so the module loader reads the
// same on every system: open, look up a symbol, close, and the canonical form of a path.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "vst3_host/bundle/bundle_paths.hpp"

namespace vst3_host::platform {

// One open reference to a shared library; closing it when dropped.
class Library {
public:
    Library() = default;
    Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Library& operator=(Library&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() { close(); }

    // The library at `path`, with every symbol bound at once and none made global; on failure
    // the reason the module loader reports ("dlopen failed: ...").
    static std::expected<Library, std::string> open(const std::filesystem::path& path);

    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;
    // The handle the module's entry function receives.
    void* native() const { return handle_; }
    void close();

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// The path with every link and "." / ".." resolved, or none when the file cannot be reached.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// The device and inode of the regular file at the path (links followed), with one stat; none
// when it is not a regular file or cannot be reached.
std::optional<ModuleFileId> regular_file_identity(const char* path);

}  // namespace vst3_host::platform
