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

[[gnu::always_inline]] inline Lanes load_lanes(const std::array<float, 4>& a) {
    Lanes v;
    std::memcpy(&v, a.data(), sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store_lanes(std::array<float, 4>& a, Lanes v) { std::memcpy(a.data(), &v, sizeof v); }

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

// The sine is taken only when the hold runs out, out of line.
[[gnu::noinline]] std::uint64_t next_modulation_offset(PlateReverb& r, int k, float phase, float depth_f) {
    // Nearest integer of a non-negative value: truncation after adding one half.
    const float value = (std::sin(phase) + 1.0f) * 0.5f * depth_f + 0.5f;
    r.lfo_offsets[k] = std::min<std::uint64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)),
                                               r.modulation_depth);
    r.lfo_holds[k] = stable_frames(value, depth_f, r.lfo_increments[k]);
    return r.lfo_offsets[k];
}

[[gnu::always_inline]] inline std::uint64_t modulation_offset(PlateReverb& r, int k, float phase, float depth_f) {
    if (r.lfo_holds[k] > 0) {
        --r.lfo_holds[k];
        return r.lfo_offsets[k];
    }
    return next_modulation_offset(r, k, phase, depth_f);
}

// The read distance for new settings, out of line: it is derived once per change.
[[gnu::noinline]] std::uint64_t derive_predelay_distance(PlateReverb& r) {
    const double wanted = static_cast<double>(r.predelay_ms) * r.fs / 1000.0;
    // Signed conversions are single instructions; the ring is far shorter than 2^63.
    r.predelay_back = std::min<std::uint64_t>(
        r.predelay.length - 1,
        wanted > 0.0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(std::min(wanted, 0x1p62))) : 0);
    r.predelay_ms_seen = r.predelay_ms;
    r.predelay_fs_seen = r.fs;
    return r.predelay_back;
}

