// The insert event list: what one sub-block of the engine render tells a hosted insert. The
// held notes and the audition stream push note and pedal events into an `EngineEventSink`; the
// standalone stream's sink is its `InsertEventList`, reserved once and cleared before every
// sub-block, and the plug-in build brings a sink of its own.
//
//   InsertEventList& list = *state.insert_events;
//   clear_insert_events(list);                     // the device render, per sub-block
//   push_insert_event(list, {0, 7, kInsertNoteOn, 60, 100});
//   for (const InsertEvent& e : recorded_insert_events(list)) ...   // sorted by offset
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "player/session/part_role.hpp"
#include "player/stream/playback_transport.hpp"

namespace player::stream {

// The transport head of the list is the one transport record every render takes.
using InsertTransport = PlaybackTransport;

inline constexpr std::uint8_t kInsertNoteOn = 0;
inline constexpr std::uint8_t kInsertNoteOff = 1;
inline constexpr std::uint8_t kInsertPedal = 2;

inline constexpr std::size_t kInsertEventCapacity = 384;
inline constexpr std::uint8_t kAuditionChannel = 15;

struct InsertEvent {
    std::uint64_t offset = 0;  // frame inside the current sub-block
    std::uint8_t channel = 0;
    std::uint8_t kind = kInsertNoteOn;
    std::uint8_t data1 = 0;  // key, or the pedal value 0/1
    std::uint8_t data2 = 0;  // note-on velocity
    bool operator==(const InsertEvent&) const = default;
};

// Where the render delivers its note events. Called on the audio thread: implementations must
// neither allocate nor wait.
class EngineEventSink {
public:
    virtual ~EngineEventSink() = default;
    virtual void push_engine_event(const InsertEvent& event) noexcept = 0;
};

struct InsertEventList final : EngineEventSink {
    InsertTransport transport{};
    std::array<InsertEvent, kInsertEventCapacity> events{};
    std::uint64_t count = 0;
    std::uint8_t overflow = 0;  // 1 when an event of this sub-block was dropped

    void push_engine_event(const InsertEvent& event) noexcept override;
};

// Keeps the list sorted by offset, equal offsets in push order; a full list drops the event
// and sets overflow.
void push_insert_event(InsertEventList& list, const InsertEvent& event) noexcept;
void clear_insert_events(InsertEventList& list) noexcept;
std::span<const InsertEvent> recorded_insert_events(const InsertEventList& list) noexcept;

// The channel a role's notes travel on: keys 7, bass 0, drums 9, guitar 1 + string.
std::uint8_t insert_channel(session::PartRole role, std::uint8_t lane) noexcept;

}  // namespace player::stream
