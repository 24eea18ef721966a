// The shared reference count of the plug-in's objects: one signed 64-bit count per object for all
// its interfaces. A count that reaches its maximum stays there and the object lives on, which is
// a leak, not the end of the host's process.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace player_kit::vst {

inline constexpr std::int64_t kSaturatedReferences = std::numeric_limits<std::int64_t>::max();

// The new count.
inline std::int64_t add_reference(std::atomic<std::int64_t>& count) noexcept {
    std::int64_t now = count.load();
    while (now != kSaturatedReferences && !count.compare_exchange_weak(now, now + 1)) {
    }
    return now == kSaturatedReferences ? now : now + 1;
}

// The new count; 0 means the caller frees the object. A saturated count never falls.
inline std::int64_t drop_reference(std::atomic<std::int64_t>& count) noexcept {
    std::int64_t now = count.load();
    while (now != kSaturatedReferences && now > 0 && !count.compare_exchange_weak(now, now - 1)) {
    }
    if (now == kSaturatedReferences) return now;
    // A release without a reference (the host's bug) is not a second free.
    return now > 0 ? now - 1 : std::numeric_limits<std::int64_t>::min();
}

// What addRef and release answer: the count truncated to 32 bits.
inline std::uint32_t reported_count(std::int64_t count) noexcept { return static_cast<std::uint32_t>(count); }

}  // namespace player_kit::vst
