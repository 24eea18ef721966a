#include "rack/modules/amp_head.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "biquad_cascade.hpp"
#include "dsp/smoothing.hpp"
#include "fast_math.hpp"
#include "halfband_lanes.hpp"
#include "oversampled_run.hpp"
#include "read_control.hpp"
#include "tube_curve.hpp"

namespace rack {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Q values are the 32-bit constants widened, as the tone stack was voiced with them.
constexpr double kQ0707 = static_cast<double>(0.707f);
constexpr double kQ072 = static_cast<double>(0.72f);
constexpr double kQ08 = static_cast<double>(0.8f);
constexpr double kQ11 = static_cast<double>(1.1f);
constexpr double kQ115 = static_cast<double>(1.15f);

// The idle outputs of stages 2 and 4 (T(0.14) and T(0.12)), subtracted so silence stays silent.
constexpr float kStage2Idle = 0.15358314f;
constexpr float kStage4Idle = 0.1328583f;

float one_pole(double f, double rate) {
    return static_cast<float>(std::clamp(dsp::one_pole_lowpass_coefficient(f, rate), 0.0001, 0.999));
}

// Per-block constants of the preamp and power stage.
struct BlockConstants {
    float drive, stage1_gain, stage2_gain, stage3_gain, stage4_gain;
    float k2h, k2l, k3h, k3l, k4h, k4l, env_attack, env_release;
    float k_dc, sag_attack, sag_release;
    float stage3_bias, stage3_idle;
    std::uint8_t stages;
};

BlockConstants block_constants(const AmpHeadState& s, const AmpModel& m) {
    const float c = std::clamp(s.gain / 10.0f, 0.0f, 1.0f);
    const float t = s.tight ? 1.15f : 1.0f;
    const double fs = s.rate, F = s.oversampled_rate;
    const auto k = [F](double f) { return one_pole(std::min(0.45 * F, std::max(f, 10.0)), F); };
    BlockConstants b{};
    b.drive = m.drive_base + m.drive_range * (0.35f * c + 0.65f * c * c);
    const float G = m.stage_gain;
    b.stage1_gain = (0.42f * b.drive + 1.15f) * G;
    b.stage2_gain = (0.32f * b.drive + 1.15f) * ((G - 1.0f) * 0.92f + 1.0f);
    b.stage3_gain = (0.28f * b.drive + 1.25f) * ((G - 1.0f) * 0.88f + 1.0f);
    b.stage4_gain = (G - 1.0f) * 0.5f + 1.56f;
    b.k2h = k(m.stage2_low_cut * t);
    b.k2l = k(m.stage2_high_cut);
    b.k3h = k(m.stage3_low_cut * t);
    b.k3l = k(m.stage3_high_cut);
    b.k4h = k(115.0f * t);
    b.k4l = k(std::min(0.45 * F, 5000.0));
    b.env_attack = k(std::min(0.45 * F, 28.0));
    b.env_release = static_cast<float>(std::clamp(1.0 - std::exp(-20.0 * std::numbers::pi / F), 0.0001, 0.999));
    b.k_dc = one_pole(std::min(0.45 * fs, 12.0), fs);
    b.sag_attack = one_pole(std::min(0.45 * fs, 18.0), fs);
    b.sag_release = one_pole(10.0, fs);
    b.stage3_bias = m.stage3_bias;
    b.stage3_idle = tube_curve(-m.stage3_bias);
    b.stages = m.stages;
    return b;
}

// The preamp runs stage by stage over all of a chunk's oversampled values, so the curve
// evaluations of one stage are independent of each other and overlap, instead of each sample
// waiting for the previous one's chain of stages.
using detail::kChunk;

// A high-pass (the value minus its one-pole low part) then a one-pole low-pass, in place, then
// the stage's gain and offset: the argument of the stage's tube curve. Both one-poles are written
// as p = a p + k x and stepped two values at a time (p2 = a^2 p0 + (a k x1 + k x2)), so each
// state waits for one multiply and one add per pair of values rather than a subtract, a multiply
// and an add per value. They run in double: in float, 1 - k would round off a visible part of
// the small coefficients at high rates.
void filter_stage_input(float* v, std::size_t count, float& hp, float& lp, float k_high, float k_low, float gain,
                        float offset) {
    const double kh = k_high, kl = k_low, ah = 1.0 - kh, al = 1.0 - kl;
    const double ah2 = ah * ah, al2 = al * al, akh = ah * kh, akl = al * kl;
    double h = hp, l = lp;
    for (std::size_t i = 0; i < count; i += 2) {
        const double x1 = v[i], x2 = v[i + 1];
        const double h1 = ah * h + kh * x1;
        h = ah2 * h + (akh * x1 + kh * x2);
        const double y1 = x1 - h1, y2 = x2 - h;
        const double l1 = al * l + kl * y1;
        l = al2 * l + (akl * y1 + kl * y2);
        v[i] = gain * static_cast<float>(l1) + offset;
        v[i + 1] = gain * static_cast<float>(l) + offset;
    }
    hp = static_cast<float>(h);
    lp = static_cast<float>(l);
}

// Each value's tube curve less `idle(i)`, the curve's output at the stage's resting point, over
// `count` values (a multiple of 4) in place.
template <typename Idle>
void tube_curve_less(float* v, std::size_t count, Idle idle) {
    const detail::CubicPieces& pieces = tube_pieces();
    for (std::size_t i = 0; i < count; i += 4) {
        detail::F4 x;
        std::memcpy(&x, v + i, sizeof x);
        x = tube_curve4(x, pieces) - idle(i);
        std::memcpy(v + i, &x, sizeof x);
    }
}

void tube_curve_less(float* v, std::size_t count, float idle) {
    tube_curve_less(v, count, [idle](std::size_t) { return detail::splat(idle); });
}

// The preamp over `count` oversampled values (a multiple of 4), in place.
void run_preamp(AmpHeadState& s, const BlockConstants& b, float* v, std::size_t count) {
    std::array<float, 4 * kChunk> bias;
    // The follower rises with the attack coefficient and falls with the release one. The attack
    // is the faster (28 Hz against 10 Hz), so the step it takes is the larger of the two
    // candidate steps: taking the larger costs the chain from one value to the next a maximum
    // instead of a comparison and a select before the multiply. A step is increasing in the
    // state, so two steps are the larger of the four ways through them (attack or release each
    // time); the two mixed ways share their multiplier of the state. Taken that way, the state
    // waits for one multiply, one add and two maxima per pair of values, and the first value of
    // each pair is stepped beside that chain. In double, for the same reason as the stages'
    // one-poles. Everything but the follower's own chain runs four values at a time.
    using D2 = detail::D2;
    const double ka = b.env_attack, kr = b.env_release, ra = 1.0 - ka, rr = 1.0 - kr;
    const D2 ka2{ka, ka}, kr2{kr, kr};
    const double aa = ra * ra, ar = ra * rr, r2 = rr * rr;
    double e = s.envelope;
    for (std::size_t i = 0; i < count; i += 4) {
        detail::F4 x;
        std::memcpy(&x, v + i, sizeof x);
        x = detail::splat(b.stage1_gain) * x;
        // An input that overflowed to infinity counts as 1e30, so the follower falls back
        // afterwards instead of staying infinite (or NaN) until a reset.
        const detail::F4 level = detail::min4(detail::abs4(x), detail::splat(1.0e30f));
        const __m128 level_ps = reinterpret_cast<const __m128&>(level);
        const D2 low = reinterpret_cast<D2>(_mm_cvtps_pd(level_ps));
        const D2 high = reinterpret_cast<D2>(_mm_cvtps_pd(_mm_movehl_ps(level_ps, level_ps)));
        const D2 attack_low = ka2 * low, attack_high = ka2 * high;
        const D2 release_low = kr2 * low, release_high = kr2 * high;
        const double e0 = std::max(ra * e + attack_low[0], rr * e + release_low[0]);
        const double e1 = std::max(std::max(aa * e + (ra * attack_low[0] + attack_low[1]),
                                            r2 * e + (rr * release_low[0] + release_low[1])),
                                   ar * e + std::max(rr * attack_low[0] + release_low[1],
                                                     ra * release_low[0] + attack_low[1]));
        const double e2 = std::max(ra * e1 + attack_high[0], rr * e1 + release_high[0]);
        e = std::max(std::max(aa * e1 + (ra * attack_high[0] + attack_high[1]),
                              r2 * e1 + (rr * release_high[0] + release_high[1])),
                     ar * e1 + std::max(rr * attack_high[0] + release_high[1],
                                        ra * release_high[0] + attack_high[1]));
        const __m128 envelope_ps = _mm_movelh_ps(_mm_cvtpd_ps(reinterpret_cast<__m128d>(D2{e0, e1})),
                                                 _mm_cvtpd_ps(reinterpret_cast<__m128d>(D2{e2, e})));
        const detail::F4 envelope = reinterpret_cast<const detail::F4&>(envelope_ps);
        const detail::F4 bias_i =
            detail::min4(detail::splat(0.09f) * envelope, detail::splat(0.14f)) + detail::splat(0.06f);
        std::memcpy(bias.data() + i, &bias_i, sizeof bias_i);
        x += bias_i;
        std::memcpy(v + i, &x, sizeof x);
    }
    s.envelope = static_cast<float>(e);
    const detail::CubicPieces& pieces = tube_pieces();
    tube_curve_less(v, count, [&](std::size_t i) {
        detail::F4 y;  // the bias is 0.06 to 0.2
        std::memcpy(&y, bias.data() + i, sizeof y);
        return tube_curve_positive4(y, pieces);
    });
    if (b.stages < 2) return;

    filter_stage_input(v, count, s.one_pole[0], s.one_pole[1], b.k2h, b.k2l, b.stage2_gain, 0.14f);
    tube_curve_less(v, count, kStage2Idle);
    if (b.stages < 3) return;

    filter_stage_input(v, count, s.one_pole[2], s.one_pole[3], b.k3h, b.k3l, b.stage3_gain, -b.stage3_bias);
    tube_curve_less(v, count, b.stage3_idle);
    if (b.stages < 4) return;

    filter_stage_input(v, count, s.one_pole[4], s.one_pole[5], b.k4h, b.k4l, b.stage4_gain, 0.12f);
    tube_curve_less(v, count, kStage4Idle);
}

}  // namespace

