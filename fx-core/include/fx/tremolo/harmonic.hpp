// Harmonic tremolo: each channel is split at a crossover and the low and high bands are
// modulated with separate phases of the stereo motion waveform (a band phase between them, a
// stereo phase between the channels), through an optical-style smoother, with pick protection
// that lowers the depth on hard attacks and a tempo sync that follows the host transport.
//
//   auto trem = fx::new_harmonic_tremolo(48000.0f, values);   // 17 values, descriptor order
//   fx::sync_harmonic_tremolo(trem, playing, position_beats);
//   auto [l, r] = fx::process_harmonic_tremolo_frame(trem, l_in, r_in, tempo_bpm);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "fx/parameter_block.hpp"

namespace fx {

inline constexpr std::size_t kHarmonicTremoloParameters = 17;

struct HarmonicTremolo {
    bool sync_pending = false;
    double transport_position = 0.0;
    double phase = 0.0;
    std::array<double, 4> modulation{};  // low L, high L, low R, high R, each in [-1, 1]
    std::array<double, 4> jump_difference{};
    std::uint64_t jump_counter = 0;
    std::uint64_t jump_length = 0;
    // Descriptor order, with "Timing division" (position 4) held as its cycle length in beats.
    ParameterBlock<kHarmonicTremoloParameters> values{};
    double division_index = 0.0;
    std::array<double, 2> crossover_state{};
    double crossover_coeff = 0.0;
    double low_gain = 1.0;
    double high_gain = 1.0;
    double optical_attack = 1.0;
    double optical_release = 1.0;
    std::array<double, 4> smoothed{};
    double pick_peak = 0.0;
    double pick_average = 0.0;
    double pick_envelope = 0.0;
    double peak_decay = 0.0;
    double average_coeff = 0.0;
    double floor_gain = 0.0;
    double recovery = 0.0;
    bool floor_stale = false;     // the pick floor changed since floor_gain was derived
    bool recovery_stale = false;  // the pick recovery changed since recovery was derived
    bool started = false;
    float sample_rate = 48000.0f;
};

// values in descriptor order, "Timing division" as its index 0..7.
HarmonicTremolo new_harmonic_tremolo(float sample_rate, std::span<const double> values);
void configure_harmonic_tremolo(HarmonicTremolo& node, const ParameterBlock<kHarmonicTremoloParameters>& values);
void reset_harmonic_tremolo(HarmonicTremolo& node);
// The next frame takes the transport phase when playing; a non-finite position is ignored.
void sync_harmonic_tremolo(HarmonicTremolo& node, bool playing, double position_beats);
// A NaN tempo counts as 120 bpm; the synchronised tempo is held to 20..480 bpm.
std::pair<float, float> process_harmonic_tremolo_frame(HarmonicTremolo& node, float left, float right,
                                                       double tempo_bpm);

}  // namespace fx
