/*
 * Tests the conversion from toolkit frames to renderer input at three levels: a single hand-made
 * primitive, a hand-made texture delta, and a whole frame painted through the toolkit's test
 * harness. Because conversion may drop vertices and renumber indices, meshes are compared corner
 * by corner through each side's own index list.
 */
#include "raster/adapter/frame.hpp"

#include <gtest/gtest.h>

#include "gui/testing/ui_harness.hpp"

namespace raster::adapter {
namespace {

// Red sits in the lowest byte and alpha in the highest; each argument must fit in 8 bits, or it
// spills into the next channel.
std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

TEST(AdapterPrimitive, RebasesIndicesToTheCommandsVerticesAndLeavesColoursAlone) {
    std::vector<gui::Vertex> vertices;
    // Position and alpha differ per vertex, so picking a wrong one shows up. The colours are
    // already no larger than alpha; a second multiplication by it would turn 40 into about 10.
    for (int i = 0; i < 7; ++i)
        vertices.push_back(gui::Vertex{{10.0f + i, 20.0f + 2 * i}, {0.125f * i, 0.5f}, rgba(40, 30, 20, 64 + i)});
    // Vertices 0 to 2 are not named, so index 3 must become 0 and only four vertices remain.
    const std::vector<std::uint16_t> indices{3, 5, 4, 4, 5, 6};
    const gui::ClippedPrimitive p{{{11, 21}, {50, 60}}, gui::TextureId::user(9), vertices, indices};
    const ClippedPrimitive out = build_clipped_primitive(p, {10, 20});
    EXPECT_EQ(out.clip, (ClipRect{1, 1, 40, 40}));
    const Mesh& mesh = std::get<Mesh>(out.primitive);
    EXPECT_EQ(mesh.texture, (TextureId{TextureKind::User, 9}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
    ASSERT_EQ(mesh.vertices.size(), 4u);
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const gui::Vertex& g = vertices[indices[k]];
        const Vertex& v = mesh.vertices[mesh.indices[k]];
        EXPECT_EQ(v, (Vertex{g.pos.x - 10, g.pos.y - 20, g.uv.x, g.uv.y, g.color}));  // no premultiplication
    }
    // An index past the command's vertices keeps the list whole, for the renderer to skip.
    const std::vector<std::uint16_t> broken{3, 5, 9};
    // 9 is beyond the seven vertices, so nothing is rebased even though the lowest index is 3.
    const Mesh kept = std::get<Mesh>(build_clipped_primitive({{}, {}, vertices, broken}, {}).primitive);
    EXPECT_EQ(kept.indices, (std::vector<std::uint32_t>{3, 5, 9}));
    EXPECT_EQ(kept.vertices.size(), 7u);
}

TEST(AdapterTextures, MapsSetsFreesAndOptionsInCallOrder) {
    gui::TexturesDelta delta;
    delta.set.push_back({gui::TextureId::font_atlas(), {{1, 1, {0xFFFFFFFFu}}, {}, std::nullopt}});
    // This one updates part of a texture at position 3, 4, unlike the atlas above, which has no
    // position. Its two filters differ so that swapping magnification and minification would fail.
    delta.set.push_back({gui::TextureId::managed(4),
                         {{2, 1, {1, 2}},
                          {gui::TextureFilter::Nearest, gui::TextureFilter::Linear, gui::TextureWrapMode::MirroredRepeat, 0},
                          std::array<std::size_t, 2>{3, 4}}});
    // Managed texture 4 is both set and freed in one delta; the two must not cancel out.
    delta.free = {gui::TextureId::user(2), gui::TextureId::managed(4)};
    const TexturesDelta out = build_textures_delta(delta);
    ASSERT_EQ(out.set.size(), 2u);
    EXPECT_EQ(out.set[0].id, (TextureId{TextureKind::Managed, 0}));
    EXPECT_EQ(out.set[1].id, (TextureId{TextureKind::Managed, 4}));
    EXPECT_EQ(out.set[1].delta.image, (ColorImage{2, 1, {1, 2}}));
    EXPECT_EQ(out.set[1].delta.options,
              (TextureOptions{TextureFilter::Nearest, TextureFilter::Linear, TextureWrapMode::MirroredRepeat, 0}));
    EXPECT_EQ(out.set[1].delta.pos, (std::array<std::size_t, 2>{3, 4}));
    EXPECT_EQ(out.free, (std::vector<TextureId>{{TextureKind::User, 2}, {TextureKind::Managed, 4}}));
}

TEST(AdapterFrame, CarriesEveryPrimitiveOfAToolkitFrame) {
    gui::testing::UiHarness h;
    const gui::FrameOutput& out = h.run([](gui::Ui& ui) {
        ui.painter().rect_filled({{10, 10}, {200, 90}}, {6}, gui::Color32::from_rgb(30, 60, 90));
        ui.painter().circle({300, 200}, 40, gui::Color32::white_alpha(100), {});
    });
    const Frame frame = build_frame(out);
    EXPECT_EQ(frame.pixels_per_point, out.pixels_per_point);
    ASSERT_EQ(frame.primitives.size(), out.primitives.size());
    // Without this, an empty frame would pass the loop below with nothing compared.
    ASSERT_FALSE(frame.primitives.empty());
    for (std::size_t i = 0; i < frame.primitives.size(); ++i) {
        const Mesh& mesh = std::get<Mesh>(frame.primitives[i].primitive);
        const gui::ClippedPrimitive& g = out.primitives[i];
        ASSERT_EQ(mesh.indices.size(), g.indices.size());
        for (std::size_t k = 0; k < g.indices.size(); ++k) {
            const gui::Vertex& gv = g.vertices[g.indices[k]];
            const Vertex& v = mesh.vertices[mesh.indices[k]];
            ASSERT_EQ(v, (Vertex{gv.pos.x - out.display_pos.x, gv.pos.y - out.display_pos.y, gv.uv.x, gv.uv.y, gv.color}));
        }
    }
    EXPECT_EQ(frame.textures_delta.set.size(), out.textures_delta.set.size());
}

}  // namespace
}  // namespace raster::adapter
