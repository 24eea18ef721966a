// IUnitInfo: a plug-in's units and the program lists (presets) they offer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst3_abi/funknown.hpp"
#include "vst3_abi/types.hpp"

namespace vst3_abi {

// The struct crosses the ABI by pointer, so field order and widths are fixed: a field added, moved
// or resized here would make host and plug-in read different memory.
struct ProgramListInfo {
    std::int32_t id;
    String128 name;
    std::int32_t program_count;
};

// id takes 4 bytes, so name starts at 4; its 128 two-byte characters end at 260, and the 4-byte
// count brings the size to 264 with no padding.
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, name) == 4 &&
              offsetof(ProgramListInfo, program_count) == 260);

// Only passed through here; its fields are never read.
struct UnitInfo {
    std::int32_t id;
    std::int32_t parent_unit_id;
    String128 name;
    std::int32_t program_list_id;
};

// Two 4-byte ids, 256 bytes of name and one more 4-byte id: 4 + 4 + 256 + 4 = 268.
static_assert(sizeof(UnitInfo) == 268);

// A declaration is enough, since only a pointer to it appears below.
class IBStream;

// Declaration order fixes the table slots, after the three of FUnknown: inserting, removing or
// reordering a virtual method shifts all those behind it.
class IUnitInfo : public FUnknown {
public:
    static constexpr Uid iid = kIUnitInfoIid;

    virtual std::int32_t getUnitCount() = 0;                                   // slot 3
    virtual tresult getUnitInfo(std::int32_t unit_index, UnitInfo* info) = 0;  // slot 4
    virtual std::int32_t getProgramListCount() = 0;                            // slot 5
    virtual tresult getProgramListInfo(std::int32_t list_index, ProgramListInfo* info) = 0;
    // As a parameter, String128 is just a char16_t pointer, so sizeof on it does not give the
    // 256-byte buffer size.
    virtual tresult getProgramName(std::int32_t list_id, std::int32_t program_index,
                                   String128 name) = 0;  // slot 7
    virtual tresult getProgramInfo(std::int32_t list_id, std::int32_t program_index,
                                   const char* attribute_id, String128 value) = 0;
    virtual tresult hasProgramPitchNames(std::int32_t list_id, std::int32_t program_index) = 0;
    virtual tresult getProgramPitchName(std::int32_t list_id, std::int32_t program_index,
                                        std::int16_t midi_pitch, String128 name) = 0;  // 10
    virtual std::int32_t getSelectedUnit() = 0;
    virtual tresult selectUnit(std::int32_t unit_id) = 0;
    virtual tresult getUnitByBus(std::int32_t media_type, std::int32_t direction,
                                 std::int32_t bus_index, std::int32_t channel,
                                 std::int32_t* unit_id) = 0;
    virtual tresult setUnitProgramData(std::int32_t list_or_unit_id, std::int32_t program_index,
                                       IBStream* data) = 0;  // slot 14

protected:
    // Protected, so code outside cannot delete through the interface, and not virtual, because a
    // virtual destructor would add entries to the table.
    ~IUnitInfo() = default;
};

}  // namespace vst3_abi
