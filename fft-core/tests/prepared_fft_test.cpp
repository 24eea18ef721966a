/*
 * Tests the in-place FFT on split real and imaginary arrays against independent references. FFTW
 * in double precision bounds the numerical error, and a plain radix-2 loop fixes the exact output
 * bits. Other tests check the prepared swap and twiddle tables, the refusal of bad sizes, and the
 * sliced transform, which spends a budget per call and keeps its place in a cursor. Random inputs
 * come from fixed seeds, and each transform works on a copy because it overwrites its buffers.
 */
#include "fft/prepared_fft.hpp"

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include <fftw3.h>
#include <gtest/gtest.h>

#include "support/internal_error.hpp"

namespace {

// Both vectors have the same length; the helpers take the size from one of them and index the
// other with it.
struct Signal {
    std::vector<float> re, im;
};

Signal random_signal(std::uint64_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<float> dist(-1.f, 1.f);
    Signal s{std::vector<float>(n), std::vector<float>(n)};
    for (std::uint64_t i = 0; i < n; ++i) {
        s.re[i] = dist(rng);
        s.im[i] = dist(rng);
    }
    return s;
}

// Reference spectrum from FFTW in double precision.
std::vector<std::complex<double>> reference_dft(const Signal& s, int sign) {
    const int n = static_cast<int>(s.re.size());
    std::vector<std::complex<double>> in(n), out(n);
    for (int i = 0; i < n; ++i) in[i] = {s.re[i], s.im[i]};
    // The input is filled before planning, which is fine only with FFTW_ESTIMATE: the other
    // planning modes may overwrite the arrays. FFTW does not scale its backward transform, so
    // callers pass 1 / n to relative_error.
    fftw_plan plan = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in.data()),
                                      reinterpret_cast<fftw_complex*>(out.data()), sign, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return out;
}

// Divides the worst error by the largest reference bin, not bin by bin, because a bin close to
// zero would turn ordinary rounding into a huge ratio.
double relative_error(const Signal& got, const std::vector<std::complex<double>>& want, double scale) {
    double worst = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto w = want[i] * scale;
        worst = std::max(worst, std::abs(std::complex<double>(got.re[i], got.im[i]) - w));
        peak = std::max(peak, std::abs(w));
    }
    return worst / peak;
}

TEST(PreparedFft, MatchesAReferenceDftForEveryPowerOfTwoUpTo4096) {
    std::mt19937_64 rng(0x5eed);
    for (std::uint64_t n = 2; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        const auto fft = fft::new_prepared_fft(n);
        const Signal x = random_signal(n, rng);
        Signal forward = x;
        fft::fft_forward(fft, forward.re, forward.im);
        EXPECT_LT(relative_error(forward, reference_dft(x, FFTW_FORWARD), 1.0), 1e-5);
        Signal inverse = x;
        fft::fft_inverse(fft, inverse.re, inverse.im);
        EXPECT_LT(relative_error(inverse, reference_dft(x, FFTW_BACKWARD), 1.0 / n), 1e-5);
        // The forward buffers hold the spectrum by now, so this call must bring back the input,
        // scaling included.
        fft::fft_inverse(fft, forward.re, forward.im);
        for (std::uint64_t i = 0; i < n; ++i) {
            ASSERT_NEAR(forward.re[i], x.re[i], 1e-5);
            ASSERT_NEAR(forward.im[i], x.im[i], 1e-5);
        }
    }
}

