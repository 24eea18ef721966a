/*
 * Reduces a power spectrum to a small table of resonance candidates, each a frequency and a cut in
 * decibels. Local maxima inside the detection range are refined between bins, then measured
 * against the mean power on either side, which the prefix sums give without summing bins again.
 * Candidates that survive compete for the slots by cut, so that one resonance does not fill
 * several. Nothing is kept between calls.
 */
#include "fx/resonance/peaks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fx {
namespace {

// The lower bound keeps silent bins finite, at -180 dB.
double db(double power) { return 10.0 * std::log10(std::max(power, 1e-18)); }

// max that lets a NaN lose to any number.
double max_of(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

// Mean of bins s to e - 1, from the difference of two prefix sums; an empty range gives 0.
struct Means {
    std::span<const double> prefix;
    double operator()(std::int64_t s, std::int64_t e) const {
        return s < e ? (prefix[static_cast<std::size_t>(e)] - prefix[static_cast<std::size_t>(s)]) / static_cast<double>(e - s) : 0.0;
    }
};

// The power a bin must stand out from: the louder near side, or a share of the louder far side.
double surroundings(const Means& mean, std::int64_t f, std::int64_t n) {
    // The gap keeps the peak's own skirt out of the means. For f = 100 it is 2, so the near means
    // cover bins 88 to 97 and 103 to 112.
    const std::int64_t gap = std::max<std::int64_t>(f / 35, 2);
    auto side_means = [&](std::int64_t width) {
        const double left = mean(std::max<std::int64_t>(f - gap - width, 1), f - gap);
        const double right = f + 1 + gap < n ? mean(std::min(f + 1 + gap, n), std::min(f + 1 + gap + width, n)) : 0.0;
        return max_of(left, right);
    };
    const double near = side_means(std::max<std::int64_t>(f / 10, 5));
    const double far = side_means(std::max<std::int64_t>(f / 4, 10));
    return max_of(max_of(near, 0.45 * far), 1e-18);
}

void merge_peak(ResonancePeaks& slots, ResonancePeak peak, double radius) {
    // An equal or larger cut nearby wins, so a tie keeps the earlier peak.
    for (const auto& s : slots)
        if (std::abs(s.frequency - peak.frequency) < radius && s.cut_db >= peak.cut_db) return;
    for (auto& s : slots)
        if (std::abs(s.frequency - peak.frequency) < radius) s = {};
    auto weakest = std::min_element(slots.begin(), slots.end(), [](const auto& a, const auto& b) { return a.cut_db < b.cut_db; });
    if (peak.cut_db > weakest->cut_db) *weakest = peak;
}

}  // namespace

ResonancePeaks find_resonance_peaks(std::span<const double> power, std::span<const double> prefix, double bin_hz,
                                    const ResonanceSettings& s) {
    ResonancePeaks slots{};
    const auto n = static_cast<std::int64_t>(power.size());
    // The negated test also turns away a NaN bin width.
    if (n < 3 || prefix.size() < power.size() + 1 || !(bin_hz > 0.0)) return slots;
    const double low_bin = std::floor(s.detection_low / bin_hz), high_bin = std::ceil(s.detection_high / bin_hz);
    if (!(low_bin <= high_bin)) return slots;  // also NaN settings
    // Bins 1 to n - 2 have both neighbours that the loop reads.
    const auto first = static_cast<std::int64_t>(std::max(low_bin, 1.0));
    const auto last = static_cast<std::int64_t>(std::min(high_bin, static_cast<double>(n - 2)));
    // About 1.5 dB under the floor, because interpolation can lift a bin's level; the exact test
    // follows.
    const double threshold = 0.7 * std::pow(10.0, s.floor / 10.0);
    const Means mean{prefix};
    for (std::int64_t f = first; f <= last; ++f) {
        const auto i = static_cast<std::size_t>(f);
        if (!(power[i] >= threshold && power[i] > power[i - 1] && power[i] > power[i + 1])) continue;
        const double a = db(power[i - 1]), b = db(power[i]), c = db(power[i + 1]);
        // Vertex of the parabola through three decibel values: -22, -20, -21 give d = 0.17 and a
        // level of -19.96.
        const double d = std::clamp(0.5 * (a - c) / (a - 2.0 * b + c), -0.5, 0.5);
        const double level = b - 0.25 * (a - c) * d;
        const double frequency = (static_cast<double>(f) + d) * bin_hz;
        if (!(level >= s.floor && s.detection_low <= frequency && frequency <= s.detection_high)) continue;
        const double standout = (level - db(surroundings(mean, f, n)) - s.prominence) * 0.65;
        // The cut fades in over the first 12 dB above the floor. With floor -48 and prominence 9,
        // a level of -42 over surroundings of -61 gives 6.5 * 0.5 = 3.25 dB.
        const double cut = std::min(std::max(standout, 0.0), s.maximum_cut) * std::min(std::max((level - s.floor) / 12.0, 0.0), 1.0);
        if (!(cut > 0.0)) continue;
        merge_peak(slots, {frequency, cut}, std::max(2.25 * bin_hz, frequency / (1.6 * s.notch_q)));
    }
    return slots;
}

}  // namespace fx
