/*
 * Decides whether a rendered frame still looks like its stored PNG. check_golden leads: in update
 * mode it writes the frame and stops; otherwise it loads the golden with read_png, hands both
 * images to compare_images and, on a mismatch, saves pictures for the failure text. The functions
 * share one pixel layout, red in the lowest byte and alpha in the highest, so channel and the
 * packing in read_png must change together.
 */
#include "gui/testing/golden.hpp"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fmt/format.h>

namespace gui::testing {
namespace {

// Channel 0 is red and 3 is alpha: for 0xff000000, c = 3 shifts by 24 and gives 255. The cast
// drops the higher channels left after the shift.
std::uint8_t channel(std::uint32_t pixel, int c) { return static_cast<std::uint8_t>(pixel >> (8 * c)); }

bool updating_goldens() {
    // Only the exact value "1" turns updating on; "0", "true" or an unset variable leave the
    // comparison in force.
    const char* v = std::getenv("TESSALY_UPDATE_GOLDENS");
    return v && std::string_view(v) == "1";
}

// Each channel's absolute difference, scaled ×8 so a small error shows, on opaque black.
ColorImage diff_image(const ColorImage& a, const ColorImage& b) {
    // b is read by a's index, so it must hold at least as many pixels.
    ColorImage out{a.width, a.height, std::vector<std::uint32_t>(a.pixels.size())};
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        // Alpha starts at 255 and the loop stops before it, so a difference in alpha alone leaves
        // the pixel black.
        std::uint32_t p = 0xff000000u;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(channel(a.pixels[i], c)) - int(channel(b.pixels[i], c)));
            // A difference of 3 shows as 24; from 32 upwards the product passes 255 and is capped,
            // so it can't spill into the next channel.
            p |= std::uint32_t(std::min(255, d * 8)) << (8 * c);
        }
        out.pixels[i] = p;
    }
    return out;
}

}  // namespace

GoldenComparison compare_images(const ColorImage& actual, const ColorImage& golden, GoldenTolerance tolerance) {
    // The buffer lengths are checked along with the sizes because the loop below indexes both
    // images by the same count.
    if (actual.width != golden.width || actual.height != golden.height ||
        actual.pixels.size() != actual.width * actual.height || golden.pixels.size() != golden.width * golden.height) {
        return {false, fmt::format("size {}x{} against the golden's {}x{}", actual.width, actual.height,
                                   golden.width, golden.height)};
    }
    static constexpr std::array<const char*, 4> kNames = {"red", "green", "blue", "alpha"};
    std::array<std::size_t, 4> far{};
    std::array<int, 4> worst{};
    std::size_t beyond_limit = 0;
    for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            const int d = std::abs(int(channel(actual.pixels[i], c)) - int(channel(golden.pixels[i], c)));
            // Both bounds are inclusive: with the defaults a difference of 2 is still close and
            // one of 16 is still within the limit.
            if (d > tolerance.close) ++far[c];
            worst[c] = std::max(worst[c], d);
            if (d > tolerance.limit) ++beyond_limit;
        }
    }
    // Two images without pixels would otherwise divide by zero; with 1 here they match.
    const double n = double(std::max<std::size_t>(1, actual.pixels.size()));
    std::string message;
    bool ok = beyond_limit == 0;
    for (int c = 0; c < 4; ++c) {
        // Each channel has to reach the share by itself. Of 1000 pixels, 4 far ones leave 0.996
        // and pass, while 6 leave 0.994 and fail.
        const double close_share = 1.0 - double(far[c]) / n;
        if (close_share < tolerance.close_share) ok = false;
        if (far[c] > 0) {
            message += fmt::format("{}: {:.3f} % within ±{}, largest difference {}; ", kNames[c],
                                   close_share * 100.0, tolerance.close, worst[c]);
        }
    }
    // Counts channel values, not pixels, so one pixel can add up to four. A single one fails the
    // image however good the shares are.
    if (beyond_limit > 0) message += fmt::format("{} channel values beyond ±{}", beyond_limit, tolerance.limit);
    return {ok, message};
}

bool write_png(const ColorImage& image, const std::filesystem::path& path) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() != image.width * image.height) return false;
    std::vector<std::uint8_t> bytes(image.pixels.size() * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // Writing byte by byte gives the R, G, B, A order the PNG writer expects on any byte order
        // of the machine. The premultiplied values go out unchanged, and read_png takes them back
        // the same way.
        for (int c = 0; c < 4; ++c) bytes[i * 4 + c] = channel(image.pixels[i], c);
    }
    // The error code keeps a failure from throwing; if the folder can't be made, the write below
    // fails and returns false.
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return stbi_write_png(path.c_str(), int(image.width), int(image.height), 4, bytes.data(), int(image.width) * 4) != 0;
}

std::optional<ColorImage> read_png(const std::filesystem::path& path) {
    int w = 0, h = 0, n = 0;
    // The final 4 asks for four channels whatever the file has, so p[3] below is there even for an
    // RGB file, whose alpha is then 255.
    stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) return std::nullopt;
    ColorImage image{std::size_t(w), std::size_t(h), std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h))};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const stbi_uc* p = data + i * 4;
        // The casts come before the shifts: a byte would be promoted to a signed int, and 255
        // shifted by 24 does not fit in one.
        image.pixels[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          std::uint32_t(p[3]) << 24;
    }
    stbi_image_free(data);
    return image;
}

::testing::AssertionResult check_golden(const ColorImage& image, std::string_view name,
                                        const std::filesystem::path& golden_dir,
                                        const std::filesystem::path& failure_dir) {
    // Folds a folder such as data/../golden into golden by text alone, so messages show a short
    // path.
    const std::filesystem::path golden_path = (golden_dir / (std::string(name) + ".png")).lexically_normal();
    // Returns before any comparison, so in this mode a test passes with whatever the frame shows.
    if (updating_goldens()) {
        if (!write_png(image, golden_path)) {
            return ::testing::AssertionFailure() << "could not write golden " << golden_path;
        }
        return ::testing::AssertionSuccess() << "golden " << golden_path << " written";
    }
    const std::optional<ColorImage> golden = read_png(golden_path);
    if (!golden) {
        return ::testing::AssertionFailure() << "golden " << golden_path
                                             << " is missing; run with TESSALY_UPDATE_GOLDENS=1 to write it";
    }
    const GoldenComparison result = compare_images(image, *golden);
    if (result.matches) return ::testing::AssertionSuccess();
    const std::filesystem::path actual_path = failure_dir / (std::string(name) + ".actual.png");
    const std::filesystem::path diff_path = failure_dir / (std::string(name) + ".diff.png");
    write_png(image, actual_path);
    if (image.width == golden->width && image.height == golden->height) write_png(diff_image(image, *golden), diff_path);
    return ::testing::AssertionFailure() << "frame differs from golden " << golden_path << ": " << result.message
                                         << " (actual: " << actual_path << ", diff: " << diff_path << ")";
}

}  // namespace gui::testing
