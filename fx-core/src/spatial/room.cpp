#include "fx/spatial/room.hpp"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <numbers>
#include <tuple>

#include "cut_coefficients.hpp"
#include "dsp/decibels.hpp"
#include "dsp/smoothing.hpp"
#include "fx/one_pole.hpp"
#include "fx/turn_sine.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

// Room block positions; the acoustic room maps its own block onto them.
enum RoomParam : std::size_t {
    kMix, kPredelay, kRt60, kSize, kDiffusion, kBalance, kHighRatio, kCrossover, kLowCut, kHighCut, kWidth, kModRate,
    kModDepth,
};
enum AcousticParam : std::size_t {
    aMix, aRt60, aPredelay, aSize, aReflectionWidth, aBalance, aDiffusion, aTailWidth, aModRate, aModDepth,
    aBassRatio, aBassCrossover, aTrebleRatio, aTrebleCrossover, aLowCut, aHighCut, aDuckDepth, aDuckRecovery,
};

constexpr std::array<double, kRoomLines> kLineMs = {21.48, 25.77, 31.23, 36.1, 41.65, 48.73, 55.9, 62.98};
constexpr std::array<double, kRoomLines> kLineSign = {1, -1, 1, -1, -1, 1, -1, 1};
constexpr std::array<std::array<double, 4>, 2> kEarlyMs = {{{3.7, 8.6, 16.1, 27.3}, {4.9, 10.1, 19.8, 31.7}}};
constexpr std::array<float, 4> kEarlyWeight = {0.57f, -0.29f, 0.22f, 0.15f};
constexpr std::array<std::array<double, 2>, 2> kExtraMs = {{{7.9, 15.6}, {9.1, 20.6}}};
constexpr std::array<double, 6> kDiffuserMs = {2.31, 4.93, 8.17, 2.83, 5.59, 9.71};
constexpr std::array<double, 3> kDiffuserGain = {0.71, -0.67, 0.64};
constexpr double kHadamardScale = 0.35355338;  // 1 / sqrt(8)
constexpr double kInputGain = 0.67;
constexpr double kSecondLfo = 1.317;
constexpr double kLongestLineMs = 62.98;
constexpr double kMinimumSize = 0.5;  // the size values are held to 0.5..2

// A value read at two points of a running change and blended (weight 1: only `to`).
struct Blend {
    double from;
    double to;
    float weight;
};

template <typename Read>
[[gnu::always_inline]] inline double blended(const Blend& b, Read read) {
    const double to = read(b.to);
    if (b.weight == 1.0f) return to;
    const double from = read(b.from);
    return from + b.weight * (to - from);
}

// k / (1 + k) with k = tan(pi f / fs), f held below Nyquist where the tangent would turn.
double trapezoid_coefficient(double hz, double fs) {
    const double k = std::tan(std::numbers::pi * std::clamp(hz, 10.0, 0.45 * fs) / fs);
    return k / (1.0 + k);
}


// The trapezoidal one-pole on two line states at once: v = (x - s) g, the output s + v, the state
// s + 2v flushed.
__m128d trapezoid_lowpass_pair(double* state, __m128d x, __m128d g) {
    const __m128d s = _mm_loadu_pd(state);
    const __m128d v = _mm_mul_pd(_mm_sub_pd(x, s), g);
    const __m128d lp = _mm_add_pd(s, v);
    const __m128d next = _mm_add_pd(lp, v);
    _mm_storeu_pd(state, std::bit_cast<__m128d>(flush_subnormal_lanes(std::bit_cast<DoubleLanes>(next))));
    return lp;
}

std::array<double, 8> decay_inputs(const RoomReverb& node) {
    const auto& v = node.values;
    const auto& a = node.acoustic_values;
    return {v[kRt60], v[kSize], v[kHighRatio], v[kCrossover], v[kLowCut], v[kHighCut],
            node.acoustic ? a[aBassRatio] : 0.0, node.acoustic ? a[aBassCrossover] : 0.0};
}

void apply_room_parameters(RoomReverb& node) {
    const auto inputs = decay_inputs(node);
    if (inputs == node.decay_inputs) return;
    node.decay_inputs = inputs;
    const auto& v = node.values;
    const double fs = node.sample_rate;
    RoomDecay& d = node.decay;
    d.damping_coeff = open_lowpass_coefficient(v[kCrossover], fs);
    d.low_cut_coeff = v[kLowCut] > 0.0 ? tracking_coefficient(v[kLowCut], fs) : 0.0f;
    d.high_cut_coeff = open_lowpass_coefficient(v[kHighCut], fs);
    const double ln1000 = std::log(1000.0);
    for (std::size_t i = 0; i < kRoomLines; ++i) {
        if (node.acoustic) {
            const double length = std::round(kLineMs[i] * v[kSize] * fs * 0.001);
            const double x = -ln1000 * (length / fs) / v[kRt60];
            d.bass[i] = std::exp(x / node.acoustic_values[aBassRatio]);
            d.mid[i] = std::exp(x);
            d.treble[i] = std::exp(x / v[kHighRatio]);
        } else {
            const double x = -ln1000 * kLineMs[i] * v[kSize] * 0.001 / v[kRt60];
            d.high[i] = std::exp(x / v[kHighRatio]);
            d.low_minus_high[i] = std::exp(x) - d.high[i];
        }
    }
    if (node.acoustic) {
        d.bass_coeff = trapezoid_coefficient(node.acoustic_values[aBassCrossover], fs);
        d.treble_coeff = trapezoid_coefficient(v[kCrossover], fs);
    }
}

