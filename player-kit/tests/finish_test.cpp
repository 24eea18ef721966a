// The instrument finish: the generated textures (pinned bytes, repeatable, transparent outside
// their shapes), their one texture per kind and context, scale_rgb's limits, the per-role style
// and the section heading's narrow case.
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "gui/testing/ui_harness.hpp"
#include "panel_fixture.hpp"
#include "player_kit/panel/finish.hpp"
#include "support/sha256.hpp"

namespace {

using gui::Color32;
using player_kit::FinishKind;

// The digest covers the pixel words as they lie in memory, four bytes each, so it depends on the
// byte order of the machine. It leaves out width and height, which is why the callers check those
// separately.
std::string image_sha(const gui::ColorImage& image) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
    return support::sha256_hex(std::span(bytes, image.pixels.size() * 4));
}

// Pixels are stored row by row with red in the lowest byte and alpha in the highest: 0xFF0000C8
// reads as red 200, alpha 255. Nothing checks the range, so x and y must lie inside the image.
Color32 pixel(const gui::ColorImage& image, std::size_t x, std::size_t y) {
    const std::uint32_t p = image.pixels[y * image.width + x];
    return {std::uint8_t(p), std::uint8_t(p >> 8), std::uint8_t(p >> 16), std::uint8_t(p >> 24)};
}

TEST(InstrumentFinish, EachKindHasPinnedPixelsAndRepeatsThem) {
    struct Case {
        FinishKind kind;
        std::size_t width, height;
        std::string sha;
    };
    // A change to a single pixel changes the digest, so any deliberate change to a texture needs
    // its entry here renewed.
    const Case cases[] = {
        {FinishKind::GuitarNeck, 720, 192, 
         "a4a5eb9d36600913b919c9a0f02a5a2f08053491db60699881446ce8f27f7976"}, {FinishKind::BassNeck, 720, 192, 
         "7698616b073248936ea9d0fb9cd5e4e0e1ede15a70797c3c10b345f75d30318d"},
        {FinishKind::GuitarBody, 720, 192, 
         "3a6ce6fc77f081491ae3355395bca0437f166ce948633d472154d41e650d3276"}, {FinishKind::BassBody, 720, 192, 
         "8dbe0e10df4dd836c0c33f6a3112f3889c959b9942e82d6744180af182c96210"},
        {FinishKind::CrashCymbal, 256, 256, 
         "df836ad92c332b5700d0045f0903b7e85c2da3d10056a682802e462958f32aae"}, {FinishKind::Cymbal, 256, 256, 
         "a2bc59e95035db5372c2f797ce5fea4c626c8e37ac2a304067458bb9682215bf"},
        {FinishKind::DrumHead, 256, 256, 
         "1f3e9760880d973e41d3542e7792b85f396bbaf046b82796a61b328b3cf7fbf2"},  {FinishKind::BassPlate, 720, 192, 
         "633f7e581da59f5f1191ffa00ab798f137cad57aca5ba3d84cf27d638570b086"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        const gui::ColorImage image = player_kit::generate_finish_image(c.kind);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image_sha(image), c.sha);
        // A second generation must match the first, so the generator may not carry state from one
        // call to the next or draw on a varying seed.
        EXPECT_EQ(player_kit::generate_finish_image(c.kind), image);
    }
}

TEST(InstrumentFinish, DiscsAreClearOutsideTheirCircle) {
    for (const FinishKind kind : {FinishKind::CrashCymbal, FinishKind::Cymbal, FinishKind::DrumHead}) {
        const gui::ColorImage image = player_kit::generate_finish_image(kind);
        std::size_t outside = 0;
        for (std::size_t y = 0; y < image.height; ++y)
            for (std::size_t x = 0; x < image.width; ++x) {
                // Maps the pixel index to -1 up to just under 1: x = 0 gives -1, 128 gives 0 and
                // 255 gives about 0.992. The circle is therefore centred on pixel (128, 128), not
                // between pixels. The 256 is the pinned disc size and must change with it.
                const double dx = 2.0 * double(x) / 256.0 - 1.0;
                const double dy = 2.0 * double(y) / 256.0 - 1.0;
                // A point exactly on the circle counts as inside: (0, 128) has distance 1 and must
                // be opaque.
                if (std::hypot(dx, dy) > 1.0) {
                    ++outside;
                    EXPECT_EQ(pixel(image, x, y), Color32::transparent());
                } else {
                    // The edge is hard. A half-transparent rim pixel would fail here or in the
                    // branch above.
                    EXPECT_EQ(pixel(image, x, y).a, 255);
                }
            }
        // That share of 65536 pixels is about 14064, so 13000 leaves some room while still proving
        // that the outside branch ran.
        EXPECT_GT(outside, 13000u);  // the corners: about (4 − π)/4 of the image
    }
}

