/*
 * Collects the note and other events a plug-in reads during one process call. The host fills the
 * list for a range of frames from start up to but not including end, and stores offsets relative
 * to start. deliver_host_notes empties the list first, so it has to run before
 * deliver_prepared_events, which adds to what is there and sorts the whole. A mutex covers the
 * entries, and the reserved capacity is a hard limit, so filling does not reallocate.
 */
#include "vst3_host/com/input_event_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vst3_host {

using namespace vst3_abi;

std::int32_t InputEventList::getEventCount() noexcept {
    return guarded_value<std::int32_t>(0, [&]() -> std::int32_t {
        auto guard = mutex_.lock();
        return guard ? static_cast<std::int32_t>(entries_.size()) : 0;
    });
}

// An index past the end is an invalid argument, while an unusable lock gives kResultFalse; in both
// cases *event is left as it was.
tresult InputEventList::getEvent(std::int32_t index, Event* event) noexcept {
    return guarded([&] {
        if (event == nullptr || index < 0) return kInvalidArgument;
        auto guard = mutex_.lock();
        if (!guard) return kResultFalse;
        if (static_cast<std::size_t>(index) >= entries_.size()) return kInvalidArgument;
        std::memcpy(event, &entries_[static_cast<std::size_t>(index)].event, sizeof(Event));
        return kResultOk;
    });
}

tresult InputEventList::addEvent(Event* event) noexcept {
    return guarded([&] {
        if (event == nullptr) return kInvalidArgument;
        auto guard = mutex_.lock();
        if (!guard) return kResultFalse;
        // Refuses instead of growing, which keeps the vector within the storage reserved when the
        // list was made.
        if (entries_.size() == capacity_) return kOutOfMemory;
        // The current size serves as the sequence number, recording arrival order for the later
        // sort.
        entries_.push_back({*event, entries_.size()});
        return kResultOk;
    });
}

// Gives the free functions below access to the list's private members. The helpers do no locking
// of their own, so callers take mutex() first when they touch the entries.
struct InputEventListAccess {
    using Entry = InputEventList::Entry;

    static ComPtr<InputEventList> make(std::size_t capacity) {
        auto list = ComPtr<InputEventList>::adopt(new InputEventList);
        list->entries_.reserve(capacity);
        // Kept separately because reserve may allocate more than was asked for, and the limit must
        // be the requested number.
        list->capacity_ = capacity;
        return list;
    }
    static auto& mutex(InputEventList& list) { return list.mutex_; }
    static std::vector<Entry>& entries(InputEventList& list) { return list.entries_; }
    static std::size_t capacity(const InputEventList& list) { return list.capacity_; }

    // Appends a note's event to a locked list; a full list drops it.
    static void append_note(InputEventList& list, const HostNoteEvent& note,
                            std::int32_t sample_offset, std::optional<double> position) {
        if (list.entries_.size() == list.capacity_) return;
        Event event;
        // Clears the whole struct, so fields and union bytes that the note does not set reach the
        // plug-in as zeros.
        std::memset(&event, 0, sizeof event);
        event.bus_index = 0;
        event.sample_offset = sample_offset;
        event.ppq_position = position.value_or(0.0);
        // Without a musical position the event is marked live and its position field stays 0.0.
        event.flags = position ? 0 : kIsLive;
        // A NaN velocity goes out as silence rather than as NaN into the plug-in.
        const float velocity = !(note.velocity > 0.0f) ? 0.0f : std::min(note.velocity, 1.0f);
        if (note.kind == kHostNoteOn) {
            event.type = kNoteOnEvent;
            // Velocity is the fourth value here but the third in the note-off below; the two
            // layouts are not interchangeable.
            event.note_on = {note.channel, note.pitch, 0.0f, velocity, 0, note.note_id};
        } else {
            event.type = kNoteOffEvent;
            event.note_off = {note.channel, note.pitch, velocity, note.note_id, 0.0f};
        }
        list.entries_.push_back({event, list.entries_.size()});
    }
};

using Access = InputEventListAccess;

ComPtr<InputEventList> new_input_event_list(std::size_t capacity) { return Access::make(capacity); }

