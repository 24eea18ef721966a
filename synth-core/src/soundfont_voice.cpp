#include "soundfont_voice.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace synth::detail {
namespace {

// Timecents to seconds, limited to the ranges SoundFont 2 allows (1 ms .. ~100 s); the lowest
// value stands for "instant".
double timecents_to_seconds(double tc, double max_tc) {
    tc = std::clamp(tc, -12000.0, max_tc);
    if (tc <= -12000.0) return 0.0;
    return std::exp2(tc / 1200.0);
}

// Absolute cents to Hz: 0 cents is 8.176 Hz (MIDI key 0).
double cents_to_hz(double cents) { return 8.176 * std::exp2(cents / 1200.0); }

// Normalised decibel level (1 = 0 dB, 0 = -96 dB) to amplitude.
double db_level_to_amplitude(double level) {
    if (level <= 0.0) return 0.0;
    constexpr double kNepersPerLevel = 4.8 * std::numbers::ln10;  // 96 dB across the range
    return std::exp(kNepersPerLevel * (level - 1.0));
}

constexpr double kFastReleaseSeconds = 0.005;
// FluidSynth plays a zone without resonance 1.1 dB above its sample's level and takes half of
// every dB of resonance (initial filter Q) back off it, keeping the resonance peak near the flat
// response's level; the banks were voiced that way, so we measure and follow it.
constexpr double kResonanceGainOffsetDb = 2.196;
// A voice starting on a non-zero point fades in over this many frames so the attack never ticks.
constexpr int kOnsetFrames = 64;
constexpr int kMaxBlock = 1024;  // the largest block size a synthesizer accepts

}  // namespace

void Envelope::start(double delay_s, double attack_s, double hold_s, double decay_s,
                     double sustain_level, double release_s) {
    delay = delay_s;
    attack = attack_s;
    hold = hold_s;
    decay = decay_s;
    sustain = std::clamp(sustain_level, 0.0, 1.0);
    release = release_s;
    stage = Stage::Delay;
    stage_time = 0;
    level = 0;
    advance(0);
}

void Envelope::enter_release(double release_s) {
    if (stage == Stage::Done) return;
    release = release_s;
    stage = Stage::Release;
    stage_time = 0;
}

void Envelope::advance(double dt) {
    double remaining = dt;
    for (;;) {
        switch (stage) {
            case Stage::Delay:
            case Stage::Attack:
            case Stage::Hold: {
                double length = stage == Stage::Delay ? delay : stage == Stage::Attack ? attack : hold;
                double left = length - stage_time;
                if (remaining < left) {
                    stage_time += remaining;
                    if (stage == Stage::Attack) level = stage_time / attack;
                    return;
                }
                remaining -= std::max(left, 0.0);
                stage_time = 0;
                if (stage == Stage::Delay) {
                    stage = Stage::Attack;
                    level = 0;
                } else if (stage == Stage::Attack) {
                    stage = Stage::Hold;
                    level = 1;
                } else {
                    stage = Stage::Decay;
                    level = 1;
                }
                break;
            }
            case Stage::Decay:
                if (decay > 0) level -= remaining / decay;
                else level = sustain;
                if (level <= sustain) {
                    level = sustain;
                    stage = Stage::Sustain;
                }
                return;
            case Stage::Sustain: return;
            case Stage::Release:
                if (release > 0) level -= remaining / release;
                else level = 0;
                if (level <= 0) {
                    level = 0;
                    stage = Stage::Done;
                }
                return;
            case Stage::Done: return;
        }
    }
}

void Lfo::start(double delay_s, double frequency_hz) {
    delay = delay_s;
    increment = frequency_hz;
    phase = 0;
    elapsed = 0;
}

double Lfo::value() const {
    if (elapsed < delay) return 0.0;
    if (phase < 0.25) return 4.0 * phase;
    if (phase < 0.75) return 2.0 - 4.0 * phase;
    return 4.0 * phase - 4.0;
}

