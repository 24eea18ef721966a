// The plug-in factory a module hands out from GetPluginFactory, in its three versions, and the
// records its info calls fill. The host zero-fills a record before each call; text fields are
// NUL-terminated when they fit and may fill the whole field when they do not.
//
// Version 2 and 3 append slots to the base interface, so one object answers all three ids.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst3_abi/funknown.hpp"

namespace vst3_abi {

struct PFactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};

struct PClassInfo {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2 {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t class_flags;
    char sub_categories[128];
    char vendor[64];
    char version[64];
    char sdk_version[64];
};

struct PClassInfoW {
    TUID cid;
    std::int32_t cardinality;
    char category[32];
    TChar name[64];
    std::uint32_t class_flags;
    char sub_categories[128];
    TChar vendor[64];
    TChar version[64];
    TChar sdk_version[64];
};

static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, url) == 64 &&
              offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, class_flags) == 116 &&
              offsetof(PClassInfo2, sub_categories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdk_version) == 376);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52 &&
              offsetof(PClassInfoW, class_flags) == 180 &&
              offsetof(PClassInfoW, sub_categories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdk_version) == 568);

// The one category of class the host hosts.
inline constexpr const char* kAudioModuleClass = "Audio Module Class";

class IPluginFactory : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;            // slot 3
    virtual std::int32_t countClasses() = 0;                           // slot 4
    virtual tresult getClassInfo(std::int32_t index, PClassInfo* info) = 0;  // slot 5
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;  // slot 6

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr Uid iid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

    virtual tresult getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;  // slot 7

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr Uid iid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

    virtual tresult getClassInfoUnicode(std::int32_t index, PClassInfoW* info) = 0;  // slot 8
    // Slot 9. The host never calls it: inspection must not give a factory a host context.
    virtual tresult setHostContext(FUnknown* context) = 0;

protected:
    ~IPluginFactory3() = default;
};

}  // namespace vst3_abi