ParameterBlock<kRoomParameters> room_block_of(const ParameterBlock<kAcousticRoomParameters>& a) {
    return {a[aMix], a[aPredelay], a[aRt60], a[aSize], a[aDiffusion], a[aBalance], a[aTrebleRatio],
            a[aTrebleCrossover], a[aLowCut], a[aHighCut], a[aTailWidth], a[aModRate], a[aModDepth]};
}

void apply_acoustic_block(RoomReverb& node, const ParameterBlock<kAcousticRoomParameters>& next) {
    const auto& old = node.acoustic_values;
    if (!(next[aDuckDepth] == old[aDuckDepth])) {
        node.duck_gain_minus_one = static_cast<float>(dsp::db_to_gain(next[aDuckDepth]) - 1.0);
    }
    if (!(next[aDuckRecovery] == old[aDuckRecovery])) {
        node.duck_release = static_cast<float>(dsp::time_constant_coefficient_ms(next[aDuckRecovery], node.sample_rate));
    }
    node.acoustic_values = next;
    node.values = room_block_of(next);
}

std::uint64_t crossfade_steps(double fs) { return static_cast<std::uint64_t>(std::llround(24.0 * fs / 1000.0)); }
double predelay_target(const RoomReverb& node) { return node.values[kPredelay] * node.sample_rate * 0.001; }

void snap_glides(RoomReverb& node) {
    node.predelay_now = predelay_target(node);
    node.size_now = node.values[kSize];
    const std::uint64_t steps = crossfade_steps(node.sample_rate);
    node.predelay_ramp = new_delay_crossfade(node.predelay_now, steps);
    node.size_ramp = new_delay_crossfade(node.size_now, steps);
}

RoomReverb new_room_engine(const RoomPlan& plan, bool acoustic) {
    const double fs = plan.sample_rate;
    const auto needs = [fs](const HistoryPlan& bank, std::size_t i, double ms) {
        return bank.rings.size() > i && bank.rings[i].length >= static_cast<std::uint64_t>(std::ceil(ms * fs * 0.001)) + 3;
    };
    bool holds = needs(plan.predelay, 0, 250.0) && needs(plan.predelay, 1, 250.0) && needs(plan.early, 0, 54.6) &&
                 needs(plan.early, 1, 63.4);
    for (std::size_t i = 0; i < kDiffuserMs.size(); ++i) holds = holds && needs(plan.diffusers, i, kDiffuserMs[i]);
    for (std::size_t i = 0; i < kRoomLines; ++i) holds = holds && needs(plan.delay_lines, i, 2.0 * kLineMs[i] + 2.0);
    support::require_invariant(holds && fs >= 8000.0 && fs <= 384000.0, "room rings hold their delays at the sample rate");
    RoomReverb node;
    node.acoustic = acoustic;
    node.sample_rate = fs;
    node.predelay = new_history_bank<2>(plan.predelay);
    node.early = new_history_bank<2>(plan.early);
    node.diffusers = new_history_bank<6>(plan.diffusers);
    node.lines = new_history_bank<kRoomLines>(plan.delay_lines);
    node.update_interval = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(fs / 2000.0)));
    node.decay_inputs.fill(std::numeric_limits<double>::quiet_NaN());
    node.acoustic_values.fill(std::numeric_limits<double>::quiet_NaN());
    node.duck_attack = static_cast<float>(dsp::time_constant_coefficient_ms(6.0, fs));
    return node;
}

void clear_state(RoomReverb& node) {
    for (auto* bank : {node.predelay.data(), node.early.data()}) {
        for (std::size_t i = 0; i < 2; ++i) clear_history(bank[i]);
    }
    for (auto& ring : node.diffusers) clear_history(ring);
    for (auto& ring : node.lines) clear_history(ring);
    node.input_highpass = {};
    node.damping = {};
    node.bass_state = {};
    node.treble_state = {};
    node.lfo_phase = {};
    node.wet_lowpass = {};
    node.duck_env = 0.0f;
    node.countdown = 0;
}

// Room: glides of at most 0.45 samples of predelay and a quarter sample of the longest line per
// frame; acoustic: 24 ms crossfades between old and new values.
std::pair<Blend, Blend> step_glides(RoomReverb& node) {
    const double predelay = predelay_target(node);
    const double size = node.values[kSize];
    if (node.acoustic) {
        const auto p = advance_delay_crossfade(node.predelay_ramp, predelay);
        const auto s = advance_delay_crossfade(node.size_ramp, size);
        return {{p.from, p.to, p.weight}, {s.from, s.to, s.weight}};
    }
    const double size_step = 0.25 / (kLongestLineMs * node.sample_rate * 0.001);
    node.predelay_now += std::clamp(predelay - node.predelay_now, -0.45, 0.45);
    node.size_now += std::clamp(size - node.size_now, -size_step, size_step);
    return {{node.predelay_now, node.predelay_now, 1.0f}, {node.size_now, node.size_now, 1.0f}};
}

