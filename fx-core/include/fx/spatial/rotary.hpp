// Rotary speaker: a crossover splits each channel into a drum and a horn band, each delayed by
// its rotor's changing distance to the microphone (Doppler). Each bank holds four rings of
// 7.49271137026239 ms: 2.57 m (the farthest microphone plus the larger rotor radius) at 343 m/s.
// The engine keeps two such banks (band signals, rotor angle tables), so its heap is twice the plan.
#pragma once

#include <expected>

#include "fx/history/buffer.hpp"
#include "fx/storage.hpp"

namespace fx {

// One bank of four rings at the sample rate held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<HistoryPlan, StorageError> plan_rotary_storage(float sample_rate);

}  // namespace fx
