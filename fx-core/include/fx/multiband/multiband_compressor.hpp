// Multiband compressor node: the input is split into low, mid and high bands, each compressed by
// its own stereo compressor engine whose gain never falls below a floor (makeup minus the band's
// reduction cap), blended in parallel and summed; one band can be soloed with a 4 ms glide.
//
//   auto mb = fx::new_multiband_compressor(48000.0f, values);   // 32 values, descriptor order
//   fx::update_multiband_compressor(mb, stepped_values);
//   auto [l, r] = fx::process_multiband_compressor_frame(mb, l_in, r_in);
#pragma once

#include <array>
#include <span>
#include <utility>

#include "fx/dynamics/compressor.hpp"
#include "fx/multiband/splitter.hpp"
#include "fx/parameter_block.hpp"

namespace fx {

inline constexpr std::size_t kMultibandCompressorParameters = 32;

struct CompressorBand {
    Compressor engine;
    float floor_gain = 1.0f;  // linear
    float cap_db = 0.0f;
    float makeup_db = 0.0f;
};

struct MultibandCompressor {
    std::array<CompressorBand, 3> bands;
    StereoSplitter splitter;
    std::array<SmoothedValue<double>, 3> solo_weights{};
    std::size_t solo = 0;
    float parallel_mix = 1.0f;
    float sample_rate = 48000.0f;
    ParameterBlock<kMultibandCompressorParameters> values{};
};

MultibandCompressor new_multiband_compressor(float sample_rate, std::span<const double> values);
void update_multiband_compressor(MultibandCompressor& node, const ParameterBlock<kMultibandCompressorParameters>& values);
std::pair<float, float> process_multiband_compressor_frame(MultibandCompressor& node, float left, float right);
void reset_multiband_compressor(MultibandCompressor& node);

}  // namespace fx
