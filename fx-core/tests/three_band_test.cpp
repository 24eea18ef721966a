// The three-band splitter, the FIR oversampler, saturation and the multiband drive and
// compressor nodes.
#include <gtest/gtest.h>
#include <fftw3.h>

#include <bit>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "fx/distortion/saturation.hpp"
#include "fx/multiband/multiband_compressor.hpp"
#include "fx/multiband/multiband_drive.hpp"
#include "studio_engine_support.hpp"

namespace {

using fx::NodeKindCode;

// Magnitude spectrum (dB) of a real signal through FFTW.
std::vector<double> magnitude_db(const std::vector<double>& x) {
    const int n = static_cast<int>(x.size());
    std::vector<double> in = x;
    std::vector<std::complex<double>> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> db(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) db[i] = 20.0 * std::log10(std::abs(out[i]));
    return db;
}

TEST(ThreeBandSplitter, SanitisesCrossoverPoints) {
    struct Case {
        float rate;
        double low, high, want_low, want_high;
    };
    const Case cases[] = {
        {48000.0f, 1000.0, 1050.0, 1050.0 / 1.122462048309373, 1050.0},  // two semitones apart: ~935.4 Hz
        {48000.0f, 180.0, 30000.0, 180.0, 20000.0},
        {32000.0f, 180.0, 30000.0, 180.0, 14400.0},  // 0.45 fs
        {NAN, 180.0, 30000.0, 180.0, 20000.0},       // a non-finite rate keeps the 20 kHz limit
        {8000.0f, 180.0, 30000.0, 180.0, 3600.0},
        {384000.0f, 25000.0, 30000.0, 17817.974362806787, 20000.0},
        {48000.0f, 5000.0, 300.0, 300.0 / 1.122462048309373, 300.0},  // reversed points stay ordered
        {48000.0f, NAN, INFINITY, 180.0, 2800.0},
        {48000.0f, 1.0, 10.0, 30.0, 80.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.low << " " << c.high);
        const auto p = fx::sanitize_crossover_points(c.rate, c.low, c.high);
        EXPECT_NEAR(p.low, c.want_low, 1e-9);
        EXPECT_DOUBLE_EQ(p.high, c.want_high);
    }
    EXPECT_NEAR(fx::sanitize_crossover_points(48000.0f, 1000.0, 1050.0).low, 935.4, 0.05);
}

TEST(ThreeBandSplitter, SumOfTheBandsIsFlatWithinAHundredthOfADecibel) {
    struct Case {
        double rate, low, high;
    };
    for (const Case c : {Case{48000.0, 180.0, 2800.0}, Case{8000.0, 30.0, 3600.0}, Case{384000.0, 900.0, 20000.0},
                         Case{48000.0, 935.4, 1050.0}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.low << " " << c.high);
        auto splitter = fx::new_three_band_splitter(c.rate, fx::sanitize_crossover_points(c.rate, c.low, c.high));
        std::vector<double> sum(1 << 16);
        std::vector<double> low(sum.size());
        for (std::size_t i = 0; i < sum.size(); ++i) {
            const auto b = fx::split_three_bands(splitter, i == 0 ? 1.0 : 0.0);
            sum[i] = b.low + b.mid + b.high;
            low[i] = b.low;
        }
        const auto db = magnitude_db(sum);
        for (std::size_t k = 1; k < db.size(); ++k) ASSERT_NEAR(db[k], 0.0, 0.01) << "bin " << k;
        // The bands really split: the low band is far down an octave above the high point.
        const auto low_db = magnitude_db(low);
        const std::size_t bin = static_cast<std::size_t>(2.0 * c.high / c.rate * sum.size());
        if (bin < low_db.size()) {
            EXPECT_LT(low_db[bin], -20.0);
        }
    }
}

TEST(WeightSmoothers, StepSnapsToAFiniteTargetOnceWithinOneTenMillionth) {
    auto v = fx::new_smoothed_value(0.0, 4.0, 48000.0);
    v.target = 1.0;
    int frames = 0;
    while (v.current != 1.0 && frames < 100000) {
        const float out = fx::step_smoothed_value(v);
        ++frames;
        ASSERT_LE(out, 1.0f);
    }
    EXPECT_EQ(v.current, 1.0);
    // 1e-7 of a 4 ms time constant at 48 kHz: ln(1e7) * 192 = 3095 frames, not the ~7000 the
    // plain one-pole needs to stop moving in doubles.
    EXPECT_NEAR(frames, 3095, 2);
}

TEST(FirOversampler, CoefficientsFollowTheirKaiserDesigns) {
    const auto& c = fx::fir_oversampler_coefficients();
    // The half-band's taps with the centre 0.5 sum to 1 (unity gain at DC) per polyphase pair.
    double half = 0.0;
    for (float h : c.half_band) half += h;
    EXPECT_NEAR(half, 0.5, 1e-4);
    double decimation = 0.0;
    for (float g : c.decimation) decimation += g;
    EXPECT_NEAR(decimation, 1.0, 1e-3);
    EXPECT_FLOAT_EQ(c.decimation[39], 0.435f);
    EXPECT_NEAR(fx::bessel_i0(8.0), 427.56411572180474, 1e-6);  // I0(8), tabulated
    EXPECT_NEAR(fx::bessel_i0(0.0), 1.0, 0.0);
}

TEST(FirOversampler, RoundTripIsAFortyTwoFrameDelayWithFlatPassband) {
    fx::FirOversampler os;
    std::vector<double> out(1 << 14);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = fx::downsample_four(os, fx::upsample_four(os, i == 0 ? 1.0f : 0.0f));
    double centroid = 0.0, total = 0.0;
    for (std::size_t i = 0; i < 200; ++i) centroid += i * out[i] * out[i], total += out[i] * out[i];
    EXPECT_NEAR(centroid / total, 42.0, 0.01);
    const auto db = magnitude_db(out);
    for (std::size_t k = 1; k < db.size() * 0.4; ++k) ASSERT_NEAR(db[k], 0.0, 0.05) << "bin " << k;
}

// A stereo pair through one call gives each channel exactly the samples of its own calls, fed
// different noise with silent stretches and shaped between the passes.
TEST(FirOversampler, PairCallsGiveEachChannelItsOwnSamples) {
    fx::FirOversampler left, right, left_alone, right_alone;
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<float> level(-4.0f, 4.0f);
    const auto shape = [](std::array<float, 4> up) {
        for (float& v : up) v = std::tanh(v) - 0.1f * v;
        return up;
    };
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (int n = 0; n < 6000; ++n) {
        const float xl = (n / 700) % 3 == 2 ? 0.0f : level(rng);
        const float xr = (n / 500) % 4 == 1 ? 0.0f : level(rng);
        const auto pair = fx::upsample_four_pair(left, right, xl, xr);
        ASSERT_EQ(pair[0], fx::upsample_four(left_alone, xl)) << n;
        ASSERT_EQ(pair[1], fx::upsample_four(right_alone, xr)) << n;
        const std::array<std::array<float, 4>, 2> shaped{shape(pair[0]), shape(pair[1])};
        const auto down = fx::downsample_four_pair(left, right, shaped);
        ASSERT_EQ(bits(down[0]), bits(fx::downsample_four(left_alone, shaped[0]))) << n;
        ASSERT_EQ(bits(down[1]), bits(fx::downsample_four(right_alone, shaped[1]))) << n;
    }
}

// The oversampler against its filters written out plainly in double precision: interpolators
// 2 sum h(j) x(n - j) and x(n - 11); half-band decimator 0.5 y(m - 23) + sum h(j) y(m - 2j) over
// pairs; final decimator sum g(j) z(n - j).
TEST(FirOversampler, MatchesADirectFormReferenceOnNoise) {
    const auto& c = fx::fir_oversampler_coefficients();
    struct History {
        std::vector<double> x;
        double at(std::size_t age) const { return age < x.size() ? x[x.size() - 1 - age] : 0.0; }
    };
    auto interpolate = [&](History& h, double in) {
        h.x.push_back(in);
        double odd = 0.0;
        for (std::size_t j = 0; j < 24; ++j) odd += c.half_band[j] * h.at(j);
        return std::array<double, 2>{2.0 * odd, h.at(11)};
    };
    History one, two, four, halves;
    fx::FirOversampler os;
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    for (int n = 0; n < 4000; ++n) {
        const float x = (n / 500) % 3 == 2 ? 0.0f : level(rng);
        const auto up = fx::upsample_four(os, x);
        const auto pair = interpolate(one, x);
        const auto a = interpolate(two, pair[0]);
        const auto b = interpolate(two, pair[1]);
        const std::array<double, 4> want{a[0], a[1], b[0], b[1]};
        for (std::size_t i = 0; i < 4; ++i) ASSERT_NEAR(up[i], want[i], 2e-6) << n;
        // Shape the four samples so the decimators see something other than their own output.
        std::array<float, 4> shaped;
        for (std::size_t i = 0; i < 4; ++i) shaped[i] = std::tanh(2.0f * up[i]);
        const float got = fx::downsample_four(os, shaped);
        for (std::size_t i = 0; i < 4; ++i) four.x.push_back(shaped[i]);
        for (std::size_t first : {3u, 1u}) {  // age of the pair's first sample in the 4x history
            double y = 0.5 * four.at(first + 23);
            for (std::size_t j = 0; j < 24; ++j) y += c.half_band[j] * four.at(first + 2 * j);
            halves.x.push_back(y);
        }
        double z = 0.0;
        for (std::size_t j = 0; j < 79; ++j) z += c.decimation[j] * halves.at(j);
        ASSERT_NEAR(got, z, 2e-5) << n;
    }
}

std::vector<double> values_with(NodeKindCode code, std::initializer_list<std::pair<std::size_t, double>> changes) {
    auto v = fx_test::default_values(code);
    for (const auto& [i, x] : changes) v[i] = x;
    return v;
}

TEST(Saturation, DryWetZeroIsTheInputFortyTwoFramesLate) {
    auto node = fx::new_saturation_node(48000.0f, values_with(NodeKindCode::Saturation, {{7, 0.0}}));
    std::vector<float> in(300);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.07f * i) * 0.8f;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto [l, r] = fx::process_saturation_frame(node, in[i], -in[i]);
        const float want = i >= 42 ? in[i - 42] : 0.0f;
        ASSERT_EQ(l, want) << i;
        ASSERT_EQ(r, -want) << i;
    }
}

