/*
 * Applies small, repeatable changes to note timing and velocity, drawn from the seeded hash.
 * new_humanize checks the settings and folds scale and resolution into one tick range; the other
 * two functions then combine the stored seed with a tick, so equal inputs give equal results.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "rhythm/humanize.hpp"

namespace rhythm {
namespace {

// Rounds half away from zero and saturates into the signed 64-bit range; NaN gives 0.
std::int64_t round_saturating(double value) {
    // NaN would fail both range comparisons below and reach the integer cast, which is undefined
    // for it.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // 2^63 is exact as a double but one too large for the type, hence >=; -2^63 itself fits, hence
    // the strict < below.
    if (rounded >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

using Kind = PerformanceControlErrorKind;

std::unexpected<PerformanceControlError> fail(Kind kind) {
    const char* name = "Unknown";
    switch (kind) {
        case Kind::InvalidAmount: name = "InvalidAmount"; break;
        case Kind::InvalidScale: name = "InvalidScale"; break;
        case Kind::InvalidResolution: name = "InvalidResolution"; break;
    }
    return std::unexpected(PerformanceControlError{kind, name});
}

}  // namespace

std::expected<Humanize, PerformanceControlError> new_humanize(std::uint64_t seed, float amount,
                                                              std::uint64_t ticks_per_quarter,
                                                              float scale) {
    if (!(std::isfinite(amount) && amount >= 0.0f && amount <= 1.0f)) {
        return fail(Kind::InvalidAmount);
    }
    if (!(std::isfinite(scale) && scale >= 0.0f && scale <= 2.0f)) {
        return fail(Kind::InvalidScale);
    }
    if (ticks_per_quarter == 0) return fail(Kind::InvalidResolution);
    // At 960 ticks per quarter and scale 1 the range is 12 ticks; the amount is applied later, at
    // each draw.
    const double range =
        static_cast<double>(scale) * (static_cast<double>(ticks_per_quarter) * 0.0125);
    return Humanize{seed, static_cast<double>(amount), range};
}

std::int64_t humanize_timing_ticks(const Humanize& humanize, std::uint64_t tick, bool anchored) {
    if (anchored || humanize.amount == 0.0) return 0;
    const double jitter = humanize_hash(humanize.seed, tick, kTagTime);
    return round_saturating((jitter * humanize.timing_range) * humanize.amount);
}

std::uint8_t humanize_velocity(const Humanize& humanize, std::uint8_t velocity, std::uint8_t cap,
                               std::uint64_t tick, std::uint64_t tag, bool soft) {
    if (velocity == 0 || humanize.amount == 0.0) return velocity;
    // Velocity 100 may move by up to 25, or 12 when soft, before cap and amount reduce it.
    const unsigned spread = std::min<unsigned>(velocity >> (soft ? 3 : 2), cap);
    const double jitter = humanize_hash(humanize.seed, tick, tag ^ kTagVelo);
    const double delta =
        std::clamp(std::round(jitter * spread * humanize.amount), -32768.0, 32767.0);
    const int result = velocity + static_cast<int>(delta);
    // The lower bound of 1 keeps jitter from turning a nonzero velocity into 0.
    return static_cast<std::uint8_t>(std::clamp(result, 1, 127));
}

}  // namespace rhythm
