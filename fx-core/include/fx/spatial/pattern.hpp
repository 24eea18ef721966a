// Pattern delay: eight taps at multiples of one base time (up to 1500 ms times a factor of 4,
// so 6000 ms of memory per channel), with feedback from a chosen tap and a wet tone stage.
#pragma once

#include <expected>

#include "fx/history/buffer.hpp"
#include "fx/storage.hpp"

namespace fx {

struct PatternDelayStorage {
    float sample_rate = 48000.0f;
    HistoryPlan plan;  // two rings of ceil(6000 ms * fs) + 3 samples
    bool operator==(const PatternDelayStorage&) const = default;
};

// The sample rate is held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<PatternDelayStorage, StorageError> pattern_delay_storage(float sample_rate);

}  // namespace fx