[[gnu::always_inline]] inline std::uint64_t predelay_distance(PlateReverb& r) {
    if (r.predelay_ms == r.predelay_ms_seen && r.fs == r.predelay_fs_seen) return r.predelay_back;
    return derive_predelay_distance(r);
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

namespace {

// The frame's input as the plate takes it: a non-finite sample would circulate in the tank for
// ever, so it enters as silence.
[[gnu::always_inline]] inline float plate_input(float left, float right) {
    const float x = (left + right) / 2.0f;
    return std::isfinite(x) ? x : 0.0f;
}

// The sample `j` slots past the write position, and a store there: frame j of a run that does
// not reach the ring's end pushes into that slot.
[[gnu::always_inline]] inline float& slot_at(ReverbLine& ring, std::uint64_t j) { return ring.samples[ring.write_pos + j]; }

// Moves the write position `n` pushes on; a run is never longer than a ring, so it wraps at most
// once.
[[gnu::always_inline]] inline void advance_line(ReverbLine& ring, std::uint64_t n) {
    ring.write_pos += n;
    if (ring.write_pos >= ring.length) ring.write_pos -= ring.length;
}

// The input, after the predelay, of frame j of a run: pushed first, so a predelay of 0 reads it
// back in the same frame. The read counts from the position after the push, unwrapped: for
// delays up to the ring's length both forms of the position give the same slot.
[[gnu::always_inline]] inline float predelay_frame(PlateReverb& r, float x, std::uint64_t back, std::uint64_t j) {
    ReverbLine& ring = r.predelay;
    slot_at(ring, j) = flush_subnormal(x);
    const std::uint64_t w = ring.write_pos + j + 1;
    const std::uint64_t k = back + 1;
    return ring.samples[k > w ? w + ring.length - k : w - k];
}

struct TankOut {
    float left;
    float right;
};

// The tank rings' slots at the start of a run, read once for all its frames.
struct TankRun {
    std::array<float*, 4> delays;    // the slot frame 0 pushes into
    std::array<float*, 4> allpasses; // the ring's first slot
    std::array<std::uint64_t, 4> allpass_positions;
    std::array<std::uint64_t, 4> allpass_lengths;
    float modulation_depth;  // in samples, as a float

    float& delay(int k, std::uint64_t j) const { return delays[k][j]; }
    float* allpass(int k) const { return allpasses[k]; }
    std::uint64_t allpass_pos(int k) const { return allpass_positions[k]; }
    std::uint64_t allpass_length(int k) const { return allpass_lengths[k]; }
    float depth() const { return modulation_depth; }
};

TankRun tank_run(PlateReverb& r) {
    TankRun t;
    for (int k = 0; k < 4; ++k) {
        t.delays[k] = r.tank_delays[k].samples.data() + r.tank_delays[k].write_pos;
        t.allpasses[k] = r.tank_allpasses[k].ring.samples.data();
        t.allpass_positions[k] = r.tank_allpasses[k].ring.write_pos;
        t.allpass_lengths[k] = r.tank_allpasses[k].ring.length;
    }
    t.modulation_depth = static_cast<float>(static_cast<std::int64_t>(r.modulation_depth));
    return t;
}

// The same view for a single frame, straight from the rings: building the run's copy would cost
// the frame entry more than it saves.
struct TankFrame {
    PlateReverb& r;
    float& delay(int k, std::uint64_t j) const { return slot_at(r.tank_delays[k], j); }
    float* allpass(int k) const { return r.tank_allpasses[k].ring.samples.data(); }
    std::uint64_t allpass_pos(int k) const { return r.tank_allpasses[k].ring.write_pos; }
    std::uint64_t allpass_length(int k) const { return r.tank_allpasses[k].ring.length; }
    float depth() const { return static_cast<float>(static_cast<std::int64_t>(r.modulation_depth)); }
};

// Frame j of a run through the tank: the four lines, each through its damping low-pass and DC
// blocker, side by side; `sample` is the diffused input, `g2` the tank allpass coefficient.
// kHeld: every line's modulation offset is inside its hold, which the caller counts down.
template <bool kHeld = false, typename Tank>
[[gnu::always_inline]] inline TankOut tank_frame(PlateReverb& r, const Tank& t, float sample, float g2, std::uint64_t j) {
    const Lanes oldest{t.delay(0, j), t.delay(1, j), t.delay(2, j), t.delay(3, j)};
    Lanes damped = load_lanes(r.damping_state);
    damped = flush_subnormal_lanes(damped + (oldest - damped) * r.damping_coeff);
    Lanes dc = load_lanes(r.dc_state);
    dc = flush_subnormal_lanes(dc + (damped - dc) * r.dc_coeff);
    store_lanes(r.damping_state, damped);
    store_lanes(r.dc_state, dc);
    const Lanes s = damped - dc;

    const Lanes phases = load_lanes(r.lfo_phases);
    const Lanes stepped = phases + load_lanes(r.lfo_increments);
    store_lanes(r.lfo_phases, stepped > kTwoPi ? stepped - kTwoPi : stepped);
    Lanes tapped;
    std::array<std::uint64_t, 4> w;
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t offset = kHeld ? r.lfo_offsets[k] : modulation_offset(r, k, phases[k], t.depth());
        const std::uint64_t delay = offset + r.tank_allpasses[k].base;  // < length
        // The run may pass this ring's end: the write position wraps.
        const std::uint64_t unwrapped = t.allpass_pos(k) + j;
        const std::uint64_t length = t.allpass_length(k);
        w[k] = unwrapped >= length ? unwrapped - length : unwrapped;
        tapped[k] = t.allpass(k)[delay > w[k] ? w[k] + length - delay : w[k] - delay];
    }
    const Lanes a = tapped - g2 * s;
    const Lanes fed = flush_subnormal_lanes(s + g2 * a);
    for (int k = 0; k < 4; ++k) t.allpass(k)[w[k]] = fed[k];

    const float half_sum = 0.5f * (a[0] + a[1] + a[2] + a[3]);
    const Lanes y = r.decay * (half_sum - a);
    // Lines 0 and 2 take the diffused input; adding 0 to the others would turn -0 into +0.
    const Lanes with_input = y + sample;
    const LaneBits takes_input{~0u, 0u, ~0u, 0u};
    const Lanes value = std::bit_cast<Lanes>((std::bit_cast<LaneBits>(with_input) & takes_input) |
                                             (std::bit_cast<LaneBits>(y) & ~takes_input));
    const Lanes into_tank = flush_subnormal_lanes(value);
    for (int k = 0; k < 4; ++k) t.delay(k, j) = into_tank[k];
    return {(a[0] + a[1]) * 0.7f, (a[2] + a[3]) * 0.7f};
}

// The wet tone stage, then the mix with the frame's own input.
[[gnu::always_inline]] inline std::pair<float, float> finish_frame(PlateReverb& r, TankOut wet, float left, float right) {
    const auto [wet_left, wet_right] = process_wet_tone_frame(r.post, wet.left, wet.right);
    if (r.mix == 0.0f) return {left, right};
    return {wet_left * r.mix + left * (1.0f - r.mix), wet_right * r.mix + right * (1.0f - r.mix)};
}

template <typename F>
[[gnu::always_inline]] inline void for_each_line(PlateReverb& r, F f) {
    f(r.predelay);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        f(r.input_allpasses[i].ring);
        f(r.tank_delays[i]);
        f(r.tank_allpasses[i].ring);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i) {
        f(r.left_output[i].ring);
        f(r.right_output[i].ring);
    }
}

