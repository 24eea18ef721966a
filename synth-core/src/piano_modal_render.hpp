// Per-sample render of a modal voice, inline so that the voice loop can keep it in registers.
// Each partial's two oscillators run side by side in one two-lane f64 vector (SSE2).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include "synth/piano_modal.hpp"

namespace synth::detail {

using Lanes = double __attribute__((vector_size(16)));

inline Lanes load(const double* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Below this every partial, the envelopes and the output filter count as silent (-100 dB).
inline constexpr float kAudible = 0.00001f;

inline void silence(ModalVoice& m) {
    m.active = false;
    m.released = false;
    m.mode_count = 0;
    m.energy = 0.0f;
    m.velocity = 0.0f;
    for (ModalPartial& q : m.partials) q = ModalPartial{};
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
    n.lowpass1 += (white - n.lowpass1) * n.lowpass_coeff;
    n.lowpass2 += (n.lowpass1 - n.lowpass2) * n.lowpass_coeff;
    n.highpass += (n.lowpass2 - n.highpass) * n.highpass_coeff;
    const double phase = (n.index + 0.5) / n.length * 3.14159265358979323846;
    const double window = std::pow(std::max(std::sin(phase), 0.0), 1.6);
    const float noise = static_cast<float>((m.params.hardness * 0.16 + 0.14) * window) *
                        (n.lowpass2 - n.highpass) * m.energy;
    n.index += 1;
    running = n.index < n.length;
    return noise;
}

inline StereoFrame render_frame(ModalVoice& m) {
    if (!m.active) return {};
    const float env_coeff = m.env_coeff;
    const bool released = m.released;
    const Lanes three = {3.0, 3.0};
    const Lanes half = {0.5, 0.5};
    Lanes sum = {0.0, 0.0};  // per oscillator: Σ x · envelope
    float peak = 0.0f;
    for (std::size_t i = 0; i < m.mode_count; ++i) {
        ModalPartial& q = m.partials[i];
        q.prompt *= released ? q.d_release : q.d_prompt;
        q.after *= released ? q.d_release : q.d_after;
        const float level = q.after + q.prompt;
        q.envelope += (level - q.envelope) * env_coeff;
        const Lanes x = load(q.x);
        const Lanes y = load(q.y);
        const Lanes s = load(q.sin);
        const Lanes c = load(q.cos);
        const double e = q.envelope;
        sum += x * Lanes{e, e};
        const Lanes nx = x * c + y * s;
        const Lanes ny = y * c - x * s;
        // First-order renormalisation keeps |(x, y)| at 1 without a square root.
        const Lanes k = (three - (nx * nx + ny * ny)) * half;
        store(q.x, nx * k);
        store(q.y, ny * k);
        peak = std::max(peak, std::max(std::abs(level), std::abs(q.envelope)));
    }
    // Oscillator 1 leans left, oscillator 2 right.
    const float sum_left = static_cast<float>(0.64 * sum[0] + 0.36 * sum[1]);
    const float sum_right = static_cast<float>(0.36 * sum[0] + 0.64 * sum[1]);
    bool noise_running = false;
    const float noise = hammer_sample(m, noise_running);
    m.out_left += (sum_left - m.out_left) * m.out_coeff;
    m.out_right += (sum_right - m.out_right) * m.out_coeff;
    if (peak >= kAudible || noise_running || std::abs(m.out_left) >= kAudible || std::abs(m.out_right) >= kAudible) {
        return {(m.out_left * 0.58f + noise) * m.gain_left, (m.out_right * 0.58f + noise) * m.gain_right};
    }
    silence(m);
    return {};
}

}  // namespace synth::detail
