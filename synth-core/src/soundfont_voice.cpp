#include "dsp/decibels.hpp"
#include "soundfont_voice.hpp"

#include <emmintrin.h>
#include <xmmintrin.h>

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

constexpr double kNepersPerLevel = 4.8 * std::numbers::ln10;  // 96 dB across the level range

// Normalised decibel level (1 = 0 dB, 0 = -96 dB) to amplitude.
double db_level_to_amplitude(double level) {
    if (level <= 0.0) return 0.0;
    return std::exp(kNepersPerLevel * (level - 1.0));
}

// The amplitude factor of one block of a decibel-linear stage that runs its whole range in
// `seconds`.
double stage_multiplier(double block_seconds, double seconds) {
    return seconds > 0.0 ? std::exp(-kNepersPerLevel * block_seconds / seconds) : 0.0;
}

// A generator value as an integer inside its permitted range. Bank values and modulator sums can
// be anything a hostile file makes them; the cast must never see a value outside int's range.
int generator_int(double value, int low, int high) {
    return static_cast<int>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
}

constexpr double kFastReleaseSeconds = 0.005;
// FluidSynth plays a zone without resonance 1.1 dB above its sample's level and takes half of
// every dB of resonance (initial filter Q) back off it, keeping the resonance peak near the flat
// response's level; the banks were voiced that way, so we measure and follow it.
constexpr double kResonanceGainOffsetDb = 2.196;
// A voice starting on a non-zero point fades in over this many frames so the attack never ticks.
constexpr int kOnsetFrames = 64;
constexpr int kMaxBlock = 1024;  // the largest block size a synthesizer accepts
constexpr int kMinBlock = 8;     // and the smallest

// Below this product of the filter's alpha and its cutoff in radians per frame, single-precision
// filtering strays more than 100 dB below the signal from the double-precision result (measured on
// noise across the cutoff and resonance ranges), so those filters run in double precision.
constexpr double kSinglePrecisionFilter = 2.5e-3;

// The playing step never exceeds this many points per output frame: beyond it every frame skips
// thousands of points and the result is aliasing, whatever the bank asks for.
constexpr double kMaxRatio = 4096.0;
constexpr double kFixedOne = 4294967296.0;  // 1.0 in 32.32 fixed point
// Steps up to this times a block of frames cannot overflow 64 bits.
constexpr std::uint64_t kFixedMaxStep = std::uint64_t{1} << 52;
// Sample rates a sample header may claim; others are clamped into this range.
constexpr double kMinSampleRate = 400.0;
constexpr double kMaxSampleRate = 384000.0;

// Catmull-Rom (4-point, third-order Hermite) interpolation at fraction f between s1 and s2.
inline float catmull_rom(float s0, float s1, float s2, float s3, float f) {
    // c2 = s0 - 2.5 s1 + 2 s2 - 0.5 s3, written in terms of c1 and c3 to save operations.
    float c1 = 0.5f * (s2 - s0);
    float c3 = 0.5f * (s3 - s0) + 1.5f * (s1 - s2);
    float c2 = (s0 - s1) + (c1 - c3);
    return ((c3 * f + c2) * f + c1) * f + s1;
}

// The fraction of a 32.32 position as a float, from its top 24 bits (exact in a float).
inline float position_fraction(std::uint64_t position) {
    return static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(position) >> 8)) *
           (1.0f / 16777216.0f);
}

inline std::int64_t position_index(std::uint64_t position) {
    return static_cast<std::int64_t>(position >> 32);
}


