/*
 * Checks the built-in speaker cabinet responses at each step of their making: the length for a
 * sample rate, the excitation signal, the filter sections and the finished, normalised response.
 * Stored fingerprints pin the exact output bits, while the other tests check properties that can
 * be worked out by hand, such as corner limits and the level of the mid band. A deliberate change
 * to the sound therefore breaks the fingerprints first, and the property tests tell whether the
 * result is still sound in shape.
 */
#include "rack/cabinet_ir.hpp"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include <gtest/gtest.h>

#include "support/fnv1a.hpp"
#include "support/internal_error.hpp"

namespace {

// FNV-1a over the bit patterns of the samples, lowest byte first.
std::uint64_t fingerprint(const std::vector<float>& samples) {
    support::Fnv1a64 h;
    for (float v : samples) {
        // Hashing bits instead of values is stricter than a float comparison: 0.0 and -0.0 compare
        // equal but give different fingerprints.
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) h.add_byte(static_cast<unsigned char>(bits >> (8 * b)));
    }
    return h.value;
}

TEST(CabinetIr, LengthsFollowTheRate) {
    struct Case { std::uint32_t rate; std::size_t length; };
    // The length is 42 ms of samples, held between 512 and 4096: 48000 x 0.042 = 2016, 44100 gives
    // 1852.2 and so 1852, 8000 would give 336 and is raised to 512, and 192000 would give 8064 and
    // is cut to 4096.
    const Case cases[] = {{48000, 2016}, {44100, 1852}, {8000, 512}, {4000, 512}, {96000, 4032}, {192000, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(rack::cabinet_ir_length(c.rate), c.length);
        for (std::uint8_t model = 0; model < rack::kBuiltinCabinetCount; ++model) {
            EXPECT_EQ(rack::synthesize_cabinet_ir(model, c.rate).size(), c.length);
        }
    }
}

TEST(CabinetIr, EveryModelAndRateIsDeterministic) {
    // Fingerprints of the synthesised responses; any change to the recipe, the designers or the
    // normalisation shows up here.
    struct Case { std::uint8_t model; std::uint32_t rate; std::uint64_t hash; };
    const Case cases[] = {
        {0, 8000, 0x40c7ea1545a0b044},
        {1, 8000, 0x936ec37e4cb795aa},
        {2, 8000, 0x9f97ed360bba33d3},
        {3, 8000, 0xd2fa2027ec864700},
        {4, 8000, 0x83fe039d9b870351},
        {5, 8000, 0xbff23518d42faa1f},
        {6, 8000, 0x88b6650bea375c51},
        {0, 44100, 0x96222860f6f449e5},
        {1, 44100, 0x602dc08e8bfc2f9b},
        {2, 44100, 0x23a0cfe216502ab7},
        {3, 44100, 0x71a035fa3a4587e0},
        {4, 44100, 0x64fb53b2089ba6c5},
        {5, 44100, 0x9bf56e3c4622c375},
        {6, 44100, 0x5581e2774d311316},
        {0, 48000, 0x841a2ed1961b05af},
        {1, 48000, 0x9900df38c14f46c3},
        {2, 48000, 0xaff1dc49d7e389e4},
        {3, 48000, 0xac078583145684be},
        {4, 48000, 0x3560ac0f4acb71ad},
        {5, 48000, 0xe67591f3b8e5c85a},
        {6, 48000, 0x63bf4873dc57dc52},
        {0, 192000, 0xa6bedfb6a52fefa7},
        {1, 192000, 0x39d3ad3728d22573},
        {2, 192000, 0xc560ed399626e242},
        {3, 192000, 0x9fc4a443fed62bba},
        {4, 192000, 0x9a222d13b4a6d7a1},
        {5, 192000, 0x7800e72545924abd},
        {6, 192000, 0xda9f4fa8f1f997ff},
    };
    // Seven models at four rates; this catches a row lost while the table is being edited.
    ASSERT_EQ(std::size(cases), 7u * 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << int(c.model) << " @ " << c.rate);
        const auto ir = rack::synthesize_cabinet_ir(c.model, c.rate);
        // On a mismatch the new fingerprint is printed in hex, in the form the table uses.
        EXPECT_EQ(fingerprint(ir), c.hash) << std::hex << "0x" << fingerprint(ir);
        // A second synthesis in the same process must match as well, which rules out noise state
        // carried over between calls.
        EXPECT_EQ(fingerprint(rack::synthesize_cabinet_ir(c.model, c.rate)), fingerprint(ir));
    }
}