// The early-reflection reads of both channels at one size, as lanes: the left taps, the right
// taps and the acoustic extras (left first and second, right first and second).
struct EarlyReads {
    HistoryLanes left{}, right{}, extra{};
};

EarlyReads read_early(const RoomReverb& node, double sz) {
    const double ms = node.sample_rate * 0.001;
    const HistoryBuffer* l = &node.early[0];
    const HistoryBuffer* r = &node.early[1];
    std::array<double, 4> left{}, right{};
    for (std::size_t k = 0; k < 4; ++k) {
        left[k] = kEarlyMs[0][k] * sz * ms;
        right[k] = kEarlyMs[1][k] * sz * ms;
    }
    EarlyReads reads;
    reads.left = read_history_cubic4({l, l, l, l}, left);
    reads.right = read_history_cubic4({r, r, r, r}, right);
    if (node.acoustic) {
        reads.extra = read_history_cubic4({l, l, r, r}, {kExtraMs[0][0] * sz * ms, kExtraMs[0][1] * sz * ms,
                                                         kExtraMs[1][0] * sz * ms, kExtraMs[1][1] * sz * ms});
    }
    return reads;
}

// One channel's (weighted taps, acoustic extras) from its reads.
std::pair<double, double> early_of(const RoomReverb& node, const EarlyReads& reads, std::size_t ch) {
    const HistoryLanes& taps = ch == 0 ? reads.left : reads.right;
    double sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) sum += kEarlyWeight[k] * taps[k];
    if (!node.acoustic) return {sum, 0.0};
    return {sum, 0.24 * reads.extra[2 * ch] - 0.12 * reads.extra[2 * ch + 1]};
}

// Both channels' reflections; the taps and the extras are each crossfaded across a running size
// change, then the extras join 0.89 of the taps.
[[gnu::always_inline]] inline std::array<double, 2> early_reflections(const RoomReverb& node, const Blend& size) {
    const EarlyReads to = read_early(node, size.to);
    std::array<std::pair<double, double>, 2> parts = {early_of(node, to, 0), early_of(node, to, 1)};
    if (size.weight != 1.0f) {
        const EarlyReads from_reads = read_early(node, size.from);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const auto [sum, extra] = early_of(node, from_reads, ch);
            parts[ch] = {sum + size.weight * (parts[ch].first - sum), extra + size.weight * (parts[ch].second - extra)};
        }
    }
    std::array<double, 2> early{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        early[ch] = node.acoustic ? parts[ch].second + 0.89 * parts[ch].first : parts[ch].first;
    }
    return early;
}

struct ChannelOut {
    double early;
    double late_input;
};

// The first half of steps 2 of both channels: the high-passed input into the predelay, its read
// q into the early ring, and the early reflections. Each ring is still read before its own push.
struct FrontOut {
    std::array<float, 2> q;
    std::array<double, 2> early;
};

// The predelay of both channels: the high-passed input in, its read q out.
// The input of a channel after its low cut, when there is one.
[[gnu::always_inline]] inline float high_passed(RoomReverb& node, std::size_t ch, float u) {
    if (node.decay.low_cut_coeff != 0.0f) {
        float& hp = node.input_highpass[ch];
        hp = flush_subnormal(dsp::one_pole_step(hp, u, node.decay.low_cut_coeff));
        u -= hp;
    }
    return u;
}

[[gnu::always_inline]] inline std::array<float, 2> run_predelay(RoomReverb& node, std::array<float, 2> input,
                                                               const Blend& predelay) {
    std::array<float, 2> q;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const float u = high_passed(node, ch, input[ch]);
        q[ch] = static_cast<float>(blended(predelay, [&](double d) { return read_history_near(node.predelay[ch], u, d); }));
        push_uncounted_history_sample(node.predelay[ch], flush_subnormal(u));
    }
    return q;
}

[[gnu::always_inline]] inline FrontOut run_front(RoomReverb& node, std::array<float, 2> input, const Blend& predelay,
                                                  const Blend& size) {
    FrontOut out;
    out.q = run_predelay(node, input, predelay);
    out.early = early_reflections(node, size);
    for (std::size_t ch = 0; ch < 2; ++ch) push_uncounted_history_sample(node.early[ch], flush_subnormal(out.q[ch]));
    return out;
}

// The all-pass diffusers' delays in samples.
[[gnu::always_inline]] inline double diffuser_delay(const RoomReverb& node, std::size_t i) {
    return kDiffuserMs[i] * (node.sample_rate * 0.001);
}

// The second half: the three all-passes of each channel, then the late input.
[[gnu::always_inline]] inline std::array<double, 2> run_diffusers(RoomReverb& node, std::array<float, 2> q) {
    const auto diffusion = static_cast<float>(node.values[kDiffusion]);
    std::array<double, 2> late_input{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        float x = q[ch];
        for (std::size_t k = 0; k < 3; ++k) {
            const float g = static_cast<float>(kDiffuserGain[k]) * diffusion;
            HistoryBuffer& ring = node.diffusers[3 * ch + k];
            const float d = read_history_linear(ring, diffuser_delay(node, 3 * ch + k));
            const float w = flush_subnormal(x + g * d);
            push_uncounted_history_sample(ring, w);
            x = d - g * w;
        }
        late_input[ch] = q[ch] + diffusion * (x - q[ch]);
    }
    return late_input;
}

