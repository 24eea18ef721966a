// The events of one process call: the 48-byte Event record with its typed payloads, and
// IEventList, through which the host hands events in and a processor hands events out.
//
// getEvent copies the whole record; pointers inside a payload (data bytes, texts) belong to
// whoever added the event and stay valid only as that owner says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst3_abi/funknown.hpp"

namespace vst3_abi {

// Event types.
inline constexpr std::uint16_t kNoteOnEvent = 0;
inline constexpr std::uint16_t kNoteOffEvent = 1;
inline constexpr std::uint16_t kDataEvent = 2;
inline constexpr std::uint16_t kPolyPressureEvent = 3;
inline constexpr std::uint16_t kNoteExpressionValueEvent = 4;
inline constexpr std::uint16_t kNoteExpressionTextEvent = 5;
inline constexpr std::uint16_t kChordEvent = 6;
inline constexpr std::uint16_t kScaleEvent = 7;
inline constexpr std::uint16_t kNoteExpressionIntValueEvent = 8;
// Sits at the top of the 16-bit range, apart from the run of 0 to 8, so a small table indexed by
// type does not cover it.
inline constexpr std::uint16_t kLegacyMIDICCOutEvent = 65535;

// Event flag bits.
inline constexpr std::uint16_t kIsLive = 1;

// Controller numbers of a legacy MIDI CC event that carry a second value byte.
inline constexpr std::uint8_t kPitchBend = 129;
inline constexpr std::uint8_t kCtrlPolyPressure = 131;

struct NoteOnEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float tuning;
    float velocity;
    std::int32_t length;
    std::int32_t note_id;
};

// Not a shortened NoteOnEvent, as the fields are in another order. Offset 4 holds velocity here
// and tuning there, and note_id is at 8 here and 16 there, so each must be read through its own
// union member.
struct NoteOffEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float velocity;
    std::int32_t note_id;
    float tuning;
};

struct DataEvent {
    std::uint32_t size;
    std::uint32_t type;
    const std::uint8_t* bytes;
};

struct PolyPressureEvent {
    std::int16_t channel;
    std::int16_t pitch;
    float pressure;
    std::int32_t note_id;
};

struct NoteExpressionValueEvent {
    std::uint32_t type_id;
    std::int32_t note_id;
    double value;
};

// The largest payload. Three 32-bit fields take 12 bytes, then 4 bytes of padding bring the
// pointer to offset 16, for 24 in all.
struct NoteExpressionTextEvent {
    std::uint32_t type_id;
    std::int32_t note_id;
    std::uint32_t text_len;  // UTF-16 units, without the terminator
    const TChar* text;
};

struct ChordEvent {
    std::int16_t root;
    std::int16_t bass_note;
    std::int16_t mask;
    std::uint16_t text_len;
    const TChar* text;
};

// One 16-bit field fewer than ChordEvent, so 2 bytes of padding come before the pointer and the
// size is still 16.
struct ScaleEvent {
    std::int16_t root;
    std::int16_t mask;
    std::uint16_t text_len;
    const TChar* text;
};

// Laid out like NoteExpressionValueEvent, with an integer at offset 8 where that one has a double.
// Only the event's type tells them apart.
struct NoteExpressionIntValueEvent {
    std::uint32_t type_id;
    std::int32_t note_id;
    std::uint64_t value;
};

struct LegacyMIDICCOutEvent {
    // Unsigned because numbers such as 129 and 131 do not fit in a signed byte.
    std::uint8_t control_number;
    std::int8_t channel;
    std::int8_t value;
    std::int8_t value2;
};

struct Event {
    std::int32_t bus_index;
    std::int32_t sample_offset;
    double ppq_position;
    std::uint16_t flags;
    std::uint16_t type;
    // The type field says which member to read. The header fields end at byte 20, but the pointers
    // and doubles need 8-byte alignment, so the union starts at 24, and its largest member of 24
    // bytes brings the record to 48.
    union {
        NoteOnEvent note_on;
        NoteOffEvent note_off;
        DataEvent data;
        PolyPressureEvent poly_pressure;
        NoteExpressionValueEvent note_expression_value;
        NoteExpressionTextEvent note_expression_text;
        ChordEvent chord;
        ScaleEvent scale;
        NoteExpressionIntValueEvent note_expression_int_value;
        LegacyMIDICCOutEvent midi_cc_out;
    };
};

// These checks stop the build when a layout drifts, since host and plug-in are compiled separately
// and share the records as raw memory. They assume 8-byte pointers, so a 32-bit target fails here.
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, sample_offset) == 4 && offsetof(Event, ppq_position) == 8 &&
              offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 &&
              offsetof(Event, note_on) == 24);
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, tuning) == 4 &&
              offsetof(NoteOnEvent, velocity) == 8 && offsetof(NoteOnEvent, length) == 12 &&
              offsetof(NoteOnEvent, note_id) == 16);
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, velocity) == 4 &&
              offsetof(NoteOffEvent, note_id) == 8 && offsetof(NoteOffEvent, tuning) == 12);
static_assert(sizeof(DataEvent) == 16 && offsetof(DataEvent, type) == 4 &&
              offsetof(DataEvent, bytes) == 8);
static_assert(sizeof(PolyPressureEvent) == 12 && offsetof(PolyPressureEvent, pressure) == 4 &&
              offsetof(PolyPressureEvent, note_id) == 8);
static_assert(sizeof(NoteExpressionValueEvent) == 16 &&
              offsetof(NoteExpressionValueEvent, note_id) == 4 &&
              offsetof(NoteExpressionValueEvent, value) == 8);
static_assert(sizeof(NoteExpressionTextEvent) == 24 &&
              offsetof(NoteExpressionTextEvent, text_len) == 8 &&
              offsetof(NoteExpressionTextEvent, text) == 16);
static_assert(sizeof(ChordEvent) == 16 && offsetof(ChordEvent, bass_note) == 2 &&
              offsetof(ChordEvent, mask) == 4 && offsetof(ChordEvent, text_len) == 6 &&
              offsetof(ChordEvent, text) == 8);
static_assert(sizeof(ScaleEvent) == 16 && offsetof(ScaleEvent, mask) == 2 &&
              offsetof(ScaleEvent, text_len) == 4 && offsetof(ScaleEvent, text) == 8);
static_assert(sizeof(NoteExpressionIntValueEvent) == 16 &&
              offsetof(NoteExpressionIntValueEvent, value) == 8);
static_assert(sizeof(LegacyMIDICCOutEvent) == 4 && offsetof(LegacyMIDICCOutEvent, channel) == 1 &&
              offsetof(LegacyMIDICCOutEvent, value) == 2 &&
              offsetof(LegacyMIDICCOutEvent, value2) == 3);

// Methods are called by their position in the vtable, after the three of FUnknown. Reordering them
// or inserting one would send calls from the other side to the wrong function.
class IEventList : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

    virtual std::int32_t getEventCount() = 0;                         // slot 3
    virtual tresult getEvent(std::int32_t index, Event* event) = 0;  // slot 4
    virtual tresult addEvent(Event* event) = 0;                       // slot 5

protected:
    // Protected and not virtual, so it takes no vtable slot and outside code cannot delete an
    // object through an IEventList pointer.
    ~IEventList() = default;
};

}  // namespace vst3_abi
