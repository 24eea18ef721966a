// Per-sample render of a modal voice, inline so that the voice loop can keep it in registers.
// Partials run four at a time for their f32 envelopes and two at a time for their f64
// oscillators (SSE2 lanes); partials past mode_count within the last group of four hold zero
// amplitude, so computing them changes nothing.
#pragma once

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "dsp/smoothing.hpp"
#include "synth/piano_modal.hpp"

namespace synth::detail {

using F64x2 = double __attribute__((vector_size(16)));
using F32x4 = float __attribute__((vector_size(16)));
using F32x2 = float __attribute__((vector_size(8)));

static_assert(kModalPartials % 4 == 0);

// Small helpers are forced inline so that unoptimised (sanitizer) builds stay usable too.
#define PIANO_INLINE [[gnu::always_inline]] inline

template <typename V, typename T>
PIANO_INLINE V load(const T* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <typename V, typename T>
PIANO_INLINE void store(T* p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// Below this every partial, the envelopes and the output filter count as silent (-100 dB).
inline constexpr float kAudible = 0.00001f;
// Amplitudes far below hearing are flushed to 0: a fast prompt decay would otherwise sink into
// denormals, which cost a hundred cycles per multiply.
inline constexpr float kFlush = 1e-20f;

inline void silence(ModalVoice& m) {
    m.active = false;
    m.released = false;
    m.mode_count = 0;
    m.energy = 0.0f;
    m.velocity = 0.0f;
    m.partials = ModalPartials{};
    m.noise.index = m.noise.length = 0;
    m.noise.lowpass1 = m.noise.lowpass2 = m.noise.highpass = 0.0f;
    m.out_left = m.out_right = 0.0f;
}

// One hammer-noise sample; `running` tells whether the burst goes on after it.
inline float hammer_sample(ModalVoice& m, bool& running) {
    HammerNoise& n = m.noise;
    running = false;
    if (n.index >= n.length) return 0.0f;
    n.seed = n.seed * 1664525u + 1013904223u;
    const float white = static_cast<float>((n.seed >> 8) / 8388607.5 - 1.0);
    n.lowpass1 = dsp::one_pole_step(n.lowpass1, white, n.lowpass_coeff);
    n.lowpass2 = dsp::one_pole_step(n.lowpass2, n.lowpass1, n.lowpass_coeff);
    n.highpass = dsp::one_pole_step(n.highpass, n.lowpass2, n.highpass_coeff);
    const double phase = (n.index + 0.5) / n.length * 3.14159265358979323846;
    const double window = std::pow(std::max(std::sin(phase), 0.0), 1.6);
    const float noise = static_cast<float>((m.params.hardness * 0.16 + 0.14) * window) *
                        (n.lowpass2 - n.highpass) * m.energy;
    n.index += 1;
    running = n.index < n.length;
    return noise;
}

// The per-frame tail shared by both renders: pan the oscillator sums, add the hammer, low-pass,
// and decide whether the voice is still audible. False (voice silenced, out (0, 0)) when not.
inline bool finish_frame(ModalVoice& m, double osc1, double osc2, float loudest, StereoFrame& out) {
    // Oscillator 1 leans left, oscillator 2 right.
    const float sum_left = static_cast<float>(0.64 * osc1 + 0.36 * osc2);
    const float sum_right = static_cast<float>(0.36 * osc1 + 0.64 * osc2);
    bool noise_running = false;
    const float noise = hammer_sample(m, noise_running);
    m.out_left = dsp::one_pole_step(m.out_left, sum_left, m.out_coeff);
    m.out_right = dsp::one_pole_step(m.out_right, sum_right, m.out_coeff);
    if (loudest >= kAudible || noise_running || std::abs(m.out_left) >= kAudible || std::abs(m.out_right) >= kAudible) {
        out = {(m.out_left * 0.58f + noise) * m.gain_left, (m.out_right * 0.58f + noise) * m.gain_right};
        return true;
    }
    silence(m);
    out = {};
    return false;
}

// Advances two partials' oscillators (the lanes) by one sample. The first-order renormalisation
// keeps |(x, y)| at 1 without a square root.
PIANO_INLINE void rotate(F64x2& x, F64x2& y, F64x2 s, F64x2 c) {
    const F64x2 nx = x * c + y * s;
    const F64x2 ny = y * c - x * s;
    const F64x2 k = (F64x2{3.0, 3.0} - (nx * nx + ny * ny)) * F64x2{0.5, 0.5};
    x = nx * k;
    y = ny * k;
}

// Adds x · envelope (before the advance) to `sum`, then advances two partials' oscillators.
PIANO_INLINE void advance_oscillators(double* xs, double* ys, const double* sins, const double* coss, F64x2 envelope,
                                F64x2& sum) {
    F64x2 x = load<F64x2>(xs);
    F64x2 y = load<F64x2>(ys);
    sum += x * envelope;
    rotate(x, y, load<F64x2>(sins), load<F64x2>(coss));
    store(xs, x);
    store(ys, y);
}

PIANO_INLINE F32x4 abs4(F32x4 v) { return v < 0.0f ? -v : v; }
PIANO_INLINE F32x4 max4(F32x4 a, F32x4 b) { return a > b ? a : b; }

// One sample of four partials' amplitudes and attack envelopes; raises `peak` to the loudest.
PIANO_INLINE void step_envelopes(F32x4& prompt, F32x4& after, F32x4& envelope, F32x4 d_prompt, F32x4 d_after,
                           F32x4 env_coeff, F32x4& peak) {
    const F32x4 flush = F32x4{} + kFlush;
    prompt = prompt < flush ? F32x4{} : prompt * d_prompt;
    after = after < flush ? F32x4{} : after * d_after;
    const F32x4 level = after + prompt;
    envelope += (level - envelope) * env_coeff;
    peak = max4(peak, max4(abs4(level), abs4(envelope)));
}

// Lanes 0, 1 and 2, 3 widened to doubles. Written with the SSE2 conversion itself: the generic
// form of the high pair compiles to two scalar conversions and three shuffles.
PIANO_INLINE F64x2 low_pair(F32x4 v) { return static_cast<F64x2>(_mm_cvtps_pd(static_cast<__m128>(v))); }
PIANO_INLINE F64x2 high_pair(F32x4 v) {
    const __m128 w = static_cast<__m128>(v);
    return static_cast<F64x2>(_mm_cvtps_pd(_mm_movehl_ps(w, w)));
}

inline StereoFrame render_frame(ModalVoice& m) {
    if (!m.active) return {};
    ModalPartials& q = m.partials;
    const F32x4 env_coeff = F32x4{} + m.env_coeff;
    const float* d_prompt = m.released ? q.d_release.data() : q.d_prompt.data();
    const float* d_after = m.released ? q.d_release.data() : q.d_after.data();
    F64x2 sum1 = {0.0, 0.0};  // Σ x · envelope of oscillator 1, even and odd partials
    F64x2 sum2 = {0.0, 0.0};  // the same for oscillator 2
    F32x4 peak = {};
    for (std::size_t i = 0; i < m.mode_count; i += 4) {
        F32x4 prompt = load<F32x4>(&q.prompt[i]);
        F32x4 after = load<F32x4>(&q.after[i]);
        F32x4 envelope = load<F32x4>(&q.envelope[i]);
        step_envelopes(prompt, after, envelope, load<F32x4>(d_prompt + i), load<F32x4>(d_after + i), env_coeff, peak);
        store(&q.prompt[i], prompt);
        store(&q.after[i], after);
        store(&q.envelope[i], envelope);
        const F64x2 e_low = low_pair(envelope);
        const F64x2 e_high = high_pair(envelope);
        advance_oscillators(&q.osc1_x[i], &q.osc1_y[i], &q.osc1_sin[i], &q.osc1_cos[i], e_low, sum1);
        advance_oscillators(&q.osc2_x[i], &q.osc2_y[i], &q.osc2_sin[i], &q.osc2_cos[i], e_low, sum2);
        advance_oscillators(&q.osc1_x[i + 2], &q.osc1_y[i + 2], &q.osc1_sin[i + 2], &q.osc1_cos[i + 2], e_high, sum1);
        advance_oscillators(&q.osc2_x[i + 2], &q.osc2_y[i + 2], &q.osc2_sin[i + 2], &q.osc2_cos[i + 2], e_high, sum2);
    }
    const float loudest = std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3]));
    StereoFrame out;
    finish_frame(m, sum1[0] + sum1[1], sum2[0] + sum2[1], loudest, out);
    return out;
}

