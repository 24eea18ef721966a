// The mesh rasteriser: draws one prepared mesh (positions in device pixels, colours in the output
// byte order, every triangle clockwise) into a surface, sending each triangle to the cheapest fill
// that draws its pixels exactly and each pair of triangles forming an axis-aligned rectangle to a
// rectangle fill.
//
//   render_mesh(level, SubpixelPrecision::Fine, textures, layer_view, clip, mesh, {-fx, -fy}, 1, 1);
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster/color/simd_level.hpp"
#include "raster/renderer/frame_input.hpp"
#include "raster/renderer/textures.hpp"
#include "raster/surface/pixel_surface.hpp"
#include "raster/surface/triangle.hpp"

namespace raster {

// A mesh ready for rasterisation: scaled to device pixels, colours in the output byte order.
struct PreparedMesh {
    TextureId texture;
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
    bool operator==(const PreparedMesh&) const = default;
};

// One corner candidate of the rectangle test: translated position, texture coordinate, colour.
struct QuadVertex {
    Point2 position;
    Point2 uv;
    std::uint32_t colour = 0;
};

// True when the two triangles are the two halves of one axis-aligned rectangle of one colour
// whose texture rectangle grows with x and y (no mirroring, no rotation).
bool is_axis_aligned_quad(Point2 bbox_min, Point2 bbox_max, const std::array<QuadVertex, 3>& first,
                          const std::array<QuadVertex, 3>& second);

// A pixel coordinate truncated to an unsigned integer: negative values and NaN give 0, values
// beyond the range the largest.
inline std::uint64_t truncate_to_u64(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

// True when the index count is a multiple of three and every index names a vertex.
bool mesh_indices_are_sound(const PreparedMesh& mesh);

// What the surface holds before render_mesh draws: its pixels to draw over, or pixels it may not
// read (a layer's recycled buffer), which it treats as all 0. A layer's first rectangle often
// covers all of it (a panel's fill); it is then drawn as over transparent pixels, with no clearing
// pass over the buffer first. Otherwise the surface is cleared before anything is drawn.
enum class SurfaceStart : std::uint8_t { AsIs, Unset };

// Draws the mesh; the clip is in the surface's pixel coordinates and the translation is added to
// every position. Nothing is drawn for an unknown texture, an empty clip or a mesh whose indices
// are not sound; undrawable triangles are passed over. True when the mesh's first two triangles
// are an opaque one-colour rectangle over every pixel of the surface: every pixel is then opaque
// when it returns (blending over an opaque pixel leaves it opaque).
bool render_mesh(SimdLevel level, SubpixelPrecision precision, const TextureTable& textures,
                 PixelSurface& surface, const ClipRect& clip, const PreparedMesh& mesh,
                 Point2 translation, bool classify_triangles, bool pair_rectangles,
                 SurfaceStart start = SurfaceStart::AsIs);

}  // namespace raster
