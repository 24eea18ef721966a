/*
 * Checks the partitioned convolver against a direct double-precision convolution, then checks the
 * scaling of cabinet impulse responses. A convolver is built from a response and a partition
 * request, after which blocks of any size are convolved in place with history carried from one to
 * the next. Output must have no added latency and must not depend on how the input was split.
 * Reset keeps the loaded response, while loading replaces it.
 */
#include "fx/convolution/partitioned_convolver.hpp"

#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

#include "fx_test_support.hpp"

namespace {

std::vector<double> direct_convolution(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) {
        // Input before sample 0 counts as silence, so early outputs use fewer taps: with three
        // taps, output 0 uses one and output 2 is the first to use all three. The tail beyond the
        // input length is dropped, as the convolver does.
        const std::size_t taps = std::min(h.size(), n + 1);
        for (std::size_t k = 0; k < taps; ++k) y[n] += static_cast<double>(h[k]) * x[n - k];
    }
    return y;
}

// The signal is taken by value because the convolver overwrites its buffer. The last block may be
// shorter: 9000 samples in blocks of 389 end with one of 53.
std::vector<float> convolve_in_blocks(fx::PartitionedConvolver& c, std::vector<float> x, std::size_t block) {
    for (std::size_t at = 0; at < x.size(); at += block) {
        fx::process_convolver_block(c, std::span(x).subspan(at, std::min(block, x.size() - at)));
    }
    return x;
}

TEST(PartitionedConvolver, PartitionRequestsRoundUpToPowersOfTwoInRange) {
    struct Case { std::uint64_t request, partition; };
    // 17 rounds up to 32, and 0 is raised to the minimum of 16. 5000 would round to 8192 but is
    // held at the maximum of 4096.
    const Case cases[] = {{0, 16}, {16, 16}, {17, 32}, {100, 128}, {128, 128}, {4096, 4096}, {5000, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(fx::convolver_partition_size(c.request), c.partition);
        EXPECT_EQ(fx::build_partitioned_convolver(std::vector<float>{1.0f}, c.request).partition, c.partition);
    }
}

TEST(PartitionedConvolver, EqualsDirectConvolutionForEveryLengthAndBlockSplit) {
    const std::size_t p = 128;
    const auto input = fx_test::noise(9000, 1.0, 21);
    // The lengths cover an empty response, a single tap, one full partition, one tap into the
    // second, a partly filled last partition (2016 / 128 = 15.75) and exactly 32 partitions.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, p, p + 1, std::size_t{2016}, std::size_t{4096}}) {
        SCOPED_TRACE(testing::Message() << "IR length " << length);
        const auto ir = fx_test::noise(length, 0.5, 100 + length);
        const auto want = direct_convolution(input, ir);
        double scale = 1e-6;
        // The sum of absolute taps bounds the output for input within 1, so the error limit grows
        // with the response; the small start value keeps it above zero for an empty one.
        for (float v : ir) scale += std::abs(v);
        std::vector<float> first;
        for (std::size_t block : {std::size_t{1}, std::size_t{7}, p, 3 * p + 5}) {
            SCOPED_TRACE(testing::Message() << "block " << block);
            // Each block size needs a fresh convolver, since history from the previous run would
            // leak into the start of this one.
            auto conv = fx::build_partitioned_convolver(ir, p);
            const auto got = convolve_in_blocks(conv, input, block);
            if (first.empty()) first = got;
            EXPECT_EQ(got, first);  // block boundaries are invisible
            double worst = 0.0;
            for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
            EXPECT_LE(worst, 2e-6 * scale + 1e-6);
        }
    }
}

TEST(PartitionedConvolver, OtherPartitionSizesAgreeToo) {
    const auto input = fx_test::noise(5000, 1.0, 5);
    const auto ir = fx_test::noise(1500, 0.5, 6);
    const auto want = direct_convolution(input, ir);
    // The 1500 taps take 94 partitions of 16, three of 512, or only part of one of 4096.
    for (std::uint64_t request : {16u, 512u, 4096u}) {
        SCOPED_TRACE(request);
        auto conv = fx::build_partitioned_convolver(ir, request);
        const auto got = convolve_in_blocks(conv, input, 300);
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-4) << i;
    }
}

TEST(PartitionedConvolver, UnitAndDelayedImpulsesPassTheSignalThrough) {
    const auto input = fx_test::noise(1000, 1.0, 9);
    auto unit = fx::build_partitioned_convolver(std::vector<float>{1.0f}, 128);
    EXPECT_EQ(convolve_in_blocks(unit, input, 100), input);  // exact, no latency

    std::vector<float> delayed(129, 0.0f);
    // Tap 128 is the first beyond a 128-tap partition, so this impulse tests the second partition
    // alone. Its output is compared within a tolerance, unlike the single unit tap above, which
    // must be exact.
    delayed[128] = 1.0f;
    auto late = fx::build_partitioned_convolver(delayed, 128);
    const auto out = convolve_in_blocks(late, input, 64);
    for (std::size_t i = 0; i < 128; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-6);
    for (std::size_t i = 128; i < out.size(); ++i) ASSERT_NEAR(out[i], input[i - 128], 1e-5);

    auto empty = fx::build_partitioned_convolver(std::vector<float>{}, 128);
    EXPECT_EQ(convolve_in_blocks(empty, input, 77), std::vector<float>(input.size(), 0.0f));
}

