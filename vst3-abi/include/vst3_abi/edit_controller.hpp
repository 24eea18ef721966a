// The plug-in's edit controller as the host drives it (IEditController and its ParameterInfo
// record), the host's IComponentHandler it reports edits and restart requests through, and the
// IConnectionPoint over which a separate component and controller exchange messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst3_abi/component.hpp"
#include "vst3_abi/host_application.hpp"
#include "vst3_abi/ibstream.hpp"
#include "vst3_abi/plug_view.hpp"

namespace vst3_abi {

// restartComponent flag bits.
inline constexpr std::int32_t kReloadComponent = 0x1;
inline constexpr std::int32_t kIoChanged = 0x2;
inline constexpr std::int32_t kParamValuesChanged = 0x4;
inline constexpr std::int32_t kLatencyChanged = 0x8;
inline constexpr std::int32_t kParamTitlesChanged = 0x10;
inline constexpr std::int32_t kMidiCCAssignmentChanged = 0x20;

// ParameterInfo flag bits.
inline constexpr std::int32_t kCanAutomate = 0x1;
inline constexpr std::int32_t kIsReadOnly = 0x2;
inline constexpr std::int32_t kIsBypass = 0x10000;
// The unit every parameter belongs to unless it says otherwise.
inline constexpr std::int32_t kRootUnitId = 0;

struct ParameterInfo {
    std::uint32_t id;
    String128 title;
    String128 short_title;
    String128 units;
    std::int32_t step_count;
    double default_normalized_value;
    std::int32_t unit_id;
    std::int32_t flags;
};

static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, short_title) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, step_count) == 772 &&
              offsetof(ParameterInfo, default_normalized_value) == 776 &&
              offsetof(ParameterInfo, unit_id) == 784 && offsetof(ParameterInfo, flags) == 788);

class IComponentHandler : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

    virtual tresult beginEdit(std::uint32_t id) = 0;                             // slot 3
    virtual tresult performEdit(std::uint32_t id, double value_normalized) = 0;  // slot 4
    virtual tresult endEdit(std::uint32_t id) = 0;                               // slot 5
    virtual tresult restartComponent(std::int32_t flags) = 0;                    // slot 6

protected:
    ~IComponentHandler() = default;
};

class IEditController : public IPluginBase {
public:
    static constexpr Uid iid = kIEditControllerIid;

    virtual tresult setComponentState(IBStream* state) = 0;  // slot 5
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual std::int32_t getParameterCount() = 0;  // slot 8
    virtual tresult getParameterInfo(std::int32_t index, ParameterInfo* info) = 0;
    virtual tresult getParamStringByValue(std::uint32_t id, double value_normalized,
                                          String128 string) = 0;  // slot 10
    virtual tresult getParamValueByString(std::uint32_t id, const TChar* string,
                                          double* value_normalized) = 0;
    virtual double normalizedParamToPlain(std::uint32_t id, double value_normalized) = 0;
    virtual double plainParamToNormalized(std::uint32_t id, double plain_value) = 0;
    virtual double getParamNormalized(std::uint32_t id) = 0;  // slot 14
    virtual tresult setParamNormalized(std::uint32_t id, double value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;  // slot 16
    // The view comes with one reference for the caller.
    virtual IPlugView* createView(FIDString name) = 0;  // slot 17

protected:
    ~IEditController() = default;
};

class IConnectionPoint : public FUnknown {
public:
    static constexpr Uid iid = kIConnectionPointIid;

    virtual tresult connect(IConnectionPoint* other) = 0;     // slot 3
    virtual tresult disconnect(IConnectionPoint* other) = 0;  // slot 4
    virtual tresult notify(IMessage* message) = 0;            // slot 5

protected:
    ~IConnectionPoint() = default;
};

}  // namespace vst3_abi
