/*
 * Checks the cabinet module as a host would use it: set controls, reset, then feed mono blocks in
 * place. Outputs are compared with a second module set up differently, or with a reference
 * computed here in double. Allocation counters around the swap and the processing calls hold them
 * to no heap use, while loading a response is allowed to allocate.
 */
#include "rack/modules/cabinet.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fft/biquad.hpp"
#include "module_test_support.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using rack::CabinetModule;
using rack::RackModuleKind;

constexpr RackModuleKind kCab = RackModuleKind::Cab;

// Takes the input by value, so one noise buffer can be played through several modules. The last
// block is shorter when the length is not a multiple of the block size.
std::vector<float> play(CabinetModule& cab, std::vector<float> x, std::size_t block = 256) {
    for (std::size_t start = 0; start < x.size(); start += block)
        cab.process_mono(std::span<float>(x).subspan(start, std::min(block, x.size() - start)));
    return x;
}

std::unique_ptr<CabinetModule> cabinet(float rate, std::initializer_list<std::pair<std::string_view, float>> edits,
                                       std::size_t max_block = 1024) {
    auto cab = std::make_unique<CabinetModule>(rate, max_block);
    rack_test::configure(*cab, kCab, edits);
    cab->reset();  // smoothed mix and level at their targets
    return cab;
}

TEST(CabinetModule, LongBuffersRunInChunksLikeOneLongChunk) {
    const std::vector<float> x = rack_test::noise(3000, 0.5f, 1);
    auto small = cabinet(48000.0f, {}, 100), large = cabinet(48000.0f, {}, 4096);
    // A requested block of 100 becomes a chunk of 128, so the 3000 samples passed in one call run
    // as 23 full chunks and a rest of 56.
    EXPECT_EQ(small->chunk_length(), 128u);
    const std::vector<float> a = play(*small, x, 3000), b = play(*large, x, 3000);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
}

TEST(CabinetModule, CustomModelWithoutAResponsePlaysModelZeroAndSwapsWithoutAllocating) {
    const std::vector<float> x = rack_test::noise(2048, 0.5f, 2);
    auto zero = cabinet(48000.0f, {{"model", 0.0f}}), custom = cabinet(48000.0f, {{"model", 7.0f}});
    EXPECT_FALSE(custom->has_custom_ir());
    EXPECT_EQ(play(*custom, x), play(*zero, x));

    // Install a response, take it out again: the fallback returns.
    auto cab = cabinet(48000.0f, {{"model", 7.0f}});
    // Built outside the counted scope, because preparing the convolver allocates; only the
    // exchange has to be free of it.
    auto prepared = std::make_unique<fx::PartitionedConvolver>(fx::build_partitioned_convolver(std::vector<float>{0.5f}, 128));
    fx::PartitionedConvolver* raw = prepared.get();
    rack::CustomIr previous;
    {
        support::testing::AllocationScope scope;
        // The old response is handed back and not destroyed inside the call, which is why the
        // count of frees must be zero too. The caller decides where it is released.
        previous = cab->swap_custom_ir(std::move(prepared));
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.frees(), 0u);
    }
    EXPECT_EQ(previous, nullptr);
    EXPECT_TRUE(cab->has_custom_ir());
    rack::CustomIr back = cab->swap_custom_ir(nullptr);
    // The same object must come back, not a copy, so ownership went in and out unchanged.
    EXPECT_EQ(back.get(), raw);
    EXPECT_FALSE(cab->has_custom_ir());
    auto reference = cabinet(48000.0f, {{"model", 0.0f}});
    EXPECT_EQ(play(*cab, x), play(*reference, x));
}

// The filters of the wet path, recomputed in double from the cookbook designs.
std::vector<double> reference_filters(const std::vector<float>& x, double fs, double low, double high, double thump_db,
                                      double air_db) {
    // The thump gain is scaled before it is limited: a resonance of 3 gives 0.55 x 3 = 1.65 dB,
    // within the -6 to 4.5 range.
    const fft::BiquadCoefficients chain[] = {
        fft::design_highpass_biquad(low, fs, 0.707), fft::design_lowpass_biquad(high, fs, 0.707),
        fft::design_peaking_biquad(104.0, std::clamp(0.55 * thump_db, -6.0, 4.5), fs, 1.1),
        fft::design_high_shelf_biquad(4000.0, air_db, fs, 0.707)};
    std::vector<double> y(x.begin(), x.end());
    for (const auto& c : chain) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double out = c.b0 * v + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            // The order matters: each older value is saved before it is overwritten, and v changes
            // last because x1 still needs the stage's input.
            x2 = x1, x1 = v, y2 = y1, y1 = out, v = out;
        }
    }
    return y;
}

