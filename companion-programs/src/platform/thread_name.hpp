// Names the calling thread for debuggers and `top -H`. Linux keeps at most 15 bytes of a name.
#pragma once

#include <string_view>

namespace companion_programs::platform {

inline constexpr std::size_t kMaxThreadNameBytes = 15;

// The name cut to what the system keeps; a failure to set it is ignored.
void set_current_thread_name(std::string_view name);

}  // namespace companion_programs::platform
