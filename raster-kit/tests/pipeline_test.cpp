#include "raster/renderer/pipeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>

#include "raster/color/pixel.hpp"
#include "raster_oracle.hpp"
#include "raster_test_support.hpp"

namespace raster {
namespace {

using testing::clipped;
using testing::Image;
using testing::rect_mesh;
using testing::rgba;
using Tiles = std::set<std::pair<std::uint64_t, std::uint64_t>>;

Tiles tiles_with(const RasterRenderer& r, std::uint8_t flag) {
    Tiles out;
    for (std::uint64_t i = 0; i < r.tile_flags.size(); ++i)
        if (r.tile_flags[i] & flag) out.insert({i % r.tile_columns, i / r.tile_columns});
    return out;
}

// A renderer drawing into its own 200 x 130 surface (4 x 3 tiles).
struct Frames {
    RasterRenderer renderer = new_raster_renderer(0);
    Image image{200, 130};
    bool first = true;
    void render(const std::vector<ClippedPrimitive>& primitives, TexturesDelta delta = {}, float ppp = 1.0f) {
        if (first) delta.set.insert(delta.set.begin(), testing::white_atlas());
        first = false;
        PixelSurface s = image.surface();
        render_primitives(renderer, s, primitives, delta, ppp);
    }
    Tiles dirty() const { return tiles_with(renderer, TILE_DIRTY); }
    Tiles covered() const { return tiles_with(renderer, TILE_COVERED); }
};

const ClippedPrimitive kA = clipped(rect_mesh(4, 4, 40, 30, rgba(200, 0, 0, 255)));      // tile (0, 0)
const ClippedPrimitive kB = clipped(rect_mesh(70, 10, 120, 40, rgba(0, 200, 0, 255)));   // tile (1, 0)
const ClippedPrimitive kC = clipped(rect_mesh(140, 70, 190, 120, rgba(0, 0, 100, 128))); // tiles (2, 1), (2, 1)..

TEST(TiledFrame, DrawsTheFrameAtItsScale) {
    Frames f;
    f.image = Image(100, 80, rgba(1, 2, 3, 255));
    const std::uint32_t c = rgba(9, 99, 199, 255);
    f.render({clipped(rect_mesh(10, 10, 20, 20, c))}, {}, 2.0f);
    Image want(100, 80, rgba(1, 2, 3, 255));
    for (std::size_t y = 20; y < 40; ++y)
        for (std::size_t x = 20; x < 40; ++x) want.pixels[y * 100 + x] = c;
    EXPECT_EQ(f.image.pixels, want.pixels);
}

TEST(TiledFrame, AnUnchangedFramePaintsAndRendersNothing) {
    Frames f;
    f.render({kA, kB, kC});
    EXPECT_EQ(f.renderer.jobs_painted, 3u);
    const Tiles covered = f.covered();
    EXPECT_EQ(f.dirty(), covered);
    const Canvas canvas = f.renderer.canvas;
    f.render({kA, kB, kC});
    EXPECT_EQ(f.renderer.jobs_painted, 0u);
    EXPECT_TRUE(f.dirty().empty());
    EXPECT_EQ(f.covered(), covered);
    EXPECT_EQ(f.renderer.canvas, canvas);
    EXPECT_EQ(f.renderer.layers.size(), 3u);
}

TEST(TiledFrame, ARecolouredButtonRepaintsOnlyItsTiles) {
    Frames f;
    f.render({kA, kB, kC});
    f.render({kA, clipped(rect_mesh(70, 10, 120, 40, rgba(0, 0, 200, 255))), kC});
    EXPECT_EQ(f.renderer.jobs_painted, 1u);
    EXPECT_EQ(f.dirty(), (Tiles{{1, 0}}));
    EXPECT_EQ(f.renderer.layers.size(), 3u);
    EXPECT_EQ(f.image.at(100, 20), rgba(0, 0, 200, 255));
    // Moving it to another tile repaints the old and the new tiles.
    f.render({kA, clipped(rect_mesh(70, 70, 120, 100, rgba(0, 0, 200, 255))), kC});
    EXPECT_EQ(f.dirty(), (Tiles{{1, 0}, {1, 1}}));
}

TEST(TiledFrame, ARemovedPrimitiveClearsItsTilesOnce) {
    Frames f;
    f.render({kA, kB, kC});
    f.render({kA, kB});
    EXPECT_EQ(f.dirty(), (Tiles{{2, 1}}));
    EXPECT_EQ(f.covered(), (Tiles{{0, 0}, {1, 0}, {2, 1}}));
    for (std::size_t y = 64; y < 128; ++y)
        for (std::size_t x = 128; x < 192; ++x) ASSERT_EQ(f.renderer.canvas.pixels[y * 200 + x], 0u);
    f.render({kA, kB});
    EXPECT_EQ(f.covered(), (Tiles{{0, 0}, {1, 0}}));
    EXPECT_TRUE(f.dirty().empty());
}

// What the last frame's layers covered stands for an unchanged frame's flags; layers that left
// the cache, by vanishing or by a cache clear, cover nothing after it.
TEST(TiledFrame, OnlyKeptLayersCoverTheFrameAfterThem) {
    Frames f;
    f.render({kA, kB, kC});
    f.render({});
    EXPECT_EQ(f.covered(), (Tiles{{0, 0}, {1, 0}, {2, 1}}));
    f.render({});
    EXPECT_TRUE(f.covered().empty());
    f.render({kA, kB});
    clear_layer_cache(f.renderer);
    const std::vector<std::uint32_t> before = f.image.pixels;
    f.render({});
    EXPECT_TRUE(f.covered().empty());
    EXPECT_EQ(f.image.pixels, before);
    f.render({kA, kB});
    EXPECT_EQ(f.renderer.jobs_painted, 2u);
    f.render({kA, kB});
    EXPECT_EQ(f.covered(), (Tiles{{0, 0}, {1, 0}}));
    EXPECT_TRUE(f.dirty().empty());
}

TEST(TiledFrame, AnInsertionRepaintsThePrimitivesAfterIt) {
    Frames f;
    f.render({kA, kB, kC});
    f.render({clipped(rect_mesh(0, 0, 2, 2, ~0u)), kA, kB, kC});
    EXPECT_EQ(f.renderer.jobs_painted, 4u);
    f.render({clipped(rect_mesh(0, 0, 2, 2, ~0u)), kA, kB, kC, kC});
    EXPECT_EQ(f.renderer.jobs_painted, 1u);  // only the appended one
}

// Frames of overlapping translucent boxes in which random primitives change, vanish or appear, so
// tiles mix layers painted this frame (the first ones blended as soon as they are painted) with
// layers kept from earlier frames, before and after them in paint order. After every frame the
// canvas holds the boxes blended in order, as if painted afresh.
TEST(TiledFrame, TilesMixingNewAndKeptLayersHoldTheFrameInOrder) {
    std::mt19937 rng(64);
    const auto box = [&] {
        const auto x = static_cast<float>(rng() % 170), y = static_cast<float>(rng() % 100);
        const auto w = static_cast<float>(10 + rng() % 90), h = static_cast<float>(10 + rng() % 60);
        const std::uint32_t a = 40 + rng() % 216, c = rng() % (a + 1);
        return clipped(rect_mesh(x, y, std::min(x + w, 200.0f), std::min(y + h, 130.0f), rgba(c, a - c / 2, c / 2, a)));
    };
    std::vector<ClippedPrimitive> frame;
    for (int i = 0; i < 10; ++i) frame.push_back(box());
    Frames f;
    for (int step = 0; step < 60; ++step) {
        for (auto& p : frame)
            if (rng() % 4 == 0) p = box();
        if (rng() % 5 == 0 && frame.size() > 3) frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(rng() % frame.size()));
        if (rng() % 5 == 0) frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(rng() % frame.size()), box());
        f.render(frame);
        std::vector<std::uint32_t> want(200 * 130, 0);
        for (const ClippedPrimitive& p : frame) {
            const Mesh& m = std::get<Mesh>(p.primitive);
            for (auto y = static_cast<std::size_t>(m.vertices[0].y); y < static_cast<std::size_t>(m.vertices[2].y); ++y)
                for (auto x = static_cast<std::size_t>(m.vertices[0].x); x < static_cast<std::size_t>(m.vertices[2].x); ++x)
                    want[y * 200 + x] = oracle::blend_over(want[y * 200 + x], m.vertices[0].colour);
        }
        ASSERT_EQ(f.renderer.canvas.pixels, want) << "frame " << step;
    }
}