TEST(PartitionedConvolver, ResetAndReloadStartFromSilence) {
    const auto ir = fx_test::noise(600, 0.5, 13);
    auto conv = fx::build_partitioned_convolver(ir, 128);
    convolve_in_blocks(conv, fx_test::noise(1000, 1.0, 14), 50);
    fx::reset_convolver(conv);
    std::vector<float> impulse(800, 0.0f);
    impulse[0] = 1.0f;
    const auto response = convolve_in_blocks(conv, impulse, 33);
    // The impulse response matching the taps from sample 0 shows that reset cleared the noise
    // history but kept the response.
    for (std::size_t i = 0; i < 600; ++i) ASSERT_NEAR(response[i], ir[i], 1e-6) << i;
    for (std::size_t i = 600; i < 800; ++i) ASSERT_NEAR(response[i], 0.0f, 1e-6) << i;

    const auto other = fx_test::noise(300, 0.5, 15);
    // A shorter response is loaded into the same convolver with no reset call, and the stored
    // length must follow it.
    fx::load_convolver_ir(conv, other);
    EXPECT_EQ(conv.ir_length, 300u);
    const auto again = convolve_in_blocks(conv, impulse, 128);
    for (std::size_t i = 0; i < 300; ++i) ASSERT_NEAR(again[i], other[i], 1e-6) << i;
}

TEST(CabinetNormalisation, ScalesByTheMedianOfTheBandAndCapsResonances) {
    std::vector<float> zeros(64, 0.0f);
    fx::normalize_cabinet_ir(zeros, 48000);
    // A silent response has no level to scale by, so it stays at zero instead of being divided by
    // it; an empty one must be accepted too.
    EXPECT_EQ(zeros, std::vector<float>(64, 0.0f));
    std::vector<float> empty;
    fx::normalize_cabinet_ir(empty, 48000);
    std::vector<float> unit{1.0f};
    fx::normalize_cabinet_ir(unit, 48000);
    EXPECT_EQ(unit[0], 1.0f);
    std::vector<float> half{0.25f, 0.0f, 0.0f};
    fx::normalize_cabinet_ir(half, 44100);
    // One tap of 0.25 has a flat spectrum of 0.25, so the median is 0.25 and the gain is 4.
    EXPECT_EQ(half[0], 1.0f);

    // A two-tap comb h = {1, 1}: |H| = 2|cos(w/2)|; at 48 kHz the band is bins 2..43.
    std::vector<float> comb{1.0f, 1.0f};
    fx::normalize_cabinet_ir(comb, 48000);
    std::vector<double> band;
    for (int bin = 2; bin <= 43; ++bin) band.push_back(2.0 * std::cos(bin * std::numbers::pi / 512.0));
    std::sort(band.begin(), band.end());
    // The band has 42 bins, an even count, and index 21 picks the upper of the two middle values
    // without averaging them.
    const double median = band[band.size() / 2];
    EXPECT_FLOAT_EQ(comb[0], static_cast<float>(1.0 / median));

    // A sharp resonance is held at 3.5 times the band median.
    std::vector<float> ringing(2048);
    for (std::size_t i = 0; i < ringing.size(); ++i) {
        // The cosine at 0.7 radians per sample peaks near bin 57, above the band, at roughly 50
        // times the level of the impulse. The median therefore stays low while the resonance goes
        // far past the cap.
        ringing[i] = static_cast<float>((i == 0 ? 1.0 : 0.0) + 0.5 * std::pow(0.995, i) * std::cos(0.7 * i));
    }
    fx::normalize_cabinet_ir(ringing, 48000);
    double peak = 0.0;
    // Bins 0 to 256 run from zero to half the sample rate on a 512-point grid, but each sum takes
    // in all 2048 taps.
    for (int bin = 0; bin <= 256; ++bin) {
        std::complex<double> h{};
        for (std::size_t j = 0; j < ringing.size(); ++j) h += static_cast<double>(ringing[j]) * std::polar(1.0, -bin * std::numbers::pi / 256 * j);
        peak = std::max(peak, std::abs(h));
    }
    // Scaling brings the band median to 1, so the cap reads directly as 3.5.
    EXPECT_NEAR(peak, 3.5, 1e-3);
}

}  // namespace
