#include "fx/reverb/dattorro.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <tuple>

#include "dsp/clamp.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"
#include "fx/one_pole.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

constexpr std::array<std::uint64_t, 4> kTankAllpassBase{142, 107, 379, 277};
constexpr std::array<std::uint64_t, 4> kTankDelay{672, 4453, 1800, 3720};
constexpr std::array<std::uint64_t, 2> kOutputAllpass{677, 913};
constexpr std::array<float, 4> kLfoIncrement{0.00053f, 0.00089f, 0.00101f, 0.00121f};
constexpr std::array<float, 4> kInputCoefficient{0.75f, 0.75f, 0.625f, 0.625f};
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

std::uint64_t scaled(std::uint64_t length, double fs) {
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::round(static_cast<double>(length) * fs / 48000.0)), 1);
}

// Four tank lanes side by side: each lane's arithmetic is the scalar one, so the bits match.
using Lanes = float __attribute__((vector_size(16)));
using LaneBits = std::uint32_t __attribute__((vector_size(16)));

ReverbLine new_line(std::uint64_t length) {
    ReverbLine line;
    line.samples.assign(length, 0.0f);
    line.length = length;
    return line;
}

void clear_line(ReverbLine& line) {
    std::fill(line.samples.begin(), line.samples.end(), 0.0f);
    line.write_pos = 0;
}

// The sample `length` pushes old: the one the next push overwrites.
[[gnu::always_inline]] inline float oldest_sample(const ReverbLine& ring) { return ring.samples[ring.write_pos]; }

// The sample at integer delay k (1 = newest), 1 <= k <= length.
[[gnu::always_inline]] inline float line_at(const ReverbLine& ring, std::uint64_t k) {
    const std::uint64_t index = k > ring.write_pos ? ring.write_pos + ring.length - k : ring.write_pos - k;
    return ring.samples[index];
}

// Stores a sample already cleared of subnormals.
[[gnu::always_inline]] inline void push_flushed(ReverbLine& ring, float x) {
    ring.samples[ring.write_pos] = x;
    if (++ring.write_pos == ring.length) ring.write_pos = 0;
}

// Subnormal samples are stored as 0, so a dying tail never runs at the slow denormal rate.
[[gnu::always_inline]] inline void push_sample(ReverbLine& ring, float x) { push_flushed(ring, flush_subnormal(x)); }

[[gnu::always_inline]] inline Lanes flush_lanes(Lanes x) {
    const Lanes magnitude = std::bit_cast<Lanes>(std::bit_cast<LaneBits>(x) & 0x7fffffffu);
    const Lanes zero{};
    return magnitude < std::numeric_limits<float>::min() ? zero : x;
}

[[gnu::always_inline]] inline Lanes load_lanes(const std::array<float, 4>& a) {
    Lanes v;
    std::memcpy(&v, a.data(), sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store_lanes(std::array<float, 4>& a, Lanes v) { std::memcpy(a.data(), &v, sizeof v); }

// Allpass with a delay of exactly its buffer length.
[[gnu::always_inline]] inline float process_allpass(ReverbAllpass& ap, float input, float g) {
    const float output = oldest_sample(ap.ring) - g * input;
    push_sample(ap.ring, input + g * output);
    return output;
}

// Frames after this one during which the rounded modulation offset provably stays the same.
// `value` is the computed (sin + 1) * 0.5 * depth + 0.5 that is truncated to the offset.
std::uint32_t stable_frames(float value, float depth, float increment) {
    const double v = value;
    const double fraction = v - std::floor(v);
    // Covers the rounding of sinf and of the float arithmetic, for this value and a later one,
    // many times over.
    const double margin = 1e-4 + 1e-6 * depth;
    // The float 2π used for the wrap differs from 2π by under 2e-7; a hold never spans two wraps.
    const double room = std::min(fraction, 1.0 - fraction) - 2.0 * margin - 0.5 * depth * 2e-7;
    // Per frame the phase moves by its increment plus under 2.5e-7 of rounding, and the sine by
    // at most as much.
    const double per_frame = 0.5 * depth * (std::abs(static_cast<double>(increment)) + 2.5e-7);
    if (!(room > 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(room / per_frame, 1e6));
}

std::uint64_t modulation_offset(PlateReverb& r, int k, float phase, float depth_f) {
    if (r.lfo_holds[k] > 0) {
        --r.lfo_holds[k];
        return r.lfo_offsets[k];
    }
    // Nearest integer of a non-negative value: truncation after adding one half.
    const float value = (std::sin(phase) + 1.0f) * 0.5f * depth_f + 0.5f;
    r.lfo_offsets[k] = std::min<std::uint64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)),
                                               r.modulation_depth);
    r.lfo_holds[k] = stable_frames(value, depth_f, r.lfo_increments[k]);
    return r.lfo_offsets[k];
}