// Primitives of one to three boxes far apart (as the toolkit batches a panel's widgets into one
// mesh), many of them opaque over whole tiles, on a surface of 7 x 5 tiles whose last column and
// row are partial. Layers with empty margins between their boxes, tiles that an opaque layer hides,
// and layers kept, new and vanished all meet; after every frame the canvas holds every box
// blended in order, as if painted afresh, and the surface holds the canvas blended over what it
// held before.
TEST(TiledFrame, SparseAndOpaqueLayersAcrossTileRowsHoldTheFrameInOrder) {
    constexpr std::size_t kW = 430, kH = 300;
    std::mt19937 rng(7);
    struct Box {
        float x0, y0, x1, y1;
        std::uint32_t colour;
    };
    const auto box = [&] {
        const bool big = rng() % 3 == 0;
        const auto x = static_cast<float>(rng() % (kW - 20)), y = static_cast<float>(rng() % (kH - 20));
        const auto w = static_cast<float>(big ? 100 + rng() % 300 : 4 + rng() % 40);
        const auto h = static_cast<float>(big ? 80 + rng() % 200 : 3 + rng() % 30);
        const std::uint32_t a = rng() % 2 == 0 ? 255 : 30 + rng() % 226, c = rng() % (a + 1);
        return Box{x, y, std::min(x + w, static_cast<float>(kW)), std::min(y + h, static_cast<float>(kH)),
                   rgba(c, a - c / 3, c / 2, a)};
    };
    const auto primitive = [&](const std::vector<Box>& boxes) {
        Mesh mesh;
        for (const Box& b : boxes) {
            const Mesh one = rect_mesh(b.x0, b.y0, b.x1, b.y1, b.colour);
            const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
            for (std::uint32_t i : one.indices) mesh.indices.push_back(base + i);
            mesh.vertices.insert(mesh.vertices.end(), one.vertices.begin(), one.vertices.end());
        }
        return clipped(std::move(mesh));
    };
    const auto boxes = [&] {
        std::vector<Box> out(1 + rng() % 3);
        for (Box& b : out) b = box();
        return out;
    };
    std::vector<std::vector<Box>> frame;
    for (int i = 0; i < 14; ++i) frame.push_back(boxes());
    RasterRenderer renderer = new_raster_renderer(0);
    Image image(kW, kH);
    for (int step = 0; step < 50; ++step) {
        for (auto& p : frame)
            if (rng() % 5 == 0) p = boxes();
        if (rng() % 4 == 0 && frame.size() > 3) frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(rng() % frame.size()));
        if (rng() % 4 == 0) frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(rng() % frame.size()), boxes());
        std::vector<ClippedPrimitive> primitives;
        for (const auto& p : frame) primitives.push_back(primitive(p));
        TexturesDelta delta;
        if (step == 0) delta.set.push_back(testing::white_atlas());
        const std::uint32_t under = rgba(30, 60, 20, 90 + step);  // what the surface held: the canvas goes over it
        std::ranges::fill(image.pixels, under);
        PixelSurface s = image.surface();
        render_primitives(renderer, s, primitives, delta, 1.0f);

        // Boxes of one primitive may overlap; the mesh covers each pixel once per triangle over it.
        std::vector<std::uint32_t> want(kW * kH, 0);
        for (const auto& p : frame) {
            std::vector<std::uint32_t> layer(kW * kH, 0);
            for (const Box& b : p)
                for (auto y = static_cast<std::size_t>(b.y0); y < static_cast<std::size_t>(b.y1); ++y)
                    for (auto x = static_cast<std::size_t>(b.x0); x < static_cast<std::size_t>(b.x1); ++x)
                        layer[y * kW + x] = oracle::blend_over(layer[y * kW + x], b.colour);
            for (std::size_t i = 0; i < want.size(); ++i) want[i] = oracle::blend_over(want[i], layer[i]);
        }
        ASSERT_EQ(renderer.canvas.pixels, want) << "frame " << step;
        for (std::uint32_t& pixel : want) pixel = oracle::blend_over(under, pixel);
        ASSERT_EQ(image.pixels, want) << "frame " << step;
    }
}

