// Rack output stage: the last step of the guitar rack. In "live" mode a sample-peak guard keeps
// samples under the ceiling; in "truePeak" mode the signal runs through a fixed 384-frame
// lookahead true-peak limiter with 4x oversampled true-peak metering, and is always 384 frames
// late whether the limiter is on, off or measuring only.
//
//   auto stage = fx::new_rack_output_stage(48000.0f);
//   fx::configure_rack_output_stage(*stage, 1.0f, 1, settings);
//   // owner applies the level ramp (current_level/target_level/level_coeff), then:
//   auto report = fx::process_rack_output_stage(*stage, left, right, false);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "fx/loudness/limiter.hpp"
#include "fx/loudness/meter.hpp"
#include "fx/move_only.hpp"
#include "fx/outputdynamics/peak_guard.hpp"

namespace fx {

struct LookaheadFrame {
    float left = 0.0f;
    float right = 0.0f;
    bool limited = false;
};

struct OutputStageReport {
    bool has_true_peak = false;
    float true_peak = 0.0f;
    float min_gain = 1.0f;
    bool operator==(const OutputStageReport&) const = default;
};

struct RackOutputStage {
    PeakGuard guard;
    // One heap block for the lookahead path.
    struct Lookahead {
        std::array<LookaheadFrame, kLimiterLatency> ring{};
        std::unique_ptr<TruePeakLimiter> limiter;
        TruePeakMeter left_meter;
        TruePeakMeter right_meter;
        std::uint64_t write_index = 0;
    };
    std::unique_ptr<Lookahead> lookahead;
    float current_level = 1.0f;
    float target_level = 1.0f;
    float level_coeff = 1.0f;
    PeakGuardSettings settings;
    std::uint8_t limiter_enabled = 1;
    [[no_unique_address]] MoveOnly move_only;
};

RackOutputStage new_rack_output_stage(float sample_rate);
void configure_rack_output_stage(RackOutputStage& stage, float level, std::uint8_t limiter_enabled,
                                 PeakGuardSettings settings);
void reset_rack_output_stage(RackOutputStage& stage);
OutputStageReport process_rack_output_stage(RackOutputStage& stage, std::span<float> left, std::span<float> right,
                                            bool measure_only);
// The owner's output level ramp: per frame current += (target - current) * coeff, then both
// samples x current.
void apply_rack_output_level(RackOutputStage& stage, std::span<float> left, std::span<float> right);

}  // namespace fx
