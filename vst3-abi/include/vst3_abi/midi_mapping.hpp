// How an edit controller assigns MIDI controllers to its parameters: IMidiMapping asks one
// (bus, channel, controller) at a time, IMidiMapping2 hands over whole lists for MIDI 1.0 and
// MIDI 2.0 controllers, the host owning the arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst3_abi/funknown.hpp"

namespace vst3_abi {

// Controller numbers past the 128 control changes: channel aftertouch 128, pitch bend 129.
inline constexpr std::int16_t kAfterTouch = 128;
inline constexpr std::int16_t kControllerCount = 130;

// Direction of an IMidiMapping2 query.
inline constexpr std::int32_t kMidiInput = 0;

struct Midi1ControllerParamIdAssignment {
    std::uint32_t parameter_id;
    std::int32_t bus_index;
    std::uint8_t channel;
    std::int16_t controller;
};

static_assert(sizeof(Midi1ControllerParamIdAssignment) == 12);
static_assert(offsetof(Midi1ControllerParamIdAssignment, bus_index) == 4 &&
              offsetof(Midi1ControllerParamIdAssignment, channel) == 8 &&
              offsetof(Midi1ControllerParamIdAssignment, controller) == 10);

// A MIDI 2.0 controller: byte 0 the bank (bits 0-6) and the registered flag (bit 7), byte 1 the
// index (bits 0-6). Kept as raw bytes so the bit layout is ours, not a compiler's.
struct Midi2Controller {
    std::uint8_t bank_and_registered;
    std::uint8_t index;
};

struct Midi2ControllerParamIdAssignment {
    std::uint32_t parameter_id;
    std::int32_t bus_index;
    std::uint8_t channel;
    Midi2Controller controller;
};

static_assert(sizeof(Midi2ControllerParamIdAssignment) == 12);
static_assert(offsetof(Midi2ControllerParamIdAssignment, channel) == 8 &&
              offsetof(Midi2ControllerParamIdAssignment, controller) == 9);

template <typename Assignment>
struct AssignmentList {
    std::uint32_t count;
    Assignment* map;  // the host's array of `count` entries
};

using Midi1ControllerParamIdAssignmentList = AssignmentList<Midi1ControllerParamIdAssignment>;
using Midi2ControllerParamIdAssignmentList = AssignmentList<Midi2ControllerParamIdAssignment>;

static_assert(sizeof(Midi1ControllerParamIdAssignmentList) == 16 &&
              offsetof(Midi1ControllerParamIdAssignmentList, map) == 8);

class IMidiMapping : public FUnknown {
public:
    static constexpr Uid iid = kIMidiMappingIid;

    virtual tresult getMidiControllerAssignment(std::int32_t bus_index, std::int16_t channel,
                                                std::int16_t controller,
                                                std::uint32_t* id) = 0;  // slot 3

protected:
    ~IMidiMapping() = default;
};

class IMidiMapping2 : public FUnknown {
public:
    static constexpr Uid iid = kIMidiMapping2Iid;

    virtual std::uint32_t getNumMidi2ControllerAssignments(std::int32_t direction) = 0;  // 3
    virtual tresult getMidi2ControllerAssignments(
        std::int32_t direction, const Midi2ControllerParamIdAssignmentList& list) = 0;  // 4
    virtual std::uint32_t getNumMidi1ControllerAssignments(std::int32_t direction) = 0;  // 5
    virtual tresult getMidi1ControllerAssignments(
        std::int32_t direction, const Midi1ControllerParamIdAssignmentList& list) = 0;  // 6

protected:
    ~IMidiMapping2() = default;
};

}  // namespace vst3_abi