// An empty list or an unusable lock gives null, so the process call gets no event list. The lock
// is released on return, and the pointer borrows the list, which must outlive the call.
IEventList* input_events_for_process(InputEventList& list) {
    auto guard = Access::mutex(list).lock();
    if (!guard || Access::entries(list).empty()) return nullptr;
    return &list;
}

void clear_input_events(InputEventList& list) {
    if (auto guard = Access::mutex(list).lock()) Access::entries(list).clear();
}

std::expected<std::size_t, HostError> input_event_capacity(InputEventList& list) {
    auto guard = Access::mutex(list).lock();
    if (!guard) return std::unexpected(HostError::processor_unavailable());
    return Access::capacity(list);
}

std::expected<void, HostError> deliver_host_notes(InputEventList& list,
                                                  std::span<const HostNoteEvent> notes,
                                                  std::uint64_t start, std::uint64_t end,
                                                  std::uint64_t block_frames,
                                                  NotePositionClock* clock) {
    auto guard = Access::mutex(list).lock();
    if (!guard) return std::unexpected(HostError::processor_unavailable());
    Access::entries(list).clear();
    // This is -1 for an empty block. Clamping between 0 and -1 would be undefined, hence the
    // separate zero case below.
    const auto last = static_cast<std::int64_t>(block_frames) - 1;
    for (const HostNoteEvent& note : notes) {
        const std::int64_t offset =
            block_frames == 0 ? 0 : std::clamp<std::int64_t>(note.block_offset, 0, last);
        // The offset is clamped to the block before this test, so a late note is not lost: in a
        // block of 512, offset 600 becomes 511 and goes out with the range that contains 511. With
        // start 256 it is stored as 255.
        if (offset < static_cast<std::int64_t>(start) || offset >= static_cast<std::int64_t>(end))
            continue;
        std::optional<double> position;
        // The clock is asked for the offset within the block, not within the range, and it runs
        // while the list is locked, so it must not call back into this list.
        if (clock != nullptr) {
            auto answer = clock->musical_position_at(offset);
            if (!answer) return std::unexpected(std::move(answer.error()));
            if (!std::isfinite(*answer))
                return std::unexpected(HostError::invalid_clock_position(offset));
            position = *answer;
        }
        Access::append_note(list, note,
                            static_cast<std::int32_t>(offset - static_cast<std::int64_t>(start)),
                            position);
    }
    return {};
}

void add_host_note_event(InputEventList& list, const HostNoteEvent& note,
                         std::int32_t sample_offset, std::optional<double> position) {
    if (auto guard = Access::mutex(list).lock())
        Access::append_note(list, note, sample_offset, position);
}

// Expects events in ascending position order, since the range is found by binary search. With
// start 64 and end 128, an event at 64 is stored with offset 0 and one at 128 is left for the next
// range.
std::expected<void, HostError> deliver_prepared_events(InputEventList& list,
                                                       std::span<const PreparedEvent> events,
                                                       std::uint64_t start, std::uint64_t end) {
    const auto by_position = [](const PreparedEvent& e, std::uint64_t p) { return e.position < p; };
    const auto first = std::lower_bound(events.begin(), events.end(), start, by_position);
    const auto last = std::lower_bound(first, events.end(), end, by_position);
    auto guard = Access::mutex(list).lock();
    if (!guard) return std::unexpected(HostError::processor_unavailable());
    auto& entries = Access::entries(list);
    // Checked before anything is added, so either the full range goes in or the list stays
    // unchanged. The size never exceeds the capacity, so the subtraction cannot wrap.
    if (Access::capacity(list) - entries.size() < static_cast<std::size_t>(last - first))
        return std::unexpected(HostError::event_input_storage());
    for (auto it = first; it != last; ++it) {
        Event event = it->event;
        event.sample_offset = static_cast<std::int32_t>(it->position - start);
        entries.push_back({event, entries.size()});
    }
    // Merges the new events with notes already in the list. std::sort does not keep equal elements
    // in order, so the sequence number decides ties: at the same offset, the event added first
    // stays first.
    std::sort(entries.begin(), entries.end(), [](const Access::Entry& a, const Access::Entry& b) {
        return a.event.sample_offset != b.event.sample_offset
                   ? a.event.sample_offset < b.event.sample_offset
                   : a.sequence < b.sequence;
    });
    return {};
}

}  // namespace vst3_host
