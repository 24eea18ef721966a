/*
 * Looks the user's data folder up in the environment afresh on each call, keeping no result.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>
#include <string_view>

namespace companion_programs::platform {

std::optional<std::filesystem::path> absolute_path_from_environment(const char* variable) {
    const char* value = std::getenv(variable);
    // An empty, unset or relative value counts as absent, so user_data_folder() moves on from
    // XDG_DATA_HOME to HOME.
    if (!value || std::string_view(value).empty() || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> user_data_folder() {
    if (auto data_home = absolute_path_from_environment("XDG_DATA_HOME")) return data_home;
    if (auto home = absolute_path_from_environment("HOME")) return *home / ".local" / "share";
    return std::nullopt;
}

}  // namespace companion_programs::platform