std::uint64_t predelay_distance(PlateReverb& r) {
    if (r.predelay_ms == r.predelay_ms_seen && r.fs == r.predelay_fs_seen) return r.predelay_back;
    const double wanted = static_cast<double>(r.predelay_ms) * r.fs / 1000.0;
    // Signed conversions are single instructions; the ring is far shorter than 2^63.
    r.predelay_back = std::min<std::uint64_t>(
        r.predelay.length - 1,
        wanted > 0.0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(std::min(wanted, 0x1p62))) : 0);
    r.predelay_ms_seen = r.predelay_ms;
    r.predelay_fs_seen = r.fs;
    return r.predelay_back;
}

void reset_state(PlateReverb& r) {
    r.damping_state.fill(0.0f);
    r.dc_state.fill(0.0f);
    r.lfo_phases = {0.0f, std::numbers::pi_v<float> / 3.0f, 2.0f * std::numbers::pi_v<float> / 3.0f,
                    std::numbers::pi_v<float>};
    r.lfo_holds.fill(0);
}

}  // namespace

std::expected<ReverbLayout, StorageError> plan_reverb_layout(float sample_rate) {
    ReverbLayout l;
    l.sample_rate = dsp::sanitize_sample_rate(sample_rate);
    const double fs = l.sample_rate;
    l.predelay_length = scaled(3072, fs) + static_cast<std::uint64_t>(fs) * 200 / 1000;
    l.modulation_depth = scaled(4, fs);
    std::uint64_t samples = l.predelay_length;
    for (int i = 0; i < 4; ++i) {
        l.input_allpass_lengths[i] = scaled(kTankAllpassBase[i] + 5, fs);
        l.tank_allpass_bases[i] = scaled(kTankAllpassBase[i], fs);
        l.tank_allpass_lengths[i] = l.tank_allpass_bases[i] + l.modulation_depth + 1;
        l.tank_delay_lengths[i] = scaled(kTankDelay[i], fs);
        l.lfo_increments[i] = static_cast<float>(kLfoIncrement[i] * 48000.0 / fs);
        samples += l.input_allpass_lengths[i] + l.tank_allpass_lengths[i] + l.tank_delay_lengths[i];
    }
    for (int i = 0; i < 2; ++i) {
        l.output_allpass_lengths[i] = scaled(kOutputAllpass[i], fs);
        samples += 2 * l.output_allpass_lengths[i];
    }
    if (__builtin_mul_overflow(samples, std::uint64_t{4}, &l.total_bytes)) {
        return std::unexpected(storage_error(StorageErrorKind::CapacityOverflow));
    }
    return l;
}

std::uint64_t reverb_storage_bytes(float sample_rate) {
    const auto layout = plan_reverb_layout(sample_rate);
    return layout ? layout->total_bytes : 0;
}

PlateReverb new_dattorro_reverb(float sample_rate) {
    const auto layout = plan_reverb_layout(sample_rate);
    if (!layout) throw support::InternalError("reverb histories must have addressable storage layouts");
    return build_dattorro_reverb(*layout);
}

PlateReverb build_dattorro_reverb(const ReverbLayout& layout) {
    PlateReverb r;
    r.fs = layout.sample_rate;
    for (int i = 0; i < 4; ++i) {
        r.tank_allpasses[i].ring = new_line(layout.tank_allpass_lengths[i]);
        r.tank_allpasses[i].base = layout.tank_allpass_bases[i];
        r.input_allpasses[i].ring = new_line(layout.input_allpass_lengths[i]);
        r.input_allpasses[i].coefficient = kInputCoefficient[i];
        r.tank_delays[i] = new_line(layout.tank_delay_lengths[i]);
    }
    for (int i = 0; i < 2; ++i) {
        for (auto* side : {&r.left_output, &r.right_output}) {
            (*side)[i].ring = new_line(layout.output_allpass_lengths[i]);
            (*side)[i].coefficient = 0.5f;
        }
    }
    r.lfo_increments = layout.lfo_increments;
    r.modulation_depth = layout.modulation_depth;
    r.predelay = new_line(layout.predelay_length);
    r.post = new_wet_tone_stage(r.fs);
    r.dc_coeff = dsp::one_pole_lowpass_coefficient(25.0f, r.fs);
    const float coefficient = dsp::smoothing_coefficient_seconds(0.018f, r.fs);
    r.input_diffusion = {1.0f, 1.0f, coefficient};
    r.tank_diffusion = {1.0f, 1.0f, coefficient};
    reset_state(r);
    set_reverb_damping(r, r.damping);
    return r;
}

void set_reverb_damping(PlateReverb& r, float damping) {
    if (std::isfinite(damping)) r.damping = dsp::clamp_ordered(damping, 0.0f, 0.999f);
    r.damping_coeff = dsp::one_pole_lowpass_coefficient(reverb_damping_corner(r.damping), r.fs);
}

void set_reverb_diffusion(PlateReverb& r, float input, float tank) {
    if (std::isfinite(input)) r.input_diffusion.target = dsp::clamp_ordered(input, 0.0f, 1.0f);
    if (std::isfinite(tank)) r.tank_diffusion.target = dsp::clamp_ordered(tank, 0.0f, 1.0f);
    if (!r.running) {
        r.input_diffusion.current = r.input_diffusion.target;
        r.tank_diffusion.current = r.tank_diffusion.target;
    }
}

