// The generated textures against an independent Python generator written from the formulas,
// byte for byte, and their caching as prints in the context memory.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using dravo_studio::SurfaceMaterial;

// Emits each pixel's lowest byte first by shifting, so the order does not depend on the host's
// endianness: 0x44332211 becomes 11 22 33 44.
std::vector<std::uint8_t> bytes_of(const gui::ColorImage& image) {
    std::vector<std::uint8_t> out;
    out.reserve(image.pixels.size() * 4);
    for (std::uint32_t p : image.pixels)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(p >> shift));
    return out;
}

// Reads two digits per byte, so "0aff" becomes 10, 255. An odd last digit is dropped, and a pair
// that does not start with a hex digit makes `stoul` throw.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

struct OracleImage {
    std::size_t width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
};

// ("surface" | "cap", index) -> image, from the Python generator.
std::map<std::pair<std::string, int>, OracleImage> run_oracle() {
    std::map<std::pair<std::string, int>, OracleImage> images;
    // The data directory is a macro that must expand to a string literal, because the three pieces
    // are joined at compile time.
    const std::string command = "/usr/bin/python3 " TESSALY_TEST_DATA_DIR "/studio_textures.py";
    FILE* pipe = ::popen(command.c_str(), "r");
    // A pipe that cannot be opened gives an empty map, which the caller's count check turns into a
    // test failure.
    if (!pipe) return images;
    std::string text;
    char buffer[1 << 16];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    ::pclose(pipe);
    std::istringstream lines(text);
    std::string kind, hex;
    int index = 0;
    OracleImage image;
    // Each image is five whitespace-separated fields. Reading stops at the first incomplete
    // record, so output that ends early yields fewer images instead of an error here.
    while (lines >> kind >> index >> image.width >> image.height >> hex) {
        image.bytes = from_hex(hex);
        // Stores a copy, because `image` is reused for the next record.
        images[{kind, index}] = image;
    }
    return images;
}

TEST(StudioTextures, EqualTheIndependentGeneratorByteForByte) {
    const auto oracle = run_oracle();
    // This must be an ASSERT: the `at` lookups below throw when an image is absent.
    ASSERT_EQ(oracle.size(), 23u) << "the Python generator did not run";
    for (int m = 0; m < dravo_studio::kSurfaceMaterialCount; ++m) {
        SCOPED_TRACE("material " + std::to_string(m));
        const OracleImage& want = oracle.at({"surface", m});
        const gui::ColorImage got = dravo_studio::generate_surface_texture(SurfaceMaterial(m));
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        // Comparing inside EXPECT_TRUE reports a mismatch as a plain false, without printing the
        // pixel bytes.
        EXPECT_TRUE(bytes_of(got) == want.bytes);
    }
    for (int s = 0; s < dravo_studio::kCapStyleCount; ++s) {
        SCOPED_TRACE("cap style " + std::to_string(s));
        const OracleImage& want = oracle.at({"cap", s});
        const gui::ColorImage got = dravo_studio::generate_cap_texture(dravo_studio::CapStyle(s));
        EXPECT_EQ(got.width, 136u);
        EXPECT_EQ(got.height, 136u);
        EXPECT_TRUE(bytes_of(got) == want.bytes);
    }
}

TEST(StudioTextures, AreTheSameEveryTimeAndStartFromTheSecondDraw) {
    for (int m = 0; m < dravo_studio::kSurfaceMaterialCount; ++m)
        EXPECT_EQ(dravo_studio::generate_surface_texture(SurfaceMaterial(m)),
                  dravo_studio::generate_surface_texture(SurfaceMaterial(m)));
    // Draw 1 of the seed 654313 is row 0's value; draw 2 gives the first texel's n. Fine grain is
    // v = 11 n, so the first texel is white or black at alpha trunc(|11 n|).
    std::uint32_t s = 654313u;
    // The unsigned product wraps modulo 2^32, which is part of the generator, so `s` must stay 32
    // bits wide. The two steps give 3507524660 and then 3999740419.
    s = s * 1664525u + 1013904223u;
    s = s * 1664525u + 1013904223u;
    // The top byte maps 0..255 onto -1 up to just below 1, with 128 as zero. Here it is 238, so n
    // = 0.859375 and v is about 9.45.
    const double v = 11.0 * (double(s >> 24) / 128.0 - 1.0);
    // The conversion truncates the magnitude and the sign picks the colour below, so the first
    // texel is white at alpha 9.
    const auto c = std::uint8_t(v > 0 ? v : -v);
    const gui::Color32 first = gui::Color32::from_u32(dravo_studio::generate_surface_texture(SurfaceMaterial::Fine).pixels[0]);
    EXPECT_EQ(first, v > 0 ? gui::Color32::white_alpha(c) : gui::Color32::black_alpha(c));
}

TEST(StudioTextures, AreCachedAsRackMaterialPrintsOnFirstPaint) {
    gui::testing::UiHarness h;
    using Cached = std::shared_ptr<dravo::Print>;
    // The lookup must name the exact stored type, the shared pointer, not the print itself. The
    // raw pointer returned is only borrowed from the context memory.
    auto find = [&](gui::Id id) -> const dravo::Print* {
        const Cached* c = h.ctx().memory().find<Cached>(id);
        return c ? c->get() : nullptr;
    };
    // Checked before any frame, so the entry found later can only come from painting.
    EXPECT_EQ(find(dravo_studio::surface_print_id(SurfaceMaterial::Wavy)), nullptr);
    h.run([](gui::Ui& ui) {
        dravo_studio::paint_hardware_texture(SurfaceMaterial::Wavy, ui.painter(), {{0, 0}, {100, 50}});
        dravo_studio::paint_knob_cap(ui.painter(), {200, 200}, 20, 7, {1, 0}, gui::Color32::white());
    });
    const dravo::Print* surface = find(dravo_studio::surface_print_id(SurfaceMaterial::Wavy));
    const dravo::Print* cap = find(dravo_studio::cap_print_id(7));
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(surface->name, "rack material");
    EXPECT_EQ(cap->name, "rack material");
    EXPECT_EQ(surface->base->width, 256u);
    EXPECT_EQ(cap->base->width, 136u);
    // Both prints carry the same name, so only their ids tell them apart.
    EXPECT_NE(surface->id, cap->id);
    // Remembers the image's address. Finding the same one after a second paint shows that the
    // cached image was kept and not generated again.
    const auto* base = surface->base.get();
    h.run([](gui::Ui& ui) {
        dravo_studio::paint_hardware_texture(SurfaceMaterial::Wavy, ui.painter(), {{0, 0}, {100, 50}});
    });
    EXPECT_EQ(find(dravo_studio::surface_print_id(SurfaceMaterial::Wavy))->base.get(), base);
}

}  // namespace