TEST(Saturation, BiasOffsetCancelsOnSilenceAndCompensationTrimsTheOutput) {
    auto biased = fx::new_saturation_node(48000.0f, values_with(NodeKindCode::Saturation, {{1, 0.3}, {3, 0.0}}));
    for (int i = 0; i < 500; ++i) {
        const auto [l, r] = fx::process_saturation_frame(biased, 0.0f, 0.0f);
        ASSERT_EQ(l, 0.0f);
        ASSERT_EQ(r, 0.0f);
    }
    // Drive 12 dB, compensation 0.5, output 0 dB: -6 dB.
    auto node = fx::new_saturation_node(48000.0f, values_with(NodeKindCode::Saturation, {{0, 12.0}, {5, 0.5}, {6, 0.0}}));
    EXPECT_NEAR(20.0 * std::log10(node.output_gain), -6.0, 1e-5);
    // A high cut above the sample rate is still a finite coefficient.
    fx::ParameterBlock<8> v = node.values;
    v[4] = 172800.0;
    fx::update_saturation(node, v);
    EXPECT_TRUE(std::isfinite(node.high_cut_coeff));
    EXPECT_GT(node.high_cut_coeff, 0.0f);
}

TEST(Saturation, LowCutZeroLeavesDcOnTheWetPath) {
    auto with_cut = fx::new_saturation_node(48000.0f, values_with(NodeKindCode::Saturation, {{0, 0.0}, {3, 15.0}}));
    auto without = fx::new_saturation_node(48000.0f, values_with(NodeKindCode::Saturation, {{0, 0.0}, {3, 0.0}}));
    float a = 0.0f, b = 0.0f;
    for (int i = 0; i < 48000; ++i) {
        a = fx::process_saturation_frame(with_cut, 0.25f, 0.25f).first;
        b = fx::process_saturation_frame(without, 0.25f, 0.25f).first;
    }
    EXPECT_NEAR(a, 0.0f, 1e-3f);
    EXPECT_GT(b, 0.2f);
}