// Frames rendered per pass of render_block; its scratch lives on the stack (3 KiB).
inline constexpr std::size_t kBlockFrames = 64;

// One oscillator pair's state for a block. A sinusoid of step ω obeys
// x[t + 1] = 2 cos ω · x[t] - x[t - 1], so a block advances the real axis (the only one heard)
// with one multiply and one subtraction instead of a full rotation, and the length is made 1
// again once at the block's end rather than every frame: over a block this drifts by a few units
// in the last place of a double, far below what a float output can show. The imaginary axis is
// recovered from the last two real points, x[t - 1] = x[t] cos ω - y[t] sin ω, which divides
// the real axis's rounding by sin ω: for the slow partials of absurd sample rates (sin ω below
// kSlowSine) it is carried through the same recurrence instead.
inline constexpr double kSlowSine = 1e-3;

struct Recurrence {
    F64x2 x, x_prev, y, y_prev, two_cos;
};

PIANO_INLINE Recurrence begin_recurrence(const double* xs, const double* ys, const double* sins, const double* coss) {
    const F64x2 x = load<F64x2>(xs), y = load<F64x2>(ys), s = load<F64x2>(sins), c = load<F64x2>(coss);
    // One rotation backwards gives the point before.
    return {x, x * c - y * s, y, y * c + x * s, c + c};
}

