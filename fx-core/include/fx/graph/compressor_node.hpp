// The compressor as an effect-graph node: the stereo compressor engine driven by sixteen values,
// with a parallel (dry/wet) blend and a crossfade to the key signal. Detector values and key
// values reach the engine only when they change.
//
//   auto node = fx::new_compressor_node(48000.0f, values);   // 16 values, descriptor order
//   fx::update_compressor_node(node, stepped_values);
//   auto [l, r] = fx::process_compressor_node_frame(node, l_in, r_in);
#pragma once

#include <array>
#include <span>
#include <utility>

#include "fx/dynamics/compressor.hpp"
#include "fx/parameter_block.hpp"

namespace fx {

inline constexpr std::size_t kCompressorNodeParameters = 16;

struct CompressorNode {
    std::array<float, kCompressorNodeParameters> applied{};  // as the engine last received them
    Compressor engine;
    float parallel_mix = 1.0f;
};

// The six detector values (threshold, ratio, attack, release, knee, makeup) as the engine's curve.
CompressorCurve compressor_curve_of(std::span<const float, 6> detector);

CompressorNode new_compressor_node(float sample_rate, std::span<const double> values);
void update_compressor_node(CompressorNode& node, const ParameterBlock<kCompressorNodeParameters>& values);
std::pair<float, float> process_compressor_node_frame(CompressorNode& node, float left, float right);
void reset_compressor_node(CompressorNode& node);

}  // namespace fx
