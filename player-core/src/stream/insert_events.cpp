/*
 * Keeps a bounded list of engine events sorted by offset, and maps roles to event channels. Events
 * may be pushed in any order, and the recorded span reads them back sorted; it views the list's
 * own storage, so a later push or clear changes what it shows.
 */
#include "player/stream/insert_events.hpp"

#include <algorithm>

namespace player::stream {

void InsertEventList::push_engine_event(const InsertEvent& event) noexcept { push_insert_event(*this, event); }

void push_insert_event(InsertEventList& list, const InsertEvent& event) noexcept {
    if (list.count >= kInsertEventCapacity) {
        // A full list drops the new event and keeps the old ones; the flag stays set until the
        // list is cleared.
        list.overflow = 1;
        return;
    }
    const auto begin = list.events.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(list.count);
    // After every event whose offset is not greater: equal offsets keep their push order.
    const auto at = std::upper_bound(begin, end, event.offset,
                                     [](std::uint64_t offset, const InsertEvent& e) { return offset < e.offset; });
    // Shifts from the back because the ranges overlap. With offsets 0, 64, 64 and 128, a new 64
    // goes to index 3 and 128 moves to index 4.
    std::move_backward(at, end, end + 1);
    *at = event;
    ++list.count;
}

void clear_insert_events(InsertEventList& list) noexcept {
    list.count = 0;
    list.overflow = 0;
}

std::span<const InsertEvent> recorded_insert_events(const InsertEventList& list) noexcept {
    return std::span<const InsertEvent>(list.events).first(std::min<std::uint64_t>(list.count, kInsertEventCapacity));
}

std::uint8_t insert_channel(session::PartRole role, std::uint8_t lane) noexcept {
    switch (role) {
        case session::PartRole::Keys: return 7;
        case session::PartRole::Bass: return 0;
        case session::PartRole::Drums: return 9;
        // Lanes 0 to 5 become channels 1 to 6, clear of bass on 0 and keys on 7.
        case session::PartRole::Guitar: return static_cast<std::uint8_t>(1 + lane);
    }
    return 0;
}

}  // namespace player::stream
