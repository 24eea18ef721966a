// The plug-in's component as the host drives it: IPluginBase (initialise and terminate),
// IComponent (its buses, activation and state) and the BusInfo record a bus is described by.
//
// Media types, directions and bus types are 32-bit values on the ABI; the host zero-fills a
// BusInfo before each getBusInfo call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst3_abi/funknown.hpp"
#include "vst3_abi/ibstream.hpp"

namespace vst3_abi {

// Media types.
inline constexpr std::int32_t kAudio = 0;
inline constexpr std::int32_t kEvent = 1;
// Bus directions.
inline constexpr std::int32_t kInput = 0;
inline constexpr std::int32_t kOutput = 1;
// Bus types.
inline constexpr std::int32_t kMain = 0;
inline constexpr std::int32_t kAux = 1;
// BusInfo flag bits.
inline constexpr std::uint32_t kDefaultActive = 1;
inline constexpr std::uint32_t kIsControlVoltage = 2;

struct BusInfo {
    std::int32_t media_type;
    std::int32_t direction;
    std::int32_t channel_count;
    String128 name;
    std::int32_t bus_type;
    std::uint32_t flags;
};

static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, direction) == 4 && offsetof(BusInfo, channel_count) == 8 &&
              offsetof(BusInfo, name) == 12 && offsetof(BusInfo, bus_type) == 268 &&
              offsetof(BusInfo, flags) == 272);

// The host never asks for routing information; the record stays opaque.
struct RoutingInfo;

class IPluginBase : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

    virtual tresult initialize(FUnknown* context) = 0;  // slot 3
    virtual tresult terminate() = 0;                    // slot 4

protected:
    ~IPluginBase() = default;
};

class IComponent : public IPluginBase {
public:
    static constexpr Uid iid = kIComponentIid;

    virtual tresult getControllerClassId(TUID class_id) = 0;  // slot 5
    virtual tresult setIoMode(std::int32_t mode) = 0;
    virtual std::int32_t getBusCount(std::int32_t media_type, std::int32_t direction) = 0;
    virtual tresult getBusInfo(std::int32_t media_type, std::int32_t direction,
                               std::int32_t index, BusInfo* bus) = 0;  // slot 8
    virtual tresult getRoutingInfo(RoutingInfo* in_info, RoutingInfo* out_info) = 0;
    virtual tresult activateBus(std::int32_t media_type, std::int32_t direction,
                                std::int32_t index, TBool state) = 0;  // slot 10
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;  // slot 13

protected:
    ~IComponent() = default;
};

}  // namespace vst3_abi