void Lfo::advance(double dt) {
    if (elapsed < delay) {
        double left = delay - elapsed;
        elapsed += dt;
        if (dt <= left) return;
        dt -= left;
    }
    phase += increment * dt;
    phase -= std::floor(phase);
}

bool Voice::start(const GeneratorValues& g, const Sf2SampleHeader& s,
                  std::span<const std::int16_t> data, double output_rate, int channel, int key,
                  std::uint64_t serial) {
    using namespace sf2_gen;
    auto offset = [&](std::uint16_t fine, std::uint16_t coarse) {
        return static_cast<std::int64_t>(g[fine]) + 32768 * static_cast<std::int64_t>(g[coarse]);
    };
    const auto size = static_cast<std::int64_t>(data.size());
    start_ = std::clamp<std::int64_t>(s.start + offset(kStartAddrsOffset, kStartAddrsCoarseOffset), 0, size);
    end_ = std::clamp<std::int64_t>(s.end + offset(kEndAddrsOffset, kEndAddrsCoarseOffset), 0, size);
    if (end_ - start_ < 2) return false;
    loop_start_ = s.loop_start + offset(kStartloopAddrsOffset, kStartloopAddrsCoarseOffset);
    loop_end_ = s.loop_end + offset(kEndloopAddrsOffset, kEndloopAddrsCoarseOffset);
    loop_mode_ = static_cast<int>(g[kSampleModes]) & 3;
    // A loop outside the played region (or too short to interpolate) is played as unlooped.
    loop_valid_ = loop_start_ >= start_ && loop_end_ <= end_ && loop_end_ - loop_start_ >= 2;
    if (loop_mode_ == 2 || !loop_valid_) loop_mode_ = 0;

    // Positions count from the region's first point, so the playback (and its rounding) does not
    // depend on where the sample sits in the bank.
    data_ = data.data() + start_;
    end_ -= start_;
    loop_start_ -= start_;
    loop_end_ -= start_;
    start_ = 0;
    output_rate_ = output_rate;
    channel_ = channel;
    key_ = key;
    serial_ = serial;
    exclusive_class_ = static_cast<int>(g[kExclusiveClass]);
    phase_ = static_cast<double>(start_);

    int pitch_key = g[kKeynum] >= 0 ? static_cast<int>(g[kKeynum]) : key;
    int root = g[kOverridingRootKey] >= 0 ? static_cast<int>(g[kOverridingRootKey])
                                          : (s.original_pitch <= 127 ? s.original_pitch : 60);
    double cents = std::clamp(g[kScaleTuning], 0.0, 1200.0) * (pitch_key - root) + 100.0 * g[kCoarseTune] + g[kFineTune] +
                   s.pitch_correction;
    double sample_rate = s.sample_rate > 0 ? s.sample_rate : 44100.0;
    base_ratio_ = std::exp2(cents / 1200.0) * sample_rate / output_rate;

    double key_offset = 60.0 - key;
    volume_env_.start(timecents_to_seconds(g[kDelayVolEnv], 5000),
                      timecents_to_seconds(g[kAttackVolEnv], 8000),
                      timecents_to_seconds(g[kHoldVolEnv] + g[kKeynumToVolEnvHold] * key_offset, 5000),
                      timecents_to_seconds(g[kDecayVolEnv] + g[kKeynumToVolEnvDecay] * key_offset, 8000),
                      1.0 - std::clamp(g[kSustainVolEnv], 0.0, 1440.0) / 960.0, 0);
    volume_release_ = timecents_to_seconds(g[kReleaseVolEnv], 8000);
    mod_env_.start(timecents_to_seconds(g[kDelayModEnv], 5000),
                   timecents_to_seconds(g[kAttackModEnv], 8000),
                   timecents_to_seconds(g[kHoldModEnv] + g[kKeynumToModEnvHold] * key_offset, 5000),
                   timecents_to_seconds(g[kDecayModEnv] + g[kKeynumToModEnvDecay] * key_offset, 8000),
                   1.0 - std::clamp(g[kSustainModEnv], 0.0, 1000.0) / 1000.0, 0);
    mod_env_release_ = timecents_to_seconds(g[kReleaseModEnv], 8000);
    mod_lfo_.start(timecents_to_seconds(g[kDelayModLfo], 5000),
                   cents_to_hz(std::clamp(g[kFreqModLfo], -16000.0, 4500.0)));
    vib_lfo_.start(timecents_to_seconds(g[kDelayVibLfo], 5000),
                   cents_to_hz(std::clamp(g[kFreqVibLfo], -16000.0, 4500.0)));

    mod_lfo_to_pitch_ = std::clamp(g[kModLfoToPitch], -12000.0, 12000.0);
    vib_lfo_to_pitch_ = std::clamp(g[kVibLfoToPitch], -12000.0, 12000.0);
    mod_env_to_pitch_ = std::clamp(g[kModEnvToPitch], -12000.0, 12000.0);
    filter_fc_ = std::clamp(g[kInitialFilterFc], 1500.0, 13500.0);
    filter_q_db_ = std::clamp(g[kInitialFilterQ], 0.0, 960.0) / 10.0;
    mod_lfo_to_fc_ = std::clamp(g[kModLfoToFilterFc], -12000.0, 12000.0);
    mod_env_to_fc_ = std::clamp(g[kModEnvToFilterFc], -12000.0, 12000.0);
    mod_lfo_to_volume_ = std::clamp(g[kModLfoToVolume], -960.0, 960.0) / 10.0;
    attenuation_db_ = std::clamp(g[kInitialAttenuation], 0.0, 1440.0) / 10.0;
    attenuation_gain_ = std::pow(10.0, -attenuation_db_ / 20.0 + (kResonanceGainOffsetDb - filter_q_db_) / 40.0) / 32768.0;
    filter_hz_ = -1e9;
    env_level_ = -1;
    ratio_cents_ = 0;
    ratio_ = base_ratio_;
    // 0 cB of resonance is a flat (Butterworth) response.
    filter_q_linear_ = std::numbers::sqrt2 / 2.0 * std::pow(10.0, filter_q_db_ / 20.0);
    // An open filter without resonance or modulation is left out entirely.
    filter_on_ = filter_fc_ < 13500.0 || filter_q_db_ > 0.0 || mod_lfo_to_fc_ != 0.0 ||
                 mod_env_to_fc_ != 0.0;
    double pan = std::clamp(g[kPan], -500.0, 500.0) / 1000.0;
    double angle = (pan + 0.5) * std::numbers::pi / 2.0;
    pan_left_ = static_cast<float>(std::cos(angle));
    pan_right_ = static_cast<float>(std::sin(angle));

    x1_ = x2_ = y1_ = y2_ = 0;
    last_gain_ = 0;
    first_block_ = true;
    onset_left_ = data_[0] != 0 ? kOnsetFrames : 0;
    released_ = false;
    active_ = true;
    return true;
}