const std::array<AmpModel, kAmpModelCount>& amp_models() {
    static constexpr std::array<AmpModel, kAmpModelCount> kModels{{
        {62, 3400, 1.8f, 70, 11000, 70, 10000, 0.75f, 2.2f, 1.0f, 0.06f, 520, -2.0f, 260, -0.6f, 1.05f, 1.15f, 2},
        {78, 2000, 1.2f, 110, 7400, 120, 6800, 0.9f, 4.0f, 1.25f, 0.14f, 760, 1.0f, 290, -0.9f, 1.12f, 0.62f, 2},
        {92, 1900, 1.8f, 135, 6600, 160, 5900, 1.2f, 6.2f, 1.65f, 0.22f, 1150, 1.5f, 320, -1.6f, 1.18f, 0.42f, 3},
        {108, 2200, 2.0f, 124, 6200, 148, 5400, 1.35f, 12.2f, 2.35f, 0.36f, 1900, 1.4f, 320, -2.6f, 1.26f, 0.31f, 4},
        {124, 2350, 2.4f, 132, 6400, 154, 5600, 1.35f, 12.2f, 2.35f, 0.36f, 2100, 1.6f, 360, -3.0f, 1.28f, 0.31f, 4},
        {96, 2100, 1.8f, 116, 6000, 140, 5200, 1.45f, 12.8f, 2.45f, 0.40f, 620, -1.2f, 290, -2.4f, 1.32f, 0.30f, 4},
        {102, 1350, 1.8f, 132, 5600, 162, 5000, 1.4f, 12.0f, 2.35f, 0.34f, 880, 2.0f, 320, -1.8f, 1.20f, 0.33f, 4},
        {48, 4800, 2.2f, 55, 16000, 55, 16000, 0.85f, 0.6f, 1.0f, 0.02f, 600, -1.8f, 240, -1.2f, 1.00f, 1.70f, 1},
    }};
    return kModels;
}

