// Golden images: a rendered frame compared with a committed PNG, <component>/tests/golden/<name>.png.
// Frames are drawn over an opaque background, so every pixel is opaque premultiplied RGBA. A
// frame matches when, in every channel, at least 99.5 % of the pixels are within ±2 of the
// golden and none is further off than ±16; CPU and GL read-back share that tolerance.
//
//   gui::ColorImage frame = render(...);
//   gui::testing::expect_golden(frame, "title-bar-dark");
//
// TESSALY_UPDATE_GOLDENS=1 writes the frame as the golden instead (review it before committing).
// A missing golden fails. A mismatch leaves <name>.actual.png and <name>.diff.png under
// <build>/golden-failures/.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "gui/texture.hpp"

namespace gui::testing {

struct GoldenTolerance {
    int close = 2;             // a pixel channel this far off is close
    double close_share = 0.995;  // the share of pixels per channel that must be close
    int limit = 16;            // no channel may be further off than this
};

struct GoldenComparison {
    bool matches = false;
    std::string message;  // what differs, for the failure text
};

// Compares two images of equal size channel by channel.
GoldenComparison compare_images(const ColorImage& actual, const ColorImage& golden, GoldenTolerance tolerance = {});

// PNG files of premultiplied RGBA images; read gives nothing for a missing or unreadable file.
bool write_png(const ColorImage& image, const std::filesystem::path& path);
std::optional<ColorImage> read_png(const std::filesystem::path& path);

// The check behind expect_golden, with its folders given.
::testing::AssertionResult check_golden(const ColorImage& image, std::string_view name,
                                        const std::filesystem::path& golden_dir,
                                        const std::filesystem::path& failure_dir);

}  // namespace gui::testing

#if defined(TESSALY_TEST_DATA_DIR) && defined(TESSALY_BINARY_DIR)
namespace gui::testing {
// Goldens of the test program's own component (its tests/golden folder).
#define TESSALY_GOLDEN_DIR_OF_THIS_TEST TESSALY_TEST_DATA_DIR "/../golden"
inline void expect_golden(const ColorImage& image, std::string_view name) {
    EXPECT_TRUE(check_golden(image, name, TESSALY_GOLDEN_DIR_OF_THIS_TEST,
                             std::filesystem::path(TESSALY_BINARY_DIR) / "golden-failures"));
}
}  // namespace gui::testing
#endif
