// True-peak lookahead limiter: keeps the reconstructed (inter-sample) peak of its output under
// a ceiling in dB true peak. The signal is delayed by exactly 384 frames; one gain per channel
// is computed for every block of 128 frames from the peaks found ahead and glides to the next
// block's gain along a contour curve. The first 384 output frames after construction or reset
// are silence.
//
//   auto lim = fx::new_true_peak_limiter(48000.0f, fx::LimiterSettings{});
//   auto [l, r] = fx::process_true_peak_limiter_frame(lim, l_in, r_in);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "fx/loudness/reconstruction.hpp"
#include "fx/move_only.hpp"

namespace fx {

inline constexpr std::uint64_t kLimiterLatency = 384;
inline constexpr std::uint64_t kLimiterBlock = 128;

struct LimiterSettings {
    float input_trim_db = 0.0f;
    float ceiling_db = -1.0f;
    float release_ms = 75.0f;
    float hold_ms = 0.0f;
    float program_release = 0.35f;
    float transient_link = 1.0f;
    float release_link = 1.0f;
    float gain_contour = 0.65f;
    bool operator==(const LimiterSettings&) const = default;
};

LimiterSettings sanitize_limiter_settings(LimiterSettings settings);

struct TruePeakLimiter {
    ReconstructionState detector;
    LimiterSettings settings;
    std::array<std::array<float, 4>, kLimiterLatency> lookahead{};
    std::array<float, kLimiterLatency> contour{};
    std::array<std::array<float, 4>, 8> slots{};  // required L, R, applied L, R
    std::uint64_t frame_counter = 0;
    std::uint64_t non_silent = 0;
    std::array<float, 2> applied{1.0f, 1.0f};
    std::array<std::uint64_t, 2> hold{};
    std::array<float, 2> envelope{};
    float sample_rate = 48000.0f;
    float block_ms = 0.0f;
    float envelope_coeff = 0.0f;
    float trim_gain = 1.0f;
    float trim_target = 1.0f;
    float trim_coeff = 0.0f;
    float ceiling_gain = 1.0f;
    float leaving_contour = 0.0f;
    [[no_unique_address]] MoveOnly move_only;
};

// Heap-allocated (the record holds about 10 KB of rings).
std::unique_ptr<TruePeakLimiter> new_true_peak_limiter(float sample_rate, const LimiterSettings& settings);
void configure_true_peak_limiter(TruePeakLimiter& limiter, const LimiterSettings& settings);
void reset_true_peak_limiter(TruePeakLimiter& limiter);
std::pair<float, float> process_true_peak_limiter_frame(TruePeakLimiter& limiter, float left, float right);

}  // namespace fx
