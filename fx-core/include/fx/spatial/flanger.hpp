// Flanger: a short modulated delay per channel with filtered feedback. Its two rings hold 20 ms
// each: the longest base delay plus the largest sweep.
// The engine is built from the planned rings; planning is the only part that can fail.
#pragma once

#include <expected>

#include "fx/history/buffer.hpp"
#include "fx/storage.hpp"

namespace fx {

// A pair of rings at the sample rate held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<HistoryPlan, StorageError> plan_flanger_storage(float sample_rate);

}  // namespace fx