template <bool kCarryY>
PIANO_INLINE void step_recurrence(Recurrence& r) {
    const F64x2 x = r.two_cos * r.x - r.x_prev;
    r.x_prev = r.x;
    r.x = x;
    if constexpr (kCarryY) {
        const F64x2 y = r.two_cos * r.y - r.y_prev;
        r.y_prev = r.y;
        r.y = y;
    }
}

template <bool kCarryY>
PIANO_INLINE void end_recurrence(const Recurrence& r, double* xs, double* ys, const double* sins, const double* coss) {
    F64x2 y = r.y;
    if constexpr (!kCarryY) {
        // A silent partial (sin ω = 0) stands still: its y stays.
        const F64x2 s = load<F64x2>(sins), c = load<F64x2>(coss);
        y = s != 0.0 ? (r.x * c - r.x_prev) / s : y;
    }
    const F64x2 k = (F64x2{3.0, 3.0} - (r.x * r.x + y * y)) * F64x2{0.5, 0.5};
    store(xs, r.x * k);
    store(ys, y * k);
}

// Whether any sounding oscillator of the group of four partials at i turns slower than kSlowSine.
inline bool slow_partials(const ModalPartials& q, std::size_t i) {
    for (std::size_t k = i; k < i + 4; ++k) {
        for (double s : {q.osc1_sin[k], q.osc2_sin[k]}) {
            if (s != 0.0 && std::abs(s) < kSlowSine) return true;
        }
    }
    return false;
}

// What a block may leave out for a group of four partials, decided from bounds that hold for
// every frame of the block (amplitudes never rise: each decay factor is in (0, 1]).
struct GroupShortcuts {
    // No amplitude can fall into (0, kFlush) within the block, so flushing never applies and the
    // plain decay gives the same numbers.
    bool no_flush;
    // Some amplitude stays at or above kAudible for the whole block.
    bool audible;
};

PIANO_INLINE F32x4 block_decay(F32x4 d) {
    // d to the power kBlockFrames by squaring; its rounding (a few ulps) is far inside the factor
    // of two the bounds below leave.
    for (std::size_t k = 1; k < kBlockFrames; k *= 2) d = d * d;
    return d;
}

inline GroupShortcuts group_shortcuts(const ModalVoice& m, std::size_t i);