// Interpolates `count` frames whose four points all lie inside the data (index - 1 .. index + 2),
// four at a time with SSE2 in the same operations as catmull_rom. Each frame's four points are
// read as one 64-bit word; pairs of frames give the even points (s0, s2) by a mask and the odd
// ones (s1, s3) by a shift, and one shuffle per point gathers the four frames. The points are
// made floats without a conversion: a 16-bit value v, zero-extended and xored with 0x4B008000,
// is the float 2^23 + 32768 + v exactly. Differences of two such floats are exactly the
// differences of the points, and catmull_rom uses the points only in differences except for s1,
// so one subtraction (of s1's offset) gives the very results of converting every point.
//
// Each group of four frames goes through put(group, k) with k its first frame, which stores it
// (or filters and mixes it: in the same loop the filter's recursion, a chain of dependent
// operations, runs beside the next groups' interpolation instead of after it). The frames after
// the last whole group are stored into out.
template <typename Put>
[[gnu::always_inline]] inline void interpolate_run(const std::int16_t* data, std::uint64_t pos, std::uint64_t step, float* out,
                                                   int count, Put&& put) {
    int k = 0;
    const __m128 half = _mm_set1_ps(0.5f), one_half = _mm_set1_ps(1.5f), scale = _mm_set1_ps(1.0f / 16777216.0f);
    const __m128i offset_bits = _mm_set1_epi32(0x4B008000), low_half = _mm_set1_epi32(0xFFFF);
    const __m128 offset = _mm_set1_ps(8421376.0f);  // 2^23 + 32768
    auto points = [&](std::uint64_t p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + position_index(p) - 1));
    };
    auto even = [&](__m128i v) { return _mm_castsi128_ps(_mm_xor_si128(_mm_and_si128(v, low_half), offset_bits)); };
    auto odd = [&](__m128i v) { return _mm_castsi128_ps(_mm_xor_si128(_mm_srli_epi32(v, 16), offset_bits)); };
    // The fractions of frames k .. k + 3: the low 32 bits of their positions, which move by the
    // low 32 bits of the step (the carry into the index does not reach them).
    const auto low = [](std::uint64_t v) { return static_cast<int>(static_cast<std::uint32_t>(v)); };
    __m128i fractions = _mm_setr_epi32(low(pos), low(pos + step), low(pos + 2 * step), low(pos + 3 * step));
    const __m128i step4 = _mm_set1_epi32(low(4 * step));
    for (; k + 4 <= count; k += 4) {
        const std::uint64_t p0 = pos, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
        pos = p3 + step;
        const __m128i a = _mm_unpacklo_epi64(points(p0), points(p1));  // s0..s3 of two frames
        const __m128i b = _mm_unpacklo_epi64(points(p2), points(p3));
        const __m128 ea = even(a), eb = even(b), oa = odd(a), ob = odd(b);  // (s0, s2) and (s1, s3) pairs
        // The points plus the offset; only s1 is needed without it.
        const __m128 s0 = _mm_shuffle_ps(ea, eb, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 s2 = _mm_shuffle_ps(ea, eb, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 s1 = _mm_shuffle_ps(oa, ob, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 s3 = _mm_shuffle_ps(oa, ob, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions, 8)), scale);
        fractions = _mm_add_epi32(fractions, step4);
        __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(s2, s0));
        __m128 c3 = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(s3, s0)), _mm_mul_ps(one_half, _mm_sub_ps(s1, s2)));
        __m128 c2 = _mm_add_ps(_mm_sub_ps(s0, s1), _mm_sub_ps(c1, c3));
        __m128 r = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, f), c2), f), c1), f),
                              _mm_sub_ps(s1, offset));
        put(r, k);
    }
    for (; k < count; ++k, pos += step) {
        const std::int16_t* p = data + position_index(pos);
        out[k] = catmull_rom(p[-1], p[0], p[1], p[2], position_fraction(pos));
    }
}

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

[[gnu::always_inline]] inline void Envelope::advance(double dt) {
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
    // Offsets stay far inside int64 whatever the sums of generators and modulators are.
    auto offset = [&](std::uint16_t fine, std::uint16_t coarse) {
        constexpr double kLimit = 1e12;
        return static_cast<std::int64_t>(std::clamp(g[fine], -kLimit, kLimit)) +
               32768 * static_cast<std::int64_t>(std::clamp(g[coarse], -kLimit, kLimit));
    };
    const auto size = static_cast<std::int64_t>(data.size());
    std::int64_t start = std::clamp<std::int64_t>(s.start + offset(kStartAddrsOffset, kStartAddrsCoarseOffset), 0, size);
    std::int64_t end = std::clamp<std::int64_t>(s.end + offset(kEndAddrsOffset, kEndAddrsCoarseOffset), 0, size);
    if (end - start < 2) return false;
    std::int64_t loop_start = s.loop_start + offset(kStartloopAddrsOffset, kStartloopAddrsCoarseOffset);
    std::int64_t loop_end = s.loop_end + offset(kEndloopAddrsOffset, kEndloopAddrsCoarseOffset);
    int loop_mode = generator_int(g[kSampleModes], 0, 3);
    // A loop outside the played region (or too short to interpolate) is played as unlooped.
    bool loop_valid = loop_start >= start && loop_end <= end && loop_end - loop_start >= 2;
    if (loop_mode == 2 || !loop_valid) loop_mode = 0;

    // Positions count from the region's first point, so the playback (and its rounding) does not
    // depend on where the sample sits in the bank.
    data_ = data.data() + start;
    end_ = end - start;
    loop_start_ = loop_start - start;
    loop_end_ = loop_end - start;
    loop_mode_ = static_cast<std::uint8_t>(loop_mode);
    position_ = 0;
    output_rate_ = output_rate;
    channel_ = channel;
    key_ = key;
    serial_ = serial;
    exclusive_class_ = generator_int(g[kExclusiveClass], 0, 127);

    // Every term of the pitch is clamped to its SoundFont range before the ratio is formed.
    int pitch_key = g[kKeynum] >= 0 ? generator_int(g[kKeynum], 0, 127) : key;
    int root = g[kOverridingRootKey] >= 0 ? generator_int(g[kOverridingRootKey], 0, 127)
                                          : (s.original_pitch <= 127 ? s.original_pitch : 60);
    double cents = std::clamp(g[kScaleTuning], 0.0, 1200.0) * (pitch_key - root) +
                   100.0 * std::clamp(g[kCoarseTune], -120.0, 120.0) + std::clamp(g[kFineTune], -99.0, 99.0) +
                   s.pitch_correction;
    double sample_rate = s.sample_rate > 0 ? std::clamp<double>(s.sample_rate, kMinSampleRate, kMaxSampleRate) : 44100.0;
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
    double attenuation_db = std::clamp(g[kInitialAttenuation], 0.0, 1440.0) / 10.0;
    attenuation_gain_ = std::pow(10.0, -attenuation_db / 20.0 + (kResonanceGainOffsetDb - filter_q_db_) / 40.0) / 32768.0;
    // An LFO or envelope routed nowhere is not run.
    mod_lfo_used_ = mod_lfo_to_pitch_ != 0.0 || mod_lfo_to_fc_ != 0.0 || mod_lfo_to_volume_ != 0.0;
    vib_lfo_used_ = vib_lfo_to_pitch_ != 0.0;
    mod_env_used_ = mod_env_to_pitch_ != 0.0 || mod_env_to_fc_ != 0.0;
    filter_cents_ = -1e9;
    env_level_ = -1;
    block_seconds_ = 0;
    ratio_cents_ = 0;
    active_ = true;
    update_pitch(0.0);
    if (!active_) return false;
    // 0 cB of resonance is a flat (Butterworth) response.
    filter_q_linear_ = std::numbers::sqrt2 / 2.0 * dsp::db_to_gain(filter_q_db_);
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
    release_multiplier_ = stage_multiplier(block_seconds_, volume_release_);
    if (loop_mode_ == 3) loop_mode_ = 0;  // plays on to the sample's end
}