TEST(CabinetModule, AUnitResponsePassesTheFilteredInput) {
    auto cab = cabinet(48000.0f, {{"model", 7.0f}, {"low_cut", 90.0f}, {"high_cut", 5000.0f}, {"resonance", 3.0f}, {"air", -4.0f}});
    {
        support::testing::AllocationScope scope;
        // A single tap of 1 leaves the signal as it is, so what remains to compare is the filters
        // alone.
        cab->load_custom_ir(std::vector<float>{1.0f});
        EXPECT_GT(scope.allocations(), 0u);
    }
    const std::vector<float> x = rack_test::noise(4096, 0.4f, 3);
    std::vector<float> y = x;
    {
        support::testing::AllocationScope scope;
        // 4096 is exactly eight blocks of 512, so no subspan runs past the end.
        for (std::size_t s = 0; s < y.size(); s += 512) cab->process_mono(std::span<float>(y).subspan(s, 512));
        EXPECT_EQ(scope.allocations(), 0u);
    }
    const std::vector<double> expected = reference_filters(x, 48000.0, 90.0, 5000.0, 3.0, -4.0);
    for (std::size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], expected[i], 2e-4) << i;
}

TEST(CabinetModule, DamagedResponsesLoadAsSilenceOrNotAtAll) {
    const std::vector<float> x = rack_test::noise(1024, 0.5f, 4);
    auto with_nan = cabinet(48000.0f, {{"model", 7.0f}}), with_zero = cabinet(48000.0f, {{"model", 7.0f}});
    // NaN and infinity are read as 0 and the finite taps keep their places, which makes this
    // response equal to the one below.
    with_nan->load_custom_ir(std::vector<float>{NAN, 1.0f, INFINITY, 0.25f});
    with_zero->load_custom_ir(std::vector<float>{0.0f, 1.0f, 0.0f, 0.25f});
    EXPECT_EQ(play(*with_nan, x), play(*with_zero, x));

    auto empty = cabinet(48000.0f, {{"model", 7.0f}});
    empty->load_custom_ir({});
    EXPECT_FALSE(empty->has_custom_ir());
}

TEST(CabinetModule, FiltersAreRedesignedOnlyPastTheirTolerance) {
    const std::vector<float> x = rack_test::noise(2048, 0.5f, 5);
    const auto out = [&](float low_cut) {
        // The filter is first designed at 76 Hz and then asked to move. A shift of 0.1 Hz is
        // within the tolerance and keeps the old design, so the output is identical; 0.3 Hz is
        // beyond it.
        auto cab = cabinet(48000.0f, {{"low_cut", 76.0f}});
        rack_test::configure(*cab, kCab, {{"low_cut", low_cut}});
        return play(*cab, x);
    };
    EXPECT_EQ(out(76.1f), out(76.0f));
    EXPECT_NE(out(76.3f), out(76.0f));

    // At 8 kHz the air shelf would sit above 0.45 fs: it is no filter at all.
    auto bright = cabinet(8000.0f, {{"air", 6.0f}}), dark = cabinet(8000.0f, {{"air", -6.0f}});
    // Opposite gains can only sound the same if the shelf is skipped: its 4000 Hz corner is above
    // 0.45 x 8000 = 3600 Hz.
    EXPECT_EQ(play(*bright, x), play(*dark, x));
}

TEST(CabinetModule, MixZeroIsTheDryInputAtTheLevelGain) {
    auto cab = cabinet(48000.0f, {{"mix", 0.0f}, {"level", 6.0f}});
    const std::vector<float> x = rack_test::noise(1024, 0.4f, 6);
    const std::vector<float> y = play(*cab, x);
    // 6 dB is a factor of about 1.995. With mix at zero no filtered signal may leak in, so each
    // sample is just scaled.
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(y[i], x[i] * std::pow(10.0f, 6.0f / 20.0f)) << i;

    // A non-finite mix or level keeps the previous target.
    rack_test::configure(*cab, kCab, {{"mix", NAN}, {"level", INFINITY}});
    // The reset jumps the smoothed values to their targets, so a target changed by the bad values
    // would show from the first sample.
    cab->reset();
    EXPECT_EQ(play(*cab, x), y);
}

}  // namespace
