// Stereo imager: a mid/side processor that scales the width, can make the side signal's bass mono
// (12 or 24 dB per octave), shelves the side's highs, trims mid and output, and monitors the full
// image, the mid or the side. Mode switches (bass mono, slope, monitor) cross-fade linearly over
// 8 ms; plain width changes take a single-precision fast path.
//
//   auto imager = fx::new_stereo_imager(48000.0f, values);   // 8 values, descriptor order
//   fx::configure_stereo_imager(imager, stepped_values);
//   auto [l, r] = fx::process_stereo_imager_frame(imager, l_in, r_in);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace fx {

inline constexpr std::size_t kStereoImagerParameters = 8;

struct ImagerSettings {
    double direct_gain = 1.0;  // monitor: (1, 0) full image, (0, 0) mid, (0, 1) side
    double side_gain = 0.0;
    double width = 1.0;
    double cutoff = 0.0;  // bass mono, Hz; 0 = off
    double slope = 0.0;   // 0: 12 dB/oct, 1: 24 dB/oct
    double mid_trim_db = 0.0;
    double shelf_hz = 3500.0;
    double shelf_db = 0.0;
    double output_trim_db = 0.0;
    bool operator==(const ImagerSettings&) const = default;
};

struct ImagerSection {
    double ic1 = 0.0, ic2 = 0.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double k = 0.0;
};

// A linear cross-fade that lands exactly on its target after `steps` frames.
struct ImagerRamp {
    double current = 0.0;
    double target = 0.0;
    std::uint32_t steps = 0;
};

struct StereoImager {
    ImagerSettings settings;
    std::array<ImagerSection, 3> bass;  // 12 dB section, then the two 24 dB cascade sections
    ImagerSection shelf;
    ImagerRamp bass_amount;
    ImagerRamp slope;
    ImagerRamp monitor_direct;
    ImagerRamp monitor_side;  // moves with monitor_direct
    double mid_gain = 1.0;
    double output_gain = 1.0;
    double shelf_factor = 1.0;  // A = 10^(gain / 40)
    float sample_rate = 48000.0f;
    std::uint32_t ramp_length = 0;
    float fast_width = 1.0f;
};

// Positions beyond `values` take their defaults; non-finite values take the stated fallbacks.
ImagerSettings sanitize_imager_settings(float sample_rate, std::span<const double> values);
StereoImager new_stereo_imager(float sample_rate, std::span<const double> values);
void configure_stereo_imager(StereoImager& imager, std::span<const double> values);
std::pair<float, float> process_stereo_imager_frame(StereoImager& imager, float left, float right);
// Filter states cleared, every ramp snapped to its target.
void reset_stereo_imager(StereoImager& imager);

}  // namespace fx