void Voice::release_fast() {
    release();
    volume_release_ = kFastReleaseSeconds;
    volume_env_.release = kFastReleaseSeconds;
    release_multiplier_ = stage_multiplier(block_seconds_, volume_release_);
}

float Voice::fetch(std::int64_t i) const {
    if (loop_mode_ != 0) {
        if (i >= loop_end_) i = loop_start_ + (i - loop_end_) % (loop_end_ - loop_start_);
    } else if (i >= end_) {
        return 0.0f;
    }
    if (i < 0) i = 0;
    return static_cast<float>(data_[i]);
}

void Voice::update_pitch(double cents) {
    ratio_cents_ = cents;
    double ratio = base_ratio_ * std::exp2(cents / 1200.0);
    // A pitch that cannot be played ends the voice rather than reach the position arithmetic.
    if (!std::isfinite(ratio) || ratio < 0.0) {
        active_ = false;
        return;
    }
    step_ = static_cast<std::uint64_t>(std::min(ratio, kMaxRatio) * kFixedOne + 0.5);
}

void Voice::update_filter(double cutoff_cents) {
    filter_cents_ = cutoff_cents;
    double cutoff_hz = std::min(cents_to_hz(cutoff_cents), 0.45 * output_rate_);
    double w0 = 2.0 * std::numbers::pi * cutoff_hz / output_rate_;
    double sw = 0, cw = 0;
    ::sincos(w0, &sw, &cw);
    double alpha = sw / (2.0 * filter_q_linear_);
    double a0 = 1.0 + alpha;
    const double b0 = (1.0 - cw) / 2.0 / a0, b1 = (1.0 - cw) / a0, b2 = b0;
    const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
    b0_ = b0;
    b1_ = b1;
    b2_ = b2;
    a1_ = a1;
    a2_ = a2;
    // Single precision is enough unless the poles lie close to z = 1 (a low cutoff, a narrow
    // resonance or both), where its rounding would be heard; alpha times w0 measures that.
    filter_single_ = alpha * w0 >= kSinglePrecisionFilter;
    if (!filter_single_) return;
    filter_b0_ = static_cast<float>(b0);
    filter_b1_ = static_cast<float>(b1);
    filter_b2_ = static_cast<float>(b2);
    filter_a1_ = static_cast<float>(a1);
    filter_a2_ = static_cast<float>(a2);
    // Four outputs at once: each is a fixed mix of the group's four inputs, the two inputs and the
    // two outputs before it. h is the recursion's impulse response, g1 and g2 its response to the
    // output one and two frames before the group.
    const double h[4] = {1.0, -a1, a1 * a1 - a2, -a1 * (a1 * a1 - a2) + a2 * a1};
    double g1[4], g2[4];
    g1[0] = -a1;
    g1[1] = -a1 * g1[0] - a2;
    g2[0] = -a2;
    g2[1] = -a1 * g2[0];
    for (int k = 2; k < 4; ++k) {
        g1[k] = -a1 * g1[k - 1] - a2 * g1[k - 2];
        g2[k] = -a1 * g2[k - 1] - a2 * g2[k - 2];
    }
    const double b[3] = {b0, b1, b2};
    auto set = [&](int column, int k, double value) { filter_block_[static_cast<std::size_t>(4 * column + k)] = static_cast<float>(value); };
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 4; ++j) {
            double v = 0.0;
            for (int m = j; m <= std::min(k, j + 2); ++m) v += h[k - m] * b[m - j];
            set(j, k, v);
        }
        set(4, k, h[k] * b1 + (k >= 1 ? h[k - 1] * b2 : 0.0));
        set(5, k, h[k] * b2);
        set(6, k, g1[k]);
        set(7, k, g2[k]);
    }
}

