// Room and acoustic room reverb: predelay, early reflections, three all-pass diffusers per channel
// and an eight-line feedback delay network. The four ring banks are sized for room size 2 plus the
// modulation room, so no parameter change ever needs more memory.
#pragma once

#include <expected>

#include "fx/history/buffer.hpp"
#include "fx/storage.hpp"

namespace fx {

struct RoomPlan {
    float sample_rate = 48000.0f;
    HistoryPlan predelay;     // pair, 250 ms each
    HistoryPlan early;        // 54.6 ms left, 63.4 ms right
    HistoryPlan diffusers;    // six rings, three per channel
    HistoryPlan delay_lines;  // eight lines of 2 * D + 2 ms
    bool operator==(const RoomPlan&) const = default;
};

// The sample rate is held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<RoomPlan, StorageError> plan_room_storage(float sample_rate);
// The four banks' totals, summed with checked additions.
std::expected<StorageSize, StorageError> room_heap_storage(const RoomPlan& plan);

}  // namespace fx
