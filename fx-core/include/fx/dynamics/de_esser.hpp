// De-esser: a band-pass detector around the sibilance frequency feeds an RMS level into a gain
// computer; the gain, never below a maximum-reduction floor, is applied to the whole signal or
// only to the sibilance band ("Split-band blend"), with an optional listen path that outputs the
// detector band.
//
//   auto ds = fx::new_de_esser(48000.0f, values);   // 13 values, descriptor order
//   auto [l, r] = fx::process_de_esser_frame(ds, l_in, r_in);
#pragma once

#include <array>
#include <span>
#include <utility>

#include "fft/svf.hpp"
#include "fx/dynamics/compressor.hpp"
#include "fx/parameter_block.hpp"

namespace fx {

inline constexpr std::size_t kDeEsserParameters = 13;

struct DeEsser {
    std::array<fft::SvfState, 2> bands;
    std::array<float, 2> mean_squares{};
    std::array<GainComputer, 2> gain_computers;
    ParameterBlock<kDeEsserParameters> values{};  // NaN until the first configuration
    float sample_rate = 48000.0f;
    float rms_coeff = 1.0f;
    float floor = 1.0f;
};

DeEsser new_de_esser(float sample_rate, std::span<const double> values);
void configure_de_esser(DeEsser& node, const ParameterBlock<kDeEsserParameters>& values);
std::pair<float, float> process_de_esser_frame(DeEsser& node, float left, float right);
void reset_de_esser(DeEsser& node);

}  // namespace fx