// Drive with every drive mix 0 except where noted, at the given monitor and parallel mix.
fx::MultibandDrive drive_node(std::initializer_list<std::pair<std::size_t, double>> changes) {
    return fx::new_multiband_drive(48000.0f, values_with(NodeKindCode::HarmonicDrive, changes));
}

TEST(MultibandDrive, ParallelMixZeroGivesTheDelayedCrossoverSumTimesTheOutputGain) {
    auto node = drive_node({{2, 0.0}, {3, 6.0}});
    auto reference = fx::new_three_band_splitter(48000.0, fx::sanitize_crossover_points(48000.0f, 180.0, 2800.0));
    std::vector<double> sum;
    std::uint32_t seed = 1;
    const double gain = std::pow(10.0, 6.0 / 20.0);
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        const auto b = fx::split_three_bands(reference, x);
        sum.push_back(static_cast<float>(b.low) + static_cast<float>(b.mid) + static_cast<float>(b.high));
        const auto [l, r] = fx::process_multiband_drive_frame(node, x, x);
        const double want = i >= 42 ? sum[i - 42] * gain : 0.0;
        ASSERT_NEAR(l, want, 1e-5) << i;
        ASSERT_NEAR(r, want, 1e-5) << i;
    }
}

TEST(MultibandDrive, MonitorsIsolateHarmonicsAndBands) {
    // Monitor 1 with every drive mix 0 adds nothing: silence.
    auto harmonics = drive_node({{5, 1.0}, {8, 0.0}, {13, 0.0}, {18, 0.0}});
    // Monitor 3 plays the mid band only; a 30 Hz tone sits in the low band, so it is gone.
    auto mid_only = drive_node({{5, 3.0}});
    auto full = drive_node({});
    double harmonic_peak = 0.0, mid_energy = 0.0, full_energy = 0.0;
    for (int i = 0; i < 9600; ++i) {
        const float x = 0.5f * std::sin(2.0f * 3.14159265f * 30.0f * i / 48000.0f);
        harmonic_peak = std::max(harmonic_peak, std::abs(static_cast<double>(fx::process_multiband_drive_frame(harmonics, x, x).first)));
        const float m = fx::process_multiband_drive_frame(mid_only, x, x).first;
        const float f = fx::process_multiband_drive_frame(full, x, x).first;
        if (i > 4800) mid_energy += m * m, full_energy += f * f;
    }
    EXPECT_EQ(harmonic_peak, 0.0);
    EXPECT_LT(mid_energy, full_energy * 1e-3);
    EXPECT_GT(full_energy, 100.0);
}

