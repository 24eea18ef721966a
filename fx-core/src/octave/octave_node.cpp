/*
 * Adds synthesised octave voices to a stereo signal, following its pitch and loudness. For each
 * frame a level follower and the pitch detector feed a lock, the lock steers a gliding frequency
 * and a fading amplitude, and these drive the voices from one shared phase. The voices are
 * filtered and mixed equally into both channels over the dry signal. Parameters are turned into
 * coefficients only when their bits change, and the last applied values are kept to tell.
 */
#include "fx/octave/octave_node.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/decibels.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"
#include "fx/octave/voice.hpp"
#include "fx/one_pole.hpp"

namespace fx {
namespace {

// The descriptor defaults, used for a value that has never been finite.
constexpr std::array<double, kOctaveNodeParameters> kDefaults{1, 0.55, 0.2, 0, 0.28, 0.38, 18, 2400, 27, 350, 0.88, -48, 8, 100, 14};
constexpr double kSemitone = 1.059463094359;
// Two frequencies agree when they differ by less than 4.5% of the larger one.
constexpr double kLockTolerance = 0.045;

double time_coefficient(double ms, double fs) { return static_cast<float>(dsp::time_constant_coefficient_ms(ms, fs)); }

void apply_changed(OctaveNode& n, std::size_t i, double v) {
    const double fs = n.sample_rate;
    switch (static_cast<OctaveValue>(i)) {
    case OctaveValue::SubsonicCut:
        // Two equal first-order high-passes in a row are together 3 dB down at v when each is
        // tuned to about 0.644 v, the square root of (sqrt 2 - 1). A cut of 0 gives a coefficient
        // of exactly 0, which sub_high_pass takes as off.
        n.subsonic_coefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 0.644 * v / fs));
        break;
    case OctaveValue::VoiceCutoff:
        n.voice_coefficient = exact_3db_lowpass_coefficient(std::isnan(v) ? 0.45 * fs : std::min(v, 0.45 * fs), fs);
        break;
    case OctaveValue::NoteFloor: n.note_floor = dsp::db_to_gain(v); break;
    case OctaveValue::AttackTime: n.attack = time_coefficient(v, fs); break;
    case OctaveValue::ReleaseTime: n.release = time_coefficient(v, fs); break;
    // A coefficient of 1 makes the glide reach the locked frequency in a single step.
    case OctaveValue::PitchGlide: n.glide = v == 0.0 ? 1.0 : time_coefficient(v, fs); break;
    default: break;
    }
}

// Compares representations, so 0.0 and -0.0 count as different, in line with the XOR test in
// configure_octave_node.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Folds one detector result into the candidate and the lock.
void update_lock(OctaveNode& n, const OctaveDetectorResult& r, double amplitude) {
    // Between hops the detector has nothing new to say, and the lock must survive those frames
    // untouched.
    if (r.state == OctaveDetectorState::NoEstimate) return;
    const double high = n.value(OctaveValue::TrackingHigh);
    const double low = n.value(OctaveValue::TrackingLow);
    // The lower bound stays at least a semitone under the upper one, so the tracking range is
    // never empty. With a high of 350 the floor is at most about 330.4.
    const double floor = std::isnan(low) ? high / kSemitone : std::min(low, high / kSemitone);
    const double f = r.frequency;
    const bool considered = r.state == OctaveDetectorState::PitchFound && amplitude >= n.note_floor &&
                            r.clarity >= n.value(OctaveValue::LockConfidence) && f <= high && f >= floor;
    // One rejected estimate drops the lock at once. The sound does not stop with it:
    // glide_and_fade releases the amplitude and leaves the glided frequency where it was.
    if (!considered) {
        n.has_candidate = false;
        n.locked = 0.0f;
        n.locked_confidence = 0.0f;
        return;
    }
    const double locked = n.locked;
    // With no lock, locked is 0 and the difference equals f itself, which can't be within 4.5% of
    // f. A first lock therefore needs two successive estimates that agree, through the candidate.
    const bool agrees_with_lock = std::abs(locked - f) < kLockTolerance * std::max(f, locked);
    const bool agrees_with_candidate =
        n.has_candidate && std::abs(n.candidate_frequency - f) < kLockTolerance * std::max(f, n.candidate_frequency);
    // A lone outlier can't move the lock: with a lock at 100, an estimate of 200 only becomes the
    // candidate, and a second one near 200 moves the lock there. An estimate of 104 is within 4.68
    // of 100 and is followed directly.
    if (agrees_with_lock || agrees_with_candidate) {
        n.locked = static_cast<float>(f);
        n.locked_confidence = static_cast<float>(r.clarity);
    }
    n.has_candidate = true;
    n.candidate_frequency = f;
    n.candidate_confidence = r.clarity;
}

void glide_and_fade(OctaveNode& n, double amplitude) {
    double target = 0.0;
    if (n.locked > 0.0f) {
        // A note that starts from silence begins at its own pitch. Only a voice still sounding
        // slides from the previous one.
        const double start = n.amplitude == 0.0 ? n.locked : n.glided;
        n.glided = start + (n.locked - start) * n.glide;
        target = amplitude >= n.note_floor ? amplitude : 0.0;
    }
    const double c = target <= n.amplitude ? n.release : n.attack;
    n.amplitude = dsp::one_pole_step(n.amplitude, target, c);
    // Exponential decay never quite arrives, so the tail is cut to exactly 0. That value lets
    // octave_voice_sample skip its work and tells the next note not to glide.
    if (target == 0.0 && n.amplitude < 1e-7) n.amplitude = 0.0;
}