// Frames of a run: at most `n`; none past the predelay's or a tank line's last slot (their frames
// push side by side), and no more than the shortest allpass holds (each frame then has a slot of
// its own, and a write position wraps at most once).
std::size_t run_length(PlateReverb& r, std::size_t n) {
    n = std::min<std::size_t>(n, r.predelay.length - r.predelay.write_pos);
    for (const ReverbLine& ring : r.tank_delays) n = std::min<std::size_t>(n, ring.length - ring.write_pos);
    for (int k = 0; k < 4; ++k) {
        n = std::min<std::size_t>(n, std::min(r.input_allpasses[k].ring.length, r.tank_allpasses[k].ring.length));
    }
    for (const auto* side : {&r.left_output, &r.right_output}) {
        for (const auto& ap : *side) n = std::min<std::size_t>(n, ap.ring.length);
    }
    return n;
}

void allpass_span(float* slots, float* x, const float* g, std::size_t n);

// An allpass of delay exactly its ring's length over the frames of a run, in place: each frame
// reads the slot it then overwrites, so the frames are independent and go four at a time, lane
// by lane the scalar operations. `g[j]` is frame j's coefficient. A run that passes the ring's
// end goes as two.
void allpass_run(ReverbLine& ring, float* x, const float* g, std::size_t n) {
    const std::size_t before_end = ring.length - ring.write_pos;
    if (n > before_end) {
        allpass_span(ring.samples.data() + ring.write_pos, x, g, before_end);
        allpass_span(ring.samples.data(), x + before_end, g + before_end, n - before_end);
    } else {
        allpass_span(ring.samples.data() + ring.write_pos, x, g, n);
    }
}
void allpass_span(float* slots, float* x, const float* g, std::size_t n) {
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        Lanes in, gain, old;
        std::memcpy(&in, x + j, sizeof in);
        std::memcpy(&gain, g + j, sizeof gain);
        std::memcpy(&old, slots + j, sizeof old);
        const Lanes out = old - gain * in;
        const Lanes stored = flush_subnormal_lanes(in + gain * out);
        std::memcpy(slots + j, &stored, sizeof stored);
        std::memcpy(x + j, &out, sizeof out);
    }
    for (; j < n; ++j) {
        const float out = slots[j] - g[j] * x[j];
        slots[j] = flush_subnormal(x[j] + g[j] * out);
        x[j] = out;
    }
}

// out[j] = c * in[j], four frames at a time up to the next multiple of four past `n`.
void scale_run(float* out, const float* in, float c, std::size_t n) {
    for (std::size_t j = 0; j < n; j += 4) {
        Lanes v;
        std::memcpy(&v, in + j, sizeof v);
        v = c * v;
        std::memcpy(out + j, &v, sizeof v);
    }
}

constexpr std::size_t kRunFrames = 64;  // the stack buffers of a run

// Both cuts off and at rest and the width settled at 1: the stage changes no frame.
bool wet_stage_passes(const WetToneStage& post) {
    return cut_stage_at_rest(post.filters.low_cut) && cut_stage_at_rest(post.filters.high_cut) &&
           post.width.current == post.width.target && post.width.current == 1.0;
}

// finish_frame's mix over a run, the wet signal as it is: lane by lane its float operations.
void mix_run(float mix, const float* wet_left, const float* wet_right, float* left, float* right, std::size_t n) {
    if (mix == 0.0f) return;
    const float dry = 1.0f - mix;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        for (auto [wet, out] : {std::pair{wet_left, left}, std::pair{wet_right, right}}) {
            Lanes w, x;
            std::memcpy(&w, wet + j, sizeof w);
            std::memcpy(&x, out + j, sizeof x);
            const Lanes y = w * mix + x * dry;
            std::memcpy(out + j, &y, sizeof y);
        }
    }
    for (; j < n; ++j) {
        left[j] = wet_left[j] * mix + left[j] * dry;
        right[j] = wet_right[j] * mix + right[j] * dry;
    }
}