// The buffers of layers that vanish serve the next frame's layers of the same size, and what a
// frame leaves untaken is released at its end: the pool never outlives one frame of vanished layers.
TEST(TiledFrame, VanishedLayersLendTheirBuffersToTheNextFrameOnly) {
    Frames f;
    const auto recoloured = [](std::uint32_t c) {
        return std::vector{clipped(rect_mesh(4, 4, 40, 30, c)), clipped(rect_mesh(70, 10, 120, 40, c))};
    };
    const auto buffers = [&] {
        std::set<const std::uint32_t*> out;
        for (const auto& entry : f.renderer.layers) out.insert(entry.second.pixels.data());
        return out;
    };
    f.render(recoloured(rgba(200, 0, 0, 255)));
    const auto first = buffers();
    EXPECT_EQ(layer_pool_bytes(f.renderer.layer_pool), 0u);
    f.render(recoloured(rgba(0, 200, 0, 255)));  // both vanish and are painted anew
    EXPECT_GT(layer_pool_bytes(f.renderer.layer_pool), (36u * 26 + 50 * 30) * 4);
    f.render(recoloured(rgba(0, 0, 200, 255)));
    EXPECT_EQ(buffers(), first);  // the first frame's buffers, lent out again
    EXPECT_EQ(f.image.at(10, 10), rgba(0, 0, 200, 255));
    f.render({});
    EXPECT_GT(layer_pool_bytes(f.renderer.layer_pool), 0u);
    f.render({});
    EXPECT_EQ(layer_pool_bytes(f.renderer.layer_pool), 0u);
}

