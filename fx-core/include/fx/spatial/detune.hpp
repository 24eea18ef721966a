// Stereo detune: two pitch-shifted voices read from delay memory, spliced where the signal
// matches. Its two rings hold 147 ms each, room for the longest voice delay and its splices.
// The engine is built from the planned rings; planning is the only part that can fail.
#pragma once

#include <expected>

#include "fx/history/buffer.hpp"
#include "fx/storage.hpp"

namespace fx {

// A pair of rings at the sample rate held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<HistoryPlan, StorageError> plan_stereo_detune_storage(float sample_rate);

}  // namespace fx