int Voice::interpolate(float* out, int frames) {
    const bool looping = loop_mode_ != 0;
    // The index at which playback wraps (looping) or stops, and the last index whose four points
    // lie inside the data without wrapping.
    const std::int64_t limit = looping ? loop_end_ : end_ - 1;
    const std::int64_t fast_high = (looping ? loop_end_ : end_) - 3;
    const std::uint64_t loop_start = static_cast<std::uint64_t>(loop_start_) << 32;
    const std::uint64_t loop_length = static_cast<std::uint64_t>(loop_end_ - loop_start_) << 32;
    const std::uint64_t step = step_;
    std::uint64_t pos = position_;
    prefetch_ahead(frames);
    int n = 0;
    while (n < frames) {
        const std::int64_t i = position_index(pos);
        if (i >= limit) {
            if (!looping) break;
            // A modulo rather than repeated subtraction: a step of many loop lengths must not
            // stall the audio thread.
            pos = loop_start + (pos - loop_start) % loop_length;
            continue;
        }
        if (i >= 1 && i <= fast_high) {
            // Usually the whole rest of the block fits; only near an edge is the run measured.
            const std::uint64_t room = ((static_cast<std::uint64_t>(fast_high) + 1) << 32) - 1 - pos;
            const auto left = static_cast<std::uint64_t>(frames - n);
            const bool all_fit = step <= kFixedMaxStep && step * (left - 1) <= room;
            const int run = all_fit ? frames - n : static_cast<int>(std::min(room / step + 1, left));
            float* to = out + n;
            interpolate_run(data_, pos, step, to, run, [to](__m128 group, int k) __attribute__((always_inline)) { _mm_storeu_ps(to + k, group); });
            pos += static_cast<std::uint64_t>(run) * step;
            n += run;
            continue;
        }
        out[n++] = catmull_rom(fetch(i - 1), fetch(i), fetch(i + 1), fetch(i + 2), position_fraction(pos));
        pos += step;
    }
    position_ = pos;
    return n;
}

// Dozens of voices read as many streams through a bank of megabytes, more than the hardware
// prefetcher follows: the points of the next blocks are asked for now, so they are cached by then.
void Voice::prefetch_ahead(int frames) const {
    const std::uint64_t ahead = std::min<std::uint64_t>(step_, kFixedMaxStep) * static_cast<std::uint64_t>(frames);
    const std::int64_t next = position_index(position_ + ahead) + 2;
    const std::int64_t after = position_index(position_ + 2 * ahead) + 2;
    if (next < end_) _mm_prefetch(reinterpret_cast<const char*>(data_ + next), _MM_HINT_T0);
    if (after < end_) _mm_prefetch(reinterpret_cast<const char*>(data_ + after), _MM_HINT_T0);
}

bool Voice::whole_run_fits(int frames) const {
    const bool looping = loop_mode_ != 0;
    const std::int64_t limit = looping ? loop_end_ : end_ - 1;
    const std::int64_t fast_high = (looping ? loop_end_ : end_) - 3;
    const std::int64_t i = position_index(position_);
    if (i >= limit || i < 1 || i > fast_high) return false;
    const std::uint64_t room = ((static_cast<std::uint64_t>(fast_high) + 1) << 32) - 1 - position_;
    return step_ <= kFixedMaxStep && step_ * static_cast<std::uint64_t>(frames - 1) <= room;
}

