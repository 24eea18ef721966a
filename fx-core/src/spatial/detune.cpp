/*
 * Produces two detuned voices by reading filtered input rings with taps that slide against the
 * write position. Each frame, both voices read and are ducked on attacks, then the filtered left
 * and right inputs are pushed; the dry part uses the unfiltered input. A tap that has slid too far
 * from its delay, or whose delay setting changes, is moved by a short crossfade between its old
 * and new position. Derived values are refreshed from the parameter block when their entries
 * change, and reset takes the taps' starting delays from that block, so the block has to be
 * applied first.
 */
#include "fx/spatial/detune.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "checked_rings.hpp"
#include "dsp/sample_rate.hpp"
#include "fx/one_pole.hpp"
#include "fx/spatial/splice.hpp"

namespace fx {
namespace {

// The order is the index into the parameter block, so an entry added in the middle shifts the
// meaning of all later ones.
enum Param : std::size_t {
    kDry, kWet, kDetuneA, kDetuneB, kDelayA, kLevelA, kPanA, kDelayB, kLevelB, kPanB, kLowCut, kHighCut,
    kDriftDepth, kDriftRate, kProtection, kRecovery, kVoiceInput,
};

constexpr double kRingMs = 147.0;
constexpr double kButterworthQ = 0.7071067811865476;
// The speeds have an irrational ratio and the start phases differ, so the two drifts do not settle
// into a common cycle.
constexpr std::array<double, 2> kDriftSpeed = {1.0, std::numbers::sqrt2};
constexpr std::array<double, 2> kDriftStart = {0.0, 0.37};

struct VoiceParams {
    std::size_t detune, delay, level, pan;
};
constexpr std::array<VoiceParams, 2> kVoice = {{{kDetuneA, kDelayA, kLevelA, kPanA}, {kDetuneB, kDelayB, kLevelB, kPanB}}};

void clear_svf(fft::SvfState& s) { s.s1 = s.s2 = 0.0; }

fft::SvfState copy_design(fft::SvfState design, const fft::SvfState& states) {
    design.s1 = states.s1;
    design.s2 = states.s2;
    return design;
}

// Recomputes only what depends on a changed entry. The test is a negated equality, so an old value
// of NaN counts as moved. The new block is stored last because the tests read the old one through
// a reference.
void apply_block(StereoDetune& node, const ParameterBlock<kStereoDetuneParameters>& next) {
    const auto& old = node.values;
    const auto moved = [&](std::size_t i) { return !(next[i] == old[i]); };
    if (moved(kLowCut) || moved(kHighCut)) {
        node.highpass_on = next[kLowCut] > 0.0;
        // Both channels share one design: the right channel takes the left's, keeping its states.
        auto& [left, right] = node.filters;
        if (node.highpass_on) {
            fft::set_svf(left.highpass, next[kLowCut], kButterworthQ);
            right.highpass = copy_design(left.highpass, right.highpass);
        } else {
            // With its states cleared, the high-pass starts from silence when it is switched on
            // again, not from old audio.
            clear_svf(left.highpass);
            clear_svf(right.highpass);
        }
        fft::set_svf(left.lowpass, next[kHighCut], kButterworthQ);
        right.lowpass = copy_design(left.lowpass, right.lowpass);
    }
    for (std::size_t i = 0; i < 2; ++i) {
        DetuneVoice& voice = node.voices[i];
        // 1200 cents make an octave: +12 cents give 2^0.01, about 1.00696.
        if (moved(kVoice[i].detune)) voice.ratio = std::exp2(next[kVoice[i].detune] / 1200.0);
        if (moved(kVoice[i].pan)) {
            // Equal-power pan: the centre, 0, gives q = 0.5 and a gain of 0.7071 on both sides;
            // the squares of the two gains sum to 1.
            const double q = (next[kVoice[i].pan] + 1.0) / 2.0;
            voice.left_gain = static_cast<float>(std::sqrt(1.0 - q));
            voice.right_gain = static_cast<float>(std::sqrt(q));
        }
    }
    if (moved(kRecovery)) node.recovery_coeff = 1.0 - std::exp(-1000.0 / (next[kRecovery] * node.sample_rate));
    node.values = next;
}

double voice_delay(const StereoDetune& node, std::size_t voice) {
    return node.values[kVoice[voice].delay] * static_cast<double>(node.sample_rate) * 0.001;
}

// The tap's speed through the ring this frame (samples per frame; negative moves toward the
// newest samples, raising the pitch) and whether it stands still.
std::pair<double, bool> voice_step(StereoDetune& node, std::size_t i) {
    DetuneVoice& voice = node.voices[i];
    const auto& v = node.values;
    const double phase = voice.drift_phase;
    voice.drift_phase += kDriftSpeed[i] * v[kDriftRate] / node.sample_rate;
    voice.drift_phase -= std::floor(voice.drift_phase);
    if (v[kDriftDepth] != 0.0) {
        return {1.0 - std::exp2(std::sin(2.0 * std::numbers::pi * phase) * v[kDriftDepth] / 1200.0) * voice.ratio, false};
    }
    // Without drift, a ratio of 1.01 gives a step of -0.01 samples per frame. A ratio within 1e-8
    // of 1 counts as standing still.
    const double step = 1.0 - voice.ratio;
    return {step, std::abs(step) < 1e-8};
}

// The tap in use becomes the outgoing one, so old_tap must be taken before nominal and offset are
// overwritten. Afterwards nominal + offset equals new_tap.
void start_splice(DetuneVoice& voice, double new_tap, double nominal) {
    voice.splicing = true;
    voice.old_tap = voice.nominal + voice.offset;
    voice.splice_step = 0;
    voice.nominal = nominal;
    voice.offset = new_tap - nominal;
}

// A new delay or a static tap off its place jumps straight to the delay; a tap that has drifted
// its full excursion and is still moving away jumps to where the waveform matches.
void maybe_splice(StereoDetune& node, std::size_t i, double step, bool still) {
    DetuneVoice& voice = node.voices[i];
    // A delay changed during a crossfade has to wait: nominal still differs from the target once
    // the fade is over, and the next frame starts the new splice.
    if (voice.splicing) return;
    const double target = voice_delay(node, i);
    if (voice.nominal != target || (still && std::abs(voice.offset) > 0.01)) {
        start_splice(voice, target, target);
        return;
    }
    const double max_excursion = 13.0 * node.sample_rate * 0.001;
    // Short delays get less excursion, so a tap sliding toward the newest samples does not run
    // into them. At 48 kHz a 20 ms delay has nominal 960 and a reach of min(624, 556.8) = 556.8.
    const double reach = std::min(max_excursion, 0.58 * voice.nominal);
    if (std::abs(voice.offset) < reach || step * voice.offset <= 0.0) return;
    // f carries the sign of the drift, and min and max put the bounds in order for either sign.
    // With a target of 960 and f = +556.8 the search runs from 403.2 to 1154.9, mostly on the far
    // side of the delay, which leaves room to drift again.
    const double f = std::copysign(reach, voice.offset);
    const double lo = std::min(target - f, target + 0.35 * f);
    const double hi = std::max(target - f, target + 0.35 * f);
    const double tap = find_splice_position([&](double d) { return read_detune_input(node, i, d); },
                                            voice.nominal + voice.offset, lo, hi, target - 0.65 * f, node.sample_rate);
    start_splice(voice, tap, target);
}

// Reads first and moves the tap afterwards. During a splice both taps move by the same step, so
// the two readings keep the same pitch while they are blended.
float voice_sample(StereoDetune& node, std::size_t i, double step, bool still) {
    DetuneVoice& voice = node.voices[i];
    const float now = read_detune_input(node, i, voice.nominal + voice.offset);
    if (!still) voice.offset += step;
    if (!voice.splicing) return now;
    const float old = read_detune_input(node, i, voice.old_tap);
    if (!still) voice.old_tap += step;
    const float u = static_cast<float>(voice.splice_step) / static_cast<float>(voice.splice_length);
    // Smoothstep, flat at both ends: the first frame has u = 0 and is all old tap, u = 0.5 gives
    // an even blend.
    const float s = (3.0f - 2.0f * u) * u * u;
    if (++voice.splice_step >= voice.splice_length) voice.splicing = false;
    return old + (now - old) * s;
}

// The voice's gain after ducking on attacks: the peak rising well above its own average.
float transient_gain(StereoDetune& node, DetuneVoice& voice, float sample) {
    voice.peak = flush_subnormal(std::max(std::abs(sample), static_cast<float>(1.0 - node.peak_coeff) * voice.peak));
    voice.average = flush_subnormal(voice.average + static_cast<float>(node.average_coeff) * (voice.peak - voice.average));
    // At a steady level peak and average are close, the numerator is negative and t is 0. A
    // full-scale attack after silence gives t near 0.99 and, with protection at 1, a gain near
    // 0.23. The 0.012 keeps the division defined in silence.
    const float t = std::clamp((voice.peak - 1.36f * voice.average) / (voice.peak + 0.012f), 0.0f, 1.0f);
    // The larger of the two wins, so ducking sets in at once and lets go at the recovery rate.
    voice.envelope = std::max(static_cast<float>(1.0 - node.recovery_coeff) * voice.envelope, t);
    if (voice.envelope < 1e-8f) voice.envelope = 0.0f;
    return 1.0f - 0.78f * static_cast<float>(node.values[kProtection]) * voice.envelope;
}

// Flushing the states after each step keeps a fading tail from lingering in subnormal numbers,
// which can be slow to compute with.
double flushed_svf(fft::SvfState& s, double x, bool high) {
    const auto out = fft::step_svf(s, x);
    s.s1 = flush_subnormal(s.s1);
    s.s2 = flush_subnormal(s.s2);
    return high ? out.high : out.low;
}

float filter_input(StereoDetune& node, std::size_t ch, float x) {
    double y = x;
    if (node.highpass_on) y = flushed_svf(node.filters[ch].highpass, y, true);
    return static_cast<float>(flushed_svf(node.filters[ch].lowpass, y, false));
}

}  // namespace

// A voice_input of 0 reads the voice's own ring alone, 1 mixes both rings equally. The splice
// search reads through this function too, so it compares the same signal that the voice plays.
float read_detune_input(const StereoDetune& node, std::size_t voice, double delay) {
    const float own = read_history_cubic(node.rings[voice], delay).first;
    const float v = node.voice_input * 0.5f;
    if (v == 0.0f) return own;
    const float other = read_history_cubic(node.rings[1 - voice], delay).first;
    return own + v * (other - own);
}

StereoDetune new_stereo_detune(float sample_rate, const HistoryPlan& plan, std::span<const double> values) {
    const float fs = dsp::sanitize_sample_rate(sample_rate);
    StereoDetune node;
    node.rings = new_checked_ring_pair(plan, kRingMs, fs, "stereo detune rings hold 147 ms at the sample rate");
    node.sample_rate = fs;
    for (auto& f : node.filters) f = {fft::new_svf(fs), fft::new_svf(fs)};
    node.input_coeff = 1.0 - std::exp(-1000.0 / (5.0 * fs));
    node.peak_coeff = 1.0 - std::exp(-1000.0 / (7.0 * fs));
    node.average_coeff = 1.0 - std::exp(-1000.0 / (36.0 * fs));
    const auto splice = static_cast<std::uint64_t>(std::llround(6.0 * fs * 0.001));
    for (auto& voice : node.voices) voice.splice_length = splice;
    // NaN equals nothing, so the first apply_block derives everything. The sample rate and the
    // filters must be set up by now, because apply_block uses both.
    node.values.fill(std::numeric_limits<double>::quiet_NaN());
    apply_block(node, initial_parameter_block<kStereoDetuneParameters>(NodeKindCode::StereoDetune, values, "stereo detune"));
    reset_stereo_detune(node);
    return node;
}

void configure_stereo_detune(StereoDetune& node, const ParameterBlock<kStereoDetuneParameters>& values) {
    if (same_parameter_block(values, node.values)) return;
    apply_block(node, sanitize_parameter_block(NodeKindCode::StereoDetune, values, node.values));
}

void reset_stereo_detune(StereoDetune& node) {
    for (std::size_t i = 0; i < 2; ++i) {
        DetuneVoice& voice = node.voices[i];
        voice.splicing = false;
        voice.splice_step = 0;
        voice.offset = 0.0;
        voice.peak = voice.average = voice.envelope = 0.0f;
        // Starting on the current delay keeps the first frame from splicing away from an outdated
        // one.
        voice.nominal = voice_delay(node, i);
        voice.drift_phase = kDriftStart[i];
    }
    node.voice_input = static_cast<float>(node.values[kVoiceInput]);
    for (auto& ring : node.rings) clear_history(ring);
    for (auto& f : node.filters) {
        clear_svf(f.highpass);
        clear_svf(f.lowpass);
    }
}

std::pair<float, float> process_stereo_detune_frame(StereoDetune& node, float left, float right) {
    const auto& v = node.values;
    const auto wanted = static_cast<float>(v[kVoiceInput]);
    node.voice_input += static_cast<float>(node.input_coeff) * (wanted - node.voice_input);
    // Ends the glide on the exact value; at exactly 0 the read of the second ring is skipped.
    if (std::abs(wanted - node.voice_input) < 1e-6f) node.voice_input = wanted;

    float wet_l = 0.0f, wet_r = 0.0f;
    const auto wet_level = static_cast<float>(v[kWet]);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto [step, still] = voice_step(node, i);
        maybe_splice(node, i, step, still);
        const float sample = voice_sample(node, i, step, still);
        DetuneVoice& voice = node.voices[i];
        const float out = sample * static_cast<float>(v[kVoice[i].level]) * wet_level * transient_gain(node, voice, sample);
        wet_l += out * voice.left_gain;
        wet_r += out * voice.right_gain;
    }
    // Pushed only after both voices have read: either voice may use both rings, and they must see
    // the same history.
    push_history_sample(node.rings[0], filter_input(node, 0, left));
    push_history_sample(node.rings[1], filter_input(node, 1, right));
    const auto dry = static_cast<float>(v[kDry]);
    return {left * dry + wet_l, right * dry + wet_r};
}

}  // namespace fx