// A new size repaints everything, into the old layers' buffers where they fit, also when it grows
// back to the size those buffers were made for.
TEST(TiledFrame, ANewSizeRepaintsEverything) {
    Frames f;
    const ClippedPrimitive edge = clipped(rect_mesh(150, 10, 400, 60, rgba(0, 90, 0, 255)));  // cut by the surface
    const auto edge_layer = [&]() -> const Layer& {
        for (const auto& entry : f.renderer.layers)
            if (entry.second.x0 == 150) return entry.second;
        throw std::logic_error("no layer at x 150");
    };
    f.image = Image(201, 130);
    f.render({kA, kB, kC, edge});
    EXPECT_EQ(edge_layer().w, 51u);
    f.image = Image(200, 130);
    f.render({kA, kB, kC, edge});
    EXPECT_EQ(f.renderer.resized, 1);
    EXPECT_EQ(f.renderer.jobs_painted, 4u);
    EXPECT_EQ(f.dirty(), f.covered());
    EXPECT_EQ(edge_layer().w, 50u);
    EXPECT_EQ(edge_layer().pixels.capacity(), 51u * 50u);  // the old layer's buffer, not a new one
    EXPECT_EQ(layer_pool_bytes(f.renderer.layer_pool), 0u);
    EXPECT_EQ(f.image.at(10, 10), rgba(200, 0, 0, 255));
    EXPECT_EQ(f.image.at(199, 20), rgba(0, 90, 0, 255));
    const std::uint32_t* lent = edge_layer().pixels.data();
    f.image = Image(201, 130);
    f.render({kA, kB, kC, edge});
    EXPECT_EQ(edge_layer().w, 51u);
    EXPECT_EQ(edge_layer().pixels.data(), lent) << "grown back into the buffer it shrank into";
    EXPECT_EQ(f.image.at(200, 20), rgba(0, 90, 0, 255));
    f.render({kA, kB, kC});
    EXPECT_EQ(f.renderer.tile_columns, 4u);
    f.image = Image(65, 1);
    f.render({});
    EXPECT_EQ(f.renderer.tile_columns, 2u);
    EXPECT_EQ(f.renderer.tile_rows, 1u);
    EXPECT_TRUE(f.renderer.layers.empty());
}

TEST(TiledFrame, ATextureSetAndFreedInOneDeltaServesThatFrameOnly) {
    Frames f;
    const TextureId picture{TextureKind::User, 5};
    const std::uint32_t texel = rgba(10, 20, 30, 255);
    TexturesDelta delta;
    delta.set.push_back(ImageSet{picture, ImageDelta{ColorImage{1, 1, {texel}}, {}, std::nullopt}});
    delta.free.push_back(picture);
    f.render({clipped(rect_mesh(0, 0, 8, 8, ~0u, picture, 0, 0, 1, 1))}, delta);
    EXPECT_EQ(f.image.at(3, 3), texel);
    EXPECT_FALSE(f.renderer.textures.contains(picture));
    // The next frame finds no texture: its layer stays blank and lists no tile, so once the old
    // layer's tile has been cleared nothing is covered.
    f.render({clipped(rect_mesh(0, 0, 8, 9, ~0u, picture, 0, 0, 1, 1))});
    EXPECT_EQ(f.renderer.jobs_painted, 1u);
    EXPECT_EQ(f.dirty(), (Tiles{{0, 0}}));
    f.render({clipped(rect_mesh(0, 0, 8, 9, ~0u, picture, 0, 0, 1, 1))});
    EXPECT_TRUE(f.covered().empty());
}

