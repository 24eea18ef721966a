/*
 * Turns a note-on into the state of one modal piano voice: oscillator rotations, decay factors and
 * levels for the partials, plus stereo gains, an output filter coefficient and a hammer noise
 * burst. A strike first tunes the partials to the key, which yields how many fit below the
 * frequency limit, then adds the strike's energy to exactly that many. All of this lives in
 * ModalVoice, so striking a sounding voice builds on the levels still ringing. Releasing only sets
 * a flag, while silencing and frame rendering are forwarded to the detail functions.
 */
#include "synth/piano_modal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/smoothing.hpp"
#include "piano_modal_render.hpp"

namespace synth {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kFallOf100Db = 11.512925;  // ln(10^5): a decay factor falls 100 dB over its time
constexpr double kNyquistShare = 0.45;      // partials at or above 0.45 · sr would alias

// Per-sample factor that falls by 100 dB over `seconds`.
float decay_factor(double seconds, double sr) {
    // The 1 ms floor keeps the divisor positive; a negative time would give a factor above 1 and a
    // growing level. One second at 48000 Hz gives about 0.99976.
    return static_cast<float>(std::exp(-kFallOf100Db / (std::max(seconds, 0.001) * sr)));
}

double oscillator_cents(double cents) {
    return std::isfinite(cents) ? std::clamp(cents, -9600.0, 9600.0) : 0.0;
}

void set_rotation(PartialArray<double>& sin, PartialArray<double>& cos, std::size_t i, double omega) {
    sin[i] = std::sin(omega);
    cos[i] = std::cos(omega);
}

// Saturating: the hammer length in samples must fit its u32 counter whatever the rate.
std::uint32_t hammer_length(double seconds, double sr) {
    const double samples = std::round(seconds * sr);
    // The negated test also catches NaN, and the upper limit is tested before the cast because
    // converting an out-of-range double is undefined.
    if (!(samples >= 1.0)) return 1;
    return samples >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(samples);
}

struct Tone {
    double f0;
    double kn;  // key position 0..1
};

// Frequencies, rotations and decay factors of every partial; returns the number that sound.
std::size_t tune_partials(ModalVoice& m, const Tone& tone) {
    const PianoParams& p = m.params;
    const double sr = m.sample_rate;
    const double kn = tone.kn;
    const double inharmonicity = 0.000042 + 0.00046 * std::pow(kn, 2.2);
    const double a = p.decay * 1.18 + 0.45;
    const double prompt_base = (a * 0.45 + 0.65) * std::max(1.35 - 0.85 * kn, 0.28);
    const double after_base = std::max(9.2 - 6.3 * kn, 1.4) * a;
    const double release_scale = 1.3 - 0.42 * kn;

    ModalPartials& q = m.partials;
    std::size_t count = 0;
    bool silent = false;
    for (std::size_t i = 0; i < kModalPartials; ++i) {
        const double j = static_cast<double>(i + 1);
        // String stiffness pushes upper partials sharp: at key 127 the coefficient is 0.000502, so
        // partial 10 lies about 2.5 percent above ten times f0.
        const double fj = tone.f0 * j * std::sqrt(1.0 + inharmonicity * j * j);
        // Since fj rises with j, the first partial at the limit silences all later ones. The
        // sounding partials therefore form a prefix, and the returned count can bound a loop.
        silent = silent || fj >= kNyquistShare * sr;
        if (silent) {
            q.osc1_sin[i] = q.osc2_sin[i] = 0.0;
            q.osc1_cos[i] = q.osc2_cos[i] = 1.0;
            q.prompt[i] = q.after[i] = q.envelope[i] = 0.0f;
            continue;
        }
        // The two oscillators sit at -w and +1.15 w, so they beat slowly. With spread 0.72 and kn
        // 0.5, partial 1 gets about -0.30 and +0.34 cents.
        const double w = (j * 0.032 + 0.24 + 0.28 * kn) * p.spread;  // oscillator spread in cents
        set_rotation(q.osc1_sin, q.osc1_cos, i, kTwoPi * fj * std::exp2(oscillator_cents(-w) / 1200.0) / sr);
        set_rotation(q.osc2_sin, q.osc2_cos, i, kTwoPi * fj * std::exp2(oscillator_cents(1.15 * w) / 1200.0) / sr);
        // Upper partials fade sooner: partial 4 has its prompt time divided by about 2.57 and its
        // aftersound time by about 1.89.
        const double prompt_s = prompt_base / std::max(std::pow(j, 0.68), 1.0);
        const double after_s = after_base / std::max(std::pow(j, 0.46), 1.0);
        const double release_s = (p.release_ms / 1000.0) * release_scale / (1.0 + 0.06 * (j - 1.0));
        q.d_prompt[i] = decay_factor(prompt_s, sr);
        q.d_after[i] = decay_factor(after_s, sr);
        q.d_release[i] = decay_factor(release_s, sr);
        count = i + 1;
    }
    return count;
}

// Adds the hammer's energy to the sounding partials, up to their caps.
void excite_partials(ModalVoice& m, const Tone& tone, double v, double energy, double hardness) {
    const double strike_position = 0.13157895 - 0.026 * tone.kn;  // about 1/7.6 of the string
    const double hw = std::clamp((0.58 * v + 0.42) * m.params.brightness, 0.0, 1.0);
    const double width = std::max((0.55 * hardness + 0.45) * 12.5 * hw + 3.2, 2.0);
    const double prompt_share = 0.16 * v + 0.5;
    const double after_share = 1.0 - prompt_share;
    const double slope = 1.48 - 0.52 * hw;
    // Low notes lack fundamental and low partials without a lift.
    const double boost_1 = tone.f0 < 135.0 ? tone.f0 / 135.0 * 0.44 + 0.56 : 1.0;
    // Below 185 Hz partials 2 and 3 gain 18 percent, while below 135 Hz partial 1 is scaled down,
    // to 0.78 at 67.5 Hz.
    const double boost_23 = tone.f0 < 185.0 ? 1.18 : 1.0;
    ModalPartials& q = m.partials;
    for (std::size_t i = 0; i < m.mode_count; ++i) {
        const double j = static_cast<double>(i + 1);
        const double boost = i == 0 ? boost_1 : (i <= 2 ? boost_23 : 1.0);
        const double spread = (j - 1.0) / width;
        // Partials with a node near the strike point get a small sine, such as partial 8 at key 0;
        // the 0.24 floor keeps them audible.
        const double weight = (std::abs(std::sin(j * kPi * strike_position)) * 0.76 + 0.24) * energy *
                              std::exp(-0.52 * spread * spread) * boost / std::pow(j, slope);
        const double cap = 1.3 / std::pow(j, 1.02);
        // The new strike adds to what still rings, and the cap stops fast repeats from piling up:
        // partial 1 holds at most 0.884 prompt and 0.676 aftersound.
        q.prompt[i] = static_cast<float>(std::min(q.prompt[i] + weight * prompt_share, 0.68 * cap));
        q.after[i] = static_cast<float>(std::min(q.after[i] + weight * after_share, 0.52 * cap));
    }
}

}  // namespace

