// Feed-forward stereo compressor: a filtered sidechain with a peak/RMS detector, three gain
// computers (linked stereo level, left, right) blended by a link amount, hold, range, adaptive
// release, makeup and a sidechain "listen" path. The caller composes the output (this snippet
// is compiled and run by the compressor tests):
//
//   auto comp = fx::new_compressor(48000.0f, fx::CompressorCurve{});
//   fx::set_compressor_parameters(comp, fx::CompressorParameters{.rms_window_ms = 20.0f});
//   const fx::CompressorFrameResult result = fx::process_compressor_frame(comp, left, right);
//   auto [out_left, out_right] = fx::compose_compressor_output(left, right, result, /*mix=*/1.0f);
//
// `PeakGuardedCompressor` is the small form: one gain computer on the stereo peak followed by a
// sample-peak guard as ceiling.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "fx/move_only.hpp"
#include "fx/outputdynamics/peak_guard.hpp"
#include "fx/smoothing.hpp"
#include "fx/cut_filter.hpp"

namespace fx {

struct CompressorCurve {
    float threshold = -20.0f;
    float ratio = 4.0f;
    float attack = 10.0f;
    float release = 120.0f;
    float knee = 6.0f;
    float makeup = 0.0f;
    bool operator==(const CompressorCurve&) const = default;
};

CompressorCurve sanitize_compressor_curve(const CompressorCurve& curve);

// The level (dB) the detector reports for silence and for non-finite values.
inline constexpr float kDetectorFloorDb = -120.0f;

struct GainComputer {
    CompressorCurve curve;
    std::uint64_t hold_samples = 0;
    std::uint64_t hold_counter = 0;
    float range = 0.0f;
    float adaptive = 0.0f;
    float adaptive_env = 0.0f;
    float adaptive_coeff = 0.0f;
    float slow_release_coeff = 0.0f;
    float sample_rate = 48000.0f;
    float attack_coeff = 0.0f;
    float release_coeff = 0.0f;
    float makeup_gain = 1.0f;
    float state = 0.0f;  // smoothed gain in dB, 0 or less
    // Linear level 0.01 dB under the knee: no reduction at or below it. -1 (never skips) when
    // the knee reaches the detector's -120 dB floor.
    float quiet_level = 0.0f;
};

GainComputer new_gain_computer(float sample_rate, const CompressorCurve& curve);
void configure_gain_computer(GainComputer& gc, const CompressorCurve& curve);
void set_gain_computer_dynamics(GainComputer& gc, float range_db, float hold_ms, float adaptive);
// The static target reduction (dB) for a detector level in dB, before range.
float gain_computer_target(const CompressorCurve& curve, float level_db);
// One step on a linear detector value; returns the smoothed gain in dB.
float step_gain_computer(GainComputer& gc, float detector);

struct CompressorSidechain {
    std::array<double, 2> mean_square{};
    StereoCutFilter filters;
    double sample_rate = 48000.0;
    SmoothedValue<double> rms_coeff;
    SmoothedValue<double> blend;
};

struct SidechainFrame {
    double filtered_left, filtered_right, detector_left, detector_right;
};

CompressorSidechain new_compressor_sidechain(double sample_rate);
void set_compressor_sidechain_filters(CompressorSidechain& sc, double high_pass_hz, double low_pass_hz,
                                      double rms_ms, double blend, bool started);
void reset_compressor_sidechain(CompressorSidechain& sc);
SidechainFrame process_compressor_sidechain(CompressorSidechain& sc, float left, float right);

struct CompressorParameters {
    float high_pass_hz = 0.0f;
    float low_pass_hz = 0.0f;
    float rms_window_ms = 12.0f;
    float rms_blend = 0.0f;
    float range_db = 0.0f;
    float hold_ms = 0.0f;
    float adaptive_release = 0.0f;
    float link = 1.0f;
    std::uint8_t listen = 0;  // bit 0
    std::array<std::uint8_t, 3> reserved{};
};

struct CompressorFrameResult {
    float detector_left = 0.0f, detector_right = 0.0f;
    float gain_left = 1.0f, gain_right = 1.0f;
    float sidechain_left = 0.0f, sidechain_right = 0.0f;
    float listen = 0.0f;
};

struct Compressor {
    CompressorSidechain sidechain;
    GainComputer linked, left, right;
    SmoothedValue<double> link;
    SmoothedValue<double> listen;
    SmoothedValue<double> detector_width;
    CompressorParameters last_parameters{.listen = 2};  // 2: nothing applied yet
    float reduction_db = 0.0f;
    std::uint8_t started = 0;
    [[no_unique_address]] MoveOnly move_only;
};

Compressor new_compressor(float sample_rate, const CompressorCurve& curve);
void set_compressor_curve(Compressor& c, const CompressorCurve& curve);
void set_compressor_parameters(Compressor& c, const CompressorParameters& p);
void reset_compressor(Compressor& c);
CompressorFrameResult process_compressor_frame(Compressor& c, float left, float right);
// wet = input x gain; y = dry(1 - mix) + wet mix (mix 0 returns the input exactly); then
// y + (sidechain - y) x listen. Inline: the rack's compressor composes every frame.
inline std::pair<float, float> compose_compressor_output(float left, float right, const CompressorFrameResult& r, float mix) {
    float out_left = left, out_right = right;
    if (mix != 0.0f) {
        const float wet_left = left * r.gain_left, wet_right = right * r.gain_right;
        out_left = mix == 1.0f ? wet_left : left * (1.0f - mix) + wet_left * mix;
        out_right = mix == 1.0f ? wet_right : right * (1.0f - mix) + wet_right * mix;
    }
    if (r.listen != 0.0f) {
        out_left += (r.sidechain_left - out_left) * r.listen;
        out_right += (r.sidechain_right - out_right) * r.listen;
    }
    return {out_left, out_right};
}

struct PeakGuardedCompressorSettings {
    std::uint8_t enabled = 1;  // bit 0
    CompressorCurve curve;
    float ceiling = 0.95f;     // linear
    float release_ms = 60.0f;  // peak-guard release
};

struct PeakGuardedCompressor {
    std::uint8_t enabled = 0;
    std::optional<GainComputer> gain;
    PeakGuard guard;
    float sample_rate = 48000.0f;
    [[no_unique_address]] MoveOnly move_only;
};

PeakGuardedCompressor new_peak_guarded_compressor(float sample_rate, const PeakGuardedCompressorSettings& s);
void configure_peak_guarded_compressor(PeakGuardedCompressor& node, const PeakGuardedCompressorSettings& s);
std::pair<float, float> process_peak_guarded_compressor_frame(PeakGuardedCompressor& node, float left, float right);
void reset_peak_guarded_compressor(PeakGuardedCompressor& node);

}  // namespace fx
