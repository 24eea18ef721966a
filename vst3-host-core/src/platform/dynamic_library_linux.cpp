/*
 * Wraps dlopen, dlsym and dlclose around a handle that is null when nothing is open, and answers
 * path questions through realpath and stat.
 */
#include <dlfcn.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <memory>

#include "platform/dynamic_library.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host::platform {

std::expected<Library, std::string> Library::open(const std::filesystem::path& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::unexpected(dlopen_failure_reason(dlerror()));
    return Library(handle);
}

void* Library::symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

void Library::close() {
    // The handle is cleared before closing, so a repeated close(), or the destructor after one,
    // releases nothing twice.
    if (void* handle = std::exchange(handle_, nullptr)) dlclose(handle);
}

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free deleter.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved) return std::nullopt;
    return std::filesystem::path(resolved.get());
}

std::optional<ModuleFileId> regular_file_identity(const char* path) {
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return ModuleFileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace vst3_host::platform
