// Stereo detune: two slightly pitch-shifted, delayed and panned voices added to the dry signal.
// Each voice is a read tap drifting through a history ring at a speed set by its detune (and a
// slow drift LFO); when it has moved too far it jumps back over a 6 ms smoothstep splice, to a
// position the splice search picks so the waveform lines up. Transient protection ducks the
// voices on attacks. Its two rings hold 147 ms each, room for the longest voice delay, its
// excursion and the search window.
// The engine is built from the planned rings; planning is the only part that can fail.
//
//   auto plan = fx::plan_stereo_detune_storage(48000.0f);
//   auto detune = fx::new_stereo_detune(48000.0f, *plan, values);   // 17 values, descriptor order
//   auto [l, r] = fx::process_stereo_detune_frame(detune, l_in, r_in);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "fft/svf.hpp"
#include "fx/history/buffer.hpp"
#include "fx/move_only.hpp"
#include "fx/parameter_block.hpp"
#include "fx/storage.hpp"

namespace fx {

inline constexpr std::size_t kStereoDetuneParameters = 17;

// A pair of rings at the sample rate held to 8 kHz..384 kHz (non-finite: 48 kHz).
std::expected<HistoryPlan, StorageError> plan_stereo_detune_storage(float sample_rate);

struct DetuneVoice {
    bool splicing = false;
    double old_tap = 0.0;
    std::uint64_t splice_length = 0;  // 6 ms
    std::uint64_t splice_step = 0;
    double nominal = 0.0;  // samples; the tap is at nominal + offset
    double offset = 0.0;
    float left_gain = 0.0f;
    float right_gain = 0.0f;
    double ratio = 1.0;
    double drift_phase = 0.0;
    float peak = 0.0f;
    float average = 0.0f;
    float envelope = 0.0f;
};

struct DetuneInputFilters {
    fft::SvfState highpass;
    fft::SvfState lowpass;
};

struct StereoDetune {
    std::array<HistoryBuffer, 2> rings;  // left, right input
    std::array<DetuneVoice, 2> voices;   // A reads the left ring, B the right
    std::array<DetuneInputFilters, 2> filters;
    bool highpass_on = false;
    ParameterBlock<kStereoDetuneParameters> values{};
    float sample_rate = 48000.0f;
    float voice_input = 0.0f;  // 0: own channel, 1: the mean of both
    double input_coeff = 0.0;
    double peak_coeff = 0.0;
    double average_coeff = 0.0;
    double recovery_coeff = 0.0;
    [[no_unique_address]] MoveOnly move_only;
};

// `plan` is plan_stereo_detune_storage's pair at this sample rate; shorter rings or a block of
// the wrong length are a broken invariant (support::InternalError).
StereoDetune new_stereo_detune(float sample_rate, const HistoryPlan& plan, std::span<const double> values);
// Values are held inside their ranges; a non-finite one keeps the previous value.
void configure_stereo_detune(StereoDetune& node, const ParameterBlock<kStereoDetuneParameters>& values);
void reset_stereo_detune(StereoDetune& node);
std::pair<float, float> process_stereo_detune_frame(StereoDetune& node, float left, float right);

// The cubic read of voice `voice`'s ring at `delay`, blended toward the other ring by half the
// voice-input amount. The reader the splice search compares waveforms through.
float read_detune_input(const StereoDetune& node, std::size_t voice, double delay);

}  // namespace fx
