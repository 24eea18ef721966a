/*
 * Draws small meshes into a 16 x 12 image and compares the pixels exactly with images built by
 * reference code that fills rectangles and triangles itself. A scene goes through a helper that
 * renders it onto a fresh background, and a second helper repeats the check for each SIMD level
 * with classification and pairing on and off. One expected image thus serves many code paths, so a
 * shortcut that changes a single pixel fails. The last test skips drawing and asks the quad
 * predicate directly which pairs of triangles form one rectangle.
 */
#include "raster/mesh/render.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "raster_oracle.hpp"
#include "raster_test_support.hpp"

namespace raster {
namespace {

using testing::Image;
using testing::rgba;
using testing::vertex;

// The four channels differ, so swapped channels show up even in pixels that nothing covers.
constexpr std::uint32_t kBackground = rgba(10, 40, 70, 255);
constexpr TextureId kPicture{TextureKind::User, 7};

// The default id holds one white texel, which meshes without a texture of their own sample. An id
// absent from this table, such as user texture 99 below, counts as missing.
TextureTable textures() {
    TextureTable table;
    table[TextureId{}] = testing::make_texture(1, 1, {0xFFFFFFFFu});
    std::vector<std::uint32_t> texels;
    // At the last texel, i = 31, this gives 217, 100, 93 and 231, so no channel leaves its byte.
    // The 32 texels are distinct, and sampling a neighbour by mistake changes the result.
    for (std::uint32_t i = 0; i < 8 * 4; ++i) texels.push_back(rgba(i * 7, 255 - i * 5, i * 3, 200 + i));
    // Nearest filtering returns whole texels, which lets a test name the exact texel expected at a
    // pixel.
    table[kPicture] = testing::make_texture(8, 4, texels, {TextureFilter::Nearest, TextureFilter::Nearest});
    return table;
}

PreparedMesh prepared(const Mesh& mesh) { return PreparedMesh{mesh.texture, mesh.indices, mesh.vertices}; }

// Far larger than the test surfaces, so with this clip the surface edge is what limits drawing.
constexpr ClipRect kWhole{0.0f, 0.0f, 1.0e6f, 1.0e6f};

// Every level, with and without classification and pairing.
template <class Check>
void on_every_path(Check&& check) {
    for (SimdLevel level : testing::runnable_levels())
        for (bool classify : {false, true})
            for (bool pair : {false, true}) {
                // The trace must live in the same scope as the call below it, so that a failure
                // inside the check names the combination that caused it.
                SCOPED_TRACE(::testing::Message() << simd_level_name(level) << " classify " << classify << " pair " << pair);
                check(level, classify, pair);
            }
}

// Each call starts from a new background image, so results from different paths can be compared
// without one drawing over another.
Image draw(const Mesh& mesh, SimdLevel level, bool classify, bool pair, ClipRect clip = kWhole,
           Point2 translation = {}) {
    Image image(16, 12, kBackground);
    // The surface refers to the image's own pixels: what the renderer writes through it is what
    // the returned image holds.
    PixelSurface s = image.surface();
    render_mesh(level, SubpixelPrecision::Fine, textures(), s, clip, prepared(mesh), translation, classify, pair);
    return image;
}

// What a rectangle covering columns c0..c1-1 and rows r0..r1-1 leaves on the background.
Image expected_rect(std::size_t c0, std::size_t c1, std::size_t r0, std::size_t r1,
                    const std::function<std::uint32_t(std::size_t, std::size_t)>& source) {
    Image image(16, 12, kBackground);
    // Ranges are half open and rows are 16 pixels long: column 2 of row 3 is pixel 3 * 16 + 2 =
    // 50. Pixels outside the ranges keep the background.
    for (std::size_t y = r0; y < r1; ++y)
        for (std::size_t x = c0; x < c1; ++x) image.pixels[y * 16 + x] = oracle::blend_over(kBackground, source(x, y));
    return image;
}

TEST(RenderMesh, FillsARectangleExactlyOnEveryPath) {
    const std::uint32_t opaque = rgba(200, 100, 50, 255), translucent = rgba(60, 30, 0, 128);
    on_every_path([&](SimdLevel level, bool classify, bool pair) {
        // The edges lie on pixel boundaries, so the rectangle covers columns 2 to 9 and rows 3 to
        // 6 whole. A pixel on the diagonal shared by its two triangles must be painted once.
        EXPECT_EQ(draw(testing::rect_mesh(2, 3, 10, 7, opaque), level, classify, pair).pixels,
                  expected_rect(2, 10, 3, 7, [&](auto, auto) { return opaque; }).pixels);
        // A translucent colour exposes double painting along that diagonal, which an opaque one
        // would hide.
        EXPECT_EQ(draw(testing::rect_mesh(2, 3, 10, 7, translucent), level, classify, pair).pixels,
                  expected_rect(2, 10, 3, 7, [&](auto, auto) { return translucent; }).pixels);
        // One texel per pixel, tinted: texel (x - 4, y - 5) of the 8 x 4 picture.
        const std::uint32_t tint = rgba(255, 128, 255, 255);
        const TextureEntry picture = textures().at(kPicture);
        EXPECT_EQ(draw(testing::rect_mesh(4, 5, 12, 9, tint, kPicture, 0, 0, 1, 1), level, classify, pair).pixels,
                  expected_rect(4, 12, 5, 9, [&](std::size_t x, std::size_t y) {
                      // Pixel (6, 7) takes texel (2, 2), which is entry 2 * 8 + 2 = 18 of the
                      // picture.
                      return oracle::modulate(picture.texels[(y - 5) * 8 + (x - 4)], tint);
                  }).pixels);
    });
}

TEST(RenderMesh, ClipsToWholePixelsAndTranslates) {
    const std::uint32_t c = rgba(255, 255, 255, 255);
    const Mesh mesh = testing::rect_mesh(0, 0, 16, 12, c);
    on_every_path([&](SimdLevel level, bool classify, bool pair) {
        // 10.2..10.9 is one column; 10.2..10.0 is none.
        EXPECT_EQ(draw(mesh, level, classify, pair, {10.2f, 1.0f, 10.9f, 3.0f}).pixels,
                  expected_rect(10, 11, 1, 3, [&](auto, auto) { return c; }).pixels);
        // The start 10.2 and the end 10.0 both land on column 10, which leaves an empty range.
        EXPECT_EQ(draw(mesh, level, classify, pair, {10.2f, 1.0f, 10.0f, 3.0f}).pixels, Image(16, 12, kBackground).pixels);
        EXPECT_EQ(draw(mesh, level, classify, pair, {NAN, NAN, NAN, NAN}).pixels, Image(16, 12, kBackground).pixels);
        // A clip beyond the surface stops at its edge.
        EXPECT_EQ(draw(mesh, level, classify, pair, {-5.0f, -5.0f, 1.0e30f, INFINITY}).pixels,
                  expected_rect(0, 16, 0, 12, [&](auto, auto) { return c; }).pixels);
        // Moving the 4 x 4 square by (3, 2) puts it on columns 3 to 6 and rows 2 to 5.
        EXPECT_EQ(draw(testing::rect_mesh(0, 0, 4, 4, c), level, classify, pair, kWhole, {3.0f, 2.0f}).pixels,
                  expected_rect(3, 7, 2, 6, [&](auto, auto) { return c; }).pixels);
    });
}

TEST(RenderMesh, DrawsNothingForAMissingTextureOrBrokenIndices) {
    const std::uint32_t c = rgba(255, 0, 0, 255);
    Mesh missing = testing::rect_mesh(0, 0, 8, 8, c, TextureId{TextureKind::User, 99});
    Mesh not_threes = testing::rect_mesh(0, 0, 8, 8, c);
    // Five indices remain, which is not a multiple of three.
    not_threes.indices.pop_back();
    Mesh beyond = testing::rect_mesh(0, 0, 8, 8, c);
    // The mesh has vertices 0 to 3, so 4 is one past the end. It sits in the second triple, yet
    // the first triangle must not appear either: a bad index rejects the whole mesh.
    beyond.indices[4] = 4;
    for (const Mesh* mesh : std::initializer_list<const Mesh*>{&missing, &not_threes, &beyond})
        on_every_path([&](SimdLevel level, bool classify, bool pair) {
            EXPECT_EQ(draw(*mesh, level, classify, pair).pixels, Image(16, 12, kBackground).pixels);
        });
    // With an empty texture table even the default id is missing, so an untextured mesh draws
    // nothing and the image stays zero.
    Image image(4, 4);
    PixelSurface s = image.surface();
    render_mesh(SimdLevel::Scalar, SubpixelPrecision::Fine, {}, s, kWhole, prepared(testing::rect_mesh(0, 0, 4, 4, c)), {},
                true, true);
    EXPECT_EQ(image.pixels, std::vector<std::uint32_t>(16, 0));
}

TEST(RenderMesh, SkipsANonFiniteTriangleAndDrawsTheNext) {
    const std::uint32_t c = rgba(0, 255, 0, 255);
    Mesh mesh = testing::rect_mesh(2, 3, 10, 7, c);
    mesh.vertices.push_back(vertex(NAN, 1, c));
    // The bad triple goes in front and borrows two of the rectangle's vertices. The rectangle's
    // own triples now start at index 3, so the renderer must drop one triangle and still draw the
    // two after it. A non-finite vertex costs its triangle, not the mesh.
    mesh.indices.insert(mesh.indices.begin(), {4, 1, 2});
    on_every_path([&](SimdLevel level, bool classify, bool pair) {
        EXPECT_EQ(draw(mesh, level, classify, pair).pixels, expected_rect(2, 10, 3, 7, [&](auto, auto) { return c; }).pixels);
    });
}

// Triangles that do not pair are drawn as triangles: the reference fills them one by one.
TEST(RenderMesh, UnpairedTrianglesMatchTheReferenceTriangleFill) {
    const std::uint32_t tint = rgba(255, 255, 255, 255);
    // Mirrored horizontally: u falls as x grows.
    const Mesh mirrored = testing::rect_mesh(4, 5, 12, 9, tint, kPicture, 1, 0, 0, 1);
    // A rectangle followed by a third triangle, and a mesh whose last triple starts a would-be pair.
    Mesh third = testing::rect_mesh(0, 0, 4, 4, rgba(0, 0, 255, 255));
    third.vertices.push_back(vertex(14, 11, rgba(0, 0, 255, 255)));
    third.indices.insert(third.indices.end(), {1, 4, 2});
    Mesh lone = third;
    // The final triple is half of the rectangle with nothing after it, so looking ahead for a
    // partner must stop at the end of the indices.
    lone.indices = {1, 4, 2, 0, 1, 2};
    const TextureTable table = textures();
    // The element type is spelled out because one mesh is const and the others are not, which
    // would defeat deduction.
    for (const Mesh* mesh : std::initializer_list<const Mesh*>{&mirrored, &third, &lone}) {
        Image want(16, 12, kBackground);
        for (std::size_t k = 0; k < mesh->indices.size(); k += 3) {
            TrianglePaint p;
            p.clip_x1 = 16;
            p.clip_y1 = 12;
            for (int i = 0; i < 3; ++i) {
                const Vertex& v = mesh->vertices[mesh->indices[k + i]];
                p.positions[i] = {v.x, v.y};
                p.uvs[i] = {v.u, v.v};
                for (int c = 0; c < 4; ++c) p.colours[i][c] = static_cast<float>(oracle::ch(v.colour, c)) / 255.0f;
            }
            // The first vertex can stand for the triangle because the vertices of each of these
            // meshes share one colour.
            p.vertex_colour = mesh->vertices[mesh->indices[k]].colour;
            p.solid_colour = p.vertex_colour;
            const bool textured = mesh->texture == kPicture;
            // The untextured meshes here are opaque blue, which is why the opaque solid kind fits
            // them; a translucent colour would need another kind.
            oracle::fill_triangle(textured ? oracle::Kind::TexturedTint : oracle::Kind::SolidOpaque, SubpixelPrecision::Fine,
                                  want.pixels, 16, p, &table.at(mesh->texture));
        }
        // Guards against a reference that drew nothing, which would match a renderer that also
        // drew nothing.
        ASSERT_NE(want.pixels, Image(16, 12, kBackground).pixels);
        // The classify argument is ignored and classification stays on, so these comparisons cover
        // classified drawing at each level, with and without pairing.
        on_every_path([&](SimdLevel level, bool, bool pair) {
            EXPECT_EQ(draw(*mesh, level, true, pair).pixels, want.pixels);
        });
    }
}

// Three colours on one opaque texel: stored when every colour is opaque, blended otherwise.
TEST(RenderMesh, InterpolatedColoursBlendUnlessAllOpaque) {
    for (std::uint32_t alpha : {255u, 128u}) {
        SCOPED_TRACE(alpha);
        // The third vertex keeps alpha 255 in both rounds. In the 128 round a renderer that looked
        // at that vertex alone would store instead of blending.
        const Mesh mesh{{0, 1, 2},
                        {vertex(1, 1, rgba(alpha, 0, 0, alpha)), vertex(15, 2, rgba(0, alpha, 0, alpha)),
                         vertex(3, 11, rgba(0, 0, alpha, 255))},
                        {}};
        TrianglePaint p;
        p.clip_x1 = 16;
        p.clip_y1 = 12;
        for (int i = 0; i < 3; ++i) {
            p.positions[i] = {mesh.vertices[i].x, mesh.vertices[i].y};
            for (int c = 0; c < 4; ++c) p.colours[i][c] = static_cast<float>(oracle::ch(mesh.vertices[i].colour, c)) / 255.0f;
        }
        // The reference gets no texture below, so the white texel the mesh samples from the
        // default texture is handed over here.
        p.sampled_texel = 0xFFFFFFFFu;
        Image want(16, 12, kBackground);
        oracle::fill_triangle(alpha == 255 ? oracle::Kind::GouraudOpaque : oracle::Kind::GouraudBlend, SubpixelPrecision::Fine,
                              want.pixels, 16, p, nullptr);
        on_every_path([&](SimdLevel level, bool, bool pair) { EXPECT_EQ(draw(mesh, level, true, pair).pixels, want.pixels); });
    }
}

// Builds one triangle from corner numbers. Corner 0 is (2, 1), 1 is (8, 1), 2 is (2, 5) and 3 is
// (8, 5), the rectangle the predicate is asked about below; change one and the other must follow.
std::array<QuadVertex, 3> corners(std::array<int, 3> which, float u_flip = 0.0f, std::uint32_t colour = 1) {
    // Corner n: x = 2 + 6 (n & 1), y = 1 + 4 (n >> 1); uv grows with x and y.
    std::array<QuadVertex, 3> out;
    for (int i = 0; i < 3; ++i) {
        const int n = which[i];
        // A flip of 1 gives the left corners u = 1 and the right ones u = 0, while v is untouched.
        const float u = (n & 1) ? 1.0f - u_flip : u_flip;
        out[i] = {{2.0f + 6.0f * (n & 1), 1.0f + 4.0f * (n >> 1)}, {u, static_cast<float>(n >> 1)}, colour};
    }
    return out;
}

TEST(IsAxisAlignedQuad, AcceptsOnlyTwoHalvesOfOneUnmirroredRectangle) {
    struct Case {
        const char* what;
        std::array<QuadVertex, 3> first, second;
        bool quad;
    };
    auto moved = corners({0, 2, 3});
    // Entry 2 is corner 3, moved from x = 8 to 7.5, so it matches no corner of the rectangle.
    moved[2].position.x = 7.5f;
    auto recoloured = corners({0, 2, 3});
    recoloured[1].colour = 2;
    auto rotated = corners({0, 2, 3});
    // Corner 3 should carry uv (1, 1). With (0, 1) the positions still form the rectangle, but the
    // two halves disagree about the texture at a corner they share.
    rotated[2].uv = {0.0f, 1.0f};
    // The last two rows show why checking corners alone is not enough. Repeating a half in reverse
    // order never reaches corner 2. Triangles 0-1-2 and 0-1-3 do touch the four corners, but they
    // share a side instead of a diagonal, so they overlap and leave a gap next to side 2-3.
    const Case cases[] = {
        {"split along 0-3", corners({0, 1, 3}), corners({0, 3, 2}), true},
        {"split along 1-2", corners({0, 1, 2}), corners({1, 3, 2}), true},
        {"mirrored horizontally", corners({0, 1, 3}, 1.0f), corners({0, 3, 2}, 1.0f), false},
        {"second colour differs", corners({0, 1, 3}), recoloured, false},
        {"texture rotated", corners({0, 1, 3}), rotated, false},
        {"vertex off a corner", corners({0, 1, 3}), moved, false},
        {"same half twice", corners({0, 1, 3}), corners({3, 1, 0}), false},
        {"halves meet along an edge", corners({0, 1, 2}), corners({0, 1, 3}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_axis_aligned_quad({2, 1}, {8, 5}, c.first, c.second), c.quad);
    }
}

}  // namespace
}  // namespace raster