// Outside the outline there is nothing, then only a black shadow no darker than alpha 191; the
// shape itself is opaque. The body's tail and the plate's ends lie outside.
TEST(InstrumentFinish, OutlinedKindsAreClearBeyondTheirShadow) {
    for (const FinishKind kind : {FinishKind::GuitarBody, FinishKind::BassBody, FinishKind::BassPlate}) {
        SCOPED_TRACE(int(kind));
        const gui::ColorImage image = player_kit::generate_finish_image(kind);
        std::size_t clear = 0;
        for (const std::uint32_t p : image.pixels) {
            const Color32 c{std::uint8_t(p), std::uint8_t(p >> 8), std::uint8_t(p >> 16), std::uint8_t(p >> 24)};
            // Opaque pixels belong to the shape and may have any colour. Everything else must be
            // black with alpha 0 to 191, so a softened edge with alpha 192 to 254 would fail.
            if (c.a == 255) continue;
            EXPECT_EQ(c.r | c.g | c.b, 0);
            EXPECT_LE(c.a, 191);
            clear += c.a == 0;
        }
        // Without this an image that is opaque throughout would pass the loop above without one
        // check being made.
        EXPECT_GT(clear, 0u);
        // These are the middle 32 of the 192 rows, in the leftmost column. The next check takes
        // the centre of the 720 by 192 image, which must lie within the shape.
        for (std::size_t y = 80; y < 112; ++y) EXPECT_EQ(pixel(image, 0, y), Color32::transparent());
        EXPECT_EQ(pixel(image, 360, 96).a, 255);
    }
    // The plate must also be clear in all four corners, where not even its shadow may reach.
    const gui::ColorImage plate = player_kit::generate_finish_image(FinishKind::BassPlate);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{719, 0}, std::pair{719, 191}, std::pair{0, 191}})
        EXPECT_EQ(pixel(plate, std::size_t(x), std::size_t(y)), Color32::transparent());
}

