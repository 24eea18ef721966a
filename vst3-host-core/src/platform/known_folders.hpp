// Where the system keeps a user's and the program's files, read the platform's way.
#pragma once

#include <filesystem>
#include <optional>

namespace vst3_host::platform {

// The user's home folder from HOME; none when it is unset or empty.
std::optional<std::filesystem::path> home_folder();
// The folder of the running program file; none when the system cannot say.
std::optional<std::filesystem::path> program_folder();

}  // namespace vst3_host::platform
