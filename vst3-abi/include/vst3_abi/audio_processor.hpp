// IAudioProcessor: the processing side of a component, and the speaker arrangements its audio
// buses are negotiated with.
//
// A speaker arrangement is a 64-bit mask with one bit per speaker, so its set bits are the
// bus's channel count. ProcessSetup and ProcessData are declared with preparation and block
// processing; here they are only named.
#pragma once

#include <cstdint>

#include "vst3_abi/funknown.hpp"

namespace vst3_abi {

using SpeakerArrangement = std::uint64_t;

inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kSpeakerM = 0x80000;  // mono: the centre speaker's bit
inline constexpr SpeakerArrangement kStereo = 0x3;        // left and right

struct ProcessSetup;
struct ProcessData;

class IAudioProcessor : public FUnknown {
public:
    static constexpr Uid iid = kIAudioProcessorIid;

    // Slot 3. Either array may be null when its count is 0.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t input_count,
                                       SpeakerArrangement* outputs,
                                       std::int32_t output_count) = 0;
    virtual tresult getBusArrangement(std::int32_t direction, std::int32_t index,
                                      SpeakerArrangement* arrangement) = 0;
    virtual tresult canProcessSampleSize(std::int32_t symbolic_sample_size) = 0;
    virtual std::uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup* setup) = 0;  // slot 7
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData* data) = 0;
    virtual std::uint32_t getTailSamples() = 0;  // slot 10

protected:
    ~IAudioProcessor() = default;
};

}  // namespace vst3_abi