// The acoustic FDN lines' reads at one size: the sample at the rounded delay (the whole delay
// rounds half up, it is positive) and a cubic read at the modulation from it, or that sample
// where the modulation is 0.
struct LineReads {
    std::array<double, kRoomLines> plain;
    std::array<double, kRoomLines> modulated;
};

// Slot `slot` of the rounded delays, derived again only when its size moves.
const RoundedLines& rounded_lines(RoomReverb& node, double sz, std::size_t slot) {
    RoundedLines& r = node.rounded_lines[slot];
    if (r.size == sz) return r;
    r.size = sz;
    for (std::size_t i = 0; i < kRoomLines; ++i) {
        const double base = kLineMs[i] * node.sample_rate * 0.001;
        // Through the signed conversions: the delay is far below 2^63, where they agree with the
        // unsigned ones and need no range branches.
        const auto rounded = static_cast<std::int64_t>(base * sz + 0.5);
        r.whole[i] = static_cast<std::uint64_t>(rounded);
        r.delay[i] = static_cast<double>(rounded);
    }
    return r;
}

// `slot`: 0 for the running size, 1 for the one a crossfade leaves.
LineReads read_acoustic_lines(RoomReverb& node, const std::array<double, kRoomLines>& modulation, double sz,
                              std::size_t slot) {
    LineReads reads;
    const RoundedLines& rounded = rounded_lines(node, sz, slot);
    const auto& whole = rounded.whole;
    std::array<double, kRoomLines> at;
    for (std::size_t i = 0; i < kRoomLines; ++i) at[i] = modulation[i] + rounded.delay[i];
    for (std::size_t h = 0; h < kRoomLines; h += 4) {
        const HistoryLanes y = read_history_cubic4({&node.lines[h], &node.lines[h + 1], &node.lines[h + 2], &node.lines[h + 3]},
                                                   {at[h], at[h + 1], at[h + 2], at[h + 3]});
        for (std::size_t j = 0; j < 4; ++j) reads.modulated[h + j] = y[j];
    }
    for (std::size_t i = 0; i < kRoomLines; ++i) {
        reads.plain[i] = history_at(node.lines[i], whole[i]);
        if (modulation[i] == 0.0) reads.modulated[i] = reads.plain[i];
    }
    return reads;
}

// Each line's (decayed value, read). Room: the damped decay of the read at the glided size;
// acoustic: the three-band decay of the unmodulated read, both reads crossfaded across size
// changes.
[[gnu::always_inline]] inline std::array<std::pair<double, double>, kRoomLines> decay_lines(RoomReverb& node,
                                                             const std::array<double, kRoomLines>& modulation,
                                                             const Blend& size) {
    const RoomDecay& d = node.decay;
    std::array<std::pair<double, double>, kRoomLines> out;
    if (!node.acoustic) {
        for (std::size_t i = 0; i < kRoomLines; ++i) {
            const double base = kLineMs[i] * node.sample_rate * 0.001;
            const float y = read_history_linear(node.lines[i], base * size.to + modulation[i]);
            float& state = node.damping[i];
            state = flush_subnormal(dsp::one_pole_step(state, y, d.damping_coeff));
            out[i] = {state * d.low_minus_high[i] + y * d.high[i], y};
        }
        return out;
    }
    LineReads reads = read_acoustic_lines(node, modulation, size.to, 0);
    if (size.weight != 1.0f) {
        const LineReads from = read_acoustic_lines(node, modulation, size.from, 1);
        for (std::size_t i = 0; i < kRoomLines; ++i) {
            reads.plain[i] = from.plain[i] + size.weight * (reads.plain[i] - from.plain[i]);
            reads.modulated[i] = from.modulated[i] + size.weight * (reads.modulated[i] - from.modulated[i]);
        }
    }
    // Two lines a step: lane by lane trapezoid_lowpass and the decay sum in their order.
    const __m128d bass_g = _mm_set1_pd(d.bass_coeff), treble_g = _mm_set1_pd(d.treble_coeff);
    for (std::size_t i = 0; i < kRoomLines; i += 2) {
        const __m128d c = _mm_loadu_pd(&reads.plain[i]);
        const __m128d bass = trapezoid_lowpass_pair(&node.bass_state[i], c, bass_g);
        const __m128d treble = trapezoid_lowpass_pair(&node.treble_state[i], c, treble_g);
        const __m128d gain_b = _mm_loadu_pd(&d.bass[i]), gain_m = _mm_loadu_pd(&d.mid[i]), gain_t = _mm_loadu_pd(&d.treble[i]);
        const __m128d decayed = _mm_add_pd(_mm_add_pd(_mm_mul_pd(c, gain_t), _mm_mul_pd(treble, _mm_sub_pd(gain_m, gain_t))),
                                           _mm_mul_pd(bass, _mm_sub_pd(gain_b, gain_m)));
        out[i] = {_mm_cvtsd_f64(decayed), reads.modulated[i]};
        out[i + 1] = {_mm_cvtsd_f64(_mm_unpackhi_pd(decayed, decayed)), reads.modulated[i + 1]};
    }
    return out;
}

