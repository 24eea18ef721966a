/*
 * Converts between seconds and beats in both directions, either at a constant tempo or through a
 * table giving the time of each beat. new_beat_clock validates the source once, and both
 * conversions rely on what it established: a positive, finite tempo, or at least two strictly
 * rising times with finite gaps. The conversions only read the clock, and they report a non-finite
 * input or result as NonFinite.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "rhythm/beat_clock.hpp"

namespace rhythm {
namespace {

std::unexpected<BeatClockError> invalid_clock() {
    return std::unexpected(BeatClockError{BeatClockErrorKind::InvalidClock, "InvalidClock"});
}

std::unexpected<BeatClockError> non_finite() {
    return std::unexpected(BeatClockError{BeatClockErrorKind::NonFinite, "NonFinite"});
}

std::expected<BeatClock::Table, BeatClockError> make_table(std::span<const float> times) {
    if (times.size() < 2 || times.size() > kMaxBeatTimes) {
        return invalid_clock();
    }
    // Every time is tested for finiteness before the order is looked at.
    if (!std::all_of(times.begin(), times.end(), [](float t) { return std::isfinite(t); })) {
        return invalid_clock();
    }
    // Strictly rising times keep each interval's width above zero, which seconds_to_beats divides
    // by. The gap is tested as well because two finite floats can differ by more than a float
    // holds.
    for (std::size_t i = 1; i < times.size(); ++i) {
        const float gap = times[i] - times[i - 1];
        if (!(times[i] > times[i - 1]) || !std::isfinite(gap)) {
            return invalid_clock();
        }
    }
    return BeatClock::Table{std::vector<float>(times.begin(), times.end())};
}

std::expected<double, BeatClockError> finite(double value) {
    if (!std::isfinite(value)) return non_finite();
    return value;
}

}  // namespace

std::expected<BeatClock, BeatClockError> new_beat_clock(const BeatClockSource& source) {
    if (const auto* constant = std::get_if<ConstantTempo>(&source)) {
        const float bpm = constant->beats_per_minute;
        if (!(std::isfinite(bpm) && bpm > 0.0f) || !std::isfinite(constant->offset_seconds)) {
            return invalid_clock();
        }
        return BeatClock(BeatClock::Constant{bpm, constant->offset_seconds});
    }
    auto table = make_table(std::get<BeatTimes>(source).seconds);
    if (!table) return std::unexpected(table.error());
    return BeatClock(std::move(*table));
}

std::expected<double, BeatClockError> seconds_to_beats(const BeatClock& clock, float seconds) {
    if (!std::isfinite(seconds)) return non_finite();
    if (const auto* constant = std::get_if<BeatClock::Constant>(&clock.form())) {
        return finite((static_cast<double>(seconds) - constant->offset_seconds) *
                      constant->beats_per_minute / 60.0);
    }
    const auto& t = std::get<BeatClock::Table>(clock.form()).times;
    // Interval index: the last time not after `seconds`, kept inside 0..=n-2 so that the first
    // and last intervals extend past the table's ends.
    const auto above = std::upper_bound(t.begin(), t.end(), seconds);
    const std::size_t count = static_cast<std::size_t>(above - t.begin());
    // For times {0, 0.5, 1}, 1.0 s gives count 3, clamped to i = 1, and 1 + 0.5 / 0.5 = beat 2.
    // Before the table count is 0, so i is 0 and a negative `into` yields negative beats. The
    // subtraction cannot wrap, since a table has at least two times.
    const std::size_t i = std::min(count == 0 ? 0 : count - 1, t.size() - 2);
    const float into = seconds - t[i];
    const float width = t[i + 1] - t[i];
    return finite(static_cast<double>(i) + static_cast<double>(into) / static_cast<double>(width));
}

std::expected<float, BeatClockError> beats_to_seconds(const BeatClock& clock, double beats) {
    if (!std::isfinite(beats)) return non_finite();
    double seconds;
    if (const auto* constant = std::get_if<BeatClock::Constant>(&clock.form())) {
        seconds = beats * 60.0 / constant->beats_per_minute + constant->offset_seconds;
    } else {
        const auto& t = std::get<BeatClock::Table>(clock.form()).times;
        // Negative beats use interval 0; casting a negative double to an unsigned index would be
        // undefined.
        const double whole = std::max(std::floor(beats), 0.0);
        // Saturating conversion: huge beat numbers land on the last interval.
        const std::size_t last = t.size() - 2;
        const std::size_t i = whole >= static_cast<double>(last) ? last
                                                                  : static_cast<std::size_t>(whole);
        const float width = t[i + 1] - t[i];
        seconds = static_cast<double>(width) * (beats - static_cast<double>(i)) +
                  static_cast<double>(t[i]);
    }
    // A finite double can still exceed the float range, so the check is made on the narrowed
    // value.
    const auto narrow = static_cast<float>(seconds);
    if (!std::isfinite(narrow)) return non_finite();
    return narrow;
}

}  // namespace rhythm
