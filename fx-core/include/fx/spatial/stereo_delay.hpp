// Stereo delay: two modulated delay lines with tempo-synced times, cross-fed filtered feedback,
// input ducking and wet stereo width. Its two rings hold 2006 ms each: the longest delay (2000 ms)
// plus the 6 ms modulation depth.
// The engine is built from the planned rings; planning is the only part that can fail.
#pragma once

#include <expected>

#include "fx/history/buffer.hpp"
#include "fx/storage.hpp"

namespace fx {

// A pair of rings at the sample rate held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<HistoryPlan, StorageError> plan_stereo_delay_storage(float sample_rate);

}  // namespace fx
