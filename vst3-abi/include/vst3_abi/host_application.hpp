// The interfaces of the host application object every plug-in instance is initialised with, and
// of the messages and attribute lists it creates for talk between component and controller.
#pragma once

#include <cstdint>

#include "vst3_abi/funknown.hpp"

namespace vst3_abi {

// Declares the calls that cross between a host object and a plug-in, purely as vtable layout. An
// IHostApplication creates objects by class and interface id; an IMessage made that way carries an
// id string and exposes an IAttributeList, which stores typed values under string keys. Own
// methods start at slot 3, after FUnknown's three, so reordering or inserting one shifts each
// later slot and breaks binaries already built.
class IAttributeList : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    using AttrID = const char*;

    virtual tresult setInt(AttrID id, std::int64_t value) = 0;
    virtual tresult getInt(AttrID id, std::int64_t* value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double* value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size counts bytes, not characters: a 128-element TChar buffer is passed as 256.
    virtual tresult getString(AttrID id, TChar* string, std::uint32_t size_in_bytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, std::uint32_t size_in_bytes) = 0;
    // Hands back a pointer and a size instead of filling a caller's buffer as getString does.
    virtual tresult getBinary(AttrID id, const void** data, std::uint32_t* size_in_bytes) = 0;

protected:
    ~IAttributeList() = default;
};

class IMessage : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;

protected:
    ~IMessage() = default;
};

class IHostApplication : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

    virtual tresult getName(String128 name) = 0;
    // The parameter `iid` hides the class constant of the same name here.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;

protected:
    ~IHostApplication() = default;
};

class IPlugInterfaceSupport : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);

    virtual tresult isPlugInterfaceSupported(const TUID iid) = 0;

protected:
    ~IPlugInterfaceSupport() = default;
};

}  // namespace vst3_abi
