#include "../src/biquad_cascade.hpp"

#include <array>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<float> noise(std::size_t n, float amplitude, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// The cascade against the stages run one after another, sample by sample: the outputs and the
// states left behind must be the same bit for bit, over runs shorter than the pipeline's fill
// as well as longer ones, and over several runs in a row.
template <std::size_t kCount>
void expect_same_as_stage_by_stage(const std::array<fft::BiquadCoefficientsF32, 4>& c, float amplitude) {
    std::array<rack::BiquadState, 4> scalar{}, vector{};
    std::uint64_t seed = 1;
    for (const std::size_t n : {0, 1, 2, 3, 5, 7, 64, 6, 13}) {
        SCOPED_TRACE(testing::Message() << kCount << " stages, run of " << n);
        const std::vector<float> input = noise(n, amplitude, seed++);
        std::vector<float> want = input;
        for (float& x : want) {
            for (std::size_t k = 0; k < kCount; ++k) x = rack::process_biquad_finite(scalar[k], x, c[k]);
        }
        std::vector<float> got(n);
        rack::detail::BiquadCascade<kCount> cascade(vector.data(), c.data());
        cascade.run(input.data(), got.data(), n);
        cascade.store_to(vector.data());
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], want[i]) << i;
        for (std::size_t k = 0; k < kCount; ++k) ASSERT_EQ(vector[k], scalar[k]) << k;
    }
}

template <std::size_t... kCounts>
void expect_every_count(const std::array<fft::BiquadCoefficientsF32, 4>& c, float amplitude) {
    (expect_same_as_stage_by_stage<kCounts>(c, amplitude), ...);
}

TEST(BiquadCascade, MatchesTheStagesRunOneAfterAnother) {
    constexpr double fs = 48000.0;
    const std::array<fft::BiquadCoefficientsF32, 4> tone{
        fft::to_f32(fft::design_highpass_biquad(108.0, fs, 0.707)),
        fft::to_f32(fft::design_peaking_biquad(2200.0, 2.0, fs, 1.0)),
        fft::to_f32(fft::design_peaking_biquad(320.0, -2.6, fs, 1.1)),
        fft::to_f32(fft::design_peaking_biquad(1900.0, 1.4, fs, 1.0)),
    };
    expect_every_count<1, 2, 3, 4>(tone, 0.8f);
}

// A stage whose output overflows clears itself and passes silence on, as the single stage does;
// the stages after it keep their own state.
TEST(BiquadCascade, AnOverflowingStageClearsOnlyItself) {
    constexpr double fs = 48000.0;
    const fft::BiquadCoefficientsF32 pass{};
    const fft::BiquadCoefficientsF32 huge{3.0e38f, 0.0f, 0.0f, 0.0f, 0.0f};
    const auto peak = fft::to_f32(fft::design_peaking_biquad(660.0, 6.0, fs, 0.8));
    expect_every_count<2, 3, 4>({peak, huge, peak, pass}, 2.0f);
    expect_every_count<1, 2, 3, 4>({huge, peak, peak, peak}, 2.0f);
}

}  // namespace
