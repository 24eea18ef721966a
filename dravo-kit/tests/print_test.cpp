// Prints, atlases and the product mark: PNG refusals, premultiplication, level choice and cells.
#include "dravo/images/print.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dravo/images/png_decode.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Input for the fixture writer. The defaults give a 4 x 4 RGBA image with 8 bits per sample. When
// pixels are given they must fill every row, since the row pointers are computed from the size
// alone.
struct PngSpec {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    int colour = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    bool interlaced = false;
    Bytes pixels;  // rows as libpng takes them; zeros when empty
    Bytes palette_alpha;  // tRNS for a palette image
};

// Write callback for libpng: the io pointer is the Bytes object handed to png_set_write_fn, and
// each chunk of output is added at its end.
void append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Samples per pixel in the rows given to libpng. A palette pixel is a single index, hence 1; RGBA
// falls to the default.
int channels_of(int colour) {
    switch (colour) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
    }
}

// Declared ahead because the overload below ends by calling it, while its definition has to follow
// write_png.
Bytes encode(const PngSpec& s);

Bytes encode(std::uint32_t width, std::uint32_t height, int colour, int depth = 8, bool interlaced = false,
             Bytes pixels = {}, Bytes palette_alpha = {}) {
    PngSpec s;
    s.width = width;
    s.height = height;
    s.colour = colour;
    s.depth = depth;
    s.interlaced = interlaced;
    s.pixels = std::move(pixels);
    s.palette_alpha = std::move(palette_alpha);
    return encode(s);
}

// libpng reports by longjmp: only trivial locals live in this frame.
bool write_png(const PngSpec& s, png_bytep* rows, Bytes* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call lands here with a nonzero value, and both structs are freed
    // before reporting false. The jump skips destructors, which is why the pixel, row and output
    // buffers belong to the caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append, nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, s.width, s.height, s.depth, s.colour,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Index 0 is (10, 20, 30) and index 1 is (200, 100, 50). Transparency is given in the same
    // index order, so {255, 128} leaves index 0 opaque and makes index 1 about half transparent.
    static png_color palette[2] = {{10, 20, 30}, {200, 100, 50}};
    if (s.colour == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 2);
        if (!s.palette_alpha.empty())
            png_set_tRNS(png, info, s.palette_alpha.data(), static_cast<int>(s.palette_alpha.size()), nullptr);
    }
    // Writes the header chunks, so the palette and its transparency have to be set before this
    // call.
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Writes the PNG with libpng's full writer, so every layout the reader must refuse can be made.
Bytes encode(const PngSpec& s) {
    Bytes out;
    // Bytes per row, for sample depths that are whole bytes: a 16-bit RGBA row of 4 pixels takes 4
    // * 4 * 2 = 32. A depth under 8 would make this zero.
    const std::size_t stride = std::size_t{s.width} * channels_of(s.colour) * (s.depth / 8);
    // A local copy, because libpng takes non-const row pointers and the spec is const. It must
    // stay alive until write_png returns, as rows points into it.
    Bytes pixels = s.pixels.empty() ? Bytes(stride * s.height, 0) : s.pixels;
    std::vector<png_bytep> rows(s.height);
    for (std::uint32_t y = 0; y < s.height; ++y) rows[y] = pixels.data() + stride * y;
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller still receives
    // whatever bytes were written.
    if (!write_png(s, rows.data(), &out)) ADD_FAILURE() << "could not write the fixture";
    return out;
}

std::uint32_t texel(gui::Color32 c) { return c.to_u32(); }

