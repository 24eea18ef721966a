/*
 * Finds the home folder from the environment and the program's folder from the /proc/self/exe
 * link, returning none on failure.
 */
#include <cstdlib>
#include <system_error>

#include "platform/known_folders.hpp"

namespace vst3_host::platform {

std::optional<std::filesystem::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::filesystem::path(home);
}

std::optional<std::filesystem::path> program_folder() {
    std::error_code error;
    // The error_code overload reports a failed read through `error` instead of throwing.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.has_parent_path()) return std::nullopt;
    return program.parent_path();
}

}  // namespace vst3_host::platform