TEST(MultibandDrive, CurveChangeCrossfadesOverFourMilliseconds) {
    auto node = drive_node({});
    auto v = node.values;
    v[7] = 2.0;  // low band: soft -> asymmetric
    fx::update_multiband_drive(node, v);
    auto& w = node.bands[0].curve_weights;
    EXPECT_EQ(w[0].current, 1.0);
    EXPECT_EQ(w[2].target, 1.0);
    for (int i = 0; i < 192; ++i) fx::process_multiband_drive_frame(node, 0.0f, 0.0f);  // one time constant
    EXPECT_NEAR(w[0].current, std::exp(-1.0), 1e-3);
    EXPECT_NEAR(w[2].current, 1.0 - std::exp(-1.0), 1e-3);
    // Drive 24 dB with compensation 0.5: -12 dB.
    v[6] = 24.0;
    v[4] = 0.5;
    fx::update_multiband_drive(node, v);
    EXPECT_NEAR(20.0 * std::log10(node.bands[0].compensation_gain), -12.0, 1e-5);
}

TEST(MultibandDrive, AttackLowersTheBandMixFortyTwoFramesLaterOnlyWithProtection) {
    // The high band alone, driven hard, fully wet; compare protection 1 against 0 on a sharp burst.
    const auto run = [](double protection) {
        auto node = drive_node({{5, 4.0}, {16, 30.0}, {18, 1.0}, {20, protection}});
        std::vector<float> out;
        for (int i = 0; i < 400; ++i) {
            const float x = i >= 100 ? ((i % 2) ? 0.5f : -0.5f) : 0.0f;  // a Nyquist-rate burst at 100
            out.push_back(fx::process_multiband_drive_frame(node, x, x).first);
        }
        return out;
    };
    const auto guarded = run(1.0);
    const auto open = run(0.0);
    // Up to 42 frames after the attack the shaper output is the same; then the guarded band is mixed back.
    for (int i = 0; i < 142; ++i) ASSERT_EQ(guarded[i], open[i]) << i;
    double difference = 0.0;
    for (int i = 142; i < 200; ++i) difference += std::abs(guarded[i] - open[i]);
    EXPECT_GT(difference, 0.1);
    EXPECT_EQ(fx::process_drive_band_channel(
                  *std::make_unique<std::array<fx::FirOversampler, 2>>(), 1, 0.7f,
                  fx::DriveBandStage{2.0f, {1.0f, 0.0f, 0.0f}, 0.01f, 1.0f, 0.0f, 1.0f},
                  *std::make_unique<std::array<float, 2>>(), 0.3f),
              0.0f);  // band mix 0 and level 1: only the dry sample, which the node adds back
}