// Channels are cut off, not rounded: 201 at 0.5 is 100.5 and gives 100, and 3 gives 1. At 2.0 red
// would be 402 and stops at 255. Converting NaN or an out-of-range double to an integer is
// undefined in C++, so the limits have to be applied before the conversion.
TEST(InstrumentFinish, ScaleRgbSaturatesTruncatesAndReadsNaNAsZero) {
    const Color32 base = Color32::from_rgb(201, 100, 3);
    struct Case {
        double factor;
        Color32 expected;
    };
    const Case cases[] = {
        {1.0, base},
        {0.5, Color32::from_rgb(100, 50, 1)},
        {2.0, Color32::from_rgb(255, 200, 6)},
        {1.0e9, Color32::from_rgb(255, 255, 255)},
        {-0.5, Color32::black()},
        {std::numeric_limits<double>::quiet_NaN(), Color32::black()},
        {std::numeric_limits<double>::infinity(), Color32::from_rgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(player_kit::scale_rgb(base, c.factor), c.expected);
    }
    // The result is opaque whatever alpha went in, here 20, even with a factor of 1.
    EXPECT_EQ(player_kit::scale_rgb(Color32::from_rgba_premultiplied(10, 10, 10, 20), 1.0).a, 255);
}

TEST(InstrumentFinish, OneTexturePerKindAndContext) {
    gui::testing::UiHarness h;
    const auto draw = [](gui::Ui& ui) {
        for (int k = 0; k < player_kit::kFinishKindCount; ++k)
            player_kit::paint_finish(ui.painter(), {{float(k) * 60.0f, 0}, {float(k) * 60.0f + 50.0f, 40}},
                                     FinishKind(k));
        // A ninth draw, repeating one kind at another size. It must reuse that kind's texture, so
        // the size drawn may not be part of the lookup.
        player_kit::paint_finish(ui.painter(), {{0, 100}, {90, 140}}, FinishKind::GuitarBody);
    };
    // The frame comes back by reference, and everything needed from it is read before the harness
    // runs again.
    const gui::FrameOutput& first = h.run(draw);
    std::size_t finishes = 0;
    for (const auto& set : first.textures_delta.set) {
        // The font atlas may be uploaded in the same frame and is not a finish, so it is left out
        // of the count.
        if (set.id == gui::TextureId::font_atlas()) continue;
        ++finishes;
        EXPECT_EQ(set.delta.options, (gui::TextureOptions{gui::TextureFilter::Linear, gui::TextureFilter::Linear,
                                                           gui::TextureWrapMode::ClampToEdge, 0}));
    }
    EXPECT_EQ(finishes, 8u);
    EXPECT_EQ(h.ctx().textures().live_count(), 8u);
    const gui::FrameOutput& second = h.run(draw);
    // On the second frame only the font atlas may still be uploaded. A finish appearing here would
    // mean that its texture is built anew each frame instead of being kept with the context.
    for (const auto& set : second.textures_delta.set) EXPECT_EQ(set.id, gui::TextureId::font_atlas());
    EXPECT_EQ(h.ctx().textures().live_count(), 8u);
}

TEST(InstrumentFinish, StyleFollowsTheRole) {
    using player::session::PartRole;
    struct Case {
        PartRole role;
        Color32 panel;
        std::uint8_t knob;
    };
    const Case cases[] = {{PartRole::Keys, Color32::from_rgb(0x15, 0x4E, 0x4A), 14},
                          {PartRole::Bass, Color32::from_rgb(0x18, 0x3F, 0x59), 7},
                          {PartRole::Drums, Color32::from_rgb(0x71, 0x35, 0x27), 3},
                          {PartRole::Guitar, Color32::from_rgb(0x57, 0x2D, 0x3D), 15}};
    for (const Case& c : cases) {
        player_kit::PlayerView view = player_kit::panel_testing::view_of(c.role);
        // The accent is taken from the view and not from the role, so a colour unlike any expected
        // panel colour is planted to show that it passes through unchanged.
        view.accent = Color32::from_rgb(1, 2, 3);
        const player_kit::InstrumentStyle style = player_kit::instrument_style(view);
        EXPECT_EQ(style.panel_colour, c.panel);
        EXPECT_EQ(style.knob_style, c.knob);
        EXPECT_EQ(style.accent, Color32::from_rgb(1, 2, 3));
        // The font family and the cream are the same for all four roles.
        EXPECT_EQ(style.font_family, "barlow");
        EXPECT_EQ(style.cream, Color32::from_rgb(0xF4, 0xE6, 0xC7));
    }
}

TEST(InstrumentFinish, NarrowHeadingDrawsOnlyItsRules) {
    // 34 lies just below the width of 35 at which the check below begins to expect the title, and
    // 200 leaves plenty of room for it.
    for (const float width : {34.0f, 200.0f}) {
        SCOPED_TRACE(width);
        gui::testing::UiHarness h;
        player_kit::panel_testing::install_fonts(h);
        h.run([&](gui::Ui& ui) {
            player_kit::paint_section_heading(ui, {{10, 10}, {10 + width, 30}}, "Mixer", Color32::from_rgb(9, 9, 9),
                                              true);
        });
        std::size_t texts = 0, rules = 0, dots = 0;
        for (const auto& s : h.log().shapes()) {
            texts += s.kind == gui::ShapeKind::Text;
            rules += s.kind == gui::ShapeKind::LineSegment;
            // Only circles filled with the accent passed in count as dots. Both dots and both
            // rules must be there at either width; only the text goes away.
            dots += s.kind == gui::ShapeKind::Circle && s.fill == Color32::from_rgb(9, 9, 9);
        }
        EXPECT_EQ(texts, width < 35.0f ? 0u : 1u);
        EXPECT_EQ(rules, 2u);
        EXPECT_EQ(dots, 2u);
    }
}

}  // namespace
