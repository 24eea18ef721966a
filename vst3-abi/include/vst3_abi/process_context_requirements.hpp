// IProcessContextRequirements: which fields of the ProcessContext a processor reads, so a host
// may leave the others unfilled.
#pragma once

#include <cstdint>

#include "vst3_abi/funknown.hpp"

namespace vst3_abi {

// Bits of getProcessContextRequirements.
inline constexpr std::uint32_t kNeedSystemTime = 1u << 0;
inline constexpr std::uint32_t kNeedContinousTimeSamples = 1u << 1;
inline constexpr std::uint32_t kNeedProjectTimeMusic = 1u << 2;
inline constexpr std::uint32_t kNeedBarPositionMusic = 1u << 3;
inline constexpr std::uint32_t kNeedCycleMusic = 1u << 4;
inline constexpr std::uint32_t kNeedSamplesToNextClock = 1u << 5;
inline constexpr std::uint32_t kNeedTempo = 1u << 6;
inline constexpr std::uint32_t kNeedTimeSignature = 1u << 7;
inline constexpr std::uint32_t kNeedChord = 1u << 8;
inline constexpr std::uint32_t kNeedFrameRate = 1u << 9;
inline constexpr std::uint32_t kNeedTransportState = 1u << 10;

class IProcessContextRequirements : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

    virtual std::uint32_t getProcessContextRequirements() = 0;  // slot 3

protected:
    ~IProcessContextRequirements() = default;
};

}  // namespace vst3_abi