TEST(MultibandDrive, DcCoefficientZeroClearsTheStateAndLeavesTheShapedSample) {
    std::array<fx::FirOversampler, 2> a, b;
    std::array<float, 2> states = {0.5f, 0.5f};
    const fx::DriveBandStage stage{1.0f, {1.0f, 0.0f, 0.0f}, 0.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 100; ++i) {
        const float x = 0.3f;
        const float got = fx::process_drive_band_channel(a, 0, x, stage, states, 0.0f);
        EXPECT_EQ(got, fx::shape_drive_band_sample(b[0], x, 1.0f, {1.0f, 0.0f, 0.0f}));
    }
    EXPECT_EQ(states[0], 0.0f);
    EXPECT_EQ(states[1], 0.5f);  // the other channel's state is untouched
}

fx::MultibandCompressor compressor_node(std::initializer_list<std::pair<std::size_t, double>> changes) {
    return fx::new_multiband_compressor(48000.0f, values_with(NodeKindCode::MultibandCompressor, changes));
}

TEST(MultibandCompressor, ParallelMixZeroReturnsTheBandSum) {
    auto node = compressor_node({{2, 0.0}});
    auto reference = fx::new_three_band_splitter(48000.0, fx::sanitize_crossover_points(48000.0f, 180.0, 2800.0));
    for (int i = 0; i < 3000; ++i) {
        const float x = 0.9f * std::sin(0.05f * i) + 0.3f * std::sin(0.9f * i);
        const auto b = fx::split_three_bands(reference, x);
        const float want = static_cast<float>(b.low) + static_cast<float>(b.mid) + static_cast<float>(b.high);
        ASSERT_NEAR(fx::process_multiband_compressor_frame(node, x, x).first, want, 1e-6) << i;
    }
}

TEST(MultibandCompressor, ReductionCapHoldsTheGainAboveItsFloor) {
    // Cap 0: compression off, gain fixed at the makeup (+6 dB) on a loud tone in the mid band.
    // Cap 12 with threshold -80 and ratio 20: the band never goes below -12 dB.
    const auto steady_gain = [](std::initializer_list<std::pair<std::size_t, double>> changes) {
        auto node = compressor_node(changes);
        double in_energy = 0.0, out_energy = 0.0;
        for (int i = 0; i < 48000; ++i) {
            const float x = 0.9f * std::sin(2.0f * 3.14159265f * 1000.0f * i / 48000.0f);
            const float y = fx::process_multiband_compressor_frame(node, x, x).first;
            if (i > 24000) in_energy += x * x, out_energy += y * y;
        }
        return 10.0 * std::log10(out_energy / in_energy);
    };
    EXPECT_NEAR(steady_gain({{14 + 5, 0.0}, {14 + 6, 6.0}}), 6.0, 0.1);
    const double capped = steady_gain({{14 + 0, -80.0}, {14 + 1, 20.0}, {14 + 5, 12.0}});
    EXPECT_GE(capped, -12.0);
    EXPECT_LT(capped, -11.0);
    EXPECT_LT(steady_gain({{14 + 0, -80.0}, {14 + 1, 20.0}, {14 + 5, 36.0}}), -20.0);  // the cap is what holds it
}

TEST(MultibandCompressor, SoloGlidesTheOtherBandsOutOverFourMilliseconds) {
    auto node = compressor_node({});
    auto v = node.values;
    v[4] = 2.0;
    fx::update_multiband_compressor(node, v);
    for (int i = 0; i < 192; ++i) fx::process_multiband_compressor_frame(node, 0.0f, 0.0f);
    EXPECT_NEAR(node.solo_weights[0].current, std::exp(-1.0), 1e-3);
    EXPECT_EQ(node.solo_weights[1].current, 1.0);
    EXPECT_NEAR(node.solo_weights[2].current, std::exp(-1.0), 1e-3);
    for (int i = 0; i < 4000; ++i) fx::process_multiband_compressor_frame(node, 0.0f, 0.0f);
    EXPECT_EQ(node.solo_weights[0].current, 0.0);
}

}  // namespace