TEST(CabinetIr, ExcitationIsAnImpulseFollowedByALateNoiseTail) {
    for (std::uint8_t model = 0; model < rack::kBuiltinCabinetCount; ++model) {
        SCOPED_TRACE(int(model));
        const auto x = rack::cabinet_excitation(model, 48000);
        EXPECT_EQ(x[0], 1.0f);
        // The samples between the impulse and the noise must be exactly zero; the noise begins at
        // sample 12, a quarter of a millisecond at 48 kHz.
        for (int i = 1; i < 12; ++i) ASSERT_EQ(x[i], 0.0f) << i;
        EXPECT_NE(x[12], 0.0f);
        double tail = 0.0;
        // Sample 1056 is 22 ms in. The loudest tail sample must lie between 0.0001 and 0.1, so
        // that the noise is present but stays well below the impulse of 1.
        for (std::size_t i = 12; i < 1056; ++i) tail = std::max(tail, std::abs(double(x[i])));
        EXPECT_LT(tail, 0.1);
        EXPECT_GT(tail, 1e-4);
    }
}

TEST(CabinetIr, SectionsAboveTheRatesLimitBecomeIdentityAt8kHz) {
    const fft::BiquadCoefficientsF32 identity{};
    struct Case { std::uint8_t model; std::size_t peak_index; };
    // The peaks at 4050, 3750, 4200, 4300 and 3900 Hz are the last section of their models.
    const Case cases[] = {{0, 8}, {1, 8}, {2, 8}, {3, 6}, {5, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.model));
        const auto at8k = rack::design_cabinet_sections(c.model, 8000);
        // Even the lowest of these peaks, 3750 Hz, is above the 3600 Hz limit at this rate. The
        // section stays in its place as a pass-through, so the indices are the same at every rate.
        EXPECT_EQ(at8k[c.peak_index], identity);
        EXPECT_NE(rack::design_cabinet_sections(c.model, 48000)[c.peak_index], identity);
    }
    // Every low-pass is designed at 0.45 * 8000 = 3600 Hz.
    const auto model0 = rack::design_cabinet_sections(0, 8000);
    EXPECT_EQ(model0[1], fft::to_f32(fft::design_lowpass_biquad(3600, 8000, 0.72)));
    EXPECT_EQ(model0[2], fft::to_f32(fft::design_lowpass_biquad(3600, 8000, 0.707)));
    EXPECT_EQ(model0[3], fft::to_f32(fft::design_lowpass_biquad(3600, 8000, 0.707)));
    EXPECT_EQ(model0[0], fft::to_f32(fft::design_highpass_biquad(80, 8000, 0.72)));
    EXPECT_EQ(rack::design_cabinet_sections(6, 8000)[1], fft::to_f32(fft::design_lowpass_biquad(3600, 8000, 0.8)));
    for (std::uint8_t model = 0; model < rack::kBuiltinCabinetCount; ++model) {
        // Rates below 8000 are designed as 8000, so the two sets must be equal.
        EXPECT_EQ(rack::design_cabinet_sections(model, 4000), rack::design_cabinet_sections(model, 8000));
        for (const auto& s : rack::design_cabinet_sections(model, 4000)) {  // runs at 8 kHz
            EXPECT_TRUE(std::isfinite(s.b0) && std::isfinite(s.a1) && std::isfinite(s.a2));
        }
    }
    // The built-in models are 0 to 6, which makes 7 the first index refused.
    EXPECT_THROW((void)rack::design_cabinet_sections(7, 48000), support::InternalError);
    EXPECT_THROW((void)rack::synthesize_cabinet_ir(9, 48000), support::InternalError);
}

TEST(CabinetIr, ResponsesAreNormalisedToTheirMidBand) {
    for (std::uint8_t model = 0; model < rack::kBuiltinCabinetCount; ++model) {
        SCOPED_TRACE(int(model));
        const auto ir = rack::synthesize_cabinet_ir(model, 48000);
        std::vector<double> magnitude(257);
        for (int bin = 0; bin <= 256; ++bin) {
            std::complex<double> h{};
            // A Fourier sum written out in double, so the check doesn't rest on the library's own
            // transform. Bin 256 is half the sample rate, 24 kHz, which makes each bin 93.75 Hz
            // wide.
            for (std::size_t j = 0; j < ir.size(); ++j) h += double(ir[j]) * std::polar(1.0, -bin * std::numbers::pi / 256 * j);
            magnitude[bin] = std::abs(h);
        }
        // Bins 2 to 43, about 188 to 4031 Hz. With 42 values the median taken is the upper of the
        // two middle ones.
        std::vector<double> band(magnitude.begin() + 2, magnitude.begin() + 44);
        std::sort(band.begin(), band.end());
        const double median = band[band.size() / 2];
        // Searched over all bins, not just the band, because a resonance outside the band counts
        // towards the 3.5 limit too.
        const double peak = *std::max_element(magnitude.begin(), magnitude.end());
        // Either the band median is 1, or the strongest resonance was held at 3.5.
        EXPECT_TRUE(std::abs(median - 1.0) < 1e-4 || std::abs(peak - 3.5) < 1e-4) << median << " " << peak;
        EXPECT_LE(peak, 3.5 + 1e-4);
        EXPECT_LT(magnitude[256], 0.2 * median);  // the speaker rolls off the top
        EXPECT_LT(std::abs(ir.back()), 1e-6f);    // faded out
    }
}

}  // namespace