void reset_dattorro_reverb(PlateReverb& r) {
    r.running = 0;
    r.input_diffusion.current = r.input_diffusion.target;
    r.tank_diffusion.current = r.tank_diffusion.target;
    reset_wet_tone_stage(r.post);
    for (auto& ap : r.tank_allpasses) clear_line(ap.ring);
    for (auto& ap : r.input_allpasses) clear_line(ap.ring);
    for (auto& ring : r.tank_delays) clear_line(ring);
    for (auto* side : {&r.left_output, &r.right_output}) {
        for (auto& ap : *side) clear_line(ap.ring);
    }
    clear_line(r.predelay);
    reset_state(r);
}

std::pair<float, float> process_dattorro_frame(PlateReverb& r, float left, float right) {
    r.running = 1;
    // A non-finite sample would circulate in the tank for ever; it enters as silence.
    float x = (left + right) / 2.0f;
    if (!std::isfinite(x)) x = 0.0f;

    // The input is pushed first, so a predelay of 0 reads it back in the same frame.
    push_sample(r.predelay, x);
    float sample = line_at(r.predelay, predelay_distance(r) + 1);

    const float d1 = advance_smoothed_value(r.input_diffusion);
    for (auto& ap : r.input_allpasses) sample = process_allpass(ap, sample, ap.coefficient * d1);
    const float g2 = 0.618f * advance_smoothed_value(r.tank_diffusion);

    // The four tank lines, each through its damping low-pass and DC blocker, side by side.
    const Lanes oldest{oldest_sample(r.tank_delays[0]), oldest_sample(r.tank_delays[1]),
                       oldest_sample(r.tank_delays[2]), oldest_sample(r.tank_delays[3])};
    Lanes damped = load_lanes(r.damping_state);
    damped = flush_lanes(damped + (oldest - damped) * r.damping_coeff);
    Lanes dc = load_lanes(r.dc_state);
    dc = flush_lanes(dc + (damped - dc) * r.dc_coeff);
    store_lanes(r.damping_state, damped);
    store_lanes(r.dc_state, dc);
    const Lanes s = damped - dc;

    const Lanes phases = load_lanes(r.lfo_phases);
    const Lanes stepped = phases + load_lanes(r.lfo_increments);
    store_lanes(r.lfo_phases, stepped > kTwoPi ? stepped - kTwoPi : stepped);
    const float depth_f = static_cast<float>(static_cast<std::int64_t>(r.modulation_depth));
    Lanes tapped;
    for (int k = 0; k < 4; ++k) {
        const ReverbAllpass& ap = r.tank_allpasses[k];
        tapped[k] = line_at(ap.ring, modulation_offset(r, k, phases[k], depth_f) + ap.base);  // < length
    }
    const Lanes a = tapped - g2 * s;
    const Lanes fed = flush_lanes(s + g2 * a);
    for (int k = 0; k < 4; ++k) push_flushed(r.tank_allpasses[k].ring, fed[k]);

    const float half_sum = 0.5f * (a[0] + a[1] + a[2] + a[3]);
    const Lanes y = r.decay * (half_sum - a);
    // Lines 0 and 2 take the diffused input; adding 0 to the others would turn -0 into +0.
    const Lanes with_input = y + sample;
    const LaneBits takes_input{~0u, 0u, ~0u, 0u};
    const Lanes value = std::bit_cast<Lanes>((std::bit_cast<LaneBits>(with_input) & takes_input) |
                                             (std::bit_cast<LaneBits>(y) & ~takes_input));
    const Lanes into_tank = flush_lanes(value);
    for (int k = 0; k < 4; ++k) push_flushed(r.tank_delays[k], into_tank[k]);

    float wet_left = (a[0] + a[1]) * 0.7f;
    float wet_right = (a[2] + a[3]) * 0.7f;
    // The two output chains are independent: interleaved, each waits on the other's latency less.
    for (int i = 0; i < 2; ++i) {
        ReverbAllpass& apl = r.left_output[i];
        ReverbAllpass& apr = r.right_output[i];
        const float out_l = oldest_sample(apl.ring) - apl.coefficient * wet_left;
        const float out_r = oldest_sample(apr.ring) - apr.coefficient * wet_right;
        push_sample(apl.ring, wet_left + apl.coefficient * out_l);
        push_sample(apr.ring, wet_right + apr.coefficient * out_r);
        wet_left = out_l;
        wet_right = out_r;
    }
    std::tie(wet_left, wet_right) = process_wet_tone_frame(r.post, wet_left, wet_right);
    if (r.mix == 0.0f) return {left, right};
    return {wet_left * r.mix + left * (1.0f - r.mix), wet_right * r.mix + right * (1.0f - r.mix)};
}

}  // namespace fx