template <bool Filtered, bool Stereo>
void Voice::render_fused(float* scratch, int total, int block_frames, int mixed, const float* from, const float* steps,
                         float* left, float* right, float master) {
    prefetch_ahead(total);
    const __m128 vl = _mm_set1_ps(master * pan_left_), vr = _mm_set1_ps(master * pan_right_);
    SingleFilter f(filter_block_, x1_, x2_, y1_, y2_);
    const int mix_end = mixed * block_frames;
    int b = -1, next_block = 0;
    __m128 g = _mm_setzero_ps(), step4 = _mm_setzero_ps();
    // The same operations as filter_single and mix, group by group.
    interpolate_run(data_, position_, step_, scratch, total, [&](__m128 group, int k) __attribute__((always_inline)) {
        const __m128 y = Filtered ? f.step(group) : group;
        if (k >= mix_end) return;
        if (k == next_block) {
            ++b;
            next_block += block_frames;
            g = _mm_add_ps(_mm_set1_ps(from[b]), _mm_mul_ps(_mm_set1_ps(steps[b]), _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f)));
            step4 = _mm_set1_ps(4.0f * steps[b]);
        }
        const __m128 v = _mm_mul_ps(y, g);
        _mm_storeu_ps(left + k, _mm_add_ps(_mm_loadu_ps(left + k), _mm_mul_ps(v, vl)));
        if constexpr (Stereo) _mm_storeu_ps(right + k, _mm_add_ps(_mm_loadu_ps(right + k), _mm_mul_ps(v, vr)));
        g = _mm_add_ps(g, step4);
    });
    position_ += static_cast<std::uint64_t>(total) * step_;
    if constexpr (Filtered) finish_single(f, scratch, total, total);
}

[[gnu::always_inline]] inline double Voice::envelope_amplitude() {
    switch (volume_env_.stage) {
        case Envelope::Stage::Attack: return volume_env_.level;
        case Envelope::Stage::Delay: return 0.0;
        default:
            if (volume_env_.level != env_level_) {
                env_level_ = volume_env_.level;
                env_amplitude_ = db_level_to_amplitude(env_level_);
            }
            return env_amplitude_;
    }
}

void Voice::filter(float* buffer, int count) {
    if (count == 0) return;
    if (filter_single_) filter_single(buffer, count);
    else filter_double(buffer, count);
}

void Voice::filter_single(float* buffer, int count) {
    SingleFilter f(filter_block_, x1_, x2_, y1_, y2_);
    int n = 0;
    for (; n + 4 <= count; n += 4) _mm_storeu_ps(buffer + n, f.step(_mm_loadu_ps(buffer + n)));
    finish_single(f, buffer, n, count);
}

void Voice::finish_single(const SingleFilter& f, float* buffer, int n, int count) {
    float x1 = _mm_cvtss_f32(f.x1), x2 = _mm_cvtss_f32(f.x2);
    alignas(16) float ys[4];
    _mm_store_ps(ys, f.y_before);
    float y1 = ys[3], y2 = ys[2];
    for (; n < count; ++n) {
        const float x = buffer[n];
        const float y = (((filter_b0_ * x + filter_b1_ * x1) + filter_b2_ * x2) - filter_a1_ * y1) - filter_a2_ * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        buffer[n] = y;
    }
    x1_ = x1;
    x2_ = x2;
    // Tiny filter states are flushed so silence never turns into denormal arithmetic.
    y1_ = std::abs(y1) < 1e-20f ? 0.0f : y1;
    y2_ = std::abs(y2) < 1e-20f ? 0.0f : y2;
}