const detail::CubicPieces& tube_pieces() {
    static const detail::CubicPieces pieces(-20, 40, [](long double a) {
        return a / std::pow(1.0L + std::pow(a, 1.45L), 1.0L / 1.45L);
    });
    return pieces;
}

float tube_curve(float v) {
    TubeBatch in{v, 0.0f, 0.0f, 0.0f}, out;
    tube_curve_batch(in, out);
    return out[0];
}

AmpHeadModule::AmpHeadModule(float sample_rate) {
    // The curve tables are built on first use; build them here, never in the audio path.
    tube_pieces();
    detail::tanh_pieces();
    AmpHeadState& s = state_;
    s.rate = module_sample_rate(sample_rate);
    s.oversampled_rate = 4.0f * s.rate;
    design_filters(1.5f, 0.8f, 2.2f, 2.8f, 3.0f);
    s.cached.fill(std::numeric_limits<float>::quiet_NaN());
}

void AmpHeadModule::design_filters(float bass, float mid, float treble, float presence, float depth) {
    AmpHeadState& s = state_;
    const AmpModel& m = amp_models()[s.model];
    const double fs = s.rate;
    const double h = std::max(0.45 * fs, 20.0);
    bass = std::clamp(bass, -12.0f, 12.0f);
    mid = std::clamp(mid, -12.0f, 12.0f);
    treble = std::clamp(treble, -12.0f, 12.0f);
    struct Design {
        fft::BiquadType type;
        double hz, db, q;
    };
    using T = fft::BiquadType;
    const std::array<Design, kAmpFilterCount> designs{{
        {T::HighPass, std::min(h, std::clamp(m.input_cut + (s.tight ? 32.0 : 0.0), 10.0, 200.0)), 0.0, kQ0707},
        {T::Peaking, std::min(h, std::max<double>(m.voice_freq, 10.0)), m.voice_gain + (s.tight ? 0.8f : 0.0f), 1.0},
        {T::HighShelf, std::min(h, 3600.0), s.bright ? 3.2 : 0.0, kQ0707},
        {T::Peaking, std::min(h, std::max<double>(m.low_freq, 10.0)), m.low_gain, kQ11},
        {T::Peaking, std::min(h, std::max<double>(m.mid_freq, 10.0)), m.mid_gain, 1.0},
        {T::LowShelf, std::min(h, 110.0), bass, kQ072},
        {T::Peaking, std::min(h, 660.0), mid, kQ08},
        {T::HighShelf, std::min(h, 2800.0), treble, kQ0707},
        {T::Peaking, std::min(h, 102.0), std::clamp(0.45f * depth, -6.0f, 5.5f), kQ115},
        {T::HighShelf, std::min(h, 3400.0), std::clamp(0.65f * presence, -8.0f, 9.0f), kQ072},
    }};
    for (std::size_t i = 0; i < kAmpFilterCount; ++i) {
        const Design& d = designs[i];
        s.coefficients[i] = fft::to_f32(fft::design_biquad({d.hz, d.db, d.q, static_cast<std::uint8_t>(d.type)}, fs));
        s.design_hz[i] = d.hz;
        s.design_db[i] = d.db;
        ++designs_;
    }
}

void AmpHeadModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    AmpHeadState& s = state_;
    s.gain = std::clamp(detail::read_number(values, row, "gain"), 0.0f, 10.0f);
    const float master = control_value(values, row, "master");
    s.master_gain = decibels_to_gain(master);
    const std::array<float, 10> next{
        s.gain,
        detail::read_number(values, row, "bass"),
        detail::read_number(values, row, "mid"),
        detail::read_number(values, row, "treble"),
        detail::read_number(values, row, "presence"),
        detail::read_number(values, row, "depth"),
        master,
        switch_on(control_value(values, row, "tight")) ? 1.0f : 0.0f,
        switch_on(control_value(values, row, "bright")) ? 1.0f : 0.0f,
        control_value(values, row, "model"),
    };
    // Gain and master feed no filter, so they are cached but never cause a redesign.
    bool same = true;
    for (std::size_t i = 1; i < next.size(); ++i) {
        if (i == 6) continue;
        same = same && !std::isnan(s.cached[i]) && std::abs(next[i] - s.cached[i]) <= 0.0001f;
    }
    if (same) {
        s.cached[0] = next[0];
        s.cached[6] = next[6];
        return;
    }
    const int model = round_choice(next[9]);
    s.model = static_cast<std::uint8_t>(model >= 0 && model < kAmpModelCount ? model : kAmpModelCount - 1);
    s.tight = next[7] == 1.0f;
    s.bright = next[8] == 1.0f;
    design_filters(next[1], next[2], next[3], next[4], next[5]);
    s.cached = next;
}