float sub_high_pass(OctaveNode& n, float sub) {
    const float k = n.subsonic_coefficient;
    // Clearing the states while bypassed keeps old values from leaking out when the cut is turned
    // on again.
    if (k == 0.0f) {
        n.s1 = n.s2 = 0.0f;
        return sub;
    }
    // Each stage tracks the low part and subtracts it, which leaves the high part for the next
    // stage.
    n.s1 = flush_subnormal(n.s1 + (sub - n.s1) * k);
    sub -= n.s1;
    n.s2 = flush_subnormal(n.s2 + (sub - n.s2) * k);
    return sub - n.s2;
}

// Every value after this is finite: a missing or non-finite one keeps the applied value, or
// takes the default before there is one.
void apply_values(OctaveNode& n, std::span<const double> values) {
    for (std::size_t i = 0; i < kOctaveNodeParameters; ++i) {
        const double given = i < values.size() ? values[i] : std::numeric_limits<double>::quiet_NaN();
        const double v = std::isfinite(given) ? given : std::isfinite(n.applied[i]) ? n.applied[i] : kDefaults[i];
        if (same_bits(v, n.applied[i])) continue;
        apply_changed(n, i, v);
        n.applied[i] = v;
    }
}

}  // namespace

OctaveNode new_octave_node(float sample_rate, std::span<const double> values) {
    OctaveNode n;
    n.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    n.detector = new_octave_detector(n.sample_rate);
    n.level_coefficient = dsp::time_constant_coefficient_ms(22.0, static_cast<double>(n.sample_rate));
    // NaN marks a value as never applied. It can't match the finite value apply_values settles on,
    // so the first pass computes every coefficient. The sample rate must be set before that pass,
    // as the coefficients depend on it.
    n.applied.fill(std::numeric_limits<double>::quiet_NaN());
    apply_values(n, values);
    return n;
}

void configure_octave_node(OctaveNode& n, std::span<const double> values) {
    // The graph hands over an unchanged block every frame. Once built, every applied value is
    // finite, so a block of the same bits changes nothing: one pass of comparisons, no branches.
    if (values.size() == kOctaveNodeParameters) {
        std::uint64_t differing = 0;
        for (std::size_t i = 0; i < kOctaveNodeParameters; ++i) {
            differing |= std::bit_cast<std::uint64_t>(values[i]) ^ std::bit_cast<std::uint64_t>(n.applied[i]);
        }
        if (differing == 0) return;
    }
    apply_values(n, values);
}

std::pair<float, float> process_octave_frame(OctaveNode& n, float left, float right) {
    const float l = std::isfinite(left) ? left : 0.0f;
    const float r = std::isfinite(right) ? right : 0.0f;
    const double p = std::max(double{l} * l, double{r} * r);
    n.level = dsp::one_pole_step(n.level, p, n.level_coefficient);
    if (n.level < 1e-20) n.level = 0.0;
    // The level is a smoothed square, so the root times sqrt 2 gives the peak of a steady sine: a
    // peak of 0.5 has a mean square of 0.125, whose root 0.354 scales back to 0.5.
    const double amplitude = std::sqrt(n.level) * std::numbers::sqrt2;

    // The detector overwrites the frame it gets, so it works on a copy and the dry mix keeps l and
    // r.
    std::array<double, 2> frame{l, r};
    update_lock(n, push_octave_detector(*n.detector, frame, n.value(OctaveValue::TrackingHigh)), amplitude);
    glide_and_fade(n, amplitude);

    const OctaveVoiceInputs inputs{{n.value(OctaveValue::OctaveDown), n.value(OctaveValue::TwoOctavesDown), n.value(OctaveValue::OctaveUp)},
                                   n.sample_rate, n.glided, n.amplitude, n.value(OctaveValue::SubColor),
                                   n.value(OctaveValue::UpperColor), n.phase};
    // The phase turns at a quarter of the tracked frequency, the rate of the lowest voice. The
    // other voices use whole multiples of it, so wrapping at 1 causes no jump in any of them.
    n.phase += n.glided * 0.25 / n.sample_rate;
    n.phase -= std::floor(n.phase);

    // Only the two lower voices pass the subsonic cut; the upper voice joins after it.
    const float sub = sub_high_pass(n, octave_voice_sample(inputs, 0) + octave_voice_sample(inputs, 1));
    const float v = octave_voice_sample(inputs, 2) + sub;
    n.voice_state = flush_subnormal(n.voice_state + (v - n.voice_state) * n.voice_coefficient);
    const float w = n.voice_state;
    const double dry = n.value(OctaveValue::DryLevel);
    if (dry == 1.0 && w == 0.0f) return {l, r};
    return {static_cast<float>(l * dry) + w, static_cast<float>(r * dry) + w};
}

// Clears the running state but keeps the applied values and their coefficients, so the node needs
// no new configuration afterwards.
void reset_octave_node(OctaveNode& n) {
    reset_octave_detector(*n.detector);
    n.has_candidate = false;
    n.candidate_frequency = n.candidate_confidence = 0.0;
    n.locked = n.locked_confidence = 0.0f;
    n.phase = n.level = n.glided = n.amplitude = 0.0;
    n.s1 = n.s2 = n.voice_state = 0.0f;
}

}  // namespace fx