// A frame with translucent, interpolated and textured triangles in both orders of bytes.
std::vector<ClippedPrimitive> busy_frame() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-10.0f, 110.0f);
    std::vector<ClippedPrimitive> out;
    for (int i = 0; i < 60; ++i) {
        Mesh m;
        for (int v = 0; v < 6; ++v) {
            const std::uint32_t a = rng() % 256;
            const auto ch = [&] { return static_cast<std::uint32_t>(rng() % (a + 1)); };
            m.vertices.push_back(Vertex{pos(rng), pos(rng), (rng() % 8) / 8.0f, (rng() % 8) / 8.0f, rgba(ch(), ch(), ch(), a)});
        }
        m.indices = {0, 1, 2, 3, 4, 5};
        m.texture = (i % 3 == 0) ? TextureId{TextureKind::User, 5} : TextureId{};
        out.push_back(clipped(std::move(m), {pos(rng) / 2, pos(rng) / 2, 50 + pos(rng), 50 + pos(rng)}));
    }
    out.push_back(clipped(rect_mesh(5, 5, 60, 60, rgba(0, 50, 50, 90))));
    return out;
}

TexturesDelta busy_textures() {
    std::vector<std::uint32_t> texels;
    for (std::uint32_t i = 0; i < 64; ++i) texels.push_back(rgba(i * 4, i * 2, 255 - i, 128 + i * 2) & 0xFFFFFFFFu);
    for (auto& t : texels) t = oracle::modulate(t | 0xFF000000u, rgba(255, 255, 255, t >> 24));  // premultiplied
    return TexturesDelta{{testing::white_atlas(), ImageSet{{TextureKind::User, 5}, {ColorImage{8, 8, texels}, {}, std::nullopt}}}, {}};
}

std::vector<std::uint32_t> render_once(std::uint8_t bgra, SimdLevel level, float ppp) {
    RasterRenderer r = new_raster_renderer(bgra);
    r.simd_level = level;
    Image image(150, 140, rgba(30, 30, 30, 255));
    PixelSurface s = image.surface();
    render_primitives(r, s, busy_frame(), busy_textures(), ppp);
    return image.pixels;
}

TEST(TiledFrame, RendersByteIdenticallyOnEveryLevelAndInBothByteOrders) {
    for (float ppp : {1.0f, 1.25f}) {
        const auto rgba_pixels = render_once(0, SimdLevel::Scalar, ppp);
        EXPECT_EQ(render_once(0, SimdLevel::Scalar, ppp), rgba_pixels);
        std::size_t translucent = 0;
        for (std::uint32_t p : rgba_pixels) translucent += (p != rgba(30, 30, 30, 255)) ? 1 : 0;
        EXPECT_GT(translucent, 1000u);
        for (SimdLevel level : testing::runnable_levels()) {
            SCOPED_TRACE(simd_level_name(level));
            EXPECT_EQ(render_once(0, level, ppp), rgba_pixels);
            auto bgra_pixels = render_once(1, level, ppp);
            for (auto& p : bgra_pixels) p = swap_red_blue(p);
            EXPECT_EQ(bgra_pixels, rgba_pixels);
        }
    }
}

