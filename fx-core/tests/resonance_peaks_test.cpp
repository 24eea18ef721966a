/*
 * Feeds synthetic power spectra to the resonance peak search and checks which peaks come back, at
 * what frequency and with what cut. Each test raises single bins above a flat background, and the
 * fixture rebuilds the running sums before every search, so bins may be changed freely between
 * calls. Results pass through a helper that drops empty slots and sorts by frequency, which leaves
 * the expectations independent of slot order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fx/resonance/peaks.hpp"

namespace {

constexpr std::size_t kBins = 4096;
constexpr double kBinHz = 2.0;

struct Spectrum {
    std::vector<double> power = std::vector<double>(kBins, 1e-9);  // -90 dB background
    std::vector<double> prefix;

    Spectrum& peak(std::size_t bin, double level_db) {
        power[bin] = std::pow(10.0, level_db / 10.0);
        return *this;
    }
    fx::ResonancePeaks find(const fx::ResonanceSettings& settings) {
        // prefix[i] is the sum of the bins below i, one entry longer than power, so the sum over
        // bins a to b-1 is prefix[b] - prefix[a].
        prefix.assign(power.size() + 1, 0.0);
        for (std::size_t i = 0; i < power.size(); ++i) prefix[i + 1] = prefix[i] + power[i];
        return fx::find_resonance_peaks(power, prefix, kBinHz, settings);
    }
};

// The floor of -48 and the maximum cut of 5 are repeated as literals in expected_cut, and the Q of
// 14 in the merge distance below, so they have to change together.
fx::ResonanceSettings settings() { return {1400.0, 6500.0, 9.0, -48.0, 5.0, 14.0}; }

std::vector<fx::ResonancePeak> used(const fx::ResonancePeaks& slots) {
    std::vector<fx::ResonancePeak> out;
    for (const auto& s : slots)
        if (s != fx::ResonancePeak{}) out.push_back(s);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.frequency < b.frequency; });
    return out;
}

// Far above its surroundings the cut is the maximum cut scaled by how far the peak clears the
// floor, reaching the full cut 12 dB above it.
double expected_cut(double level_db) { return 5.0 * std::min((level_db + 48.0) / 12.0, 1.0); }

TEST(ResonancePeaks, FlatSpectraAndEmptyRangesGiveNothing) {
    Spectrum flat;
    std::fill(flat.power.begin(), flat.power.end(), 1e-2);
    EXPECT_TRUE(used(flat.find(settings())).empty());

    Spectrum strong;
    strong.peak(2250, -20.0);
    auto reversed = settings();
    // The peak at 4500 Hz lies between the two swapped limits, so only their order can exclude it.
    reversed.detection_low = 5000.0;
    reversed.detection_high = 4000.0;
    EXPECT_TRUE(used(strong.find(reversed)).empty());
    auto below_floor = settings();
    below_floor.floor = -12.0;
    EXPECT_TRUE(used(strong.find(below_floor)).empty());
}

TEST(ResonancePeaks, ASingleStrongBinGetsTheFullCutAtItsFrequency) {
    Spectrum s;
    s.peak(2250, -20.0);
    const auto peaks = used(s.find(settings()));
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_DOUBLE_EQ(peaks[0].frequency, 4500.0);  // equal neighbours: no parabolic offset
    EXPECT_DOUBLE_EQ(peaks[0].cut_db, 5.0);
}

TEST(ResonancePeaks, APeakLeaningToOneSideIsPlacedBetweenBins) {
    Spectrum s;
    s.peak(2250, -20.0).peak(2251, -23.0).peak(2249, -40.0);
    const auto peaks = used(s.find(settings()));
    ASSERT_EQ(peaks.size(), 1u);
    // The parabola through (-1, -40), (0, -20), (1, -23) dB peaks at +17/46 of a bin.
    EXPECT_NEAR(peaks[0].frequency, (2250.0 + 17.0 / 46.0) * kBinHz, 1e-9);
}

TEST(ResonancePeaks, NearbyPeaksKeepOnlyTheLargerCut) {
    // 50 bins (100 Hz) apart, inside the merge distance of 4000 / (1.6 * 14) Hz.
    for (const bool larger_first : {true, false}) {
        SCOPED_TRACE(larger_first);
        Spectrum s;
        // Both levels stay under -36 dB, where the cut would saturate, so the two cuts differ:
        // 3.75 dB at -39 and about 2.92 dB at -41.
        s.peak(2000, larger_first ? -39.0 : -41.0).peak(2050, larger_first ? -41.0 : -39.0);
        const auto peaks = used(s.find(settings()));
        ASSERT_EQ(peaks.size(), 1u);
        EXPECT_DOUBLE_EQ(peaks[0].frequency, larger_first ? 4000.0 : 4100.0);
        EXPECT_NEAR(peaks[0].cut_db, expected_cut(-39.0), 1e-12);
    }
}

TEST(ResonancePeaks, FiveCandidatesKeepTheFourLargestCuts) {
    Spectrum s;
    // The weakest candidate, bin 1500 with a cut of about 0.42 dB, sits second, so keeping simply
    // the first four or the last four would fail. Neighbours are 1000 Hz apart, too far to merge.
    s.peak(1000, -43.0).peak(1500, -47.0).peak(2000, -39.0).peak(2500, -45.0).peak(3000, -41.0);
    const auto peaks = used(s.find(settings()));
    ASSERT_EQ(peaks.size(), 4u);
    const std::vector<std::pair<double, double>> expected{{2000.0, -43.0}, {4000.0, -39.0}, {5000.0, -45.0}, {6000.0, -41.0}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(peaks[i].frequency, expected[i].first);
        EXPECT_NEAR(peaks[i].cut_db, expected_cut(expected[i].second), 1e-12);
    }
}

TEST(ResonancePeaks, NonFiniteInputFindsNothingUnsafe) {
    Spectrum s;
    s.peak(2250, -20.0);
    // Once summed, this NaN makes every prefix entry from 1201 on NaN, including those around the
    // real peak at bin 2250.
    s.power[1200] = std::numeric_limits<double>::quiet_NaN();
    s.power[1800] = std::numeric_limits<double>::infinity();
    for (const auto& p : s.find(settings())) {
        EXPECT_FALSE(std::isnan(p.frequency));
        EXPECT_FALSE(std::isnan(p.cut_db));
    }
    auto nan_settings = settings();
    nan_settings.detection_low = std::numeric_limits<double>::quiet_NaN();
    // A fresh spectrum with finite bins leaves the NaN limit as the only reason to find nothing.
    Spectrum clean;
    clean.peak(2250, -20.0);
    EXPECT_TRUE(used(clean.find(nan_settings)).empty());
}

}  // namespace