template <bool kCarryY, bool kFlushing, bool kPeaks>
inline void render_partial_group(ModalVoice& m, std::size_t i, std::size_t n, F64x2* acc1, F64x2* acc2, F32x4* peaks) {
    ModalPartials& q = m.partials;
    const F32x4 env_coeff = F32x4{} + m.env_coeff;
    const F32x4 flush = F32x4{} + kFlush;
    const float* d_prompt_all = m.released ? q.d_release.data() : q.d_prompt.data();
    const float* d_after_all = m.released ? q.d_release.data() : q.d_after.data();
    F32x4 prompt = load<F32x4>(&q.prompt[i]);
    F32x4 after = load<F32x4>(&q.after[i]);
    F32x4 envelope = load<F32x4>(&q.envelope[i]);
    const F32x4 d_prompt = load<F32x4>(d_prompt_all + i);
    const F32x4 d_after = load<F32x4>(d_after_all + i);
    Recurrence o1a = begin_recurrence(&q.osc1_x[i], &q.osc1_y[i], &q.osc1_sin[i], &q.osc1_cos[i]);
    Recurrence o1b = begin_recurrence(&q.osc1_x[i + 2], &q.osc1_y[i + 2], &q.osc1_sin[i + 2], &q.osc1_cos[i + 2]);
    Recurrence o2a = begin_recurrence(&q.osc2_x[i], &q.osc2_y[i], &q.osc2_sin[i], &q.osc2_cos[i]);
    Recurrence o2b = begin_recurrence(&q.osc2_x[i + 2], &q.osc2_y[i + 2], &q.osc2_sin[i + 2], &q.osc2_cos[i + 2]);
    for (std::size_t t = 0; t < n; ++t) {
        // As step_envelopes, without its absolute values: amplitudes and envelopes are never
        // negative.
        if constexpr (kFlushing) {
            prompt = prompt < flush ? F32x4{} : prompt * d_prompt;
            after = after < flush ? F32x4{} : after * d_after;
        } else {
            prompt = prompt * d_prompt;
            after = after * d_after;
        }
        const F32x4 level = after + prompt;
        envelope += (level - envelope) * env_coeff;
        if constexpr (kPeaks) peaks[t] = max4(peaks[t], max4(level, envelope));
        const F64x2 e_low = low_pair(envelope);
        const F64x2 e_high = high_pair(envelope);
        acc1[t] += o1a.x * e_low + o1b.x * e_high;
        acc2[t] += o2a.x * e_low + o2b.x * e_high;
        step_recurrence<kCarryY>(o1a);
        step_recurrence<kCarryY>(o1b);
        step_recurrence<kCarryY>(o2a);
        step_recurrence<kCarryY>(o2b);
    }
    store(&q.prompt[i], prompt);
    store(&q.after[i], after);
    store(&q.envelope[i], envelope);
    end_recurrence<kCarryY>(o1a, &q.osc1_x[i], &q.osc1_y[i], &q.osc1_sin[i], &q.osc1_cos[i]);
    end_recurrence<kCarryY>(o1b, &q.osc1_x[i + 2], &q.osc1_y[i + 2], &q.osc1_sin[i + 2], &q.osc1_cos[i + 2]);
    end_recurrence<kCarryY>(o2a, &q.osc2_x[i], &q.osc2_y[i], &q.osc2_sin[i], &q.osc2_cos[i]);
    end_recurrence<kCarryY>(o2b, &q.osc2_x[i + 2], &q.osc2_y[i + 2], &q.osc2_sin[i + 2], &q.osc2_cos[i + 2]);
}