void Voice::filter_double(float* buffer, int count) {
    const double b0 = b0_, b1 = b1_, b2 = b2_, a1 = a1_, a2 = a2_;
    // The feedforward half of every frame first, two frames at a time: it needs only inputs.
    alignas(16) double ff[kMaxBlock];
    ff[0] = b0 * buffer[0] + b1 * x1_ + b2 * x2_;
    if (count > 1) ff[1] = b0 * buffer[1] + b1 * buffer[0] + b2 * x1_;
    const __m128d vb0 = _mm_set1_pd(b0), vb1 = _mm_set1_pd(b1), vb2 = _mm_set1_pd(b2);
    auto pair = [&](int i) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(buffer + i)))); };
    int n = 2;
    for (; n + 2 <= count; n += 2) {
        _mm_store_pd(ff + n, _mm_add_pd(_mm_add_pd(_mm_mul_pd(vb0, pair(n)), _mm_mul_pd(vb1, pair(n - 1))),
                                        _mm_mul_pd(vb2, pair(n - 2))));
    }
    for (; n < count; ++n) ff[n] = b0 * buffer[n] + b1 * buffer[n - 1] + b2 * buffer[n - 2];
    x2_ = count > 1 ? buffer[count - 2] : x1_;
    x1_ = buffer[count - 1];
    // Then the recursion, four frames at a time: each output of a group is the group's own
    // response from rest (z, which needs no earlier output) plus fixed multiples of the two
    // outputs before the group, so the chain through the outputs is one multiply and one
    // addition per four frames.
    const double h10 = -a1, h11 = a1 * a1 - a2, h12 = -a1 * h11 - a2 * h10, h13 = -a1 * h12 - a2 * h11;
    const double h20 = -a2, h21 = a1 * a2, h22 = -a1 * h21 - a2 * h20, h23 = -a1 * h22 - a2 * h21;
    // The four outputs in two pairs of lanes: (o0, o1) and (o2, o3).
    const __m128d h1_01 = _mm_setr_pd(h10, h11), h1_23 = _mm_setr_pd(h12, h13);
    const __m128d h2_01 = _mm_setr_pd(h20, h21), h2_23 = _mm_setr_pd(h22, h23);
    __m128d y1v = _mm_set1_pd(y1_), y2v = _mm_set1_pd(y2_);
    n = 0;
    for (; n + 4 <= count; n += 4) {
        const double z0 = ff[n];
        const double z1 = ff[n + 1] - a1 * z0;
        const double z2 = (ff[n + 2] - a2 * z0) - a1 * z1;
        const double z3 = (ff[n + 3] - a2 * z1) - a1 * z2;
        const __m128d o01 = _mm_add_pd(_mm_add_pd(_mm_setr_pd(z0, z1), _mm_mul_pd(h2_01, y2v)), _mm_mul_pd(h1_01, y1v));
        const __m128d o23 = _mm_add_pd(_mm_add_pd(_mm_setr_pd(z2, z3), _mm_mul_pd(h2_23, y2v)), _mm_mul_pd(h1_23, y1v));
        y2v = _mm_unpacklo_pd(o23, o23);
        y1v = _mm_unpackhi_pd(o23, o23);
        _mm_storeu_ps(buffer + n, _mm_movelh_ps(_mm_cvtpd_ps(o01), _mm_cvtpd_ps(o23)));
    }
    double y1 = _mm_cvtsd_f64(y1v), y2 = _mm_cvtsd_f64(y2v);
    for (; n < count; ++n) {
        const double y = (ff[n] - a2 * y2) - a1 * y1;
        y2 = y1;
        y1 = y;
        buffer[n] = static_cast<float>(y);
    }
    // Tiny filter states are flushed so silence never turns into denormal arithmetic.
    y1_ = std::abs(y1) < 1e-20 ? 0.0 : y1;
    y2_ = std::abs(y2) < 1e-20 ? 0.0 : y2;
}

[[gnu::always_inline]] inline void Voice::mix(const float* buffer, int count, float* left, float* right, float from,
                                           float gain_step, float master) const {
    const float ml = master * pan_left_;
    const float mr = master * pan_right_;
    const __m128 vl = _mm_set1_ps(ml), vr = _mm_set1_ps(mr), step4 = _mm_set1_ps(4.0f * gain_step);
    __m128 g = _mm_add_ps(_mm_set1_ps(from),
                          _mm_mul_ps(_mm_set1_ps(gain_step), _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f)));
    int n = 0;
    if (right == nullptr) {
        for (; n + 4 <= count; n += 4) {
            const __m128 v = _mm_mul_ps(_mm_loadu_ps(buffer + n), g);
            _mm_storeu_ps(left + n, _mm_add_ps(_mm_loadu_ps(left + n), _mm_mul_ps(v, vl)));
            g = _mm_add_ps(g, step4);
        }
        for (; n < count; ++n) left[n] += buffer[n] * (from + gain_step * static_cast<float>(n + 1)) * ml;
        return;
    }
    for (; n + 4 <= count; n += 4) {
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(buffer + n), g);
        _mm_storeu_ps(left + n, _mm_add_ps(_mm_loadu_ps(left + n), _mm_mul_ps(v, vl)));
        _mm_storeu_ps(right + n, _mm_add_ps(_mm_loadu_ps(right + n), _mm_mul_ps(v, vr)));
        g = _mm_add_ps(g, step4);
    }
    for (; n < count; ++n) {
        const float v = buffer[n] * (from + gain_step * static_cast<float>(n + 1));
        left[n] += v * ml;
        right[n] += v * mr;
    }
}

bool Voice::update_controls() {
    const double mod_lfo = mod_lfo_used_ ? mod_lfo_.value() : 0.0;
    const double vib_lfo = vib_lfo_used_ ? vib_lfo_.value() : 0.0;
    const double mod_env = mod_env_used_ ? mod_env_.level : 0.0;
    const double cents = mod_env * mod_env_to_pitch_ + mod_lfo * mod_lfo_to_pitch_ + vib_lfo * vib_lfo_to_pitch_;
    // The step is remade when the modulation moves by a tenth of a cent or more.
    if (std::abs(cents - ratio_cents_) >= 0.1) {
        update_pitch(cents);
        if (!active_) return false;
    }
    if (filter_on_) {
        double fc = filter_fc_ + mod_env * mod_env_to_fc_ + mod_lfo * mod_lfo_to_fc_;
        fc = std::clamp(fc, 1500.0, 13500.0);
        // Coefficients are remade only when the cutoff moves by a cent or more: trigonometry
        // every block for every voice would cost more than the filtering itself.
        if (std::abs(fc - filter_cents_) >= 1.0) update_filter(fc);
    }
    return true;
}

