// Humanize: deterministic, seeded jitter of note timing (ticks) and velocity. The same seed,
// tick and stream tag always give the same offset, so a regenerated performance is identical.
//
//   auto h = rhythm::new_humanize(seed, 0.5f, 960, 1.0f);           // timing range 12 ticks
//   tick += rhythm::humanize_timing_ticks(*h, tick, false);
//   vel = rhythm::humanize_velocity(*h, vel, 16, tick, rhythm::stream_tag("SNAR"), false);
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "rhythm/humanize_hash.hpp"
#include "support/error.hpp"

namespace rhythm {

struct Humanize {
    std::uint64_t seed = 0;
    double amount = 0.0;        // 0..=1, the depth of the jitter; 0 switches humanizing off
    double timing_range = 0.0;  // largest timing jitter in ticks before the amount is applied

    bool operator==(const Humanize&) const = default;
};

enum class PerformanceControlErrorKind : std::uint8_t {
    InvalidAmount = 0,
    InvalidScale = 1,
    InvalidResolution = 2,
};

struct PerformanceControlError {
    PerformanceControlErrorKind kind;
    std::string message;  // the kind's name ("InvalidScale"): it is shown by name where shown

    bool operator==(const PerformanceControlError&) const = default;
};

// amount 0..=1, scale 0..=2, ticks_per_quarter above 0; the timing range is
// scale x (ticks_per_quarter x 0.0125), so scale 1 at 960 ticks per quarter gives 12 ticks.
std::expected<Humanize, PerformanceControlError> new_humanize(std::uint64_t seed, float amount,
                                                              std::uint64_t ticks_per_quarter,
                                                              float scale);

// Offset to add to the note's tick; 0 for an anchored note or amount 0.
std::int64_t humanize_timing_ticks(const Humanize& humanize, std::uint64_t tick, bool anchored);

// The jittered velocity in 1..=127; a velocity of 0 (a note-off) is never changed. The tag names
// the stream (one per instrument or drum piece); soft notes jitter by an eighth of their velocity
// instead of a quarter, never by more than cap.
std::uint8_t humanize_velocity(const Humanize& humanize, std::uint8_t velocity, std::uint8_t cap,
                               std::uint64_t tick, std::uint64_t tag, bool soft);

}  // namespace rhythm
