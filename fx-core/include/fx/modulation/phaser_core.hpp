// One channel of the graph's phaser node: 2 to 12 identical second-order all-pass stages (Q 1)
// whose centre is swept by a sine LFO between 200 and 2000 Hz, blended with the dry signal.
//
//   auto core = fx::new_phaser_core(6, 48000.0f);
//   core.rate = 0.5f;
//   float y = fx::process_phaser_sample(core, x);
#pragma once

#include <array>
#include <cstdint>

namespace fx {

inline constexpr std::uint64_t kMaxPhaserCoreStages = 12;

struct PhaserCore {
    std::array<float, kMaxPhaserCoreStages> x1{};
    std::array<float, kMaxPhaserCoreStages> x2{};
    std::array<float, kMaxPhaserCoreStages> y1{};
    std::array<float, kMaxPhaserCoreStages> y2{};
    std::uint64_t stages = 2;
    float phase = 0.0f;  // radians, 0 .. 2 pi
    float rate = 0.3f;   // Hz
    float depth = 0.8f;
    float feedback = 0.5f;
    float dry_wet = 0.6f;
    float sample_rate = 48000.0f;
    bool operator==(const PhaserCore&) const = default;
};

// Zeroed stages with the kind's default settings; a stage count outside 2..12 is a broken
// invariant (compile refuses such documents).
PhaserCore new_phaser_core(std::uint64_t stages, float sample_rate);
float process_phaser_sample(PhaserCore& core, float x);
// Zeroes the stages and restarts the LFO; the settings stay.
void reset_phaser_core(PhaserCore& core);

}  // namespace fx
