// Thread names for debuggers and `top -H`. Linux keeps at most 15 bytes of a name; longer names
// are cut, and a failure to set one is ignored.
#pragma once

#include <cstddef>
#include <string_view>
#include <thread>

namespace support {

inline constexpr std::size_t kMaxThreadNameBytes = 15;

// Names `thread` from the thread that started it, so the name is there as soon as it returns.
void set_thread_name(std::thread& thread, std::string_view name);

void set_current_thread_name(std::string_view name);

}  // namespace support
