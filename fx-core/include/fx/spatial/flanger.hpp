// Flanger: a short modulated delay per channel with low-passed feedback, optional polarity
// inversion of the wet signal and a right-channel LFO phase offset. Its two rings hold 20 ms
// each: the longest base delay plus the largest sweep.
// The engine is built from the planned rings; planning is the only part that can fail.
//
//   auto plan = fx::plan_flanger_storage(48000.0f);
//   auto flanger = fx::new_flanger(48000.0f, *plan, values);   // 8 values, descriptor order
//   auto [l, r] = fx::process_flanger_frame(flanger, l_in, r_in);
#pragma once

#include <array>
#include <expected>
#include <span>
#include <utility>

#include "fx/history/buffer.hpp"
#include "fx/move_only.hpp"
#include "fx/parameter_block.hpp"
#include "fx/storage.hpp"

namespace fx {

inline constexpr std::size_t kFlangerParameters = 8;

// A pair of rings at the sample rate held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<HistoryPlan, StorageError> plan_flanger_storage(float sample_rate);

struct Flanger {
    std::array<HistoryBuffer, 2> rings;
    double sample_rate = 48000.0;
    std::array<float, 2> lowpass_state{};
    double lfo_phase = 0.0;
    double sin_phase = 0.0;  // of "Right modulation phase"
    double cos_phase = 1.0;
    ParameterBlock<kFlangerParameters> values{};
    float lowpass_coeff = 1.0f;
    [[no_unique_address]] MoveOnly move_only;
};

// `plan` is plan_flanger_storage's pair at this sample rate; shorter rings or a block of the
// wrong length are a broken invariant (support::InternalError).
Flanger new_flanger(float sample_rate, const HistoryPlan& plan, std::span<const double> values);
// Values are held inside their ranges; a non-finite one keeps the previous value.
void configure_flanger(Flanger& node, const ParameterBlock<kFlangerParameters>& values);
// Rings and feedback states cleared, the LFO back at phase 0.
void reset_flanger(Flanger& node);
std::pair<float, float> process_flanger_frame(Flanger& node, float left, float right);

}  // namespace fx
