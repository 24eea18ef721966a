/*
 * Checks the Hann window's exact landmark values, its symmetry and overlap sum, and that slices
 * agree with the whole window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "fft/window.hpp"

namespace {

TEST(HannWindow, IsPeriodicAndItsHalfOverlapSumsToOne) {
    constexpr std::uint64_t n = 1024;
    std::vector<float> w(n);
    fft::hann_window(n, 0, w);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[n / 2], 1.0f);
    EXPECT_EQ(w[n / 4], 0.5f);
    for (std::size_t i = 1; i < n; ++i) EXPECT_EQ(w[i], w[n - i]) << i;  // periodic, not symmetric over n - 1
    // Half a period turns the sign of the cosine, so the two terms cancel and leave 0.5 + 0.5.
    for (std::size_t i = 0; i < n / 2; ++i) EXPECT_NEAR(double{w[i]} + w[i + n / 2], 1.0, 1e-7) << i;
    // The mean of a periodic Hann window is exactly one half.
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0) / n, 0.5, 1e-7);
}

TEST(HannWindow, SlicesMatchTheWholeWindow) {
    constexpr std::uint64_t n = 256;
    std::vector<float> whole(n);
    fft::hann_window(n, 0, whole);
    // The last slice covers 200 to 255 and ends on the window's final sample.
    for (const std::uint64_t first : {0u, 1u, 37u, 200u}) {
        std::vector<float> slice(56);
        fft::hann_window(n, first, slice);
        for (std::size_t j = 0; j < slice.size(); ++j) EXPECT_EQ(slice[j], whole[(first + j) % n]) << first << "+" << j;
    }
    // A length of zero must return before writing, so the 7 stays.
    std::vector<float> untouched{7.0f};
    fft::hann_window(0, 0, untouched);
    EXPECT_EQ(untouched[0], 7.0f);
}

}  // namespace