inline GroupShortcuts group_shortcuts(const ModalVoice& m, std::size_t i) {
    const ModalPartials& q = m.partials;
    const float* d_prompt_all = m.released ? q.d_release.data() : q.d_prompt.data();
    const float* d_after_all = m.released ? q.d_release.data() : q.d_after.data();
    const F32x4 prompt = load<F32x4>(&q.prompt[i]);
    const F32x4 after = load<F32x4>(&q.after[i]);
    const F32x4 d_prompt = load<F32x4>(d_prompt_all + i);
    const F32x4 d_after = load<F32x4>(d_after_all + i);
    // The smallest each amplitude can become within a block (NaN or a factor outside (0, 1]
    // fails every test below, which keeps the full form).
    const auto valid_prompt = (d_prompt > 0.0f) & (d_prompt <= 1.0f);
    const auto valid_after = (d_after > 0.0f) & (d_after <= 1.0f);
    const F32x4 low_prompt = prompt * block_decay(d_prompt);
    const F32x4 low_after = after * block_decay(d_after);
    const auto keeps_clear = [](F32x4 amp, F32x4 low, decltype(valid_prompt) valid) {
        return valid & ((amp == 0.0f) | (low >= 2.0f * kFlush));
    };
    const auto clear = keeps_clear(prompt, low_prompt, valid_prompt) & keeps_clear(after, low_after, valid_after);
    const auto loud = (valid_prompt & (low_prompt >= 2.0f * kAudible)) | (valid_after & (low_after >= 2.0f * kAudible));
    GroupShortcuts g{true, false};
    for (int k = 0; k < 4; ++k) {
        g.no_flush = g.no_flush && clear[k] != 0;
        g.audible = g.audible || loud[k] != 0;
    }
    return g;
}

template <bool kPeaks>
inline void render_group(ModalVoice& m, std::size_t i, std::size_t n, F64x2* acc1, F64x2* acc2, F32x4* peaks) {
    const bool flush = !group_shortcuts(m, i).no_flush;
    if (slow_partials(m.partials, i)) {
        if (flush) {
            render_partial_group<true, true, kPeaks>(m, i, n, acc1, acc2, peaks);
        } else {
            render_partial_group<true, false, kPeaks>(m, i, n, acc1, acc2, peaks);
        }
    } else if (flush) {
        render_partial_group<false, true, kPeaks>(m, i, n, acc1, acc2, peaks);
    } else {
        render_partial_group<false, false, kPeaks>(m, i, n, acc1, acc2, peaks);
    }
}

// One block of a voice in flight: the oscillator sums of its partials per frame and, where some
// partial may fall silent within the block, the loudest level per frame.
struct BlockSums {
    F64x2 acc1[kBlockFrames];  // Σ x · envelope of oscillator 1, per frame, two lanes
    F64x2 acc2[kBlockFrames];
    F32x4 peaks[kBlockFrames];
    // Some partial stays audible and the hammer is quiet through the block: no frame can fall
    // silent and the hammer adds 0.
    bool steady;
};

// Advances every partial by n <= kBlockFrames frames into `sums`.
inline void render_block_partials(ModalVoice& m, std::size_t n, BlockSums& sums) {
    for (std::size_t t = 0; t < n; ++t) {
        sums.acc1[t] = F64x2{};
        sums.acc2[t] = F64x2{};
    }
    // While one partial surely stays audible through the block, the loudest needs no tracking.
    bool audible = false;
    for (std::size_t i = 0; i < m.mode_count && !audible; i += 4) audible = group_shortcuts(m, i).audible;
    if (audible) {
        for (std::size_t t = 0; t < n; ++t) sums.peaks[t] = F32x4{} + kAudible;
        for (std::size_t i = 0; i < m.mode_count; i += 4) render_group<false>(m, i, n, sums.acc1, sums.acc2, sums.peaks);
    } else {
        for (std::size_t t = 0; t < n; ++t) sums.peaks[t] = F32x4{};
        for (std::size_t i = 0; i < m.mode_count; i += 4) render_group<true>(m, i, n, sums.acc1, sums.acc2, sums.peaks);
    }
    sums.steady = audible && m.noise.index >= m.noise.length;
}