void hadamard8(std::array<double, kRoomLines>& x) {
    // The butterflies in lanes of line pairs (0, 1), (2, 3), (4, 5), (6, 7); each lane takes the
    // same sums and differences as the scalar stages.
    const auto first_stage = [&](std::size_t i) {
        const __m128d pair = _mm_loadu_pd(&x[i]);
        const __m128d swapped = _mm_shuffle_pd(pair, pair, 1);
        // (x0 + x1, x0 - x1): the low lanes of the sum and of the difference with the swap.
        return _mm_unpacklo_pd(_mm_add_pd(pair, swapped), _mm_sub_pd(pair, swapped));
    };
    const __m128d a0 = first_stage(0), a1 = first_stage(2), a2 = first_stage(4), a3 = first_stage(6);
    const __m128d b0 = _mm_add_pd(a0, a1), b1 = _mm_sub_pd(a0, a1), b2 = _mm_add_pd(a2, a3), b3 = _mm_sub_pd(a2, a3);
    _mm_storeu_pd(&x[0], _mm_add_pd(b0, b2));
    _mm_storeu_pd(&x[2], _mm_add_pd(b1, b3));
    _mm_storeu_pd(&x[4], _mm_sub_pd(b0, b2));
    _mm_storeu_pd(&x[6], _mm_sub_pd(b1, b3));
}

std::array<double, 2> widen(std::array<double, 2> x, double width) {
    const double m = (x[0] + x[1]) * 0.5;
    const double s = width * (x[0] - x[1]) * 0.5;
    return {m + s, m - s};
}

}  // namespace

RoomReverb new_room_reverb(const RoomPlan& plan, std::span<const double> values) {
    RoomReverb node = new_room_engine(plan, false);
    node.values = initial_parameter_block<kRoomParameters>(NodeKindCode::Room, values, "room");
    apply_room_parameters(node);
    snap_glides(node);
    return node;
}

RoomReverb new_acoustic_room(const RoomPlan& plan, std::span<const double> values) {
    RoomReverb node = new_room_engine(plan, true);
    apply_acoustic_block(node,
                         initial_parameter_block<kAcousticRoomParameters>(NodeKindCode::AcousticRoom, values, "acoustic room"));
    apply_room_parameters(node);
    snap_glides(node);
    return node;
}

void configure_room_reverb(RoomReverb& node, const ParameterBlock<kRoomParameters>& values) {
    if (same_parameter_block(values, node.values)) return;
    node.values = sanitize_parameter_block(NodeKindCode::Room, values, node.values);
}

void configure_acoustic_room(RoomReverb& node, const ParameterBlock<kAcousticRoomParameters>& values) {
    if (same_parameter_block(values, node.acoustic_values)) return;
    apply_acoustic_block(node, sanitize_parameter_block(NodeKindCode::AcousticRoom, values, node.acoustic_values));
}

void reset_room_reverb(RoomReverb& node) {
    clear_state(node);
    apply_room_parameters(node);
    snap_glides(node);
}

