// Where the user's data lives, from the environment. Only absolute paths (a leading "/") count:
// a relative value would make the folder depend on the working directory.
#pragma once

#include <filesystem>
#include <optional>

namespace companion_programs::platform {

// The variable's value when it is set to an absolute path.
std::optional<std::filesystem::path> absolute_path_from_environment(const char* variable);

// $XDG_DATA_HOME when absolute, else $HOME/.local/share when HOME is absolute, else none.
std::optional<std::filesystem::path> user_data_folder();

}  // namespace companion_programs::platform