// The transform written plainly: every swap, then every stage one butterfly at a time, with the
// prepared twiddles. The fast transform may reorder independent butterflies and keep values in
// registers, but each output must come from the same float operations, so the two agree bit for
// bit (the convolver's and the analyzer's pinned outputs depend on it).
void reference_radix2(const fft::PreparedFft& fft, Signal& s, bool inverse) {
    const std::uint64_t n = fft.n;
    const auto bits = static_cast<unsigned>(std::countr_zero(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t j = 0;
        // Reverses the index bits: with n = 8, i = 3 is 011 and j becomes 110, which is 6.
        for (unsigned b = 0; b < bits; ++b) j |= ((i >> b) & 1u) << (bits - 1 - b);
        // Each pair is met twice, once from either side, and swapping both times would undo it.
        // Indexes that read the same backwards stay in place.
        if (i < j) {
            std::swap(s.re[i], s.re[j]);
            std::swap(s.im[i], s.im[j]);
        }
    }
    for (std::uint64_t g = 1; g < n; g *= 2) {
        for (std::uint64_t block = 0; block < n; block += 2 * g) {
            for (std::uint64_t v = 0; v < g; ++v) {
                const std::uint64_t u = block + v, l = u + g;
                // The twiddles lie in one array with the widest stage first. For n = 8 the blocks
                // for g = 4, 2 and 1 start at 0, 4 and 6, which makes n - 1 = 7 entries.
                const float c = fft.cos[n - 2 * g + v], sn = fft.sin[n - 2 * g + v];
                float t_re, t_im;
                if (inverse) {
                    t_re = s.re[l] * c - s.im[l] * sn;
                    t_im = s.re[l] * sn + s.im[l] * c;
                } else {
                    // The forward direction multiplies by the conjugate, c - i * sn, so one table
                    // of positive sines serves both directions.
                    t_re = s.re[l] * c + s.im[l] * sn;
                    t_im = s.im[l] * c - s.re[l] * sn;
                }
                // The lower outputs are written first because they still need the old upper
                // values, which the next two lines replace.
                s.re[l] = s.re[u] - t_re;
                s.im[l] = s.im[u] - t_im;
                s.re[u] = s.re[u] + t_re;
                s.im[u] = s.im[u] + t_im;
            }
        }
    }
    if (inverse) {
        const float scale = 1.0f / static_cast<float>(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            s.re[i] *= scale;
            s.im[i] *= scale;
        }
    }
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    // Compares bytes because == treats 0.0 and -0.0 as equal. The size test comes first and keeps
    // memcmp within both arrays.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(PreparedFft, EverySizeGivesThePlainRadix2TransformBitForBit) {
    std::mt19937_64 rng(0xb175);
    for (std::uint64_t n = 2; n <= 16384; n *= 2) {
        SCOPED_TRACE(n);
        const auto fft = fft::new_prepared_fft(n);
        // Random data, then data with wide dynamic range, exact zeros of both signs and denormals,
        // where a reordered or fused operation would show in the last bits or the zero signs.
        Signal wide = random_signal(n, rng);
        // Values below 1 scaled by 2^-140 fall under the smallest normal float, 2^-126, and so
        // become denormals.
        std::uniform_int_distribution<int> exponent(-140, 40);
        for (std::uint64_t i = 0; i < n; ++i) {
            wide.re[i] = std::ldexp(wide.re[i], exponent(rng));
            wide.im[i] = i % 7 == 0 ? -0.0f : std::ldexp(wide.im[i], exponent(rng));
            // The two patterns overlap at times: i = 14 has a real part of +0 and an imaginary
            // part of -0.
            if (i % 11 == 3) wide.re[i] = 0.0f;
        }
        for (const Signal& x : {random_signal(n, rng), wide}) {
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(inverse ? "inverse" : "forward");
                Signal want = x;
                reference_radix2(fft, want, inverse);
                Signal got = x;
                if (inverse) {
                    fft::fft_inverse(fft, got.re, got.im);
                } else {
                    fft::fft_forward(fft, got.re, got.im);
                }
                EXPECT_TRUE(same_bits(got.re, want.re));
                EXPECT_TRUE(same_bits(got.im, want.im));
            }
        }
    }
}

TEST(PreparedFft, BuildsTheBitReversalSwapsAndTwiddleBlocks) {
    const auto eight = fft::new_prepared_fft(8);
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    // Of the eight indexes, 0, 2, 5 and 7 read the same backwards in three bits, which leaves 1
    // with 4 and 3 with 6.
    EXPECT_EQ(eight.swaps, (std::vector<Pair>{{1, 4}, {3, 6}}));
    EXPECT_TRUE(fft::new_prepared_fft(2).swaps.empty());
    for (std::uint64_t n : {2u, 8u, 32u, 1024u}) {
        const auto f = fft::new_prepared_fft(n);
        // The indexes that stay in place number 2^ceil(bits / 2), and the rest form pairs. For n =
        // 32 that is 8 indexes, so (32 - 8) / 2 = 12 swaps.
        EXPECT_EQ(fft::prepared_fft_table_sizes(n),
                  (fft::FftTableSizes{n - 1, n - 1, (n - (std::uint64_t{1} << ((std::countr_zero(n) + 1) / 2))) / 2}));
        EXPECT_EQ(f.swaps.size(), fft::prepared_fft_table_sizes(n).swap_pairs);
        // Every smaller span reuses the first block: span 2g entry v is first-block entry v*n/(2g).
        for (std::uint64_t g = n / 4; g >= 1; g /= 2) {
            for (std::uint64_t v = 0; v < g; ++v) {
                // With n = 8, g = 2 and v = 1, entry 5 must equal entry 2. The match is exact, not
                // approximate.
                ASSERT_EQ(f.cos[n - 2 * g + v], f.cos[v * n / (2 * g)]);
                ASSERT_EQ(f.sin[n - 2 * g + v], f.sin[v * n / (2 * g)]);
            }
        }
        EXPECT_EQ(f.cos[n - 2], 1.0f);  // span 2: the single twiddle is 1
        // A quarter of the way round the sine is 1. For n = 2 the index is 0 and the sine 0.
        EXPECT_NEAR(f.sin[n / 4 > 0 ? n / 4 : 0], n >= 4 ? 1.0f : 0.0f, 1e-7);
    }
}