void Voice::release() {
    if (!active_ || released_) return;
    released_ = true;
    // The attack runs in amplitude; the release continues in decibels from the same loudness.
    if (volume_env_.stage == Envelope::Stage::Delay) {
        volume_env_.level = 0;
    } else if (volume_env_.stage == Envelope::Stage::Attack) {
        double amp = volume_env_.level;
        volume_env_.level = amp > 0 ? std::max(0.0, 1.0 + 20.0 * std::log10(amp) / 96.0) : 0.0;
    }
    volume_env_.enter_release(volume_release_);
    mod_env_.enter_release(mod_env_release_);
    if (loop_mode_ == 3) loop_mode_ = 0;  // plays on to the sample's end
}

void Voice::release_fast() {
    release();
    volume_release_ = kFastReleaseSeconds;
    volume_env_.release = kFastReleaseSeconds;
}

float Voice::fetch(std::int64_t i) const {
    if (loop_mode_ != 0) {
        if (i >= loop_end_) i = loop_start_ + (i - loop_end_) % (loop_end_ - loop_start_);
    } else if (i >= end_) {
        return 0.0f;
    }
    if (i < start_) i = start_;
    return static_cast<float>(data_[i]);
}

void Voice::update_filter(double cutoff_hz, double q_linear) {
    double w0 = 2.0 * std::numbers::pi * cutoff_hz / output_rate_;
    double sw = 0, cw = 0;
    ::sincos(w0, &sw, &cw);
    double alpha = sw / (2.0 * q_linear);
    double a0 = 1.0 + alpha;
    b0_ = (1.0 - cw) / 2.0 / a0;
    b1_ = (1.0 - cw) / a0;
    b2_ = b0_;
    a1_ = -2.0 * cw / a0;
    a2_ = (1.0 - alpha) / a0;
}