[[gnu::always_inline]] inline float Voice::block_gain(int frames) {
    double level = envelope_amplitude() * attenuation_gain_;
    if (mod_lfo_to_volume_ != 0.0) level *= dsp::db_to_gain(mod_lfo_.value() * mod_lfo_to_volume_);
    auto gain = static_cast<float>(level);
    if (onset_left_ > 0) {
        if (first_block_) last_gain_ = 0.0f;
        onset_left_ = std::max(onset_left_ - frames, 0);
        gain *= static_cast<float>(kOnsetFrames - onset_left_) / kOnsetFrames;
    } else if (first_block_) {
        last_gain_ = gain;
    }
    first_block_ = false;
    return gain;
}

[[gnu::always_inline]] inline bool Voice::advance_block(double dt, float gain, bool sample_ended) {
    // The volume envelope's decibel-linear stages scale the amplitude by a fixed factor per
    // block; it is recomputed exactly only where a stage begins.
    const auto stage = volume_env_.stage;
    volume_env_.advance(dt);
    if (volume_env_.stage == stage && env_level_ >= 0.0 &&
        (stage == Envelope::Stage::Decay || stage == Envelope::Stage::Release)) {
        env_amplitude_ *= stage == Envelope::Stage::Decay ? decay_multiplier_ : release_multiplier_;
        env_level_ = volume_env_.level;
    }
    if (mod_env_used_) mod_env_.advance(dt);
    if (mod_lfo_used_) mod_lfo_.advance(dt);
    if (vib_lfo_used_) vib_lfo_.advance(dt);
    const bool silent = volume_env_.stage == Envelope::Stage::Done ||
                        (volume_env_.stage == Envelope::Stage::Sustain && volume_env_.level <= 0.0);
    if (sample_ended || (silent && gain == 0.0f)) {
        active_ = false;
    } else if (silent) {
        // One more block ramps the gain down to zero before the voice ends.
        volume_env_.stage = Envelope::Stage::Done;
        volume_env_.level = 0;
    }
    return active_;
}

template <typename RampStep>
int Voice::block_gains(double dt, int blocks, int produced, int block_frames, RampStep ramp_step, float* from, float* steps) {
    using Stage = Envelope::Stage;
    const Stage stage = volume_env_.stage;
    if (!mod_lfo_used_ && !mod_env_used_ && !vib_lfo_used_ && onset_left_ == 0 && !first_block_ &&
        (stage == Stage::Decay || stage == Stage::Sustain || stage == Stage::Release || stage == Stage::Done)) {
        return steady_block_gains(dt, blocks, produced, block_frames, ramp_step, from, steps);
    }
    int mixed = 0;
    for (int b = 0; b < blocks; ++b) {
        const float gain = block_gain(block_frames);
        from[b] = last_gain_;
        steps[b] = ramp_step(gain - last_gain_);
        last_gain_ = gain;
        mixed = b + 1;
        if (!advance_block(dt, gain, produced < mixed * block_frames)) break;
    }
    return mixed;
}

// block_gains for a voice past its attack with nothing modulating its level: the same steps as
// block_gain and advance_block, with the envelope held in registers across the blocks (the
// per-block quotient dt / stage length is the same number each block, so it is made once).
template <typename RampStep>
int Voice::steady_block_gains(double dt, int blocks, int produced, int block_frames, RampStep ramp_step, float* from,
                              float* steps) {
    using Stage = Envelope::Stage;
    Envelope& env = volume_env_;
    Stage stage = env.stage;
    double level = env.level, env_level = env_level_, amplitude = env_amplitude_;
    float last = last_gain_;
    const double decay_step = env.decay > 0 ? dt / env.decay : 0.0;
    const double release_step = env.release > 0 ? dt / env.release : 0.0;
    int mixed = 0;
    bool active = true;
    for (int b = 0; b < blocks; ++b) {
        if (level != env_level) {
            env_level = level;
            amplitude = db_level_to_amplitude(env_level);
        }
        const float gain = static_cast<float>(amplitude * attenuation_gain_);
        from[b] = last;
        steps[b] = ramp_step(gain - last);
        last = gain;
        mixed = b + 1;
        const Stage before = stage;
        if (stage == Stage::Decay) {
            if (env.decay > 0) level -= decay_step;
            else level = env.sustain;
            if (level <= env.sustain) {
                level = env.sustain;
                stage = Stage::Sustain;
            }
        } else if (stage == Stage::Release) {
            if (env.release > 0) level -= release_step;
            else level = 0;
            if (level <= 0) {
                level = 0;
                stage = Stage::Done;
            }
        }
        if (stage == before && env_level >= 0.0 && (stage == Stage::Decay || stage == Stage::Release)) {
            amplitude *= stage == Stage::Decay ? decay_multiplier_ : release_multiplier_;
            env_level = level;
        }
        const bool silent = stage == Stage::Done || (stage == Stage::Sustain && level <= 0.0);
        if (produced < mixed * block_frames || (silent && gain == 0.0f)) {
            active = false;
            break;
        }
        if (silent) {
            stage = Stage::Done;
            level = 0;
        }
    }
    env.stage = stage;
    env.level = level;
    env_level_ = env_level;
    env_amplitude_ = amplitude;
    last_gain_ = last;
    active_ = active;
    return mixed;
}