namespace {

// The frame's parameter update and glides, then the front of both channels.
struct FrameFront {
    FrontOut front;
    Blend size;
};

// The parameter update when due, then the frame's glides.
[[gnu::always_inline]] inline std::pair<Blend, Blend> frame_glides(RoomReverb& node) {
    if (node.countdown == 0) {
        apply_room_parameters(node);
        node.countdown = node.update_interval;
    }
    --node.countdown;
    return step_glides(node);
}

[[gnu::always_inline]] inline FrameFront frame_front(RoomReverb& node, float left, float right) {
    const auto [predelay, size] = frame_glides(node);
    return {run_front(node, {left, right}, predelay, size), size};
}

// The rest of a frame from its front and late input: the delay network, the wet stage, the
// ducking and the mix.
[[gnu::always_inline]] inline std::pair<float, float> frame_back(RoomReverb& node, float left, float right,
                                                                 const FrameFront& f, std::array<double, 2> late_input) {
    const auto& v = node.values;
    const double fs = node.sample_rate;
    const Blend& size = f.size;
    const ChannelOut l{f.front.early[0], late_input[0]}, r{f.front.early[1], late_input[1]};
    auto& phase = node.lfo_phase;
    phase[0] += v[kModRate] / fs;
    phase[1] += kSecondLfo * v[kModRate] / fs;
    for (double& p : phase) p -= std::floor(p);
    const double depth = fs * 0.001 * v[kModDepth];
    // Both modulators' sine and cosine in one inline evaluation (libm's four calls were a tenth
    // of the frame).
    const SinCosPair turns = sin_cos_turns(TurnPair{phase[0], phase[1]});
    const double s1 = turns.sin[0], c1 = turns.cos[0], s2 = turns.sin[1], c2 = turns.cos[1];
    const std::array<double, kRoomLines> mod = {s1, -c1, -s1, c1, s2, -c2, -s2, c2};

    std::array<double, kRoomLines> mixed{};
    std::array<double, 2> late{};
    std::array<double, kRoomLines> modulation{};
    for (std::size_t i = 0; i < kRoomLines; ++i) modulation[i] = depth * mod[i];
    const auto lines = decay_lines(node, modulation, size);
    for (std::size_t i = 0; i < kRoomLines; ++i) {
        const auto [decayed, y] = lines[i];
        mixed[i] = decayed;
        late[0] += y * kHadamardScale;
        late[1] += kLineSign[i] * y * kHadamardScale;
    }
    hadamard8(mixed);
    for (std::size_t j = 0; j < kRoomLines; ++j) {
        const double feed = kInputGain * kHadamardScale * (l.late_input + kLineSign[j] * r.late_input);
        push_uncounted_history_sample(node.lines[j], flush_subnormal(static_cast<float>(mixed[j] * kHadamardScale + feed)));
    }

    std::array<double, 2> early = {l.early, r.early};
    if (node.acoustic) {
        early = widen(early, node.acoustic_values[aReflectionWidth]);
        late = widen(late, node.acoustic_values[aTailWidth]);
    }
    const double balance = v[kBalance];
    std::array<double, 2> wet{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto x = static_cast<float>((1.0 - balance) * early[ch] + balance * late[ch]);
        float& state = node.wet_lowpass[ch];
        state = flush_subnormal(dsp::one_pole_step(state, x, node.decay.high_cut_coeff));
        wet[ch] = state;
    }
    if (node.acoustic) {
        const float x = std::max(std::abs(left), std::abs(right));
        const float target = std::isfinite(x) ? x / (0.125f + x) : 1.0f;
        const float rate = target > node.duck_env ? node.duck_attack : node.duck_release;
        node.duck_env = flush_subnormal(dsp::one_pole_step(node.duck_env, target, rate));
        const double gain = 1.0 / (node.duck_env * node.duck_gain_minus_one + 1.0);
        wet = {wet[0] * gain, wet[1] * gain};
    } else if (v[kWidth] != 1.0) {
        wet = widen(wet, v[kWidth]);
    }
    const double mix = v[kMix];
    if (mix == 0.0) return {left, right};
    return {static_cast<float>(left * (1.0 - mix) + wet[0] * mix), static_cast<float>(right * (1.0 - mix) + wet[1] * mix)};
}

constexpr std::size_t kRoomRunFrames = 64;  // the stack buffers of a run

// Frames of a run: no parameter update past its first frame (the derived values hold for all its
// frames) and none whose all-pass reads reach a sample the run itself writes, so every read of
// the run can go before its pushes.
std::size_t room_run_length(const RoomReverb& node, std::size_t n) {
    n = std::min(n, kRoomRunFrames);
    n = std::min<std::size_t>(n, node.countdown == 0 ? node.update_interval : node.countdown);
    for (std::size_t i = 0; i < kDiffuserMs.size(); ++i) {
        n = std::min<std::size_t>(n, static_cast<std::uint64_t>(static_cast<std::int64_t>(diffuser_delay(node, i))));
    }
    // The nearest sample an early read takes sits one delay short of the shortest tap at the
    // smallest room size.
    const double nearest = kEarlyMs[0][0] * kMinimumSize * node.sample_rate * 0.001 - 2.0;
    n = std::min<std::size_t>(n, static_cast<std::uint64_t>(static_cast<std::int64_t>(nearest)));
    return std::max<std::size_t>(n, 1);
}

// n < length samples, already free of subnormals, pushed oldest first without counts.
void push_history_span(HistoryBuffer& ring, const float* x, std::size_t n) {
    const std::size_t first = std::min<std::size_t>(n, ring.length - ring.write_pos);
    std::memcpy(ring.samples.data() + ring.write_pos, x, first * sizeof(float));
    std::memcpy(ring.samples.data(), x + first, (n - first) * sizeof(float));
    ring.write_pos = (ring.write_pos + n) % ring.length;
}

// The ring's slots start .. start + n - 1, wrapping past its last slot: in place where they sit
// side by side, else copied into `scratch`.
const float* ring_span(const HistoryBuffer& ring, std::uint64_t start, std::size_t n, float* scratch) {
    if (start + n <= ring.length) return ring.samples.data() + start;
    const std::size_t first = ring.length - start;
    std::memcpy(scratch, ring.samples.data() + start, first * sizeof(float));
    std::memcpy(scratch + first, ring.samples.data(), (n - first) * sizeof(float));
    return scratch;
}

// out[j] = read_history_linear(ring, delay) as frame j of a run reads it, j pushes on (none made
// yet): the near and far neighbours of every frame come from two spans of the ring, four frames
// a step at the delay's one fraction.
void linear_run(const HistoryBuffer& ring, double delay, std::size_t n, float* out) {
    const auto whole = static_cast<std::int64_t>(delay);
    const auto k = static_cast<std::uint64_t>(whole);
    const float fraction = static_cast<float>(delay - static_cast<double>(whole));
    const std::uint64_t at = k > ring.write_pos ? ring.write_pos + ring.length - k : ring.write_pos - k;
    std::array<float, kRoomRunFrames> a_scratch, b_scratch;
    const float* a = ring_span(ring, at, n, a_scratch.data());
    const float* b = ring_span(ring, (at == 0 ? ring.length : at) - 1, n, b_scratch.data());
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        HistoryLanes va, vb;
        std::memcpy(&va, a + j, sizeof va);
        std::memcpy(&vb, b + j, sizeof vb);
        const HistoryLanes d = va + (vb - va) * fraction;
        std::memcpy(out + j, &d, sizeof d);
    }
    for (; j < n; ++j) out[j] = a[j] + (b[j] - a[j]) * fraction;
}