TEST(PngDecode, RefusesWhatThePrintsCannotUse) {
    struct Case {
        const char* what;
        Bytes png;
        // Empty selects Full mode. A value selects Rows mode with that count, so 0 is a real
        // request for no rows and not the same as leaving it out.
        std::optional<std::uint32_t> rows;
    };
    Bytes truncated = encode(64, 64, PNG_COLOR_TYPE_RGB, 8, false, Bytes(64 * 64 * 3, 0x37));
    // The closing IEND chunk is only 12 bytes long, so cutting 40 also removes the end of the
    // image data and not just the trailer.
    truncated.resize(truncated.size() - 40);
    const Case cases[] = {
        {"4097 wide", encode(4097, 1, PNG_COLOR_TYPE_RGB), {}},
        {"2048 x 2049", encode(2048, 2049, PNG_COLOR_TYPE_RGB), {}},
        {"16-bit", encode(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 16), {}},
        {"grey", encode(4, 4, PNG_COLOR_TYPE_GRAY), {}},
        {"grey with alpha", encode(4, 4, PNG_COLOR_TYPE_GRAY_ALPHA), {}},
        {"interlaced in row mode", encode(4, 4, PNG_COLOR_TYPE_RGB, 8, true), 2u},
        {"no rows", encode(4, 4, PNG_COLOR_TYPE_RGB), 0u},
        {"more rows than the image", encode(4, 4, PNG_COLOR_TYPE_RGB), 5u},
        {"truncated", truncated, {}},
        {"not a PNG", Bytes(100, 0x42), {}},
        {"empty", Bytes{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dravo::PrintSource source{c.rows ? dravo::PrintMode::Rows : dravo::PrintMode::Full, c.rows.value_or(0),
                                        "p", c.png};
        EXPECT_FALSE(dravo::decode_print_png(source));
    }
    // The limits themselves are reachable: 4096 wide and 2048 x 2048 decode.
    EXPECT_TRUE(dravo::decode_print_png({dravo::PrintMode::Full, 0, "p", encode(4096, 1, PNG_COLOR_TYPE_RGB)}));
    // Exactly one row less than the refused 2048 x 2049 case, which pins the limit from both
    // sides, as 4096 and 4097 do for the width.
    EXPECT_TRUE(dravo::decode_print_png({dravo::PrintMode::Full, 0, "p", encode(2048, 2048, PNG_COLOR_TYPE_RGB)}));
}

// The expected colours carry alpha already multiplied in. For RGBA, 12 * 180 / 255 = 8.47 gives 8.
// For the palette with alpha, index 1 has alpha 128, so 200, 100 and 50 become 100, 50 and 25.
// Zero alpha clears the colour channels as well.
TEST(PngDecode, ColoursArriveOpaqueOrPremultiplied) {
    struct Case {
        const char* what;
        Bytes png;
        gui::Color32 first;
    };
    const Case cases[] = {
        {"RGBA", encode(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {12, 12, 12, 180}), {8, 8, 8, 180}},
        {"RGBA clear", encode(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {200, 100, 50, 0}), {0, 0, 0, 0}},
        {"RGB", encode(1, 1, PNG_COLOR_TYPE_RGB, 8, false, {200, 100, 50}), {200, 100, 50, 255}},
        {"palette", encode(1, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {1}), {200, 100, 50, 255}},
        {"palette with alpha", encode(1, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {1}, {255, 128}), {100, 50, 25, 128}},
        {"interlaced", encode(1, 1, PNG_COLOR_TYPE_RGB, 8, true, {1, 2, 3}), {1, 2, 3, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto print = dravo::decode_print_png({dravo::PrintMode::Full, 0, "p", c.png});
        // Stops the test on a failed decode, because the next line dereferences the print.
        ASSERT_TRUE(print);
        EXPECT_EQ(print->base->pixels.front(), texel(c.first));
    }
}

TEST(PngDecode, RowModeTakesTheFirstRows) {
    // Red holds the row and green the column, so a texel tells where it came from. The last one
    // kept from two rows of three is row 1, column 2: (1, 2, 9).
    Bytes pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) pixels.insert(pixels.end(), {std::uint8_t(y), std::uint8_t(x), 9});
    const Bytes png = encode(3, 4, PNG_COLOR_TYPE_RGB, 8, false, pixels);
    const auto print = dravo::decode_print_png({dravo::PrintMode::Rows, 2, "rows", png});
    ASSERT_TRUE(print);
    EXPECT_EQ(print->base->width, 3u);
    EXPECT_EQ(print->base->height, 2u);
    EXPECT_EQ(print->base->pixels.back(), texel({1, 2, 9, 255}));
    // Different parts of the same bytes are different prints.
    const auto whole = dravo::decode_print_png({dravo::PrintMode::Full, 0, "rows", png});
    ASSERT_TRUE(whole);
    // Name and bytes are the same in both sources, so the id has to take the mode or the row count
    // into account; otherwise a cache keyed by it could mix the two.
    EXPECT_NE(whole->id, print->id);
}

// Each channel is summed over the four texels on its own, 2 is added and the sum is divided by 4
// without remainder, so halves round up: 6 / 4 = 1.5 becomes 2, while 5 / 4 = 1.25 becomes 1.
TEST(HalveImage, EachTexelIsTheRoundedMeanOfFour) {
    struct Case {
        std::array<gui::Color32, 4> in;
        gui::Color32 out;
    };
    const Case cases[] = {
        {{{{0, 1, 2, 3}, {1, 1, 2, 3}, {2, 1, 2, 3}, {3, 1, 2, 3}}}, {2, 1, 2, 3}},          // 6 + 2 = 8, / 4
        {{{{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}}, {1, 0, 0, 0}},          // 5 + 2 = 7, / 4
        {{{{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}},
         {255, 255, 255, 255}},
        {{{{0, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, {0, 0, 0, 64}},       // 255 + 2 = 257, / 4
    };
    for (const Case& c : cases) {
        // 2 x 2 texels: (0,0) (1,0) on the first row, (0,1) (1,1) on the second.
        const gui::ColorImage in{2, 2, {texel(c.in[0]), texel(c.in[1]), texel(c.in[2]), texel(c.in[3])}};
        const gui::ColorImage out = dravo::halve_image(in);
        ASSERT_EQ(out.width, 1u);
        ASSERT_EQ(out.height, 1u);
        EXPECT_EQ(out.pixels[0], texel(c.out));
    }
    // Each output texel reads its own 2 x 2 block.
    gui::ColorImage wide{4, 2, {}};
    // Red runs 0, 10, 20, 30 on the first row and 40, 50, 60, 70 on the second. The left block
    // sums to 0 + 10 + 40 + 50 = 100, giving 25; the right one to 20 + 30 + 60 + 70 = 180, giving
    // 45.
    for (std::uint32_t i = 0; i < 8; ++i) wide.pixels.push_back(texel({std::uint8_t(i * 10), 0, 0, 255}));
    EXPECT_EQ(dravo::halve_image(wide).pixels,
              (std::vector<std::uint32_t>{texel({25, 0, 0, 255}), texel({45, 0, 0, 255})}));
}

// An image of one opaque colour, for tests that look only at sizes and texture handling.
gui::ColorImage solid(std::size_t w, std::size_t h) {
    return {w, h, std::vector<std::uint32_t>(w * h, texel({10, 20, 30, 255}))};
}

// Density divided by pixels per point gives texels per pixel. In these cases the image is halved
// as long as that ratio is at least 2, up to three times and only while both sides are even: 136
// goes to 68, 34 and 17. A density that is not finite keeps the base image.
TEST(PrintTexture, TheLevelFollowsTexelsPerPixel) {
    struct Case {
        std::size_t w, h;
        float density, ppp;
        std::size_t uploaded_w;
    };
    const Case cases[] = {
        {64, 64, 1.0f, 2.0f, 64},   // half a texel per pixel: the base
        {64, 64, 4.0f, 1.0f, 16},   // 4 -> 2 -> 1: two halvings
        {64, 64, 3.2f, 1.0f, 32},   // 3.2 -> 1.6: one
        {96, 96, 8.0f, 1.0f, 12},   // three halvings at most
        {136, 136, 8.0f, 1.0f, 17},
        {100, 75, 8.0f, 1.0f, 100},  // 75 is odd: never halved
        {64, 64, std::nanf(""), 1.0f, 64},
        {64, 64, INFINITY, 1.0f, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w * 1000 + c.density);
        gui::testing::UiHarness h;
        h.input().viewport.pixels_per_point = c.ppp;
        // A fresh print and harness for each case, so no level uploaded by an earlier case can
        // hide the upload that is counted here.
        dravo::Print print = dravo::new_print("print", 7, solid(c.w, c.h));
        std::vector<gui::ImageSet> uploads;
        h.run([&](gui::Ui& ui) { dravo::print_texture(print, ui.ctx(), c.density); });
        for (const auto& set : h.output().textures_delta.set)
            if (set.id != gui::TextureId::font_atlas()) uploads.push_back(set);
        // Exactly one upload: the levels passed on the way to the chosen one are not sent. The
        // font atlas travels in the same delta and was filtered out above.
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].delta.image.width, c.uploaded_w);
        EXPECT_EQ(uploads[0].delta.options.minification, gui::TextureFilter::Linear);
        EXPECT_EQ(uploads[0].delta.options.wrap_mode, gui::TextureWrapMode::ClampToEdge);
        // The level stays uploaded: asking again sends nothing.
        gui::TextureId again;
        h.run([&](gui::Ui& ui) { again = dravo::print_texture(print, ui.ctx(), c.density); });
        EXPECT_EQ(again, uploads[0].id);
        // Only the font atlas may appear in the second frame's delta; another id would mean the
        // level was uploaded again.
        for (const auto& set : h.output().textures_delta.set) EXPECT_EQ(set.id, gui::TextureId::font_atlas());
    }
}

TEST(AtlasCellUv, CellsAreInsetAndBadRequestsGiveNothing) {
    const Bytes png = encode(768, 512, PNG_COLOR_TYPE_RGB);
    gui::testing::UiHarness h;
    dravo::Atlas stage{{dravo::PrintMode::Full, 0, "Player print", png}, 1, 1, {}, false};
    // Four columns by two rows over 768 x 512 texels, so a cell measures 192 x 256. The print
    // starts empty and is filled by the first lookup.
    dravo::Atlas grid{{dravo::PrintMode::Full, 0, "grid", png}, 4, 2, {}, false};
    h.run([&](gui::Ui& ui) {
        auto& ctx = ui.ctx();
        const auto cell = dravo::atlas_cell_uv(stage, ctx, 0, 2.0f, 1.0f);
        ASSERT_TRUE(cell);
        // The inset is taken from all four sides and given as a share of the whole image: 2 to 768
        // - 2 = 766 across, 2 to 512 - 2 = 510 down.
        EXPECT_EQ(cell->uv, (gui::Rect{{2.0f / 768, 2.0f / 512}, {766.0f / 768, 510.0f / 512}}));
        // Cells count along the rows: 7 = 1 * 4 + 3. Its left edge is 3 * 192 / 768 = 0.75 and its
        // top 256 / 512 = 0.5.
        const auto last = dravo::atlas_cell_uv(grid, ctx, 7, 0.0f, 1.0f);  // column 3, row 1
        ASSERT_TRUE(last);
        EXPECT_EQ(last->uv, (gui::Rect{{0.75f, 0.5f}, {1.0f, 1.0f}}));
        EXPECT_FALSE(dravo::atlas_cell_uv(stage, ctx, 0, -1.0f, 1.0f));
        EXPECT_FALSE(dravo::atlas_cell_uv(stage, ctx, 0, std::nanf(""), 1.0f));
        // The atlas has a single cell, so index 1 is already past the end.
        EXPECT_FALSE(dravo::atlas_cell_uv(stage, ctx, 1, 2.0f, 1.0f));
        // 96 from the left and 96 from the right use up the full 192 and leave nothing to show;
        // the next check, with 95.5, still leaves one texel.
        EXPECT_FALSE(dravo::atlas_cell_uv(grid, ctx, 0, 96.0f, 1.0f));  // cells are 192 x 256
        EXPECT_TRUE(dravo::atlas_cell_uv(grid, ctx, 0, 95.5f, 1.0f));
    });
    const Bytes broken(png.begin(), png.begin() + png.size() / 2);
    dravo::Atlas bad{{dravo::PrintMode::Full, 0, "bad", broken}, 1, 1, {}, false};
    h.run([&](gui::Ui& ui) { EXPECT_FALSE(dravo::atlas_cell_uv(bad, ui.ctx(), 0, 2.0f, 1.0f)); });
    // The attempt is recorded although it gave no print, so a failed atlas can be told from one
    // that was never asked for.
    EXPECT_TRUE(bad.decode_tried);
    EXPECT_FALSE(bad.print);
}

TEST(ProductMark, OnlySmallRgbaImagesAndEachNameDecodedOnce) {
    gui::testing::UiHarness h;
    const Bytes mark = encode(256, 256, PNG_COLOR_TYPE_RGB_ALPHA);
    h.run([&](gui::Ui& ui) {
        auto& ctx = ui.ctx();
        // 1024 x 1024 is refused for its size, since the 512 x 512 RGBA image below is accepted;
        // the next two are within that size and fail on their colour type.
        EXPECT_FALSE(dravo::load_product_mark(ctx, "big", encode(1024, 1024, PNG_COLOR_TYPE_RGB_ALPHA)));
        EXPECT_FALSE(dravo::load_product_mark(ctx, "rgb", encode(512, 512, PNG_COLOR_TYPE_RGB)));
        EXPECT_FALSE(dravo::load_product_mark(ctx, "palette", encode(4, 4, PNG_COLOR_TYPE_PALETTE)));
        EXPECT_TRUE(dravo::load_product_mark(ctx, "edge", encode(512, 512, PNG_COLOR_TYPE_RGB_ALPHA)));
        const auto first = dravo::load_product_mark(ctx, "Tessaly", mark);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->size(), (std::array<std::size_t, 2>{256, 256}));
        // Cached by name, a failure as much as a success.
        EXPECT_EQ(dravo::load_product_mark(ctx, "Tessaly", {})->id(), first->id());
        // This name failed above with an RGB image, so even valid RGBA bytes give nothing under it
        // now. New data needs a new name.
        EXPECT_FALSE(dravo::load_product_mark(ctx, "rgb", mark));
    });
}

TEST(TextureSlot, ResetFreesTheTextureAndRestoresTheSettings) {
    gui::testing::UiHarness h;
    dravo::TextureSlot slot;
    h.run([&](gui::Ui& ui) {
        slot.texture = *ui.ctx().textures().load("editor", solid(2, 2), {});
        slot.geometry = {{1, 2}, {3, 4}};
        slot.settings = {9, 9, 9, 9};
    });
    // Copied out before the reset, which empties the slot and with it the only way here to learn
    // the id.
    const gui::TextureId id = slot.texture->id();
    // Runs inside a frame so that the release shows up in that frame's texture delta, which is
    // read at the end.
    h.run([&](gui::Ui&) { dravo::reset_texture_slot(slot); });
    EXPECT_FALSE(slot.texture);
    EXPECT_EQ(slot.geometry, gui::Rect{});
    // The settings go back to these fixed values and not to zeros.
    EXPECT_EQ(slot.settings, (std::array<std::uint8_t, 4>{0, 2, 3, 10}));
    EXPECT_EQ(h.output().textures_delta.free, std::vector<gui::TextureId>{id});
}

}  // namespace

namespace {

TEST(PlayerPrint, IsA768By512TrueColourPngWhoseOneCellIsInsetByTwoTexels) {
    // ImageMagick reads the committed file independently of our decoder.
    const std::string file = TESSALY_SOURCE_DIR "/dravo-kit/src/images/player_print.png";
    std::array<char, 256> line{};
    // The single quotes keep a path with spaces together as one shell argument.
    FILE* pipe = ::popen(("identify -format '%w %h %[type] %z' '" + file + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // fgets returns null when the command printed nothing, and a string must not be built from
    // null, so that case becomes an empty string.
    const std::string seen = std::fgets(line.data(), line.size(), pipe) ? line.data() : "";
    const int status = ::pclose(pipe);
    // A nonzero status skips the whole test, the decoder checks below included. With CI set the
    // test goes on and fails at the comparison instead, so a missing tool cannot go unnoticed
    // there.
    if (status != 0 && std::getenv("CI") == nullptr) GTEST_SKIP() << "ImageMagick's identify is not installed";
    EXPECT_EQ(seen, "768 512 TrueColor 8");

    const auto png = dravo::decode_png(dravo::player_print_source().png, dravo::PngTransform::None, {});
    ASSERT_TRUE(png);
    EXPECT_EQ(png->channels, 3);
    gui::testing::UiHarness h;
    dravo::Atlas stage{dravo::player_print_source(), 1, 1, {}, false};
    h.run([&](gui::Ui& ui) {
        // 768 texels shown over 400 points make a density of 1.92 texels per point.
        const auto cell = dravo::atlas_cell_uv(stage, ui.ctx(), 0, 2.0f, 768.0f / 400.0f);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->uv, (gui::Rect{{2.0f / 768, 2.0f / 512}, {766.0f / 768, 510.0f / 512}}));
        // The print exists only after the lookup above has decoded it, so this has to come second.
        EXPECT_EQ(stage.print->name, "Player print");
    });
}

}  // namespace
