// ProcessSetup: what IAudioProcessor::setupProcessing is told when a component is prepared
// (mode, sample size, the largest block and the sample rate).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst3_abi/audio_processor.hpp"

namespace vst3_abi {

// Process modes.
inline constexpr std::int32_t kRealtime = 0;
inline constexpr std::int32_t kPrefetch = 1;
inline constexpr std::int32_t kOffline = 2;
// Symbolic sample sizes.
inline constexpr std::int32_t kSample32 = 0;
inline constexpr std::int32_t kSample64 = 1;

struct ProcessSetup {
    std::int32_t process_mode;
    std::int32_t symbolic_sample_size;
    std::int32_t max_samples_per_block;
    double sample_rate;
};

static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, symbolic_sample_size) == 4 &&
              offsetof(ProcessSetup, max_samples_per_block) == 8 &&
              offsetof(ProcessSetup, sample_rate) == 16);

}  // namespace vst3_abi
