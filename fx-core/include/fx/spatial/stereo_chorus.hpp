// Stereo chorus: one to four voices on separate left/right 78 ms buffers, tap spreading between
// voices, sine/triangle LFOs with a slow drift, an optional tempo-synchronised rate, a wet tone
// stage, wet gain and dry/wet mix. Changes glide once running; a base-delay or tap-spread change
// crossfades between the old and new taps over 24 ms.
//
//   auto chorus = fx::build_standalone_stereo_chorus(48000.0f, fx::StereoChorusSettings{});
//   auto [l, r] = fx::run_stereo_chorus_frame(chorus, l_in, r_in, /*active=*/true);
//
// `RackStereoChorus` is the rack's wrapper: a smoothed amount that crossfades from a base frame
// (the module's other chorus path) to the engine's output.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <utility>

#include "fx/history/buffer.hpp"
#include "fx/move_only.hpp"
#include "fx/smoothing.hpp"
#include "fx/spatial/wet_tone.hpp"
#include "fx/storage.hpp"

namespace fx {

struct StereoChorusSettings {
    double rate = 0.65;
    double cycle_beats = 0.0;
    double base_delay = 9.0;
    double excursion = 3.2;
    double tap_spread = 7.0;
    double phase_spread = 0.9;
    double right_phase = 110.0;
    double triangle_blend = 0.0;
    double drift = 0.18;
    double wet_low_cut = 120.0;
    double wet_high_cut = 9600.0;
    double wet_width = 1.0;
    double wet_gain = 0.0;
    double mix = 0.36;
    std::uint8_t voices = 3;
    bool operator==(const StereoChorusSettings&) const = default;
};

StereoChorusSettings sanitize_stereo_chorus_settings(const StereoChorusSettings& settings);

struct StereoChorusStorage {
    float sample_rate = 48000.0f;
    HistoryPlan plan;
};

struct StereoChorus {
    std::array<HistoryBuffer, 2> buffers;
    std::array<SmoothedValue<double>, 4> gates;
    double base_samples = 0.0;
    double tap_samples = 0.0;
    DelayCrossfade<std::pair<double, double>> taps;
    double fs = 48000.0;
    double tempo_bpm = 120.0;
    StereoChorusSettings settings;
    double lfo_phase = 0.0;
    double drift_phase = 0.0;
    SmoothedValue<double> rate_increment, excursion, phase_spread, right_phase, triangle_blend, drift, mix, wet_gain;
    WetToneStage post;
    std::uint8_t running = 0;
    [[no_unique_address]] MoveOnly move_only;
};

std::expected<StereoChorusStorage, StorageError> stereo_chorus_storage(float sample_rate);
StereoChorus new_stereo_chorus_from_storage(const StereoChorusStorage& storage, const StereoChorusSettings& settings);
StereoChorus build_standalone_stereo_chorus(float sample_rate, const StereoChorusSettings& settings);
void configure_stereo_chorus(StereoChorus& chorus, const StereoChorusSettings& settings);
void apply_stereo_chorus_settings(StereoChorus& chorus);
void set_stereo_chorus_tempo(StereoChorus& chorus, double bpm);
void reset_stereo_chorus(StereoChorus& chorus);
std::pair<float, float> run_stereo_chorus_frame(StereoChorus& chorus, float left, float right, bool active);
// The rate in Hz the chorus runs at (tempo-synchronised when cycle_beats > 0).
double stereo_chorus_rate_hz(const StereoChorus& chorus);

struct RackStereoChorus {
    SmoothedValue<double> mix;
    StereoChorus engine;
    bool started = false;
};

RackStereoChorus new_stereo_chorus(float sample_rate);
std::pair<float, float> process_stereo_chorus_frame(RackStereoChorus& wrapper, float in_left, float in_right,
                                                    float base_left, float base_right);

}  // namespace fx
