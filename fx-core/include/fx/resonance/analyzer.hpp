// Resonance analysis plan: the analyzer decimates the input to at most 36 kHz and transforms
// blocks of a power-of-two size whose bins are at most 38 Hz wide.
#pragma once

#include <cstdint>

namespace fx {

struct ResonancePlan {
    double analysis_rate = 48000.0;  // sample_rate / decimation
    std::uint32_t decimation = 1;
    std::uint64_t size = 1;          // transform size N
    float sample_rate = 48000.0f;
    bool operator==(const ResonancePlan&) const = default;
};

// The sample rate is held to 8 kHz..384 kHz (non-finite: 48 kHz).
ResonancePlan plan_resonance_analysis(float sample_rate);

}  // namespace fx
