#include "fx/spatial/room.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "cut_coefficients.hpp"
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

// A value read at two points of a running change and blended (weight 1: only `to`).
struct Blend {
    double from;
    double to;
    float weight;
};

template <typename Read>
double blended(const Blend& b, Read read) {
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

double trapezoid_lowpass(double& state, double x, double g) {
    const double v = (x - state) * g;
    const double lp = state + v;
    state = flush_subnormal(lp + v);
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
        node.duck_gain_minus_one = static_cast<float>(std::pow(10.0, next[aDuckDepth] / 20.0) - 1.0);
    }
    if (!(next[aDuckRecovery] == old[aDuckRecovery])) {
        node.duck_release = static_cast<float>(1.0 - std::exp(-1000.0 / (next[aDuckRecovery] * node.sample_rate)));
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
    node.duck_attack = static_cast<float>(1.0 - std::exp(-1000.0 / (6.0 * fs)));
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

struct ChannelOut {
    double early;
    double late_input;
};

ChannelOut run_channel(RoomReverb& node, std::size_t ch, float u, const Blend& predelay, const Blend& size) {
    const double ms = node.sample_rate * 0.001;
    const auto& v = node.values;
    if (node.decay.low_cut_coeff != 0.0f) {
        float& hp = node.input_highpass[ch];
        hp = flush_subnormal(hp + node.decay.low_cut_coeff * (u - hp));
        u -= hp;
    }
    const auto q = static_cast<float>(blended(predelay, [&](double d) { return read_history_near(node.predelay[ch], u, d); }));
    push_history_sample(node.predelay[ch], u);

    const HistoryBuffer& early_ring = node.early[ch];
    double early = blended(size, [&](double sz) {
        double sum = 0.0;
        for (std::size_t k = 0; k < 4; ++k) sum += kEarlyWeight[k] * read_history_cubic(early_ring, kEarlyMs[ch][k] * sz * ms).first;
        return sum;
    });
    if (node.acoustic) {
        const double extra = blended(size, [&](double sz) {
            return 0.24 * read_history_cubic(early_ring, kExtraMs[ch][0] * sz * ms).first -
                   0.12 * read_history_cubic(early_ring, kExtraMs[ch][1] * sz * ms).first;
        });
        early = extra + 0.89 * early;
    }
    push_history_sample(node.early[ch], q);

    const auto diffusion = static_cast<float>(v[kDiffusion]);
    float x = q;
    for (std::size_t k = 0; k < 3; ++k) {
        HistoryBuffer& ring = node.diffusers[3 * ch + k];
        const float g = static_cast<float>(kDiffuserGain[k]) * diffusion;
        const float d = read_history_linear(ring, kDiffuserMs[3 * ch + k] * ms);
        const float w = flush_subnormal(x + g * d);
        push_history_sample(ring, w);
        x = d - g * w;
    }
    return {early, q + diffusion * (x - q)};
}

// One FDN line's (decayed value, read). Room: a linear read at the glided size; acoustic: the
// three-band decay of the unmodulated read, both reads crossfaded across size changes.
std::pair<double, double> read_line(RoomReverb& node, std::size_t i, double modulation, const Blend& size) {
    const double base = kLineMs[i] * node.sample_rate * 0.001;
    const HistoryBuffer& ring = node.lines[i];
    const RoomDecay& d = node.decay;
    if (!node.acoustic) {
        const float y = read_history_linear(ring, base * size.to + modulation);
        float& state = node.damping[i];
        state = flush_subnormal(state + d.damping_coeff * (y - state));
        return {state * d.low_minus_high[i] + y * d.high[i], y};
    }
    // (unmodulated, modulated) reads at one size; the whole delay rounds half up (it is positive).
    const auto reads = [&](double sz) -> std::pair<double, double> {
        const auto whole = static_cast<std::uint64_t>(base * sz + 0.5);
        const double plain = history_at(ring, whole);
        if (modulation == 0.0) return {plain, plain};
        return {plain, read_history_cubic(ring, modulation + static_cast<double>(whole)).first};
    };
    auto [c, y] = reads(size.to);
    if (size.weight != 1.0f) {
        const auto [c0, y0] = reads(size.from);
        c = c0 + size.weight * (c - c0);
        y = y0 + size.weight * (y - y0);
    }
    const double bass = trapezoid_lowpass(node.bass_state[i], c, d.bass_coeff);
    const double treble = trapezoid_lowpass(node.treble_state[i], c, d.treble_coeff);
    return {c * d.treble[i] + treble * (d.mid[i] - d.treble[i]) + bass * (d.bass[i] - d.mid[i]), y};
}

void hadamard8(std::array<double, kRoomLines>& x) {
    // Unrolled whole: three stages of four butterflies, with no loop bookkeeping per frame.
#pragma GCC unroll 3
    for (std::size_t span = 1; span < kRoomLines; span *= 2) {
#pragma GCC unroll 4
        for (std::size_t i = 0; i < kRoomLines; i += 2 * span) {
#pragma GCC unroll 4
            for (std::size_t j = i; j < i + span; ++j) {
                const double a = x[j], b = x[j + span];
                x[j] = a + b;
                x[j + span] = a - b;
            }
        }
    }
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

std::pair<float, float> process_room_frame(RoomReverb& node, float left, float right) {
    if (node.countdown == 0) {
        apply_room_parameters(node);
        node.countdown = node.update_interval;
    }
    --node.countdown;
    const auto& v = node.values;
    const double fs = node.sample_rate;
    const auto [predelay, size] = step_glides(node);
    const ChannelOut l = run_channel(node, 0, left, predelay, size);
    const ChannelOut r = run_channel(node, 1, right, predelay, size);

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
    for (std::size_t i = 0; i < kRoomLines; ++i) {
        const auto [decayed, y] = read_line(node, i, depth * mod[i], size);
        mixed[i] = decayed;
        late[0] += y * kHadamardScale;
        late[1] += kLineSign[i] * y * kHadamardScale;
    }
    hadamard8(mixed);
    for (std::size_t j = 0; j < kRoomLines; ++j) {
        const double feed = kInputGain * kHadamardScale * (l.late_input + kLineSign[j] * r.late_input);
        push_history_sample(node.lines[j], flush_subnormal(static_cast<float>(mixed[j] * kHadamardScale + feed)));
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
        state = flush_subnormal(state + node.decay.high_cut_coeff * (x - state));
        wet[ch] = state;
    }
    if (node.acoustic) {
        const float x = std::max(std::abs(left), std::abs(right));
        const float target = std::isfinite(x) ? x / (0.125f + x) : 1.0f;
        const float rate = target > node.duck_env ? node.duck_attack : node.duck_release;
        node.duck_env = flush_subnormal(node.duck_env + rate * (target - node.duck_env));
        const double gain = 1.0 / (node.duck_env * node.duck_gain_minus_one + 1.0);
        wet = {wet[0] * gain, wet[1] * gain};
    } else if (v[kWidth] != 1.0) {
        wet = widen(wet, v[kWidth]);
    }
    const double mix = v[kMix];
    if (mix == 0.0) return {left, right};
    return {static_cast<float>(left * (1.0 - mix) + wet[0] * mix), static_cast<float>(right * (1.0 - mix) + wet[1] * mix)};
}

}  // namespace fx
