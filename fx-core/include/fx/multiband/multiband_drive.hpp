// Multiband (harmonic) drive node: the input is split into low, mid and high bands; each band is
// driven through its own four-times oversampled shaper (a 4 ms blend of three curves), guarded
// against pick attacks by lowering its drive mix on transients, and added to the dry bands in
// parallel. Wet and dry bands are both 42 frames late, so they recombine in time. A monitor plays
// the full result, only the added harmonics, or one band alone.
//
//   auto drive = fx::new_multiband_drive(48000.0f, values);   // 21 values, descriptor order
//   fx::update_multiband_drive(drive, stepped_values);
//   auto [l, r] = fx::process_multiband_drive_frame(drive, l_in, r_in);
#pragma once

#include <array>
#include <span>
#include <utility>

#include "fx/distortion/fir_oversampler.hpp"
#include "fx/multiband/splitter.hpp"
#include "fx/parameter_block.hpp"

namespace fx {

inline constexpr std::size_t kMultibandDriveParameters = 21;

// Soft (u / sqrt(u^2 + 1)), cubic (clipped t - t^3/3) and asymmetric (the soft curve shifted by
// 0.42, re-centred to 0 and scaled to unit slope at 0).
float drive_curve_soft(float u);
float drive_curve_cubic(float u);
float drive_curve_asymmetric(float u);

// One band channel's oversampled shaper: input times drive gain, shaped by the weighted blend of
// the three curves, back at the base rate (42 frames late).
float shape_drive_band_sample(FirOversampler& shaper, float input, float drive_gain, const std::array<float, 3>& weights);

struct DriveBandStage {
    float drive_gain = 1.0f;
    std::array<float, 3> weights{};
    float dc_coefficient = 0.0f;
    float compensation_gain = 1.0f;
    float band_mix = 0.0f;
    float band_level = 1.0f;
};

// One channel (0 or 1) of one band: shaper, 5 Hz DC blocker, compensation, band mix and level.
// Returns the band's processed signal minus the delayed dry sample.
float process_drive_band_channel(std::array<FirOversampler, 2>& shapers, std::size_t channel, float input,
                                 const DriveBandStage& stage, std::array<float, 2>& dc_states, float delayed_dry);

struct DriveBand {
    std::array<FirOversampler, 2> shapers;
    std::array<std::array<float, 2>, kFirOversamplerLatency> dry{};
    std::array<float, kFirOversamplerLatency> transient{};
    std::array<SmoothedValue<double>, 3> curve_weights{};
    std::array<float, 2> dc_states{};
    float drive_db = 0.0f;
    float drive_gain = 1.0f;
    float compensation_gain = 1.0f;
    float drive_mix = 0.0f;
    float level_gain = 1.0f;
    float protection = 0.0f;
    float fast = 0.0f;
    float slow = 0.0f;
    float fast_coeff = 1.0f;
    float slow_coeff = 1.0f;
    float dc_coeff = 0.0f;
    std::size_t curve = 0;
};

struct MultibandDrive {
    std::array<DriveBand, 3> bands;
    StereoSplitter splitter;
    std::array<SmoothedValue<double>, 5> monitor_weights{};  // full, harmonics, low, mid, high
    float parallel_mix = 1.0f;
    float output_gain = 1.0f;
    float sample_rate = 48000.0f;
    std::uint32_t position = 0;
    ParameterBlock<kMultibandDriveParameters> values{};
};

MultibandDrive new_multiband_drive(float sample_rate, std::span<const double> values);
void update_multiband_drive(MultibandDrive& node, const ParameterBlock<kMultibandDriveParameters>& values);
std::pair<float, float> process_multiband_drive_frame(MultibandDrive& node, float left, float right);
void reset_multiband_drive(MultibandDrive& node);

}  // namespace fx