void Voice::render(float* left, float* right, int block_frames, int blocks, float master) {
    if (!active_) return;
    const double dt = block_frames / output_rate_;
    if (dt != block_seconds_) {
        block_seconds_ = dt;
        decay_multiplier_ = stage_multiplier(dt, volume_env_.decay);
        release_multiplier_ = stage_multiplier(dt, volume_env_.release);
    }
    // Without pitch modulation the position moves the same whatever the blocks, and without
    // cutoff modulation the filter does too: then the whole span is interpolated (and filtered)
    // in one pass, and only the gain goes block by block. The samples are the same either way.
    const bool pitch_static = mod_env_to_pitch_ == 0.0 && mod_lfo_to_pitch_ == 0.0 && !vib_lfo_used_;
    const bool filter_static = mod_env_to_fc_ == 0.0 && mod_lfo_to_fc_ == 0.0;
    // The gain's step per frame; a power-of-two block's reciprocal is exact, so multiplying by it
    // gives the quotient to the bit, without a division per block.
    const float frames_f = static_cast<float>(block_frames);
    const float inverse = (block_frames & (block_frames - 1)) == 0 ? 1.0f / frames_f : 0.0f;
    const auto ramp_step = [&](float change) { return inverse != 0.0f ? change * inverse : change / frames_f; };
    alignas(16) float buffer[kMaxBlock];
    const int total = block_frames * blocks;
    int produced = 0;
    if (pitch_static) {
        if (!update_controls()) return;
        // A span that lies inside the sample is interpolated, filtered and mixed in one pass:
        // then every frame is produced, and the block gains can be made first.
        if (filter_static && block_frames % 4 == 0 && (!filter_on_ || filter_single_) && whole_run_fits(total)) {
            float from[kMaxBlock / kMinBlock], steps[kMaxBlock / kMinBlock];
            const int mixed = block_gains(dt, blocks, total, block_frames, ramp_step, from, steps);
            if (filter_on_) {
                if (right == nullptr) render_fused<true, false>(buffer, total, block_frames, mixed, from, steps, left, right, master);
                else render_fused<true, true>(buffer, total, block_frames, mixed, from, steps, left, right, master);
            } else {
                if (right == nullptr) render_fused<false, false>(buffer, total, block_frames, mixed, from, steps, left, right, master);
                else render_fused<false, true>(buffer, total, block_frames, mixed, from, steps, left, right, master);
            }
            return;
        }
        produced = interpolate(buffer, total);
        if (filter_on_ && filter_static) filter(buffer, produced);
    }
    if (pitch_static && filter_static) {
        // The gains of every block first, then one pass mixes them all: the envelopes' branches
        // and double-precision steps stay out of the mixing loop. The sums are the same.
        float from[kMaxBlock / kMinBlock], steps[kMaxBlock / kMinBlock];
        const int mixed = block_gains(dt, blocks, produced, block_frames, ramp_step, from, steps);
        for (int b = 0; b < mixed; ++b) {
            const int at = b * block_frames;
            mix(buffer + at, std::clamp(produced - at, 0, block_frames), left + at, right == nullptr ? nullptr : right + at,
                from[b], steps[b], master);
        }
        return;
    }
    for (int b = 0; b < blocks; ++b) {
        float* block = buffer + b * block_frames;
        int frames = std::clamp(produced - b * block_frames, 0, block_frames);
        if (!update_controls()) return;
        if (!pitch_static) frames = interpolate(block, block_frames);
        if (filter_on_) filter(block, frames);
        const float gain = block_gain(block_frames);
        const float gain_step = ramp_step(gain - last_gain_);
        mix(block, frames, left + b * block_frames, right == nullptr ? nullptr : right + b * block_frames, last_gain_,
            gain_step, master);
        last_gain_ = gain;
        if (!advance_block(dt, gain, frames < block_frames)) return;
    }
}

}  // namespace synth::detail
