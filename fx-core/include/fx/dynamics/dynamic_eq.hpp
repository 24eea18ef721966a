// Dynamic EQ: one bell band per channel whose gain is a static gain plus a dynamic part driven
// by the level of the same band in the input (a band-pass detector with a peak/RMS blend and a
// soft-knee curve). A negative range cuts the band when it gets loud, a positive one boosts it.
//
//   auto eq = fx::new_dynamic_eq(48000.0f, values);   // 13 values, descriptor order
//   auto [l, r] = fx::process_dynamic_eq_frame(eq, l_in, r_in);
//   float cut_db = fx::dynamic_eq_reduction_meter(eq);
#pragma once

#include <array>
#include <span>
#include <utility>

#include "fft/svf.hpp"
#include "fx/parameter_block.hpp"

namespace fx {

inline constexpr std::size_t kDynamicEqParameters = 13;

struct DynamicEqChannel {
    fft::SvfState detector;
    fft::SvfState equaliser;
    double mean_square = 0.0;
    float amount = 0.0f;  // current dynamic amount, dB, >= 0
};

struct DynamicEq {
    std::array<DynamicEqChannel, 2> channels;
    ParameterBlock<kDynamicEqParameters> values{};
    float rms_coeff = 1.0f;
    float sample_rate = 48000.0f;
    float attack_coeff = 1.0f;
    float release_coeff = 1.0f;
    float slope = 0.0f;  // 1 - 1 / ratio
    bool attack_stale = false;   // the attack time changed since attack_coeff was derived
    bool release_stale = false;  // the release time changed since release_coeff was derived
};

DynamicEq new_dynamic_eq(float sample_rate, std::span<const double> values);
void configure_dynamic_eq(DynamicEq& node, const ParameterBlock<kDynamicEqParameters>& values);
void reset_dynamic_eq(DynamicEq& node);
std::pair<float, float> process_dynamic_eq_frame(DynamicEq& node, float left, float right);
// The cut currently applied, dB: (1 - listen) * min(max(amount L, amount R), max(-range, 0)).
float dynamic_eq_reduction_meter(const DynamicEq& node);

}  // namespace fx
