// Saturation node: a stereo waveshaper run at four times the rate through the FIR oversampler,
// with a DC-blocking low cut and a one-pole high cut on the wet path, drive compensation and a
// dry path delayed 42 frames to line up with the wet one.
//
//   auto sat = fx::new_saturation_node(48000.0f, values);   // 8 values, descriptor order
//   fx::update_saturation(sat, stepped_values);              // derives only what changed
//   auto [l, r] = fx::process_saturation_frame(sat, l_in, r_in);
#pragma once

#include <array>
#include <span>
#include <utility>

#include "fx/distortion/fir_oversampler.hpp"
#include "fx/parameter_block.hpp"

namespace fx {

inline constexpr std::size_t kSaturationParameters = 8;

// Algebraic sigmoid (curve 0) blended into the clipped cubic (curve 1).
float saturation_shape(float x, float curve);

struct SaturationChannel {
    FirOversampler oversampler;
    std::array<float, kFirOversamplerLatency> dry{};
    float low_cut_state = 0.0f;
    float high_cut_state = 0.0f;
};

struct SaturationNode {
    std::array<SaturationChannel, 2> channels;
    std::uint32_t dry_position = 0;
    float drive_gain = 1.0f;
    float output_gain = 1.0f;
    float bias_offset = 0.0f;
    float low_cut_coeff = 0.0f;
    float high_cut_coeff = 1.0f;
    float sample_rate = 48000.0f;
    ParameterBlock<kSaturationParameters> values{};   // sanitised, as the engine reads them
    ParameterBlock<kSaturationParameters> applied{};  // NaN until the first update
};

SaturationNode new_saturation_node(float sample_rate, std::span<const double> values);
void update_saturation(SaturationNode& node, const ParameterBlock<kSaturationParameters>& values);
std::pair<float, float> process_saturation_frame(SaturationNode& node, float left, float right);
// Clears rings, filter states and the dry delay; parameters and coefficients stay.
void reset_saturation(SaturationNode& node);

}  // namespace fx
