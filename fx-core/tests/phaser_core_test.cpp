/*
 * Drives a phaser core sample by sample with sine tones and checks its dry path, its all-pass
 * magnitude, its sweep and its reset. Settings are plain fields written after construction, while
 * the running state advances with each processed sample.
 */
#include "fx/modulation/phaser_core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Depends on the index alone, so two calls with the same arguments give the identical float that
// the exact comparisons need.
float tone(int i, double hz) { return static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 48000.0)); }

TEST(PhaserCore, DryOnlyReturnsTheInputExactly) {
    auto core = fx::new_phaser_core(8, 48000.0f);
    core.dry_wet = 0.0f;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(fx::process_phaser_sample(core, tone(i, 440.0)), tone(i, 440.0));
}

// An all-pass chain keeps every frequency's magnitude: with the sweep held still, a steady tone
// leaves at the amplitude it came in with.
TEST(PhaserCore, WetOnlyKeepsTheMagnitudeOfEveryTone) {
    for (const double hz : {100.0, 1100.0, 6000.0}) {
        SCOPED_TRACE(hz);
        auto core = fx::new_phaser_core(12, 48000.0f);
        core.rate = 0.0f;
        core.dry_wet = 1.0f;
        // Feedback around an all-pass chain would raise some frequencies and lower others.
        core.feedback = 0.0f;
        double in_energy = 0.0;
        double out_energy = 0.0;
        for (int i = 0; i < 48000; ++i) {
            const float x = tone(i, hz);
            const float y = fx::process_phaser_sample(core, x);
            // The first half second is left to settle. The second half holds whole cycles of each
            // tone, 50 of them at 100 Hz, so the energies compare cleanly.
            if (i >= 24000) {
                in_energy += static_cast<double>(x) * x;
                out_energy += static_cast<double>(y) * y;
            }
        }
        EXPECT_NEAR(std::sqrt(out_energy / in_energy), 1.0, 1e-3);
    }
}

TEST(PhaserCore, DepthZeroHoldsTheNotchesStill) {
    auto moving = fx::new_phaser_core(4, 48000.0f);
    auto still = fx::new_phaser_core(4, 48000.0f);
    moving.depth = still.depth = 0.0f;
    moving.rate = 5.0f;
    still.rate = 0.0f;
    // 4800 samples are half a cycle at 5 Hz, enough for any leftover depth to show.
    for (int i = 0; i < 4800; ++i) {
        ASSERT_EQ(fx::process_phaser_sample(moving, tone(i, 700.0)), fx::process_phaser_sample(still, tone(i, 700.0)));
    }
}

TEST(PhaserCore, ResetSilencesAndRestartsTheSweep) {
    auto core = fx::new_phaser_core(6, 48000.0f);
    for (int i = 0; i < 1000; ++i) fx::process_phaser_sample(core, tone(i, 300.0));
    const float rate = core.rate;
    fx::reset_phaser_core(core);
    EXPECT_EQ(core.phase, 0.0f);
    EXPECT_EQ(core.rate, rate);
    EXPECT_EQ(fx::process_phaser_sample(core, 0.0f), 0.0f);
}

}  // namespace