// One all-pass over a run's frames in place: frame j reads (as read_history_linear) before the
// run's pushes, which the run length allows, then the pushes go in as one span. Four frames a
// step, lane by lane the frame entry's float operations.
void diffuser_run(HistoryBuffer& ring, double delay, float g, float* x, std::size_t n) {
    std::array<float, kRoomRunFrames> d, w;
    linear_run(ring, delay, n, d.data());
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        HistoryLanes vd, vx;
        std::memcpy(&vd, &d[j], sizeof vd);
        std::memcpy(&vx, x + j, sizeof vx);
        const HistoryLanes vw = flush_subnormal_lanes(vx + g * vd);
        const HistoryLanes out = vd - g * vw;
        std::memcpy(&w[j], &vw, sizeof vw);
        std::memcpy(x + j, &out, sizeof out);
    }
    for (; j < n; ++j) {
        w[j] = flush_subnormal(x[j] + g * d[j]);
        x[j] = d[j] - g * w[j];
    }
    push_history_span(ring, w.data(), n);
}

// The predelay of a run's frames from their high-passed inputs `u`: where every frame reads at
// one delay of at least the run's length, the reads go first, four frames at a time; else frame
// by frame, read then push.
void predelay_run(RoomReverb& node, const std::array<Blend, kRoomRunFrames>& predelays,
                  const std::array<std::array<float, kRoomRunFrames>, 2>& u, std::array<std::array<float, kRoomRunFrames>, 2>& q,
                  std::size_t n) {
    const Blend& p = predelays[0];
    bool held = p.weight == 1.0f && p.to >= 1.0 && static_cast<std::uint64_t>(static_cast<std::int64_t>(p.to)) >= n;
    for (std::size_t j = 1; j < n && held; ++j) held = predelays[j].to == p.to && predelays[j].weight == 1.0f;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        HistoryBuffer& ring = node.predelay[ch];
        if (held) {
            linear_run(ring, p.to, n, q[ch].data());
            for (std::size_t j = 0; j < n; ++j) push_uncounted_history_sample(ring, flush_subnormal(u[ch][j]));
            continue;
        }
        for (std::size_t j = 0; j < n; ++j) {
            const float x = u[ch][j];
            q[ch][j] = static_cast<float>(blended(predelays[j], [&](double d) { return read_history_near(ring, x, d); }));
            push_uncounted_history_sample(ring, flush_subnormal(x));
        }
    }
}

// out[j] = read_history_cubic(ring, delay).first as frame j of a run reads it, j pushes on (none
// made yet), for j up to n rounded up to four: the four neighbours of every frame come from one
// span of the ring, four frames a step at the delay's one fraction.
void cubic_run(const HistoryBuffer& ring, double delay, std::size_t n, float* out) {
    const auto whole = static_cast<std::int64_t>(delay);
    const auto k = static_cast<std::uint64_t>(whole);
    const auto t = static_cast<float>(delay - static_cast<double>(whole));
    // span[i] is the sample at delay k + 2 - i for frame 0, so frame j's delay k + 2 - i sits at
    // span[j + i].
    std::array<float, kRoomRunFrames + 8> scratch;
    const std::size_t groups = (n + 3) / 4;
    const std::uint64_t far = k + 2;
    const std::uint64_t first = far > ring.write_pos ? ring.write_pos + ring.length - far : ring.write_pos - far;
    const float* span = ring_span(ring, first, 4 * groups + 3, scratch.data());
    for (std::size_t g = 0; g < groups; ++g) {
        HistoryLanes y2, y1, y0, ym1;
        std::memcpy(&y2, span + 4 * g, sizeof y2);
        std::memcpy(&y1, span + 4 * g + 1, sizeof y1);
        std::memcpy(&y0, span + 4 * g + 2, sizeof y0);
        std::memcpy(&ym1, span + 4 * g + 3, sizeof ym1);
        const HistoryLanes value = cubic_lanes(ym1, y0, y1, y2, HistoryLanes{t, t, t, t});
        std::memcpy(out + 4 * g, &value, sizeof value);
    }
}

