// InputEventList: the events a hosted processor reads in each process call, a fixed number of
// 48-byte entries reserved when the list is made. The block processing fills it per chunk with
// the notes the player plays and with events routed from another processor; a full list refuses
// more instead of growing, so nothing here allocates after creation.
//
//   auto list = new_input_event_list(256);                    // with the instance
//   deliver_host_notes(*list, notes, S, E, block_frames, nullptr);
//   deliver_prepared_events(*list, routed, S, E);
//   data.inputEvents = input_events_for_process(*list);
//   clear_input_events(*list);
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "audio_out/insert_port.hpp"
#include "support/poisonable_mutex.hpp"
#include "vst3_abi/event_list.hpp"
#include "vst3_host/com/host_object.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

inline constexpr std::size_t kInputEventCapacity = 256;

// A note the player asks the instance to play in a block: the output stream's own record.
using HostNoteEvent = audio_out::InsertNote;

inline constexpr std::uint8_t kHostNoteOn = audio_out::kInsertNoteOn;
inline constexpr std::uint8_t kHostNoteOff = audio_out::kInsertNoteOff;

// An event routed from another processor, at a position in the host block.
struct PreparedEvent {
    vst3_abi::Event event{};
    std::uint64_t position = 0;
};

// A transport that answers the musical position (quarter notes) of a block offset; the clock
// callback of block processing. Without one, notes are sent as live events without a position.
class NotePositionClock {
public:
    virtual std::expected<double, HostError> musical_position_at(std::int64_t block_offset) = 0;

protected:
    ~NotePositionClock() = default;
};

class InputEventList final : public HostObject<InputEventList, vst3_abi::IEventList> {
public:
    std::int32_t getEventCount() noexcept override;
    tresult getEvent(std::int32_t index, vst3_abi::Event* event) noexcept override;
    tresult addEvent(vst3_abi::Event* event) noexcept override;

private:
    friend class HostObject<InputEventList, vst3_abi::IEventList>;
    friend struct InputEventListAccess;

    struct Entry {
        vst3_abi::Event event;
        std::uint64_t sequence;  // the entry's index when added
    };

    InputEventList() = default;
    ~InputEventList() = default;

    support::PoisonableMutex mutex_;
    std::vector<Entry> entries_;  // reserved at creation, never grown past capacity_
    std::size_t capacity_ = 0;
};

// An empty list with room for `capacity` events, with one reference for the caller.
ComPtr<InputEventList> new_input_event_list(std::size_t capacity);

// The list to hand to process: null when it holds no event.
vst3_abi::IEventList* input_events_for_process(InputEventList& list);

// Removes every entry (a list whose lock is unusable is left as it is).
void clear_input_events(InputEventList& list);

// The number of events the list holds at most; ProcessorUnavailable when its lock is unusable.
std::expected<std::size_t, HostError> input_event_capacity(InputEventList& list);

// Clears the list and adds the notes of the chunk [start, end) in the order given, each at its
// block offset clamped into the block of `block_frames` and made relative to the chunk. With a
// clock each note carries the clock's position at its offset: the clock's error, or a position
// that is not finite (InvalidClockPosition), ends the delivery. Notes that find the list full
// are dropped (the caller checks the room first).
std::expected<void, HostError> deliver_host_notes(InputEventList& list,
                                                  std::span<const HostNoteEvent> notes,
                                                  std::uint64_t start, std::uint64_t end,
                                                  std::uint64_t block_frames,
                                                  NotePositionClock* clock);

// Appends one note as a note-on or note-off event at `sample_offset` in the chunk, dropped when
// the list is full. With a position the event carries it; without one it is flagged live.
void add_host_note_event(InputEventList& list, const HostNoteEvent& note,
                         std::int32_t sample_offset, std::optional<double> position);

// Appends the events with start <= position < end from a list sorted by position, offsets made
// relative to the chunk, then orders every entry by offset keeping arrival order among equals.
// EventInputStorage (nothing added) when they do not all fit; ProcessorUnavailable when the
// list's lock is unusable.
std::expected<void, HostError> deliver_prepared_events(InputEventList& list,
                                                       std::span<const PreparedEvent> events,
                                                       std::uint64_t start, std::uint64_t end);

}  // namespace vst3_host