ModalVoice::ModalVoice(float sample_rate, const PianoParams& params)
    : sample_rate(sample_rate),
      params(params),
      env_coeff(static_cast<float>(dsp::time_constant_coefficient_seconds(0.0014, static_cast<double>(sample_rate)))) {
    noise.lowpass_coeff = static_cast<float>(1.0 - std::exp(-2638.938 / sample_rate));    // 420 Hz
    noise.highpass_coeff = static_cast<float>(1.0 - std::exp(-471.23892 / sample_rate));  // 75 Hz
}

void strike_modal_voice(ModalVoice& m, std::uint8_t key_in, float detune_cents, float velocity) {
    const float v = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
    const float energy = v * v;
    // Testing the square means a velocity so small that its square underflows also acts as a
    // note-off, as does a non-finite one.
    if (energy == 0.0f) {
        if (m.active) m.released = true;
        return;
    }
    // Only an idle voice starts from phase zero and empty levels. Resetting a sounding one would
    // make its waveform jump.
    if (!m.active) {
        ModalPartials& q = m.partials;
        q.osc1_x.fill(0.0);
        q.osc2_x.fill(0.0);
        q.osc1_y.fill(1.0);
        q.osc2_y.fill(1.0);
        q.envelope.fill(0.0f);
        q.prompt.fill(0.0f);
        q.after.fill(0.0f);
        m.out_left = m.out_right = 0.0f;
    }
    const std::uint8_t key = std::min<std::uint8_t>(key_in, 127);
    m.key = key;
    m.detune = std::isfinite(detune_cents) ? std::clamp(detune_cents, -1200.0f, 1200.0f) : 0.0f;
    m.energy = energy;
    m.velocity = v;
    m.active = true;
    m.released = false;

    const PianoParams& p = m.params;
    const double sr = m.sample_rate;
    double semitones = p.tuning_cents / 100.0 + m.detune / 100.0 + key;
    if (!std::isfinite(semitones)) semitones = 69.0;
    semitones = std::clamp(semitones, -150.0, 150.0);
    const Tone tone{.f0 = 440.0 * std::exp2((semitones - 69.0) / 12.0), .kn = std::min(key / 127.0, 1.0)};

    // Key 62 is the centre. At key 127 with spread 0.72, c is about 0.263, giving gains of 0.858
    // left and 1.124 right; their squares still sum to 2.
    const double c = ((key - 62.0) / 64.0) * 0.36 * p.spread;
    m.gain_left = static_cast<float>(std::sqrt(std::max(1.0 - c, 0.1)));
    m.gain_right = static_cast<float>(std::sqrt(std::max(1.0 + c, 0.1)));

    const double cutoff = std::min((0.55 * v + 0.45) * p.brightness * 9200.0 + 3400.0, 0.42 * sr);
    m.out_coeff = static_cast<float>(dsp::one_pole_lowpass_coefficient(cutoff, sr));

    // Must run before excite_partials, which loops up to mode_count.
    m.mode_count = tune_partials(m, tone);

    const double hardness = std::clamp(p.hardness * 0.52 + 0.48 * v, 0.0, 1.0);
    // Harder or faster strikes speak sooner: from 3.4 ms at hardness 0 down to 0.8 ms at 1.
    const double attack_s = std::clamp(0.0034 - 0.0026 * hardness, 0.00065, 0.004);
    m.env_coeff = static_cast<float>(dsp::time_constant_coefficient_seconds(attack_s, sr));

    if (m.mode_count >= 1) excite_partials(m, tone, v, energy, hardness);

    HammerNoise& n = m.noise;
    n.strikes += 1;
    // Mixing in the strike count gives repeated notes of one key different noise, yet the same
    // sequence of strikes repeats exactly.
    n.seed = (std::uint32_t{key} * 0x85ebca6bu) ^ (n.strikes * 0xc2b2ae35u) ^ 0x9e3779b9u;
    n.index = 0;
    n.length = hammer_length((1.0 - hardness) * 0.0045 + 0.0085, sr);  // 8.5 to 13 ms
    n.lowpass1 = n.lowpass2 = n.highpass = 0.0f;
}

void release_modal_voice(ModalVoice& m) {
    if (m.active) m.released = true;
}

void silence_modal_voice(ModalVoice& m) { detail::silence(m); }

StereoFrame render_modal_frame(ModalVoice& m) { return detail::render_frame(m); }

}  // namespace synth
