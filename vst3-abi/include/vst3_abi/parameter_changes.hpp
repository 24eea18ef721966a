// The parameter changes of one process call: IParameterChanges holds one IParamValueQueue per
// changed parameter, each a list of (sample offset, normalized value) points in time order.
//
// Queues handed out by getParameterData and addParameterData are borrowed: they live as long
// as their changes object and carry no reference for the caller.
#pragma once

#include <cstdint>

#include "vst3_abi/funknown.hpp"

namespace vst3_abi {

using ParamID = std::uint32_t;
using ParamValue = double;

inline constexpr ParamID kNoParamId = 0xFFFFFFFF;

class IParamValueQueue : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

    virtual ParamID getParameterId() = 0;      // slot 3
    virtual std::int32_t getPointCount() = 0;  // slot 4
    virtual tresult getPoint(std::int32_t index, std::int32_t* sample_offset,
                             ParamValue* value) = 0;  // slot 5
    virtual tresult addPoint(std::int32_t sample_offset, ParamValue value,
                             std::int32_t* index) = 0;  // slot 6

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

    virtual std::int32_t getParameterCount() = 0;                         // slot 3
    virtual IParamValueQueue* getParameterData(std::int32_t index) = 0;  // slot 4
    virtual IParamValueQueue* addParameterData(const ParamID* id,
                                               std::int32_t* index) = 0;  // slot 5

protected:
    ~IParameterChanges() = default;
};

}  // namespace vst3_abi