// finish_frame's arithmetic with the output low-pass held in locals: the stores to left and
// right may alias the voice's floats, which would send its state through memory every frame.
template <bool kAdd>
struct BlockFinish {
    explicit BlockFinish(const ModalVoice& m)
        : out_left(m.out_left), out_right(m.out_right), out_coeff(m.out_coeff), gain_left(m.gain_left),
          gain_right(m.gain_right) {}
    PIANO_INLINE void low_pass(const BlockSums& sums, std::size_t t) {
        const double osc1 = sums.acc1[t][0] + sums.acc1[t][1], osc2 = sums.acc2[t][0] + sums.acc2[t][1];
        const float sum_left = static_cast<float>(0.64 * osc1 + 0.36 * osc2);
        const float sum_right = static_cast<float>(0.36 * osc1 + 0.64 * osc2);
        out_left = dsp::one_pole_step(out_left, sum_left, out_coeff);
        out_right = dsp::one_pole_step(out_right, sum_right, out_coeff);
    }
    PIANO_INLINE void write(float* left, float* right, std::size_t t, float noise) const {
        const float l = (out_left * 0.58f + noise) * gain_left;
        const float r = (out_right * 0.58f + noise) * gain_right;
        if constexpr (kAdd) {
            left[t] += l;
            right[t] += r;
        } else {
            left[t] = l;
            right[t] = r;
        }
    }
    void keep(ModalVoice& m) const {
        m.out_left = out_left;
        m.out_right = out_right;
    }
    float out_left, out_right;
    const float out_coeff, gain_left, gain_right;
};

// The output frames of a block whose partials are in `sums`; returns the frames produced, fewer
// than n when the voice fell silent (it is then inactive).
template <bool kAdd>
inline std::size_t finish_block(ModalVoice& m, const BlockSums& sums, float* left, float* right, std::size_t n) {
    BlockFinish<kAdd> f(m);
    if (sums.steady) {
        for (std::size_t t = 0; t < n; ++t) {
            f.low_pass(sums, t);
            f.write(left, right, t, 0.0f);
        }
    } else {
        for (std::size_t t = 0; t < n; ++t) {
            const F32x4 p = sums.peaks[t];
            const float loudest = std::max(std::max(p[0], p[1]), std::max(p[2], p[3]));
            bool noise_running = false;
            const float noise = hammer_sample(m, noise_running);
            f.low_pass(sums, t);
            if (!(loudest >= kAudible || noise_running || std::abs(f.out_left) >= kAudible ||
                  std::abs(f.out_right) >= kAudible)) {
                // Silencing also discards the partial state that this block advanced past frame t.
                silence(m);
                return t;
            }
            f.write(left, right, t, noise);
        }
    }
    f.keep(m);
    return n;
}

// Renders up to min(n, kBlockFrames) frames as that many render_frame calls would, but partial
// by partial with the state in registers; kAdd adds them into left and right, otherwise they
// overwrite. Returns the frames produced; fewer than asked when the voice fell silent (it is
// then inactive).
template <bool kAdd>
inline std::size_t render_block(ModalVoice& m, float* left, float* right, std::size_t n) {
    if (!m.active) return 0;
    n = std::min(n, kBlockFrames);
    BlockSums sums;
    render_block_partials(m, n, sums);
    return finish_block<kAdd>(m, sums, left, right, n);
}

// Two active voices' blocks added into left and right, a's frames before b's in every frame as
// two render_block calls would. The output low-pass is a chain of dependent steps: two steady
// voices run their chains side by side.
inline void render_block_pair(ModalVoice& a, ModalVoice& b, float* left, float* right, std::size_t n) {
    n = std::min(n, kBlockFrames);
    BlockSums sums_a, sums_b;
    render_block_partials(a, n, sums_a);
    render_block_partials(b, n, sums_b);
    if (!sums_a.steady || !sums_b.steady) {
        finish_block<true>(a, sums_a, left, right, n);
        finish_block<true>(b, sums_b, left, right, n);
        return;
    }
    BlockFinish<true> fa(a), fb(b);
    for (std::size_t t = 0; t < n; ++t) {
        fa.low_pass(sums_a, t);
        fb.low_pass(sums_b, t);
        fa.write(left, right, t, 0.0f);
        fb.write(left, right, t, 0.0f);
    }
    fa.keep(a);
    fb.keep(b);
}

}  // namespace synth::detail

#undef PIANO_INLINE