// Frames [0, n) of the block, no ring passing its end: stage by stage where frames are
// independent, frame by frame where state carries.
void process_run(PlateReverb& r, float* left, float* right, std::size_t n) {
    std::array<float, kRunFrames> x, d1, g2, wet_left, wet_right, g;
    const std::uint64_t back = predelay_distance(r);
    for (std::size_t j = 0; j < n; ++j) {
        x[j] = predelay_frame(r, plate_input(left[j], right[j]), back, j);
        d1[j] = advance_smoothed_value(r.input_diffusion);
        g2[j] = 0.618f * advance_smoothed_value(r.tank_diffusion);
    }
    for (std::size_t j = n; j % 4 != 0; ++j) d1[j] = 0.0f;  // read by the last group of four
    for (auto& ap : r.input_allpasses) {
        scale_run(g.data(), d1.data(), ap.coefficient, n);
        allpass_run(ap.ring, x.data(), g.data(), n);
    }
    const TankRun tank = tank_run(r);
    // The frames every line's offset hold still covers take the held offsets without the checks.
    const std::size_t held =
        std::min<std::size_t>(n, std::min(std::min(r.lfo_holds[0], r.lfo_holds[1]), std::min(r.lfo_holds[2], r.lfo_holds[3])));
    const auto tank_frames = [&]<bool kHeld>(std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to; ++j) {
            const TankOut out = tank_frame<kHeld>(r, tank, x[j], g2[j], j);
            wet_left[j] = out.left;
            wet_right[j] = out.right;
        }
    };
    tank_frames.template operator()<true>(0, held);
    for (auto& hold : r.lfo_holds) hold -= static_cast<std::uint32_t>(held);
    tank_frames.template operator()<false>(held, n);
    for (int i = 0; i < 2; ++i) {
        g.fill(r.left_output[i].coefficient);
        allpass_run(r.left_output[i].ring, wet_left.data(), g.data(), n);
        g.fill(r.right_output[i].coefficient);
        allpass_run(r.right_output[i].ring, wet_right.data(), g.data(), n);
    }
    if (wet_stage_passes(r.post)) {
        // The wet stage would hand every frame back as it is (through doubles, which keep every
        // value arithmetic gives); only the mix is left, four frames at a time.
        r.post.started = true;
        mix_run(r.mix, wet_left.data(), wet_right.data(), left, right, n);
    } else {
        for (std::size_t j = 0; j < n; ++j) {
            std::tie(left[j], right[j]) = finish_frame(r, {wet_left[j], wet_right[j]}, left[j], right[j]);
        }
    }
    for_each_line(r, [&](ReverbLine& ring) { advance_line(ring, n); });
}

}  // namespace

std::pair<float, float> process_dattorro_frame(PlateReverb& r, float left, float right) {
    r.running = 1;
    float sample = predelay_frame(r, plate_input(left, right), predelay_distance(r), 0);
    const float d1 = advance_smoothed_value(r.input_diffusion);
#pragma GCC unroll 4
    for (auto& ap : r.input_allpasses) {
        const float g = ap.coefficient * d1;
        float& slot = slot_at(ap.ring, 0);
        const float output = slot - g * sample;
        slot = flush_subnormal(sample + g * output);
        sample = output;
    }
    const float g2 = 0.618f * advance_smoothed_value(r.tank_diffusion);
    TankOut wet = tank_frame(r, TankFrame{r}, sample, g2, 0);
    // The two output chains are independent: interleaved, each waits on the other's latency less.
    for (int i = 0; i < 2; ++i) {
        ReverbAllpass& apl = r.left_output[i];
        ReverbAllpass& apr = r.right_output[i];
        float& slot_l = slot_at(apl.ring, 0);
        float& slot_r = slot_at(apr.ring, 0);
        const float out_l = slot_l - apl.coefficient * wet.left;
        const float out_r = slot_r - apr.coefficient * wet.right;
        slot_l = flush_subnormal(wet.left + apl.coefficient * out_l);
        slot_r = flush_subnormal(wet.right + apr.coefficient * out_r);
        wet = {out_l, out_r};
    }
    for_each_line(r, [](ReverbLine& ring) { advance_line(ring, 1); });
    return finish_frame(r, wet, left, right);
}

void process_dattorro_block(PlateReverb& r, std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0) return;
    r.running = 1;
    for (std::size_t start = 0; start < n;) {
        const std::size_t count = run_length(r, std::min(kRunFrames, n - start));
        process_run(r, left.data() + start, right.data() + start, count);
        start += count;
    }
}

}  // namespace fx