// Steps applied in turn to one renderer. A primitive whose bytes are as last frame reuses its layer
// without being prepared again; any change it depends on (its mesh changed in place, its clip, its
// texture uploaded again, the cache emptied by the caller, the byte order, the scale, its place in
// the list) must paint it again. A primitive that only moved along the list takes its old layer's
// pixels, unless its texture or clip changed too. After every step the canvas must equal a fresh
// renderer's for the same frame.
TEST(TiledFrame, AnUnchangedSourceReusesItsLayerOnlyWhileAllItDependsOnHolds) {
    struct State {
        std::vector<ClippedPrimitive> primitives = busy_frame();
        TexturesDelta textures = busy_textures();  // everything uploaded so far, for the fresh renderer
        TexturesDelta delta;
        float ppp = 1.0f;
    };
    const auto layers_with_texture = [](const RasterRenderer& r, TextureId id) {
        std::uint64_t n = 0;
        for (const auto& entry : r.layers) n += entry.first.mesh.texture == id ? 1 : 0;
        return n;
    };
    constexpr std::uint64_t kAll = ~0ull, kTextured = ~1ull, kKept = ~2ull;
    struct Step {
        const char* what;
        std::function<void(State&, RasterRenderer&)> change;
        std::uint64_t painted;  // kAll: every cached layer; kTextured: every layer of texture 5;
                                // kKept: every layer the frame keeps
    };
    // Boxes of one place and size in other colours: a neighbour's layer fits but is not theirs.
    const auto insert_front = [](State& s, int n) {
        for (int k = 0; k < n; ++k)
            s.primitives.insert(s.primitives.begin(), clipped(rect_mesh(10, 20, 40, 90, rgba(40, 3 * k, 20, 60 + 10 * k))));
    };
    const TextureId picture{TextureKind::User, 5};
    const std::vector<Step> steps = {
        {"the same frame", [](State&, RasterRenderer&) {}, 0},
        {"a vertex moved in place",
         [](State& s, RasterRenderer&) { std::get<Mesh>(s.primitives.back().primitive).vertices[2].x = 61.0f; }, 1},
        {"a narrower clip", [](State& s, RasterRenderer&) { s.primitives.back().clip = {0, 0, 30, 30}; }, 1},
        {"the texture uploaded again",
         [&](State& s, RasterRenderer&) {
             ImageSet again{picture, {ColorImage{1, 1, {rgba(0, 90, 0, 255)}}, {}, std::nullopt}};
             s.textures.set[1] = again;
             s.delta.set = {again};
         },
         kTextured},
        {"the same frame again", [](State&, RasterRenderer&) {}, 0},
        {"one layer dropped by the caller", [](State&, RasterRenderer& r) { r.layers.erase(r.layers.begin()); }, 1},
        {"the renderer replaced by a copy of itself",
         [](State&, RasterRenderer& r) {
             const RasterRenderer copy = r;
             r = copy;
         },
         0},
        {"a moved renderer", [](State&, RasterRenderer& r) { r = RasterRenderer(std::move(r)); }, 0},
        {"the cache emptied by the caller", [](State&, RasterRenderer& r) { r.layers.clear(); }, kAll},
        {"the other byte order", [](State&, RasterRenderer& r) { r.bgra_order = 1; }, kAll},
        {"a new scale", [](State& s, RasterRenderer&) { s.ppp = 1.25f; }, kAll},
        {"the same frame once more", [](State&, RasterRenderer&) {}, 0},
        {"two primitives inserted at the front", [&](State& s, RasterRenderer&) { insert_front(s, 2); }, kKept},
        {"the texture uploaded again as everything moves back",
         [&](State& s, RasterRenderer&) {
             s.primitives.erase(s.primitives.begin(), s.primitives.begin() + 2);
             ImageSet again{picture, {ColorImage{1, 1, {rgba(90, 0, 40, 200)}}, {}, std::nullopt}};
             s.textures.set[1] = again;
             s.delta.set = {again};
         },
         kKept},
        {"one removed near the front, and a clip narrowed further on",
         [](State& s, RasterRenderer&) {
             s.primitives.erase(s.primitives.begin() + 1);
             s.primitives[12].clip = {0, 0, 25, 25};
         },
         kKept},
        {"nine inserted at the front", [&](State& s, RasterRenderer&) { insert_front(s, 9); }, kKept},
        {"the first of them removed", [](State& s, RasterRenderer&) { s.primitives.erase(s.primitives.begin()); }, kKept},
        {"the same frame at last", [](State&, RasterRenderer&) {}, 0},
    };
    State state;
    RasterRenderer r = new_raster_renderer(0);
    Image image(150, 140);
    PixelSurface surface = image.surface();
    render_primitives(r, surface, state.primitives, state.textures, state.ppp);
    ASSERT_GT(r.layers.size(), 20u);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::uint64_t cached = r.layers.size();
        state.delta = {};
        step.change(state, r);
        render_primitives(r, surface, state.primitives, state.delta, state.ppp);
        const std::uint64_t want = step.painted == kAll        ? cached
                                   : step.painted == kTextured ? layers_with_texture(r, picture)
                                   : step.painted == kKept     ? r.layers.size()
                                                               : step.painted;
        EXPECT_EQ(r.jobs_painted, want);
        if (step.painted == kTextured) {
            EXPECT_GT(want, 5u);
        }

        RasterRenderer fresh = new_raster_renderer(r.bgra_order);
        Image fresh_image(150, 140);
        PixelSurface fresh_surface = fresh_image.surface();
        render_primitives(fresh, fresh_surface, state.primitives, state.textures, state.ppp);
        EXPECT_EQ(r.canvas, fresh.canvas);
        EXPECT_EQ(r.layers.size(), fresh.layers.size());
    }
}

