/*
 * Checks the renderer at three depths: whole frames through render_primitives, one canvas tile
 * through render_tile, and the canvas laid over a surface through composite_tiles. The frame tests
 * send texture deltas and primitives in, then read the surface and the renderer's own fields, many
 * of which carry over from one frame to the next. The lower tests fill in the canvas and tile grid
 * by hand, so canvas size, column and row counts and the row-by-row tile flags have to agree with
 * each other. Expected blends come from the oracle, and the tile and composite tests repeat at
 * each runnable SIMD level.
 */
#include "raster/renderer/renderer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "raster_oracle.hpp"
#include "raster_test_support.hpp"

namespace raster {
namespace {

using testing::Image;
using testing::rgba;

TEST(RasterRenderer, StartsEmptyWithTheProcessorsLevel) {
    const RasterRenderer r = new_raster_renderer(1);
    EXPECT_EQ(r.bgra_order, 1);
    EXPECT_EQ(r.pair_rectangles, 1);
    EXPECT_EQ(r.classify_triangles, 1);
    EXPECT_EQ(r.generation_counter, 0u);
    EXPECT_EQ(r.canvas.width, 0u);
    EXPECT_TRUE(r.textures.empty());
    // Compared with detect_simd_level rather than the processor's own level, because the
    // environment may lower the result; the next check holds the upper bound.
    EXPECT_EQ(r.simd_level, detect_simd_level());
    EXPECT_LE(r.simd_level, cpu_simd_level());
}

// The variable is read again for each new renderer, so changing it between two constructions is
// enough to see both outcomes. It belongs to the whole process, hence the restore at the end.
TEST(RasterRenderer, TheEnvironmentCapsTheLevel) {
    const char* saved = std::getenv("TESSALY_RASTER_SIMD");
    // Copied before the first setenv, which may invalidate the pointer getenv returned. Afterwards
    // the pointer serves just as a set-or-unset mark, and it keeps a variable set to nothing apart
    // from one that was not set.
    const std::string keep = saved ? saved : "";
    setenv("TESSALY_RASTER_SIMD", "scalar", 1);
    EXPECT_EQ(new_raster_renderer(0).simd_level, SimdLevel::Scalar);
    setenv("TESSALY_RASTER_SIMD", "avx2", 1);
    EXPECT_EQ(new_raster_renderer(0).simd_level, cpu_simd_level());  // a cap never raises
    if (saved) setenv("TESSALY_RASTER_SIMD", keep.c_str(), 1);
    else unsetenv("TESSALY_RASTER_SIMD");
}

TEST(RasterRenderer, AnEmptyFrameLeavesTheSurfaceAndFollowsItsSize) {
    RasterRenderer r = new_raster_renderer(0);
    Image image(65, 1, rgba(1, 2, 3, 4));
    PixelSurface s = image.surface();
    render_primitives(r, s, {}, {}, 2.0f);
    EXPECT_EQ(image.pixels, std::vector<std::uint32_t>(65, rgba(1, 2, 3, 4)));
    // Tiles are 64 pixels wide, so 65 columns of pixels need a second tile that is one pixel wide.
    EXPECT_EQ(r.tile_columns, 2u);
    EXPECT_EQ(r.tile_rows, 1u);
    EXPECT_EQ(r.canvas.width, 65u);
    EXPECT_EQ(r.resized, 1);
    // The same size again: resized describes the latest frame, so it has to fall back to 0.
    render_primitives(r, s, {}, {}, 2.0f);
    EXPECT_EQ(r.resized, 0);
    EXPECT_EQ(r.skipped, 0u);
}

// An opaque page over two tile columns with a button that changes, and beside it a translucent
// pane over nothing that comes and goes: a caller
// that keeps its surface gets the bytes of one that does not, while tiles that are opaque and
// unchanged are not written again.
TEST(RasterRenderer, AKeptSurfaceGetsTheSameBytesWithoutUnchangedOpaqueTilesCopiedAgain) {
    // On the 200 x 130 surface the grid is 4 x 3 tiles, the last column 8 pixels wide and the last
    // row 2 high. The page fills columns 0 and 1 exactly, the button lies inside tile (0, 0), and
    // the pane touches columns 2 and 3 in rows 1 and 2.
    const ClippedPrimitive page = testing::clipped(testing::rect_mesh(0, 0, 128, 130, rgba(30, 40, 50, 255)));
    const auto button = [](std::uint8_t red) { return testing::clipped(testing::rect_mesh(5, 5, 50, 40, rgba(red, 9, 9, 255))); };
    const ClippedPrimitive pane = testing::clipped(testing::rect_mesh(130, 70, 200, 130, rgba(0, 40, 0, 120)));
    struct Frame {
        const char* what;
        std::vector<ClippedPrimitive> primitives;
        // A half-open range of pixel rows, widened to whole tile rows and cut at the surface
        // height: the pane starts at y = 70, so its range is 64 to 130. A button change adds tile
        // row 0, and one range has to span both. Removing the pane still reports its rows once;
        // {0, 0} means nothing changed.
        std::array<std::size_t, 2> changed_rows;  // what the kept surface may have changed
    };
    const std::vector<Frame> frames = {
        {"the first frame", {page, button(200), pane}, {0, 130}},
        {"the same frame", {page, button(200), pane}, {64, 130}},  // the pane blends again
        {"the button recoloured", {page, button(90), pane}, {0, 130}},
        {"the same frame again", {page, button(90), pane}, {64, 130}},
        {"the pane gone", {page, button(90)}, {64, 130}},
        {"no change", {page, button(90)}, {0, 0}},
        {"the pane back", {page, button(90), pane}, {64, 130}},
        {"no change at last", {page, button(90), pane}, {64, 130}},
    };
    RasterRenderer plain = new_raster_renderer(0), kept = new_raster_renderer(0);
    kept.surface_kept = 1;
    // Each renderer needs its own image with the same start, because the translucent pane is
    // blended onto whatever the previous frame left there.
    Image plain_image(200, 130, rgba(1, 2, 3, 255)), kept_image(200, 130, rgba(1, 2, 3, 255));
    PixelSurface plain_surface = plain_image.surface(), kept_surface = kept_image.surface();
    TexturesDelta atlas{{testing::white_atlas()}, {}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        render_primitives(plain, plain_surface, f.primitives, atlas, 1.0f);
        render_primitives(kept, kept_surface, f.primitives, atlas, 1.0f);
        // Cleared once both renderers have stored the atlas. Sending the full image again would
        // give the texture a new generation, and the later frames would no longer be repeats with
        // unchanged textures.
        atlas = {};
        // Fatal, since differences stay in the surfaces and would make the following frames fail
        // as well.
        ASSERT_EQ(kept_image.pixels, plain_image.pixels);
        // The extra parentheses keep the macro from splitting the array's braces at the comma.
        EXPECT_EQ((std::array{kept.changed_rows_begin, kept.changed_rows_end}), f.changed_rows);
    }

    // What the kept renderer leaves alone: a pixel changed behind its back in an unchanged opaque
    // tile stays; the translucent pane's tile is blended again; a button repainted is copied.
    const std::uint32_t poison = rgba(255, 0, 255, 255);
    kept_image.pixels[10 * 200 + 100] = poison;  // tile (1, 0)
    kept_image.pixels[10 * 200 + 10] = poison;   // tile (0, 0), the button's
    kept_image.pixels[100 * 200 + 150] = poison;  // tile (2, 1), the pane's
    const std::vector<ClippedPrimitive> pressed{page, button(60), pane};
    render_primitives(kept, kept_surface, pressed, {}, 1.0f);
    EXPECT_EQ(kept_image.at(100, 10), poison);
    EXPECT_EQ(kept_image.at(10, 10), rgba(60, 9, 9, 255));
    // The source colour is read from the kept canvas, which holds the pane before it meets the
    // surface; the poison is the backdrop because this tile is blended, not copied.
    EXPECT_EQ(kept_image.at(150, 100), oracle::blend_over(poison, kept.canvas.pixels[100 * 200 + 150]));
    // Another buffer is drawn in full.
    Image other(200, 130, poison);
    PixelSurface other_surface = other.surface();
    render_primitives(kept, other_surface, pressed, {}, 1.0f);
    // The primitives equal those of the previous frame, so the buffer is the sole difference. If
    // the renderer went by unchanged tiles alone, the poison would remain here as it did at this
    // spot in the kept image.
    EXPECT_EQ(other.at(100, 10), rgba(30, 40, 50, 255));
}

TEST(RasterRenderer, SkipsBrokenFramesButKeepsTheirTextures) {
    std::vector<std::uint32_t> pixels(12, 7);
    struct Case {
        const char* what;
        PixelSurface surface;
        float pixels_per_point;
    };
    // The surfaces are put together field by field, the last two being width - 1 and height - 1
    // where the side is not zero, because new_pixel_surface refuses a zero side, as checked at the
    // end. The pixel count case claims 5 x 3 = 15 pixels over a buffer of 12.
    const Case cases[] = {
        {"zero width", PixelSurface{pixels, 0, 3, 0, 2}, 1.0f},
        {"zero height", PixelSurface{pixels, 4, 0, 3, 0}, 1.0f},
        {"pixel count", PixelSurface{pixels, 5, 3, 4, 2}, 1.0f},
        {"zero scale", PixelSurface{pixels, 4, 3, 3, 2}, 0.0f},
        {"negative scale", PixelSurface{pixels, 4, 3, 3, 2}, -1.0f},
        {"NaN scale", PixelSurface{pixels, 4, 3, 3, 2}, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterRenderer r = new_raster_renderer(0);
        TexturesDelta delta;
        delta.set.push_back({TextureId{}, {ColorImage{1, 1, {5}}, {}, std::nullopt}});
        PixelSurface s = c.surface;
        render_primitives(r, s, {}, delta, c.pixels_per_point);
        // One skip for the frame alone: the delta's 1 x 1 image is sound and is stored although
        // nothing is drawn.
        EXPECT_EQ(r.skipped, 1u);
        EXPECT_EQ(r.textures.size(), 1u);
        EXPECT_EQ(pixels, std::vector<std::uint32_t>(12, 7));
    }
    EXPECT_FALSE(new_pixel_surface(pixels, 0, 3));
    EXPECT_FALSE(new_pixel_surface(pixels, 3, 0));
}

// A layer of one colour. The tile list is taken as given and not worked out from the rectangle, so
// a test can list a layer in fewer tiles than it touches, or in none.
Layer layer_at(std::uint64_t x0, std::uint64_t y0, std::uint64_t w, std::uint64_t h, std::uint32_t colour,
               std::vector<std::uint32_t> tiles) {
    Layer l;
    l.pixels.assign(w * h, colour);
    l.tiles = std::move(tiles);
    l.x0 = x0, l.y0 = y0, l.w = w, l.h = h;
    return l;
}

TEST(RenderTile, BlendsListedLayersInOrderInsideTheTileOnly) {
    for (SimdLevel level : testing::runnable_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        // The fill of 9s tells an untouched pixel from a cleared one, which reads 0.
        Canvas canvas{std::vector<std::uint32_t>(100 * 70, rgba(9, 9, 9, 9)), 100, 70, 99, 69};
        const Layer below = layer_at(50, 0, 40, 10, rgba(0, 0, 200, 255), {pack_tile(0, 0), pack_tile(1, 0)});
        const Layer above = layer_at(60, 5, 30, 10, rgba(100, 0, 0, 128), {pack_tile(1, 0)});
        const Layer unlisted = layer_at(70, 0, 5, 5, rgba(1, 1, 1, 1), {});
        Layer broken = layer_at(64, 0, 4, 4, rgba(2, 2, 2, 2), {pack_tile(1, 0)});
        // Leaves 15 pixels for a 4 x 4 layer. It must be counted and passed over whole, so (64, 0)
        // keeps the colour of the layer below.
        broken.pixels.pop_back();
        const std::vector<const Layer*> layers{&below, &above, &unlisted, &broken};
        EXPECT_EQ(render_tile(level, layers, canvas, 1, 0), 1u);  // the broken layer
        const auto at = [&](std::size_t x, std::size_t y) { return canvas.pixels[y * 100 + x]; };
        EXPECT_EQ(at(64, 0), rgba(0, 0, 200, 255));
        EXPECT_EQ(at(65, 6), oracle::blend_over(rgba(0, 0, 200, 255), rgba(100, 0, 0, 128)));  // the later on top
        EXPECT_EQ(at(99, 63), 0u);     // right column tile covers 64..99, cleared
        EXPECT_EQ(at(63, 0), rgba(9, 9, 9, 9));  // tile 0 untouched
        EXPECT_EQ(at(64, 64), rgba(9, 9, 9, 9));  // row 1 untouched
        EXPECT_EQ(at(72, 1), rgba(0, 0, 200, 255));  // the unlisted layer draws nothing
        EXPECT_EQ(render_tile(level, layers, canvas, 0, 1), 0u);
        EXPECT_EQ(at(0, 64), 0u);  // a tile no layer lists ends transparent
        // Column 2 would start at x = 128, past the canvas width of 100; the call reports one skip
        // instead of drawing.
        EXPECT_EQ(render_tile(level, layers, canvas, 2, 0), 1u);  // outside the canvas
    }
}

TEST(CompositeTiles, BlendsCoveredTilesOnlyAndRefusesMismatchedSizes) {
    for (SimdLevel level : testing::runnable_levels()) {
        RasterRenderer r = new_raster_renderer(0);
        r.simd_level = level;
        r.canvas = Canvas{std::vector<std::uint32_t>(100 * 10, rgba(50, 0, 0, 128)), 100, 10, 99, 9};
        r.tile_columns = 2;
        r.tile_rows = 1;
        r.tile_flags = {0, TILE_COVERED};
        Image image(100, 10, rgba(0, 100, 0, 255));
        PixelSurface s = image.surface();
        ASSERT_TRUE(composite_tiles(r, s));
        EXPECT_EQ(image.at(63, 9), rgba(0, 100, 0, 255));
        EXPECT_EQ(image.at(64, 0), oracle::blend_over(rgba(0, 100, 0, 255), rgba(50, 0, 0, 128)));
        EXPECT_EQ(image.at(99, 9), image.at(64, 0));
        // 10 x 100 holds the same 1000 pixels as the 100 x 10 canvas, so comparing counts alone
        // would let it through. A refusal must leave the pixels as they were.
        Image other(10, 100, 3);
        PixelSurface wrong = other.surface();
        EXPECT_FALSE(composite_tiles(r, wrong));  // same count, other shape
        EXPECT_EQ(other.pixels, std::vector<std::uint32_t>(1000, 3));
    }
}


// Opaque runs of every length and start (copied) between translucent, transparent and
// saturating alpha-0 pixels (blended), on a tile row whose width is not a multiple of four.
TEST(CompositeTiles, MixedOpaqueAndTranslucentRowsMatchTheBlend) {
    // A fixed seed, set once before the loop: the sequence runs on from level to level, so each
    // level gets different pixels.
    std::srand(5);
    for (SimdLevel level : testing::runnable_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        // The second tile is 70 - 64 = 6 pixels wide, which leaves a remainder of two after a
        // group of four.
        constexpr std::size_t kW = 70, kH = 40;
        RasterRenderer r = new_raster_renderer(0);
        r.simd_level = level;
        r.canvas = Canvas{std::vector<std::uint32_t>(kW * kH), kW, kH, kW - 1, kH - 1};
        std::size_t at = 0;
        while (at < r.canvas.pixels.size()) {
            const std::size_t run = 1 + static_cast<std::size_t>(std::rand() % 13);
            // Kind 0 is opaque, 1 has a random alpha for each pixel, 2 has alpha 0 but keeps its
            // colour, and 3 is all zero.
            const int kind = std::rand() % 4;
            for (std::size_t k = 0; k < run && at < r.canvas.pixels.size(); ++k, ++at) {
                const auto c = [] { return static_cast<std::uint32_t>(std::rand() % 256); };
                const std::uint32_t a = kind == 0 ? 255 : kind == 1 ? c() : 0;
                // Colour is premultiplied, so channels are capped at alpha: a draw of 180 under
                // alpha 100 becomes 100. At alpha 0 the cap is lifted to 255, which gives pixels
                // that add light without covering and can push a channel past 255, where the blend
                // has to saturate.
                r.canvas.pixels[at] = kind == 3 ? 0 : rgba(std::min(c(), a == 0 ? 255u : a), std::min(c(), a == 0 ? 255u : a), std::min(c(), a == 0 ? 255u : a), a);
            }
        }
        r.tile_columns = 2;
        r.tile_rows = 1;
        r.tile_flags = {TILE_COVERED, TILE_COVERED};
        Image image(kW, kH);
        for (auto& p : image.pixels) p = rgba(std::rand() % 256, std::rand() % 256, std::rand() % 256, std::rand() % 256);
        std::vector<std::uint32_t> want = image.pixels;
        // Worked out before compositing, which overwrites the image that serves as backdrop.
        for (std::size_t i = 0; i < want.size(); ++i) want[i] = oracle::blend_over(want[i], r.canvas.pixels[i]);
        PixelSurface s = image.surface();
        ASSERT_TRUE(composite_tiles(r, s));
        EXPECT_EQ(image.pixels, want);
    }
}

// Neighbouring tiles are composited together: every tile still gets its own treatment (copied
// when known opaque, blended otherwise, left alone when uncovered), on a grid whose last column
// and row are narrower than a tile.
TEST(CompositeTiles, NeighbouringTilesKeepTheirOwnTreatment) {
    enum Kind : std::uint8_t { Uncovered, Blended, Opaque };
    constexpr std::size_t kColumns = 4, kRows = 2, kW = 3 * kTileSize + 30, kH = kTileSize + 20;
    // Indexed as row * kColumns + column. The order puts different treatments side by side and
    // also ends row 1 with two opaque tiles, the second being the narrow one.
    const std::array<Kind, kColumns * kRows> kinds{Blended, Uncovered, Blended, Opaque,  // row 0
                                                  Opaque,  Blended, Opaque,    Opaque};
    for (SimdLevel level : testing::runnable_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        RasterRenderer r = new_raster_renderer(0);
        r.simd_level = level;
        r.canvas = Canvas{std::vector<std::uint32_t>(kW * kH), kW, kH, kW - 1, kH - 1};
        r.tile_columns = kColumns;
        r.tile_rows = kRows;
        r.tile_flags.assign(kColumns * kRows, 0);
        r.tile_opaque.assign(kColumns * kRows, 0);
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            r.tile_flags[i] = kinds[i] == Uncovered ? 0 : TILE_COVERED;
            // This flag promises that the tile's canvas pixels all have alpha 255, which the fill
            // below keeps to; a tile marked opaque is copied without blending.
            r.tile_opaque[i] = kinds[i] == Opaque ? 1 : 0;
        }
        Image image(kW, kH);
        std::vector<std::uint32_t> want(kW * kH);
        for (std::size_t y = 0; y < kH; ++y)
            for (std::size_t x = 0; x < kW; ++x) {
                const std::size_t at = y * kW + x;
                const Kind kind = kinds[(y / kTileSize) * kColumns + x / kTileSize];
                // Values stay within 0 to 199, so image channels fit under alpha 200 and the
                // halved canvas channels, at most 99, fit under alpha 100: both remain valid
                // premultiplied colours.
                const auto byte = [&](std::size_t salt) { return static_cast<std::uint32_t>((x * 7 + y * 13 + salt) % 200); };
                image.pixels[at] = rgba(byte(1), byte(2), byte(3), 200);
                r.canvas.pixels[at] = rgba(byte(4) / 2, byte(5) / 2, byte(6) / 2, kind == Opaque ? 255 : 100);
                // Uncovered tiles have visible canvas pixels too, so ignoring their flag would
                // show up as a change. Opaque tiles need no case of their own, because blending a
                // pixel of alpha 255 gives that pixel.
                want[at] = kind == Uncovered ? image.pixels[at] : oracle::blend_over(image.pixels[at], r.canvas.pixels[at]);
            }
        PixelSurface s = image.surface();
        ASSERT_TRUE(composite_tiles(r, s));
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(image.pixels[i], want[i]) << "pixel " << i % kW << ", " << i / kW;
    }
}

}  // namespace
}  // namespace raster