template <bool kFilter>
bool Voice::run(float* left, float* right, int frames, double ratio, float g, float gain_step,
                float master) {
    // State lives in locals for the loop: stores to left/right could alias members, which would
    // otherwise force every filter term back to memory on each sample.
    const bool looping = loop_mode_ != 0;
    const double wrap_at = static_cast<double>(looping ? loop_end_ : end_ - 1);
    const double loop_len = static_cast<double>(loop_end_ - loop_start_);
    const double loop_start = static_cast<double>(loop_start_);
    // Indices whose four neighbours all lie inside the played region take the direct path.
    const std::int64_t fast_low = start_ + 1;
    const std::int64_t fast_high = (looping ? loop_end_ : end_) - 3;
    const float ml = master * pan_left_;
    const float mr = master * pan_right_;
    const double b0 = b0_, b1 = b1_, b2 = b2_, a1 = a1_, a2 = a2_;
    double x1 = x1_, x2 = x2_, y1 = y1_, y2 = y2_;
    const std::int16_t* const data = data_;
    double phase = phase_;
    // Three passes: interpolation (independent per frame, so it pipelines), the filter (a serial
    // recursion), then the gain ramp and pan into the mix.
    float buffer[kMaxBlock];
    int produced = 0;
    bool ended = false;
    for (; produced < frames; ++produced) {
        if (phase >= wrap_at) {
            if (!looping) {
                ended = true;
                break;
            }
            // fmod rather than repeated subtraction: a bank may ask for absurd pitches, and a
            // step of many loop lengths must not stall the audio thread.
            phase = loop_start + std::fmod(phase - loop_start, loop_len);
        }
        auto i = static_cast<std::int64_t>(phase);
        auto f = static_cast<float>(phase - static_cast<double>(i));
        float s0, s1, s2, s3;
        if (i >= fast_low && i <= fast_high) {
            const std::int16_t* p = data + i;
            s0 = p[-1];
            s1 = p[0];
            s2 = p[1];
            s3 = p[2];
        } else {
            s0 = fetch(i - 1);
            s1 = fetch(i);
            s2 = fetch(i + 1);
            s3 = fetch(i + 2);
        }
        // Catmull-Rom (4-point, third-order Hermite) interpolation.
        float c1 = 0.5f * (s2 - s0);
        float c2 = s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3;
        float c3 = 0.5f * (s3 - s0) + 1.5f * (s1 - s2);
        buffer[produced] = ((c3 * f + c2) * f + c1) * f + s1;
        phase += ratio;
    }
    if constexpr (kFilter) {
        for (int n = 0; n < produced; ++n) {
            double x = buffer[n];
            double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            buffer[n] = static_cast<float>(y);
        }
    }
    for (int n = 0; n < produced; ++n) {
        g += gain_step;
        left[n] += buffer[n] * g * ml;
        right[n] += buffer[n] * g * mr;
    }
    phase_ = phase;
    x1_ = x1;
    x2_ = x2;
    y1_ = y1;
    y2_ = y2;
    return ended;
}