TEST(PreparedFft, SmallTransformsHaveExactResults) {
    const auto two = fft::new_prepared_fft(2);
    std::vector<float> re{3.f, 5.f}, im{0.f, 0.f};
    fft::fft_forward(two, re, im);
    EXPECT_EQ(re, (std::vector<float>{8.f, -2.f}));

    const auto f = fft::new_prepared_fft(64);
    std::vector<float> r(64, 0.f), i(64, 0.f);
    r[0] = 1.f;
    fft::fft_forward(f, r, i);
    // An impulse has a flat spectrum, and sums of ones and zeros are exact in float, so no
    // tolerance is needed.
    EXPECT_EQ(r, std::vector<float>(64, 1.f));
    EXPECT_EQ(i, std::vector<float>(64, 0.f));
    fft::fft_inverse(f, r, i);
    for (int k = 0; k < 64; ++k) EXPECT_NEAR(r[k], k == 0 ? 1.f : 0.f, 1e-7);
}

TEST(PreparedFft, SlicedTransformWithRandomBudgetsIsBitIdenticalToTheWholeOne) {
    std::mt19937_64 rng(42);
    for (std::uint64_t n : {2u, 8u, 16u, 128u, 2048u, 16384u}) {
        SCOPED_TRACE(n);
        const auto fft = fft::new_prepared_fft(n);
        const Signal x = random_signal(n, rng);
        Signal whole = x;
        fft::fft_forward(fft, whole.re, whole.im);
        for (std::uint64_t max_budget : {1u, 3u, 17u, 1000u}) {
            Signal sliced = x;
            // A new cursor for every run, since it carries the position from one slice to the
            // next.
            fft::FftCursor cursor;
            // Zero is a possible budget, so some calls make no progress. At n = 16384 there are
            // 122816 units of work, and budgets of 0 or 1 need about 245600 calls, well under the
            // limit of 2^20.
            std::uniform_int_distribution<std::uint64_t> budget(0, max_budget);
            int calls = 0;
            while (!fft::fft_forward_slice(fft, sliced.re, sliced.im, cursor, budget(rng))) ASSERT_LT(++calls, 1 << 20);
            EXPECT_EQ(std::memcmp(sliced.re.data(), whole.re.data(), n * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(sliced.im.data(), whole.im.data(), n * sizeof(float)), 0);
        }
    }
}

TEST(PreparedFft, SliceBudgetZeroDoesNothingAndAFullBudgetFinishesAtOnce) {
    const std::uint64_t n = 256;
    const auto fft = fft::new_prepared_fft(n);
    std::mt19937_64 rng(7);
    const Signal x = random_signal(n, rng);
    Signal s = x;
    fft::FftCursor cursor;
    EXPECT_FALSE(fft::fft_forward_slice(fft, s.re, s.im, cursor, 0));
    EXPECT_EQ(s.re, x.re);
    // One unit is one swap or one butterfly. For n = 256 there are 120 swaps and 8 stages of 128
    // butterflies, 1144 in all.
    const std::uint64_t full = fft.swaps.size() + n / 2 * 8;
    EXPECT_TRUE(fft::fft_forward_slice(fft, s.re, s.im, cursor, full));
    fft::FftCursor short_cursor;
    Signal t = x;
    // One unit short must report unfinished, and a budget of 1 must then complete it.
    EXPECT_FALSE(fft::fft_forward_slice(fft, t.re, t.im, short_cursor, full - 1));
    EXPECT_TRUE(fft::fft_forward_slice(fft, t.re, t.im, short_cursor, 1));
}

TEST(PreparedFft, RefusesBadSizesAndBufferLengths) {
    for (std::uint64_t n : {0u, 1u, 3u, 12u}) {
        SCOPED_TRACE(n);
        // Caught by hand because the message is checked too, which EXPECT_THROW cannot do.
        try {
            (void)fft::new_prepared_fft(n);
            ADD_FAILURE() << "accepted";
        } catch (const support::InternalError& e) {
            EXPECT_STREQ(e.what(), "internal error: FFT size must be a power of two >= 2");
        }
        EXPECT_THROW((void)fft::prepared_fft_table_sizes(n), support::InternalError);
    }
    const auto fft = fft::new_prepared_fft(16);
    std::vector<float> re(15), im(16);
    EXPECT_THROW(fft::fft_forward(fft, re, im), support::InternalError);
    // The vectors trade places, so the short one is now the imaginary argument.
    EXPECT_THROW(fft::fft_inverse(fft, im, re), support::InternalError);
    fft::FftCursor cursor;
    EXPECT_THROW((void)fft::fft_forward_slice(fft, re, im, cursor, 4), support::InternalError);
}

}  // namespace
