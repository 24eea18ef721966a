/*
 * Swings positions inside each beat, once in floating point with an inverse and once in exact
 * integer ticks. Both forms stretch the first half of a beat up to a split point and squeeze the
 * second half into the remainder, leaving beat starts in place. The public mappings validate the
 * feel first, then the meter if they take one, and the meter-based ones return positions in
 * compound meters unchanged.
 */
#include <cmath>
#include <limits>

#include "rhythm/feel.hpp"

namespace rhythm {
namespace {

// A ratio of up to 3,000,000 millionths times a 64-bit beat length needs more than 64 bits.
__extension__ using U128 = unsigned __int128;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr U128 kMillion = 1'000'000;

using Kind = RhythmErrorKind;

std::unexpected<RhythmError> fail(Kind kind) { return std::unexpected(make_rhythm_error(kind)); }

std::expected<void, RhythmError> check_ratio(const Feel& feel) {
    // A kind read from stored bytes may lie outside the enumeration; nothing below handles it.
    if (static_cast<std::uint32_t>(feel.kind) > static_cast<std::uint32_t>(FeelKind::Triplet)) {
        return fail(Kind::InvalidFeelKind);
    }
    // Only Swing reads the ratio, so the other kinds are accepted with any value there, even NaN.
    if (feel.kind == FeelKind::Swing &&
        !(std::isfinite(feel.ratio) && feel.ratio >= 1.0f && feel.ratio <= 3.0f)) {
        return fail(Kind::InvalidSwingRatio);
    }
    return {};
}

std::expected<void, RhythmError> check_meter(sequencer::TimeSignature meter) {
    const unsigned d = meter.denominator;
    // A power of two has a single set bit, so 8 & 7 is 0 while 12 & 11 is 8. Zero would pass the
    // bit test and is excluded separately.
    const bool power_of_two = d != 0 && (d & (d - 1)) == 0;
    if (meter.numerator < 1 || meter.numerator > 32 || !power_of_two || d > 32) {
        return fail(Kind::InvalidMeter);
    }
    return {};
}

// Gives the fraction of the beat where its midpoint lands: 1/2 for straight, 2/3 for triplet, 3/4
// for ratio 3. With a checked ratio it stays within 1/2..3/4, so the inverse mapping never divides
// by zero.
double split_point(const Feel& feel) {
    double ratio = 1.0;
    if (feel.kind == FeelKind::Swing) ratio = static_cast<double>(feel.ratio);
    if (feel.kind == FeelKind::Triplet) ratio = 2.0;
    return ratio / (ratio + 1.0);
}

// The ratio in millionths, so the integer path never depends on float rounding in between.
U128 ratio_millionths(const Feel& feel) {
    switch (feel.kind) {
        case FeelKind::Straight: return kMillion;
        case FeelKind::Triplet: return 2 * kMillion;
        case FeelKind::Swing: break;
    }
    // std::round rounds halves away from zero; the ratio is already known to be in 1..=3.
    return static_cast<U128>(std::round(static_cast<double>(feel.ratio) * 1'000'000.0));
}

// Needs a checked feel and a nonzero beat. The result is the whole swung tick, beat start
// included, not just the offset.
std::uint64_t swing_offset_unchecked(const Feel& feel, std::uint64_t tick, std::uint64_t beat) {
    const std::uint64_t offset = tick % beat;
    const U128 r = ratio_millionths(feel);
    const U128 d = r + kMillion;
    const U128 twice = U128{offset} * 2;
    U128 n;
    // Triplet with a 960-tick beat has r = 2,000,000 and d = 3,000,000. Offset 240 gives 2,000,000
    // x 480 / d = 320; offset 720 gives (2,000,000 x 960 + 480 x 1,000,000) / d = 800.
    if (twice <= beat) {
        n = r * twice;
    } else {
        n = r * beat + (twice - beat) * kMillion;
    }
    // Adding d / 2 rounds to the nearest tick, which can reach the next beat: at ratio 3, offset
    // 959 of 960 comes to 959.5 and rounds to 960. The limit of beat - 1 keeps it in its own beat.
    const U128 q = (n + d / 2) / d;
    const std::uint64_t swung = q < U128{beat - 1} ? static_cast<std::uint64_t>(q) : beat - 1;
    const std::uint64_t start = tick - offset;
    return swung > kU64Max - start ? kU64Max : start + swung;
}

}  // namespace

RhythmError make_rhythm_error(RhythmErrorKind kind) {
    switch (kind) {
        case RhythmErrorKind::InvalidSwingRatio:
            return {kind, "swing ratio must be finite and in 1..=3"};
        case RhythmErrorKind::InvalidTickResolution:
            return {kind,
                    "tick resolution must be nonzero, represent the meter exactly, and fit mapped "
                    "positions in u64"};
        case RhythmErrorKind::NonFiniteBeat: return {kind, "beat position must be finite"};
        case RhythmErrorKind::InvalidMeter:
            return {kind, "meter must have 1..=32 units and a supported power-of-two denominator"};
        case RhythmErrorKind::InvalidFeelKind:
            return {kind, "feel kind must be 0..=2 (straight, swing, triplet)"};
    }
    return {kind, "unknown rhythm error"};
}

// 6/8, 3/8 and 9/16 count as compound; 3/4 and 6/4 do not, because their denominator is below 8.
bool is_compound_meter(sequencer::TimeSignature meter) {
    return meter.denominator >= 8 && meter.numerator >= 3 && meter.numerator % 3 == 0;
}

std::expected<double, RhythmError> apply_feel_to_beat(const Feel& feel, double position,
                                                      sequencer::TimeSignature meter,
                                                      bool inverse) {
    if (auto ok = check_ratio(feel); !ok) return std::unexpected(ok.error());
    if (auto ok = check_meter(meter); !ok) return std::unexpected(ok.error());
    if (!std::isfinite(position)) return fail(Kind::NonFiniteBeat);
    if (is_compound_meter(meter)) return position;

    const double s = split_point(feel);
    // Lengths are in quarter notes: 7/8 has a bar of 3.5 and a unit of 0.5.
    const double bar_length = 4.0 * meter.numerator / meter.denominator;
    const double unit = 4.0 / meter.denominator;
    // floor, unlike truncation, keeps the remainder non-negative before zero: -0.25 in 4/4 falls
    // in bar -1 at unit 3.75.
    const double bar = std::floor(position / bar_length);
    const double p = (position - bar * bar_length) / unit;
    const double b = std::floor(p);
    const double f = p - b;
    double result;
    if (!inverse) {
        result = f <= 0.5 ? b + 2.0 * f * s : b + s + (1.0 - s) * 2.0 * (f - 0.5);
    } else {
        // The input is already swung here, so the halves meet at s instead of 0.5.
        result = f <= s ? b + f / (2.0 * s) : b + 0.5 + (f - s) / (2.0 * (1.0 - s));
    }
    return bar * bar_length + unit * result;
}

std::expected<std::uint64_t, RhythmError> apply_swing_to_tick(const Feel& feel,
                                                              std::uint64_t tick,
                                                              std::uint64_t ticks_per_quarter,
                                                              sequencer::TimeSignature meter) {
    if (auto ok = check_ratio(feel); !ok) return std::unexpected(ok.error());
    if (auto ok = check_meter(meter); !ok) return std::unexpected(ok.error());
    if (ticks_per_quarter == 0) return fail(Kind::InvalidTickResolution);
    const U128 whole = U128{ticks_per_quarter} * 4;
    // The beat must be a whole number of ticks: 960 per quarter gives 480 for an eighth, but 1 per
    // quarter would give half a tick.
    if (whole % meter.denominator != 0 || whole / meter.denominator > kU64Max) {
        return fail(Kind::InvalidTickResolution);
    }
    const auto beat = static_cast<std::uint64_t>(whole / meter.denominator);
    if (is_compound_meter(meter)) return tick;

    const std::uint64_t offset = tick % beat;
    // Passing only the offset keeps the helper's result below one beat, so its saturation never
    // triggers and an overflow is reported as an error below.
    const std::uint64_t swung = swing_offset_unchecked(feel, offset, beat);
    const std::uint64_t start = tick - offset;
    if (swung > kU64Max - start) return fail(Kind::InvalidTickResolution);
    return start + swung;
}

std::expected<std::uint64_t, RhythmError> swing_offset_in_beat(const Feel& feel,
                                                               std::uint64_t tick,
                                                               std::uint64_t beat_ticks) {
    if (auto ok = check_ratio(feel); !ok) return std::unexpected(ok.error());
    if (beat_ticks == 0) return fail(Kind::InvalidTickResolution);
    // With the full tick passed in, a result beyond 64 bits saturates at the maximum instead of
    // failing.
    return swing_offset_unchecked(feel, tick, beat_ticks);
}

}  // namespace rhythm