void Voice::render_block(float* left, float* right, int frames, float master) {
    if (!active_) return;
    const double dt = frames / output_rate_;

    // Control values for this block.
    // An LFO routed nowhere is not run.
    const bool mod_lfo_used = mod_lfo_to_pitch_ != 0.0 || mod_lfo_to_fc_ != 0.0 || mod_lfo_to_volume_ != 0.0;
    const bool vib_lfo_used = vib_lfo_to_pitch_ != 0.0;
    double mod_lfo = mod_lfo_used ? mod_lfo_.value() : 0.0;
    double vib_lfo = vib_lfo_used ? vib_lfo_.value() : 0.0;
    double mod_env = mod_env_.level;
    double cents = mod_env * mod_env_to_pitch_ + mod_lfo * mod_lfo_to_pitch_ + vib_lfo * vib_lfo_to_pitch_;
    // The pitch ratio is remade when the modulation moves by a tenth of a cent or more.
    if (std::abs(cents - ratio_cents_) >= 0.1) {
        ratio_cents_ = cents;
        ratio_ = base_ratio_ * std::exp2(cents / 1200.0);
    }
    const double ratio = ratio_;
    if (filter_on_) {
        double fc = filter_fc_ + mod_env * mod_env_to_fc_ + mod_lfo * mod_lfo_to_fc_;
        fc = std::clamp(fc, 1500.0, 13500.0);
        // Coefficients are remade only when the cutoff moves by a cent or more: trigonometry
        // every block for every voice would cost more than the filtering itself.
        if (std::abs(fc - filter_hz_) >= 1.0) {
            filter_hz_ = fc;
            update_filter(std::min(cents_to_hz(fc), 0.45 * output_rate_), filter_q_linear_);
        }
    }
    double env_amp;
    if (volume_env_.stage == Envelope::Stage::Attack) {
        env_amp = volume_env_.level;
    } else if (volume_env_.stage == Envelope::Stage::Delay) {
        env_amp = 0.0;
    } else {
        if (volume_env_.level != env_level_) {
            env_level_ = volume_env_.level;
            env_amplitude_ = db_level_to_amplitude(env_level_);
        }
        env_amp = env_amplitude_;
    }
    double level = env_amp * attenuation_gain_;
    if (mod_lfo_to_volume_ != 0.0) level *= std::pow(10.0, mod_lfo * mod_lfo_to_volume_ / 20.0);
    auto gain = static_cast<float>(level);
    if (onset_left_ > 0) {
        if (first_block_) last_gain_ = 0.0f;
        onset_left_ = std::max(onset_left_ - frames, 0);
        gain *= static_cast<float>(kOnsetFrames - onset_left_) / kOnsetFrames;
    } else if (first_block_) {
        last_gain_ = gain;
    }
    first_block_ = false;
    const float gain_step = (gain - last_gain_) / static_cast<float>(frames);
    float g = last_gain_;

    const bool finished = filter_on_ ? run<true>(left, right, frames, ratio, g, gain_step, master)
                                     : run<false>(left, right, frames, ratio, g, gain_step, master);
    last_gain_ = gain;
    // Flush tiny filter states so silence never turns into denormal arithmetic.
    if (std::abs(y1_) < 1e-20) y1_ = 0;
    if (std::abs(y2_) < 1e-20) y2_ = 0;

    volume_env_.advance(dt);
    mod_env_.advance(dt);
    if (mod_lfo_used) mod_lfo_.advance(dt);
    if (vib_lfo_used) vib_lfo_.advance(dt);
    bool silent = volume_env_.stage == Envelope::Stage::Done ||
                  (volume_env_.stage == Envelope::Stage::Sustain && volume_env_.level <= 0.0);
    if (finished || (silent && gain == 0.0f)) active_ = false;
    else if (silent) {
        // One more block ramps the gain down to zero before the voice ends.
        volume_env_.stage = Envelope::Stage::Done;
        volume_env_.level = 0;
    }
}

}  // namespace synth::detail
