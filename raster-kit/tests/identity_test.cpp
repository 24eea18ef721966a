/*
 * Checks the path from a mesh to a painted layer: prepare_mesh scales and orders the triangles,
 * primitive_identity turns the result into a cache key, build_paint_job answers with a skip, a
 * reuse or a new layer, and collect_layer_tiles lists which tiles of a layer hold pixels.
 * JobFixture owns the textures, generations and layer cache that a PaintContext points to, so a
 * test can change them between two jobs and see the answer change. The last tests paint the same
 * primitives into zeroed and into recycled buffers, and finally through whole frames, and require
 * equal results.
 */
#include "raster/renderer/identity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "raster/renderer/paint_job.hpp"
#include "raster/renderer/renderer.hpp"
#include "raster_test_support.hpp"

namespace raster {
namespace {

using testing::rgba;
using testing::vertex;

PreparedMesh golden_mesh() {
    return PreparedMesh{TextureId{TextureKind::User, 0x100000007},
                        {0, 1, 2},
                        {{1.0f, 2.0f, 0.25f, 0.5f, 0x11223344u},
                         {30.0f, 2.0f, 0.75f, 0.5f, 0x55667788u},
                         {1.0f, 40.0f, 0.0f, 1.0f, 0x99AABBCCu}}};
}

// Builds the identity that the cases below vary one argument at a time. The generation is filed
// under golden_mesh()'s own texture, not under the texture of the mesh passed in, so a mesh with
// another texture finds no entry and gets generation 0.
PrimitiveIdentity golden(PreparedMesh mesh = golden_mesh(), std::array<float, 4> bounds = {1, 2, 30, 40},
                         std::uint64_t index = 5, std::uint64_t generation = 3) {
    TextureGenerations generations{{golden_mesh().texture, generation}};
    return primitive_identity(index, bounds, std::move(mesh), generations);
}

// The value was worked out by a separate script from the stated word order and mix.
TEST(PrimitiveIdentity, HashesTheStatedWordsInOrder) {
    // A fixed number pins the hash itself: a change to the word order or the mix fails here even
    // if identities still compare consistently with each other.
    EXPECT_EQ(golden().identity_hash, 0x97C31A60u);
    EXPECT_EQ(golden().texture_generation, 3u);
    EXPECT_EQ(primitive_identity(5, {1, 2, 30, 40}, golden_mesh(), {}).texture_generation, 0u);
}

TEST(PrimitiveIdentity, EveryFieldThatDecidesPixelsTellsIdentitiesApart) {
    struct Case {
        const char* what;
        PrimitiveIdentity other;
        bool equal, same_hash;
    };
    PreparedMesh colour = golden_mesh();
    colour.vertices[1].colour ^= 1;
    PreparedMesh texture = golden_mesh();
    texture.texture.kind = TextureKind::Managed;
    // The hash can be equal for identities that differ, so a lookup must not rely on it alone;
    // equality has to compare the full vertex list.
    PreparedMesh unreferenced = golden_mesh();
    unreferenced.vertices.push_back(vertex(9, 9, 0));
    // The golden value is +0, and +0 == -0 as floats, so this case passes only if the bits are
    // compared rather than the numbers.
    PreparedMesh negative_zero = golden_mesh();
    negative_zero.vertices[2].u = -0.0f;
    // The same triangle started from another corner counts as a different identity: the index list
    // is compared as it stands.
    PreparedMesh order = golden_mesh();
    order.indices = {1, 2, 0};
    const Case cases[] = {
        {"the same", golden(), true, true},
        {"a vertex colour", golden(colour), false, false},
        {"the texture kind", golden(texture), false, false},
        {"-0 against +0 u", golden(negative_zero), false, false},
        {"index order", golden(order), false, false},
        {"a bound", golden(golden_mesh(), {1, 2, 30, 41}), false, false},
        {"the position in the frame", golden(golden_mesh(), {1, 2, 30, 40}, 6), false, false},
        {"the texture generation", golden(golden_mesh(), {1, 2, 30, 40}, 5, 4), false, false},
        // Vertices that no index names do not enter the hash, but they do enter the equality.
        {"an unreferenced vertex", golden(unreferenced), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.other == golden(), c.equal);
        EXPECT_EQ(c.other.identity_hash == golden().identity_hash, c.same_hash);
    }
}

TEST(PrepareMesh, ScalesSwapsBytesWidensBoundsAndTurnsTrianglesClockwise) {
    // Listed counter-clockwise on the screen (y down): the last two indices are exchanged.
    const Mesh mesh{{0, 1, 2}, {vertex(10.25f, 3, rgba(1, 2, 3, 4)), vertex(10, 20, 0), vertex(30, 3, 0), vertex(NAN, -5, 0)}, {}};
    constexpr float kMax = std::numeric_limits<float>::max();
    // The bounds start inverted, so the first usable coordinate replaces both ends. prepare_mesh
    // widens them in place rather than returning them.
    Point2 lo{kMax, kMax}, hi{-kMax, -kMax};
    // Scaled by 2, the corners are (20.5, 6), (20, 40) and (60, 6). The cross product of the two
    // edges from the first corner is -0.5 x 0 - 34 x 39.5 = -1343, negative and so
    // counter-clockwise with y down, which causes the exchange. The fourth vertex is named by no
    // index but still takes part in the bounds.
    const PreparedMesh out = prepare_mesh(true, 2.0f, mesh, lo, hi);
    EXPECT_EQ(out.vertices[0].x, 20.5f);
    EXPECT_EQ(out.vertices[0].y, 6.0f);
    EXPECT_EQ(out.vertices[0].colour, rgba(3, 2, 1, 4));
    EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    // The NaN x is passed over; its y (-10) still counts.
    EXPECT_EQ(lo, (Point2{20.0f, -10.0f}));
    EXPECT_EQ(hi, (Point2{60.0f, 40.0f}));
    // Feeds the corrected order back in: a version that exchanged the indices unconditionally
    // would return {0, 1, 2} here.
    const PreparedMesh again = prepare_mesh(false, 1.0f, Mesh{out.indices, mesh.vertices, {}}, lo, hi);
    EXPECT_EQ(again.indices, (std::vector<std::uint32_t>{0, 2, 1}));  // already clockwise: kept
}

TEST(CollectLayerTiles, ListsOnlyTilesWithANonZeroPixel) {
    // The layer covers canvas columns 60..69 and so straddles the tile edge at 64. Tiles are
    // counted on the canvas, not from the layer's own corner, which would put all ten columns into
    // one tile.
    Layer layer = new_layer(60, 0, 10, 3, 0);
    for (std::size_t x = 0; x < 4; ++x) layer.pixels[1 * 10 + x] = 0x01000000u;  // columns 60..63
    collect_layer_tiles(layer, 4, 4);
    EXPECT_EQ(layer.tiles, (std::vector<std::uint32_t>{pack_tile(0, 0)}));
    layer.pixels[2 * 10 + 9] = 1;  // column 69: tile 1
    collect_layer_tiles(layer, 4, 4);
    EXPECT_EQ(layer.tiles, (std::vector<std::uint32_t>{pack_tile(0, 0), pack_tile(1, 0)}));
    // Each call builds the list anew; if it appended, the tiles of the two earlier calls would
    // still be there.
    collect_layer_tiles(layer, 1, 4);  // a grid of one column cuts tile 1 off
    EXPECT_EQ(layer.tiles, (std::vector<std::uint32_t>{pack_tile(0, 0)}));
    Layer blank = new_layer(0, 0, 200, 200, 0);
    collect_layer_tiles(blank, 4, 4);
    EXPECT_TRUE(blank.tiles.empty());
    // Even with no tile listed, the vector holds room for 64 entries.
    EXPECT_EQ(blank.tiles.capacity(), 64u);
}

// Beside each tile: the rectangle of its non-zero pixels, from the tile's corner, and whether the
// layer is opaque over all of the tile that lies on the canvas.
TEST(CollectLayerTiles, GivesEachTileItsInkAndWhetherItIsSolid) {
    Layer layer = new_layer(10, 5, 150, 100, 0);  // canvas columns 10..159, rows 5..104
    layer.pixels[(20 - 5) * 150 + (30 - 10)] = 0x80000000u;  // (30, 20): tile (0, 0)
    layer.pixels[(40 - 5) * 150 + (50 - 10)] = 1;             // (50, 40): tile (0, 0)
    for (std::size_t y = 64 - 5; y < 100; ++y)                // rows 64..104, columns 64..127 opaque
        for (std::size_t x = 64 - 10; x < 128 - 10; ++x) layer.pixels[y * 150 + x] = 0xFF000000u;
    collect_layer_tiles(layer, 3, 2, 200, 105);  // the canvas ends at row 105: tile row 1 has 41 rows
    ASSERT_EQ(layer.tiles, (std::vector<std::uint32_t>{pack_tile(0, 0), pack_tile(1, 1)}));
    ASSERT_EQ(layer.ink.size(), 2u);
    // The upper bounds are exclusive: the last pixel of this tile is (50, 40), so the ink ends at
    // 51 and 41. It spans the empty space between the two pixels as well.
    EXPECT_EQ(layer.ink[0], (TileInk{30, 20, 51, 41, 0}));
    EXPECT_EQ(layer.ink[1], (TileInk{0, 0, 64, 41, 1}));
    // Without an extent the canvas is the full grid, 3 x 64 by 2 x 64 = 192 x 128. Rows 105..127
    // of the tile then lie on the canvas but outside the layer, so the same ink is no longer
    // solid.
    collect_layer_tiles(layer, 3, 2);  // on the grid's own extent the tile's lower rows are not covered
    EXPECT_EQ(layer.ink[1], (TileInk{0, 0, 64, 41, 0}));
    // Alpha 254 is still non-zero, so the ink rectangle keeps its size; only the solid flag may
    // change.
    layer.pixels[(70 - 5) * 150 + (100 - 10)] = 0xFE000000u;  // one pixel short of opaque
    collect_layer_tiles(layer, 3, 2, 200, 105);
    EXPECT_EQ(layer.ink[1].solid, 0);
}

// Holds what a paint job looks up. The context keeps pointers to these members, so the fixture
// must outlive it, and later changes to the maps are seen through a context made earlier. The tile
// grid is rounded up: a width of 100 gives ceil(100 / 64) = 2 columns.
struct JobFixture {
    TextureTable textures;
    TextureGenerations generations;
    LayerCache layers;
    PaintContext context(float width, float height) {
        return PaintContext{static_cast<std::uint64_t>(std::ceil(width / 64)), static_cast<std::uint64_t>(std::ceil(height / 64)),
                            {width, height}, &textures, &generations, &layers};
    }
    JobFixture() { textures[TextureId{}] = testing::make_texture(1, 1, {0xFFFFFFFFu}); }
};

TEST(BuildPaintJob, SizesTheLayerAndPicksThePrecision) {
    JobFixture f;
    // The surface is wider than the widest case, so clamping to it cannot shorten the 9000 and
    // hide the refusal.
    const auto ctx = f.context(10000, 100);
    struct Case {
        const char* what;
        float width;
        bool painted;
        SubpixelPrecision precision;
    };
    const Case cases[] = {{"9000 wide", 9000, false, {}}, {"5000 wide", 5000, true, SubpixelPrecision::Coarse},
                          {"100 wide", 100, true, SubpixelPrecision::Fine}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto outcome = build_paint_job(ctx, 0, testing::clipped(testing::rect_mesh(0, 0, c.width, 1, ~0u)), 1.0f);
        const auto* paint = std::get_if<PaintNew>(&outcome);
        ASSERT_EQ(paint != nullptr, c.painted);
        if (!paint) continue;
        EXPECT_EQ(paint->precision, c.precision);
        EXPECT_EQ(paint->layer.w, static_cast<std::uint64_t>(c.width));
        EXPECT_EQ(paint->layer.pixels[0], ~0u);
    }
}

TEST(BuildPaintJob, ClampsBoundsToTheSurfaceAndSkipsWhatCannotPaint) {
    JobFixture f;
    const auto ctx = f.context(100, 50);
    const Mesh big = testing::rect_mesh(-20, -20, 500, 500, ~0u);
    const auto outcome = build_paint_job(ctx, 3, testing::clipped(big, {-10, -10, 1000, 1000}), 1.0f);
    const auto& paint = std::get<PaintNew>(outcome);
    // The mesh reaches from -20 to 500 and the clip from -10 to 1000, so the surface decides all
    // four sides. Columns 0..99 touch two tiles and rows 0..49 only one row of them.
    EXPECT_EQ(paint.identity.bounds, (std::array<float, 4>{0, 0, 100, 50}));
    EXPECT_EQ(paint.layer.w, 100u);
    EXPECT_EQ(paint.layer.h, 50u);
    EXPECT_EQ(paint.layer.primitive_index, 3u);
    EXPECT_EQ(paint.layer.tiles, (std::vector<std::uint32_t>{pack_tile(0, 0), pack_tile(1, 0)}));

    // A rectangle has six indices over four vertices, so a seventh index leaves an incomplete
    // triangle, and index 9 names no vertex. Only such malformed meshes set the broken flag; the
    // other cases are valid input with nothing to paint.
    Mesh broken = big;
    broken.indices.push_back(0);
    Mesh beyond = big;
    beyond.indices[5] = 9;
    struct Case {
        const char* what;
        ClippedPrimitive primitive;
        bool broken;
    };
    const Case cases[] = {
        {"a paint callback", ClippedPrimitive{{0, 0, 10, 10}, PaintCallback{}}, false},
        {"an empty mesh", testing::clipped(Mesh{}), false},
        {"a NaN clip", testing::clipped(big, {NAN, 0, 10, 10}), false},
        {"an empty clip", testing::clipped(big, {5, 5, 5, 10}), false},
        {"a mesh off the surface", testing::clipped(testing::rect_mesh(200, 0, 300, 10, ~0u)), false},
        {"indices not in threes", testing::clipped(broken), true},
        {"an index beyond the vertices", testing::clipped(beyond), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto skipped = build_paint_job(ctx, 0, c.primitive, 1.0f);
        ASSERT_TRUE(std::holds_alternative<PaintSkip>(skipped));
        EXPECT_EQ(std::get<PaintSkip>(skipped).broken, c.broken);
    }
}

TEST(BuildPaintJob, ReusesOnlyAnEqualIdentityAtTheSamePosition) {
    JobFixture f;
    const auto ctx = f.context(100, 100);
    const ClippedPrimitive button = testing::clipped(testing::rect_mesh(10.5f, 10, 30, 20, rgba(9, 9, 9, 255)));
    auto first = std::get<PaintNew>(build_paint_job(ctx, 2, button, 1.0f));
    // The test fills the cache itself. ctx points at f.layers, so the next call finds the entry
    // without a new context.
    f.layers.emplace(first.identity, first.layer);
    const auto again = build_paint_job(ctx, 2, button, 1.0f);
    ASSERT_TRUE(std::holds_alternative<PaintReuse>(again));
    EXPECT_EQ(std::get<PaintReuse>(again).x0, 10u);
    // The position in the frame is part of the identity, so the same button in another place is
    // painted again.
    EXPECT_TRUE(std::holds_alternative<PaintNew>(build_paint_job(ctx, 3, button, 1.0f)));
    f.generations[TextureId{}] = 9;  // a new upload of the texture
    EXPECT_TRUE(std::holds_alternative<PaintNew>(build_paint_job(ctx, 2, button, 1.0f)));
}

// A layer painted into a recycled buffer (left as the pool gives it) is the layer painted into a
// zeroed one: its pixels, its tiles and its ink, whether its first rectangle covers it (the
// buffer is then never cleared) or not.
TEST(BuildPaintJob, ARecycledBufferPaintsAsAFreshOne) {
    JobFixture f;
    f.textures[TextureId{TextureKind::User, 1}] =
        testing::make_texture(2, 2, {rgba(255, 0, 0, 255), rgba(0, 0, 0, 0), rgba(0, 80, 0, 80), rgba(9, 9, 9, 255)});
    const auto ctx = f.context(300, 170);
    Mesh covered_then_more = testing::rect_mesh(3, 7, 150, 140, rgba(20, 30, 40, 255));
    covered_then_more.vertices.push_back(testing::vertex(10, 10, rgba(0, 0, 0, 100)));
    covered_then_more.vertices.push_back(testing::vertex(90, 20, rgba(0, 0, 0, 100)));
    covered_then_more.vertices.push_back(testing::vertex(40, 100, rgba(0, 0, 0, 100)));
    // The rectangle owns vertices 0..3, so the three added ones are 4, 5 and 6. They lie inside it
    // and leave the layer's box unchanged.
    covered_then_more.indices.insert(covered_then_more.indices.end(), {4, 5, 6});
    Mesh fan = testing::rect_mesh(70.25f, 66, 240, 169.5f, rgba(5, 6, 7, 255));
    fan.indices = {0, 1, 2};  // one triangle: most of the box stays empty
    struct Case {
        const char* what;
        ClippedPrimitive primitive;
    };
    const Case cases[] = {
        {"an opaque rectangle over its layer, then a blend", testing::clipped(covered_then_more)},
        {"a rectangle from the middle of a pixel row", testing::clipped(testing::rect_mesh(3, 7.5f, 150, 140, rgba(20, 30, 40, 255)))},
        {"an opaque rectangle on the canvas edge", testing::clipped(testing::rect_mesh(250, 100, 310, 180, rgba(1, 2, 3, 255)))},
        {"a translucent rectangle", testing::clipped(testing::rect_mesh(64, 0, 128, 64, rgba(0, 0, 50, 128)))},
        {"a textured rectangle", testing::clipped(testing::rect_mesh(12.5f, 3, 200, 99, rgba(255, 255, 255, 255),
                                                                      TextureId{TextureKind::User, 1}, 0, 0, 1, 1))},
        {"a rectangle the clip cuts", testing::clipped(testing::rect_mesh(0, 0, 100, 100, rgba(7, 7, 7, 255)), {20.5f, 0, 60, 50})},
        {"a lone triangle", testing::clipped(fan)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fresh = build_paint_job(ctx, 1, c.primitive, 1.0f);
        ASSERT_TRUE(std::holds_alternative<PaintNew>(fresh));
        const Layer& want = std::get<PaintNew>(fresh).layer;
        LayerPool pool;
        // The buffer has exactly the layer's size and is full of a non-zero pattern, so a pixel
        // that the job neither paints nor clears differs from the zeroed version.
        pool.pixels.give_back(std::vector<std::uint32_t>(want.pixels.size(), 0xA5A5A5A5u));
        turn_layer_pool(pool);
        // The pool goes into a copy of the context, so the fresh job of the next case still runs
        // without one.
        PaintContext pooled = ctx;
        pooled.layer_pool = &pool;
        const auto recycled = build_paint_job(pooled, 1, c.primitive, 1.0f);
        ASSERT_TRUE(std::holds_alternative<PaintNew>(recycled));
        const Layer& got = std::get<PaintNew>(recycled).layer;
        // Without this check, a job that ignored the pool and allocated its own buffer would pass
        // all the comparisons below.
        EXPECT_EQ(pool.pixels.available_bytes, 0u) << "the recycled buffer was used";
        EXPECT_TRUE(got.pixels == want.pixels);
        EXPECT_EQ(got.tiles, want.tiles);
        EXPECT_EQ(got.ink, want.ink);
    }
}

// A large layer whose triangles reach only some of its tiles is drawn into those tiles of a
// recycled buffer alone: it lists the tiles and ink of the layer painted into a zeroed buffer,
// with the same pixels in each of them, and the frame it ends up in has the cold frame's bytes.
TEST(BuildPaintJob, ASparseLayerInARecycledBufferListsWhatAFreshOneDoes) {
    JobFixture f;
    const auto ctx = f.context(600, 400);
    // Several meshes joined into one, as the toolkit sends a stroke or a row of glyphs.
    const auto joined = [](std::initializer_list<Mesh> parts) {
        Mesh out;
        for (const Mesh& part : parts) {
            // The base has to be read before this part's vertices are appended: the second
            // rectangle's indices start at 4, the third's at 8.
            const auto base = static_cast<std::uint32_t>(out.vertices.size());
            for (std::uint32_t i : part.indices) out.indices.push_back(base + i);
            out.vertices.insert(out.vertices.end(), part.vertices.begin(), part.vertices.end());
        }
        return out;
    };
    const std::uint32_t line = rgba(200, 200, 200, 160);
    struct Case {
        const char* what;
        Mesh mesh;
    };
    const Case cases[] = {
        {"an outline of a panel",
         joined({testing::rect_mesh(20.5f, 30, 560, 31.5f, line), testing::rect_mesh(20.5f, 370, 560, 371.5f, line),
                 testing::rect_mesh(20.5f, 30, 22, 371.5f, line), testing::rect_mesh(558.5f, 30, 560, 371.5f, line)})},
        {"two marks in opposite corners, edges on tile boundaries",
         joined({testing::rect_mesh(64, 64, 70, 128, rgba(5, 6, 7, 255)), testing::rect_mesh(500, 300, 512, 320, line)})},
        {"a row of glyph boxes across the middle",
         joined({testing::rect_mesh(10, 190.25f, 17, 200, line), testing::rect_mesh(150, 190.25f, 157, 200, line),
                 testing::rect_mesh(300, 190.25f, 307, 200, line), testing::rect_mesh(590, 10, 595, 390, line)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ClippedPrimitive primitive = testing::clipped(c.mesh);
        const auto fresh = build_paint_job(ctx, 1, primitive, 1.0f);
        ASSERT_TRUE(std::holds_alternative<PaintNew>(fresh));
        const Layer& want = std::get<PaintNew>(fresh).layer;
        // Guards the premise of the test, that each case is large enough for sparse drawing. The
        // smallest is the pair of marks, 448 x 256 = 114688 pixels; a threshold raised above that
        // needs a larger case here.
        ASSERT_GE(want.w * want.h, kSparseLayerPixels);
        LayerPool pool;
        pool.pixels.give_back(std::vector<std::uint32_t>(want.pixels.size(), 0xA5A5A5A5u));
        turn_layer_pool(pool);
        PaintContext pooled = ctx;
        pooled.layer_pool = &pool;
        const auto recycled = build_paint_job(pooled, 1, primitive, 1.0f);
        ASSERT_TRUE(std::holds_alternative<PaintNew>(recycled));
        const Layer& got = std::get<PaintNew>(recycled).layer;
        EXPECT_EQ(pool.pixels.available_bytes, 0u) << "the recycled buffer was used";
        EXPECT_EQ(got.tiles, want.tiles);
        EXPECT_EQ(got.ink, want.ink);
        std::size_t unread = 0;  // garbage left where no tile is listed: the path under test ran
        for (std::uint64_t y = 0; y < want.h; ++y)
            for (std::uint64_t x = 0; x < want.w; ++x) {
                const std::uint64_t cx = want.x0 + x, cy = want.y0 + y;
                const auto tile = pack_tile(static_cast<std::uint16_t>(cx / kTileSize), static_cast<std::uint16_t>(cy / kTileSize));
                const std::size_t at = y * want.w + x;
                // Pixels have to match only inside listed tiles. Elsewhere the recycled buffer may
                // keep its old contents, and these leftovers are counted: had the job cleared the
                // whole buffer, the count would be 0 and the check after the loop would fail.
                if (std::ranges::find(want.tiles, tile) != want.tiles.end())
                    ASSERT_EQ(got.pixels[at], want.pixels[at]) << x << ", " << y;
                else
                    unread += got.pixels[at] == 0xA5A5A5A5u ? 1 : 0;
            }
        EXPECT_GT(unread, 0u);
    }

    // In a frame: each layer takes the buffer an opaque box of its size left, full of its colour.
    std::vector<ClippedPrimitive> boxes, sparse;
    for (const Case& c : cases) {
        // This job is run only to learn the layer's box. The box drawn from it has whole-pixel
        // edges, so its layer has the same size as the sparse one and leaves a buffer that fits.
        const PaintOutcome painted = build_paint_job(ctx, 0, testing::clipped(c.mesh), 1.0f);
        const Layer& layer = std::get<PaintNew>(painted).layer;
        const auto x0 = static_cast<float>(layer.x0), y0 = static_cast<float>(layer.y0);
        boxes.push_back(testing::clipped(testing::rect_mesh(x0, y0, x0 + static_cast<float>(layer.w),
                                                            y0 + static_cast<float>(layer.h), rgba(90, 20, 20, 255))));
        sparse.push_back(testing::clipped(c.mesh));
    }
    const TexturesDelta atlas{{testing::white_atlas()}, {}};
    RasterRenderer warm = new_raster_renderer(0), cold = new_raster_renderer(0);
    testing::Image warm_image(600, 400), cold_image(600, 400);
    PixelSurface warm_surface = warm_image.surface(), cold_surface = cold_image.surface();
    render_primitives(warm, warm_surface, boxes, atlas, 1.0f);
    // Wipes the first frame from the output, so that the comparison sees only what the second
    // frame writes. That frame passes no atlas because the renderer received it with the first.
    warm_image.pixels.assign(warm_image.pixels.size(), 0);
    render_primitives(warm, warm_surface, sparse, {}, 1.0f);
    render_primitives(cold, cold_surface, sparse, atlas, 1.0f);
    // Shows that the second frame painted each sparse primitive anew; a layer reused from the
    // cache would not exercise the recycled buffers.
    EXPECT_EQ(warm.jobs_painted, sparse.size());
    EXPECT_TRUE(warm_image.pixels == cold_image.pixels);
    EXPECT_TRUE(warm.canvas == cold.canvas);
}

}  // namespace
}  // namespace raster
