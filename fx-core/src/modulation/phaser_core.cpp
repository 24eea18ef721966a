/*
 * Passes each sample through a chain of identical second-order all-pass sections whose shared
 * centre frequency follows a sine LFO, then blends the result with the input, so that the phase
 * shifts become moving notches. The core carries the sections' histories and the LFO phase from
 * call to call.
 */
#include "fx/modulation/phaser_core.hpp"

#include <cmath>
#include <numbers>

#include "support/internal_error.hpp"

namespace fx {

PhaserCore new_phaser_core(std::uint64_t stages, float sample_rate) {
    support::require_invariant(stages >= 2 && stages <= kMaxPhaserCoreStages, "phaser core has 2..12 stages");
    PhaserCore core;
    core.stages = stages;
    core.sample_rate = sample_rate;
    return core;
}

float process_phaser_sample(PhaserCore& core, float x) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    const float s = std::sin(core.phase);
    // Depth 0 holds the middle of the sweep.
    const float sweep = (0.5f * s + 0.5f) * core.depth + (1.0f - core.depth) * 0.5f;
    // The centre covers 200 to 2000 Hz at depth 1, 650 to 1550 Hz at depth 0.5, and rests at 1100
    // Hz at depth 0.
    const float centre = 200.0f + 1800.0f * sweep;
    const float omega = kTwoPi * centre / core.sample_rate;
    const float alpha = std::sin(omega) / 2.0f;
    const float k1 = (1.0f - alpha) / (1.0f + alpha);
    const float k2 = 2.0f * std::cos(omega) / (1.0f + alpha);
    float u = x;
    for (std::uint64_t i = 0; i < core.stages; ++i) {
        const float y = k1 * (u - core.y2[i]) - k2 * (core.x1[i] - core.y1[i]) + core.x2[i];
        // Each older slot is filled before the newer one is overwritten; the other order would
        // lose the two-sample memory.
        core.x2[i] = core.x1[i];
        core.x1[i] = u;
        core.y2[i] = core.y1[i];
        core.y1[i] = y;
        u = y;
    }
    core.phase += kTwoPi * core.rate / core.sample_rate;
    if (core.phase > kTwoPi) core.phase -= kTwoPi;
    // "Feedback" only adds a scaled copy of the input to the wet path; nothing re-enters the chain.
    return core.dry_wet * (u + 0.3f * core.feedback * x) + (1.0f - core.dry_wet) * x;
}

void reset_phaser_core(PhaserCore& core) {
    core.x1 = {};
    core.x2 = {};
    core.y1 = {};
    core.y2 = {};
    core.phase = 0.0f;
}

}  // namespace fx
