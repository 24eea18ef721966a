// FUnknown, the base of every VST3 interface, and the ids of the interfaces that later
// declarations only name.
//
// An interface is a class of pure virtual methods: slots 0-2 are queryInterface, addRef and
// release, then its own methods in their stated order, and a derived interface appends. Each
// has a protected non-virtual destructor (a virtual one would add two slots) and no calling
// convention marker, as the Linux ABI has none.
#pragma once

#include <cstdint>

#include "vst3_abi/types.hpp"

namespace vst3_abi {

class FUnknown {
public:
    static constexpr Uid iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;

protected:
    ~FUnknown() = default;
};

// Ids of interfaces the host asks for or answers about before their methods are declared here.
inline constexpr Uid kIComponentIid = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid kIAudioProcessorIid =
    make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid kIEditControllerIid =
    make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid kIConnectionPointIid =
    make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid kIUnitInfoIid = make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid kIProgramListDataIid =
    make_uid(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);
inline constexpr Uid kIMidiMappingIid = make_uid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Uid kIMidiMapping2Iid = make_uid(0x6DE14B88, 0x03F94F09, 0xA2552F0F, 0x9326593E);
inline constexpr Uid kIComponentHandler2Iid =
    make_uid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

}  // namespace vst3_abi
