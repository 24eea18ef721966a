/*
 * Drives the resonance suppressor and its analyzer one frame at a time and checks the settings
 * they hold, the analysis they plan and the sound they let through. Audio tests build a node from
 * a value vector, run a sine through it and measure what is left of the tone by correlation.
 * Analyzer tests call it directly, counting finished analyses and comparing the spectrum with a
 * plain recomputation. State carries over from frame to frame, so tests build a new node or
 * analyzer where they need a fresh start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "fx/resonance/suppressor.hpp"

namespace {

constexpr double kPi = std::numbers::pi;

// Descriptor order: detection low, high, maximum cut, prominence, floor, Q, persistence,
// attack, release, parallel mix, difference listen.
std::vector<double> defaults() { return {1400, 5800, 10, 9, -48, 14, 18, 7, 100, 1, 0}; }

// Level of one frequency in a block (a unit sine reads 1).
double tone_level(const std::vector<float>& x, double hz, double fs) {
    std::complex<double> sum{};
    // Correlates with a rotating phasor. Over whole cycles the sine's negative-frequency half sums
    // to zero: 4800 frames at 48 kHz hold exactly 300 cycles of 3000 Hz. The other half carries
    // half the amplitude, hence the factor 2 below. The block must not be empty, since its size is
    // the divisor.
    for (std::size_t i = 0; i < x.size(); ++i) sum += double{x[i]} * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / fs);
    return 2.0 * std::abs(sum) / static_cast<double>(x.size());
}

// A -20 dBFS sine at `hz` for `seconds`; returns the left output of the last 0.1 s (or all).
std::vector<float> run_sine(fx::ResonanceSuppressor& s, double hz, double seconds, double fs = 48000.0) {
    // Capping the tail at the run length keeps frames - tail from wrapping below zero: a 0.05 s
    // run has 2400 frames, fewer than the 4800 of a full tail, and is returned whole.
    const auto frames = static_cast<std::size_t>(seconds * fs), tail = std::min(frames, static_cast<std::size_t>(0.1 * fs));
    std::vector<float> out;
    for (std::size_t i = 0; i < frames; ++i) {
        const float x = static_cast<float>(0.1 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / fs));
        const auto [l, r] = fx::process_resonance_frame(s, x, x);
        if (i >= frames - tail) out.push_back(l);
    }
    return out;
}

TEST(ResonanceSuppressor, HoldsTheDetectionRangeValid) {
    struct Case {
        float fs;
        double low, high, want_low, want_high;
    };
    // The first case holds the top to 0.42 of the rate, 0.42 * 24000 = 10080. The second has no
    // width, so the lower limit moves down a semitone while the upper one stays. The third is
    // already valid and passes unchanged.
    for (const Case c : {Case{24000.0f, 1400, 12500, 1400, 10080}, Case{48000.0f, 5000, 5000, 5000 / 1.059463094359, 5000},
                         Case{48000.0f, 90, 300, 90, 300}}) {
        SCOPED_TRACE(c.high);
        auto values = defaults();
        values[0] = c.low;
        values[1] = c.high;
        const auto s = fx::new_resonance_node(c.fs, values);
        EXPECT_NEAR(s.settings.detection_high, c.want_high, 1e-9);
        EXPECT_NEAR(s.settings.detection_low, c.want_low, 1e-9);
    }
    EXPECT_NEAR(5000 / 1.059463094359, 4719.4, 0.05);
}

TEST(ResonanceSuppressor, PlansTheAnalysisFromTheRate) {
    struct Case {
        float fs;
        std::uint32_t decimation;
        std::uint64_t size;
    };
    // At 96 kHz, decimating by 2 leaves 48 kHz, so 2048 points span the same 42.7 ms as at 48 kHz
    // without decimation. At 8 kHz, 256 points span 32 ms.
    for (const Case c : {Case{96000.0f, 2, 2048}, Case{48000.0f, 1, 2048}, Case{44100.0f, 1, 2048}, Case{8000.0f, 1, 256}}) {
        SCOPED_TRACE(c.fs);
        const auto s = fx::new_resonance_node(c.fs, defaults());
        EXPECT_EQ(s.analyzer.plan.decimation, c.decimation);
        EXPECT_EQ(s.analyzer.plan.size, c.size);
    }
}

TEST(ResonanceSuppressor, NotchesASteadySineAfterThePersistenceTime) {
    auto s = fx::new_resonance_node(48000.0f, defaults());
    // These 2400 frames hold one full 2048-frame analysis; the next would need 2560.
    const auto early = run_sine(s, 3000.0, 0.05);  // the peak has not yet persisted
    EXPECT_NEAR(tone_level(early, 3000.0, 48000.0), 0.1, 1e-3);
    auto notched = fx::new_resonance_node(48000.0f, defaults());
    const auto late = run_sine(notched, 3000.0, 1.0);
    // Cut by at least 6 dB of the 10 dB maximum once the peak persisted.
    EXPECT_LT(tone_level(late, 3000.0, 48000.0), 0.05);
    bool tracking = false;
    // The 30 Hz tolerance is a little more than one analysis bin, 48000 / 2048 = 23.4 Hz.
    for (const auto& b : notched.bands) tracking = tracking || (b.tracking && std::abs(b.frequency - 3000.0) < 30.0);
    EXPECT_TRUE(tracking);
}

TEST(ResonanceSuppressor, MixListenAndMaximumCutLeaveTheSignalAlone) {
    struct Case {
        const char* what;
        std::size_t index;
        double value;
        double want_level;
    };
    // The indices follow the order of defaults(): 2 is the maximum cut and 9 the parallel mix.
    for (const Case c : {Case{"maximum cut 0", 2, 0.0, 0.1}, Case{"parallel mix 0", 9, 0.0, 0.1}}) {
        SCOPED_TRACE(c.what);
        auto values = defaults();
        values[c.index] = c.value;
        auto s = fx::new_resonance_node(48000.0f, values);
        EXPECT_NEAR(tone_level(run_sine(s, 3000.0, 1.0), 3000.0, 48000.0), c.want_level, 1e-4);
    }
    // Listening to the difference with nothing cut is silence; with the notch working it is the
    // part removed.
    auto values = defaults();
    values[10] = 1.0;
    values[2] = 0.0;
    auto silent = fx::new_resonance_node(48000.0f, values);
    // Exact zero is required, so with no cut the processed path must equal the dry one to the last
    // bit.
    for (const float y : run_sine(silent, 3000.0, 1.0)) ASSERT_EQ(y, 0.0f);
    values[2] = 10.0;
    auto difference = fx::new_resonance_node(48000.0f, values);
    // A full 10 dB cut takes the tone from 0.1 to about 0.032 and leaves about 0.068 in the
    // difference; 0.05 corresponds to a cut of 6 dB.
    EXPECT_GT(tone_level(run_sine(difference, 3000.0, 1.0), 3000.0, 48000.0), 0.05);
}

TEST(ResonanceAnalyzer, SpreadsItsWorkOverFrames) {
    auto a = fx::new_resonance_analyzer(fx::plan_resonance_analysis(48000.0f));
    const fx::ResonanceSettings settings;
    std::size_t results = 0, frames_copying = 0;
    for (std::size_t i = 0; i < 48000; ++i) {
        const float x = static_cast<float>(0.1 * std::sin(2.0 * kPi * 3000.0 * static_cast<double>(i) / 48000.0));
        results += fx::analyze_resonance_frame(a, x, -x, settings).has_value();
        ASSERT_LE(a.last_copies, fx::kResonanceCopiesPerFrame);
        frames_copying += a.last_copies > 0;
    }
    // The first analysis after 2048 frames, then one every 512: each completes before the next.
    EXPECT_EQ(results, (48000u - 2048u) / 512u + 1u);
    // Each analysis copies 2048 points at 32 a frame, so it is busy copying for 64 frames; 90
    // analyses give 5760. The last starts at frame 47616 and has 384 frames left to finish in.
    EXPECT_EQ(frames_copying, results * 2048u / 32u);
}

// The finished transform's spectrum (both channels' powers, the louder kept, and the running
// sums the peak search takes its means from) is the plain per-bin formula's, bit for bit.
TEST(ResonanceAnalyzer, SpectrumIsThePlainFormulasBitForBit) {
    auto a = fx::new_resonance_analyzer(fx::plan_resonance_analysis(48000.0f));
    const fx::ResonanceSettings settings;
    std::uint64_t state = 99;
    std::size_t checked = 0;
    for (std::size_t i = 0; i < 12000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 24 bits of the generator, reduced to -1000..1000, give noise within 0.1 either
        // way. The cast to a signed type comes first so that subtracting 1000 can go negative.
        const float noise = static_cast<float>(static_cast<std::int64_t>(state >> 40) % 2001 - 1000) * 1e-4f;
        const float x = static_cast<float>(0.1 * std::sin(2.0 * kPi * 3000.0 * static_cast<double>(i) / 48000.0));
        // The channels get different mixes of tone and noise, so swapping or blending them would
        // show. The checks run only on the frame that returns a result, while re and im still hold
        // that transform.
        if (!fx::analyze_resonance_frame(a, x + noise, noise - 0.5f * x, settings)) continue;
        ++checked;
        const std::size_t n = a.plan.size;
        const double scale = (2.0 / static_cast<double>(n)) * (2.0 / static_cast<double>(n));
        std::vector<double> power(n / 2 + 1, 0.0), prefix(n / 2 + 2, 0.0);
        for (std::size_t k = 1; k <= n / 2; ++k) {
            // Both real channels share one complex transform, left as the real part and right as
            // the imaginary. Bins k and n - k separate them: left is (Z[k] + conj Z[n-k]) / 2, and
            // right is the difference over 2i. Bin 0 is skipped and its power stays 0.
            const double zr = a.re[k], zi = a.im[k], cr = a.re[n - k], ci = a.im[n - k];
            const double left = ((zr + cr) * (zr + cr) + (zi - ci) * (zi - ci)) / 4.0;
            const double right = ((zi + ci) * (zi + ci) + (zr - cr) * (zr - cr)) / 4.0;
            // The order of operations is part of the check: taking the maximum after scaling, or
            // regrouping the sums, could change the last bit.
            power[k] = std::max(left, right) * scale;
        }
        for (std::size_t k = 0; k < power.size(); ++k) prefix[k + 1] = prefix[k] + power[k];
        ASSERT_EQ(a.power.size(), power.size());
        ASSERT_EQ(a.prefix.size(), prefix.size());
        for (std::size_t k = 0; k < power.size(); ++k) ASSERT_EQ(std::bit_cast<std::uint64_t>(a.power[k]), std::bit_cast<std::uint64_t>(power[k])) << k;
        for (std::size_t k = 0; k < prefix.size(); ++k) ASSERT_EQ(std::bit_cast<std::uint64_t>(a.prefix[k]), std::bit_cast<std::uint64_t>(prefix[k])) << k;
    }
    // Guards against a loop that never reached the comparisons; 12000 frames allow about twenty
    // analyses.
    EXPECT_GT(checked, 10u);
}

TEST(ResonanceSuppressor, BadSamplesAndValuesStayFinite) {
    std::vector<double> values(11, std::numeric_limits<double>::quiet_NaN());
    // An infinite Q falls back to the default of 14 instead of the upper limit, unlike the finite
    // 100 further down, which is held to 26.
    values[5] = std::numeric_limits<double>::infinity();
    auto s = fx::new_resonance_node(48000.0f, values);
    EXPECT_EQ(s.settings.notch_q, 14.0);  // never finite: the default
    EXPECT_EQ(s.settings.detection_low, 1400.0);
    values[5] = 100.0;
    fx::configure_resonance_suppressor(s, values);
    EXPECT_EQ(s.settings.notch_q, 26.0);  // held to its range
    for (std::size_t i = 0; i < 48000; ++i) {
        // The sine, 0.39 radians a frame or about 2979 Hz, lies above the lower detection limit.
        // NaN enters both channels at frame 0 and every 997 frames after, so a single one lodging
        // in the filter or analysis state would spoil later output.
        const float x = i % 997 == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(0.1 * std::sin(0.39 * static_cast<double>(i)));
        const auto [l, r] = fx::process_resonance_frame(s, x, x);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << i;
    }
    fx::reset_resonance_suppressor(s);
    for (const auto& b : s.bands) EXPECT_EQ(b.depth, 0.0);
    // Silence in must give exact silence out right after a reset, so no tail of the earlier sine
    // may remain.
    EXPECT_EQ(fx::process_resonance_frame(s, 0.0f, 0.0f), (std::pair{0.0f, 0.0f}));
}

}  // namespace
