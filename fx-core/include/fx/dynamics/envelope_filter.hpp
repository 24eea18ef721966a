// Envelope filter (auto-wah): a filtered sidechain drives a peak/RMS envelope per channel; the
// normalised envelope sweeps a resonant state-variable filter between a base cut-off and
// base * 2^span, up or down; a morph blends low-, band- and high-pass; low-end protection keeps
// the lowest band of the dry signal untouched.
//
//   auto wah = fx::new_envelope_filter(48000.0f, values);   // 18 values, descriptor order
//   auto [l, r] = fx::process_envelope_filter_frame(wah, l_in, r_in);
#pragma once

#include <array>
#include <span>
#include <utility>

#include "fft/svf.hpp"
#include "fx/cut_filter.hpp"
#include "fx/parameter_block.hpp"
#include "fx/smoothing.hpp"

namespace fx {

inline constexpr std::size_t kEnvelopeFilterParameters = 18;

struct EnvelopeDetector {
    double peak = 0.0;
    double mean_square = 0.0;
    double envelope = 0.0;
};

struct EnvelopeFilter {
    ParameterBlock<kEnvelopeFilterParameters> values{};
    std::array<fft::SvfState, 2> low_end;
    std::array<fft::SvfState, 2> sweep;
    std::array<EnvelopeDetector, 2> detectors{};
    double base_hz = 115.0;
    double top_hz = 1000.0;
    double log_ratio = 0.0;  // ln(top_hz / base_hz)
    StereoCutFilter sidechain;
    double peak_decay = 0.0;
    double attack_coeff = 1.0;
    double release_coeff = 1.0;
    double rms_coeff = 1.0;
    double wet_gain = 1.0;
    double sensitivity_gain = 1.0;
    SmoothedValue<double> direction;
    SmoothedValue<double> listen;
    std::array<float, 2> cutoffs{};  // for display
    float sample_rate = 48000.0f;
    bool started = false;  // sidechain cut-offs glide once frames have run
};

EnvelopeFilter new_envelope_filter(float sample_rate, std::span<const double> values);
void configure_envelope_filter(EnvelopeFilter& node, const ParameterBlock<kEnvelopeFilterParameters>& values);
std::pair<float, float> process_envelope_filter_frame(EnvelopeFilter& node, float left, float right);
void reset_envelope_filter(EnvelopeFilter& node);

// One detector step on a sidechain sample; returns the new envelope.
double envelope_detector_step(EnvelopeDetector& d, const EnvelopeFilter& node, double s);

}  // namespace fx