TEST(TiledFrame, BrokenFramesAndPrimitivesAreSkippedAndCounted) {
    for (float ppp : {0.0f, -1.0f, NAN}) {
        Frames f;
        f.render({kA}, {}, ppp);
        EXPECT_EQ(f.renderer.skipped, 1u);
        EXPECT_EQ(f.image.pixels, Image(200, 130).pixels);
        EXPECT_TRUE(f.renderer.textures.contains(TextureId{}));  // the upload is kept
    }
    Frames f;
    Mesh broken = rect_mesh(0, 0, 10, 10, ~0u);
    broken.indices.pop_back();
    Mesh beyond = rect_mesh(0, 0, 10, 10, ~0u);
    beyond.indices[0] = 100;
    f.render({clipped(broken), clipped(beyond), kB, clipped(rect_mesh(0, 0, 10, 10, ~0u, {TextureKind::User, 1}))});
    EXPECT_EQ(f.renderer.skipped, 2u);
    EXPECT_EQ(f.renderer.jobs_painted, 2u);  // kB and the mesh without texture (a blank layer)
    EXPECT_EQ(f.covered(), (Tiles{{1, 0}}));
    EXPECT_EQ(f.image.at(5, 5), 0u);
}

// Random meshes with NaN, huge and ordinary coordinates, translucent colours and wild clips; the
// surface sits between guard words that must survive.
TEST(TiledFrame, RandomMeshesNeverWriteOutsideTheSurface) {
    std::mt19937_64 rng(64);
    const auto coordinate = [&]() -> float {
        switch (rng() % 10) {
            case 0: return NAN;
            case 1: return (rng() % 2 ? 1.0f : -1.0f) * std::ldexp(1.0f, static_cast<int>(rng() % 120));
            case 2: return INFINITY;
            default: return std::uniform_real_distribution<float>(-20.0f, 90.0f)(rng);
        }
    };
    constexpr std::size_t kW = 61, kH = 45, kGuard = 64;
    std::vector<std::uint32_t> buffer(kW * kH + 2 * kGuard, 0xDEADBEEFu);
    PixelSurface s{std::span(buffer).subspan(kGuard, kW * kH), kW, kH, kW - 1, kH - 1};
    RasterRenderer r = new_raster_renderer(0);
    for (int frame = 0; frame < 100; ++frame) {
        std::vector<ClippedPrimitive> primitives;
        for (int i = 0; i < 1000; ++i) {
            Mesh m;
            const int n = 3 + static_cast<int>(rng() % 4);
            for (int v = 0; v < n; ++v)
                m.vertices.push_back(Vertex{coordinate(), coordinate(), coordinate(), coordinate(), static_cast<std::uint32_t>(rng())});
            for (int k = 0; k < 6; ++k) m.indices.push_back(static_cast<std::uint32_t>(rng() % (n + (rng() % 50 == 0))));
            m.texture = TextureId{static_cast<TextureKind>(rng() % 2), rng() % 2};
            primitives.push_back(clipped(std::move(m), {coordinate(), coordinate(), coordinate(), coordinate()}));
        }
        TexturesDelta delta = busy_textures();
        delta.set[1].id = TextureId{TextureKind::User, 1};
        render_primitives(r, s, primitives, frame == 0 ? delta : TexturesDelta{}, frame % 7 == 0 ? 3.0f : 1.0f);
    }
    for (std::size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(buffer[i], 0xDEADBEEFu);
        ASSERT_EQ(buffer[buffer.size() - 1 - i], 0xDEADBEEFu);
    }
    EXPECT_GT(r.skipped, 0u);
}

}  // namespace
}  // namespace raster