// The early reflections of a run whose frames all read at one size: each tap's reads over the
// run at once, then each frame's sums in the frame entry's order.
void held_early_run(RoomReverb& node, double sz, FrameFront* fronts, std::size_t n) {
    const double ms = node.sample_rate * 0.001;
    std::array<std::array<std::array<float, kRoomRunFrames + 4>, 4>, 2> taps;
    std::array<std::array<std::array<float, kRoomRunFrames + 4>, 2>, 2> extra;
    for (std::size_t ch = 0; ch < 2; ++ch) {
        for (std::size_t k = 0; k < 4; ++k) cubic_run(node.early[ch], kEarlyMs[ch][k] * sz * ms, n, taps[ch][k].data());
        if (node.acoustic) {
            for (std::size_t k = 0; k < 2; ++k) cubic_run(node.early[ch], kExtraMs[ch][k] * sz * ms, n, extra[ch][k].data());
        }
    }
    // Two frames a step in double lanes: the float products, their sum from 0.0 in tap order,
    // then the acoustic extras, as the frame entry takes them.
    const auto widen = [](const float* x) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)))); };
    for (std::size_t ch = 0; ch < 2; ++ch) {
        for (std::size_t j = 0; j < n; j += 2) {
            __m128d sum = _mm_setzero_pd();
            for (std::size_t k = 0; k < 4; ++k) {
                const __m128 product = _mm_mul_ps(_mm_set1_ps(kEarlyWeight[k]), _mm_castsi128_ps(_mm_loadl_epi64(
                                                                                     reinterpret_cast<const __m128i*>(&taps[ch][k][j]))));
                sum = _mm_add_pd(sum, _mm_cvtps_pd(product));
            }
            if (node.acoustic) {
                const __m128d extras = _mm_sub_pd(_mm_mul_pd(_mm_set1_pd(0.24), widen(&extra[ch][0][j])),
                                                  _mm_mul_pd(_mm_set1_pd(0.12), widen(&extra[ch][1][j])));
                sum = _mm_add_pd(extras, _mm_mul_pd(_mm_set1_pd(0.89), sum));
            }
            fronts[j].front.early[ch] = _mm_cvtsd_f64(sum);
            if (j + 1 < n) fronts[j + 1].front.early[ch] = _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum));
        }
    }
}

// The early reflections of a run's frames, every read before the run's pushes into the early
// rings (the run length keeps each read off the samples the run writes): frame j reads with the
// write positions it would have, then the frames' q go in.
void early_run(RoomReverb& node, FrameFront* fronts, const std::array<std::array<float, kRoomRunFrames>, 2>& q,
               std::size_t n) {
    if (n == 0) return;
    const std::array<std::uint64_t, 2> start = {node.early[0].write_pos, node.early[1].write_pos};
    const Blend& size = fronts[0].size;
    bool held = size.weight == 1.0f;
    for (std::size_t j = 1; j < n && held; ++j) held = fronts[j].size.to == size.to && fronts[j].size.weight == 1.0f;
    if (held) {
        held_early_run(node, size.to, fronts, n);
    } else {
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t ch = 0; ch < 2; ++ch) node.early[ch].write_pos = (start[ch] + j) % node.early[ch].length;
            fronts[j].front.early = early_reflections(node, fronts[j].size);
        }
    }
    for (std::size_t ch = 0; ch < 2; ++ch) {
        node.early[ch].write_pos = start[ch];
        for (std::size_t j = 0; j < n; ++j) push_uncounted_history_sample(node.early[ch], flush_subnormal(q[ch][j]));
    }
}

// Frames [0, n) of a block: the fronts frame by frame, the diffusers stage by stage over all the
// frames, then the rest frame by frame.
void process_room_run(RoomReverb& node, float* left, float* right, std::size_t n) {
    std::array<FrameFront, kRoomRunFrames> fronts;
    std::array<Blend, kRoomRunFrames> predelays;
    std::array<std::array<float, kRoomRunFrames>, 2> u, x;
    for (std::size_t j = 0; j < n; ++j) {
        std::tie(predelays[j], fronts[j].size) = frame_glides(node);
        u[0][j] = high_passed(node, 0, left[j]);
        u[1][j] = high_passed(node, 1, right[j]);
    }
    predelay_run(node, predelays, u, x, n);
    for (std::size_t j = 0; j < n; ++j) fronts[j].front.q = {x[0][j], x[1][j]};
    early_run(node, fronts.data(), x, n);
    const auto diffusion = static_cast<float>(node.values[kDiffusion]);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        for (std::size_t k = 0; k < 3; ++k) {
            diffuser_run(node.diffusers[3 * ch + k], diffuser_delay(node, 3 * ch + k),
                         static_cast<float>(kDiffuserGain[k]) * diffusion, x[ch].data(), n);
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        const auto& q = fronts[j].front.q;
        const std::array<double, 2> late_input = {q[0] + diffusion * (x[0][j] - q[0]), q[1] + diffusion * (x[1][j] - q[1])};
        std::tie(left[j], right[j]) = frame_back(node, left[j], right[j], fronts[j], late_input);
    }
}

}  // namespace

std::pair<float, float> process_room_frame(RoomReverb& node, float left, float right) {
    const FrameFront f = frame_front(node, left, right);
    return frame_back(node, left, right, f, run_diffusers(node, f.front.q));
}

void process_room_block(RoomReverb& node, std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t start = 0; start < n;) {
        const std::size_t count = room_run_length(node, n - start);
        process_room_run(node, left.data() + start, right.data() + start, count);
        start += count;
    }
}

}  // namespace fx