void AmpHeadModule::process_mono(std::span<float> buffer) {
    AmpHeadState& s = state_;
    const AmpModel& m = amp_models()[s.model];
    const BlockConstants b = block_constants(s, m);
    const auto& c = s.coefficients;
    const auto at = [](AmpFilter which) { return static_cast<std::size_t>(which); };
    // The filters in series run as cascades, side by side in vector lanes: the input filters,
    // the first four of the tone stack, and depth with presence. The treble shelf runs alone,
    // as the power stage's sag follows it at once.
    detail::BiquadCascade<3> input(&s.filters[at(AmpFilter::InputHighPass)], &c[at(AmpFilter::InputHighPass)]);
    detail::BiquadCascade<4> tone(&s.filters[at(AmpFilter::PostPeakB)], &c[at(AmpFilter::PostPeakB)]);
    detail::BiquadCascade<2> output(&s.filters[at(AmpFilter::DepthPeak)], &c[at(AmpFilter::DepthPeak)]);
    // DC, sag and treble states in locals: the compiler cannot keep them in registers while it
    // must assume the buffer's stores may change them.
    BiquadState treble = s.filters[at(AmpFilter::TrebleShelf)];
    const fft::BiquadCoefficientsF32 treble_coefficients = c[at(AmpFilter::TrebleShelf)];
    float dc = s.dc, sag = s.sag;
    const detail::CubicPieces& tanh = detail::tanh_pieces();
    // Held finite so that an absurd master level cannot turn silence into 0 * inf.
    const float output_gain = std::min(m.output_trim * s.master_gain, std::numeric_limits<float>::max());
    float peak = 0.0f;
    std::array<float, 4 * kChunk> over;
    std::array<float, kChunk> power;
    for (std::size_t start = 0; start < buffer.size(); start += kChunk) {
        const std::span<float> chunk = buffer.subspan(start, std::min(kChunk, buffer.size() - start));
        const std::size_t n = chunk.size();
        // A non-finite input counts as silence; every value after the input filters is finite.
        input.run(
            n, [&](std::size_t i) { return std::isfinite(chunk[i]) ? chunk[i] : 0.0f; },
            [&](std::size_t i, float y) { power[i] = y; });
        upsample_four(s.oversampler, std::span(power).first(n), over);
        run_preamp(s, b, over.data(), 4 * n);
        downsample_four(s.oversampler, std::span(over).first(4 * n), power);

        // The DC blocker on the way into the tone stack, the treble shelf and the power stage's
        // sag on the way out.
        const auto blocked = [&](std::size_t i) {
            dc = dsp::one_pole_step(dc, power[i], b.k_dc);
            return power[i] - dc;
        };
        tone.run(n, blocked, [&](std::size_t i, float tone_out) {
            const float y = process_biquad_finite(treble, tone_out, treble_coefficients) * m.power_drive;
            const float level = std::abs(y);
            // The attack (18 Hz) is faster than the release (10 Hz), so the step is the larger
            // of the two candidates: the same value as choosing by the sign, without a branch
            // that noise would mispredict.
            const float d = level - sag;
            sag += std::max(d * b.sag_attack, d * b.sag_release);
            power[i] = y / (1.0f + 0.1f * sag);
        });
        for (std::size_t i = n; i < kChunk; ++i) power[i] = 0.0f;
        // The power stage's saturation, 0.96 tanh, four samples at a time.
        for (std::size_t i = 0; i < n; i += 4) {
            const detail::F4 t = detail::tanh4(detail::F4{power[i], power[i + 1], power[i + 2], power[i + 3]}, tanh);
            for (std::size_t j = 0; j < 4; ++j) power[i + j] = 0.96f * t[j];
        }
        output.run(
            n,
            [&](std::size_t i) {
                if (!(peak >= std::abs(power[i]))) peak = std::abs(power[i]);
                return power[i];
            },
            [&](std::size_t i, float y) { chunk[i] = std::clamp(y * output_gain, -1.8f, 1.8f); });
    }
    input.store_to(&s.filters[at(AmpFilter::InputHighPass)]);
    tone.store_to(&s.filters[at(AmpFilter::PostPeakB)]);
    output.store_to(&s.filters[at(AmpFilter::DepthPeak)]);
    s.filters[at(AmpFilter::TrebleShelf)] = treble;
    s.dc = dc;
    s.sag = sag;
    const float c_gain = std::clamp(s.gain / 10.0f, 0.0f, 1.0f);
    const float target = std::clamp(0.42f * c_gain + 0.18f + 0.45f * peak, 0.0f, 1.0f);
    s.meter = dsp::one_pole_step(s.meter, target, 0.25f);
}

void AmpHeadModule::reset() {
    AmpHeadState& s = state_;
    s.oversampler = {};
    s.filters.fill({});
    s.one_pole.fill(0.0f);
    s.envelope = 0.0f;
    s.dc = 0.0f;
    s.sag = 0.0f;
}

}  // namespace rack
