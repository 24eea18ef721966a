/*
 * Checks the golden-image comparison against images computed in memory. gradient() makes the
 * reference, nudge() shifts chosen pixels by a known amount, and compare_images() or
 * check_golden() must accept or reject the result. Tests that touch the disk work in a directory
 * owned by the fixture.
 */
#include "gui/testing/golden.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace gui::testing {
namespace {

namespace fs = std::filesystem;

// A 40 × 25 opaque gradient, so each channel carries distinct values.
ColorImage gradient() {
    ColorImage image{40, 25, {}};
    for (std::size_t y = 0; y < image.height; ++y) {
        for (std::size_t x = 0; x < image.width; ++x) {
            // Red is the low byte and alpha the high one. The largest values are 39·6 = 234 and
            // 24·10 = 240, so no channel spills into the next.
            image.pixels.push_back(std::uint32_t(x * 6) | std::uint32_t(y * 10) << 8 | std::uint32_t(128) << 16 |
                                   0xff000000u);
        }
    }
    return image;
}

// Adds `d` to every colour channel of pixel i.
void nudge(ColorImage& image, std::size_t i, int d) {
    std::uint32_t p = image.pixels[i];
    std::uint32_t out = p & 0xff000000u;
    // Clamping keeps a channel within its byte: 0 − 2 stays 0 and doesn't borrow from its
    // neighbour.
    for (int c = 0; c < 3; ++c) out |= std::uint32_t(std::clamp(int((p >> (8 * c)) & 0xff) + d, 0, 255)) << (8 * c);
    image.pixels[i] = out;
}

// The process id keeps parallel runs apart. The directory is removed before each test too, as a
// run that was cut short may have left one behind.
class GoldenFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("golden-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        ::unsetenv("TESSALY_UPDATE_GOLDENS");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(GoldenFiles, SmallDifferencesPassAndOneChannelBeyondSixteenFails) {
    const ColorImage golden = gradient();
    ASSERT_TRUE(write_png(golden, dir_ / "golden" / "frame.png"));

    ColorImage within = golden;
    // Every pixel differs, but by at most 2, so a large number of tiny differences is accepted.
    for (std::size_t i = 0; i < within.pixels.size(); ++i) nudge(within, i, (i % 2) ? 2 : -2);
    EXPECT_TRUE(check_golden(within, "frame", dir_ / "golden", dir_ / "failures"));

    ColorImage spike = golden;
    // Pixel 17 is (17, 0), where red goes from 102 to 119. A single pixel past the limit of 16 is
    // enough to fail.
    nudge(spike, 17, 17);
    EXPECT_FALSE(check_golden(spike, "frame", dir_ / "golden", dir_ / "failures"));
    EXPECT_TRUE(fs::exists(dir_ / "failures" / "frame.actual.png"));
    EXPECT_TRUE(fs::exists(dir_ / "failures" / "frame.diff.png"));
}

TEST_F(GoldenFiles, TooManyPixelsOffByThreeFail) {
    const ColorImage golden = gradient();
    ColorImage off = golden;
    // 1 % of the pixels off by 3: within the hard limit, beyond the 0.5 % allowance.
    for (std::size_t i = 0; i < off.pixels.size() / 100; ++i) nudge(off, i * 100, 3);
    EXPECT_FALSE(compare_images(off, golden).matches);
    ColorImage few = golden;
    // Two of 1000 pixels are 0.2 %, within the allowance, and 16 is exactly the hard limit, so
    // both rules are met.
    nudge(few, 0, 3);
    nudge(few, 500, 16);
    EXPECT_TRUE(compare_images(few, golden).matches);
}

TEST_F(GoldenFiles, MissingGoldenFailsAndUpdateWritesIt) {
    const ColorImage image = gradient();
    EXPECT_FALSE(check_golden(image, "absent", dir_ / "golden", dir_ / "failures"));
    ::setenv("TESSALY_UPDATE_GOLDENS", "1", 1);
    EXPECT_TRUE(check_golden(image, "absent", dir_ / "golden", dir_ / "failures"));
    ::unsetenv("TESSALY_UPDATE_GOLDENS");
    // Reading the file back shows that update mode wrote it and that PNG keeps the pixels exactly.
    // The last check then passes with the variable unset again.
    auto read = read_png(dir_ / "golden" / "absent.png");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, image);
    EXPECT_TRUE(check_golden(image, "absent", dir_ / "golden", dir_ / "failures"));
}

TEST_F(GoldenFiles, SizeMismatchFails) {
    ColorImage small{2, 2, std::vector<std::uint32_t>(4, 0xff000000u)};
    EXPECT_FALSE(compare_images(small, gradient()).matches);
}

}  // namespace
}  // namespace gui::testing
