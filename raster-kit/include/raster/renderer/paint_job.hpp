// Paint jobs: each clipped primitive of a frame is skipped, reused from the layer cache (an equal
// identity was painted before) or painted now into a new private Layer, whose canvas tiles are
// then listed. build_paint_job reads the cache and changes nothing; the pipeline applies outcomes.
#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "raster/color/simd_level.hpp"
#include "raster/renderer/canvas.hpp"
#include "raster/renderer/frame_input.hpp"
#include "raster/renderer/identity.hpp"
#include "raster/renderer/layer_pool.hpp"
#include "raster/renderer/textures.hpp"

namespace raster {

// What a frame's paint jobs read; built once per frame by the pipeline.
struct PaintContext {
    std::uint64_t tile_columns = 0;
    std::uint64_t tile_rows = 0;
    std::array<float, 2> surface_size{};
    const TextureTable* textures = nullptr;
    const TextureGenerations* texture_generations = nullptr;
    const LayerCache* layers = nullptr;
    SimdLevel simd_level = SimdLevel::Scalar;
    bool bgra_order = false;
    bool pair_rectangles = true;
    bool classify_triangles = true;
    LayerPool* layer_pool = nullptr;  // where new layers take their pixels; none: fresh allocations
};

// Broken: the primitive broke the toolkit's contract (indices not in threes or beyond the vertex
// list) or its layer could not be allocated; the pipeline counts it in `skipped`.
struct PaintSkip {
    bool broken = false;
};
struct PaintReuse {
    PrimitiveIdentity identity;
    std::uint64_t primitive_index = 0;
    std::uint64_t x0 = 0, y0 = 0;
};
struct PaintNew {
    PrimitiveIdentity identity;
    Layer layer;
    SubpixelPrecision precision = SubpixelPrecision::Fine;  // the form the mesh was drawn with
};
using PaintOutcome = std::variant<PaintSkip, PaintReuse, PaintNew>;

inline constexpr std::uint64_t kMaxLayerSide = 8192;
// Beyond this extent (pixels, either axis) triangles are set up at the coarse precision.
inline constexpr float kFineExtent = 4096.0f;

// `donor`, when given, is a cached layer painted from a byte-identical primitive under this
// frame's settings, at another position in the list (primitives after an inserted one move
// along): a new layer of the same place and size takes a copy of its pixels and tiles instead of
// rasterising the mesh again, which draws the same bytes.
PaintOutcome build_paint_job(const PaintContext& context, std::uint64_t primitive_index,
                             const ClippedPrimitive& primitive, float pixels_per_point, const Layer* donor = nullptr);

// A zeroed w x h layer with room for 64 tiles, seen and dirty set. Throws std::bad_alloc when the
// pixels cannot be had.
Layer new_layer(std::uint64_t x0, std::uint64_t y0, std::uint64_t w, std::uint64_t h, std::uint64_t primitive_index);

// Lists, row by row, the tiles of the grid in which the layer has a non-zero pixel, and beside
// them whether the layer is opaque over the whole tile as far as a canvas of the given size
// reaches (by default the grid's own extent).
void collect_layer_tiles(Layer& layer, std::uint64_t tile_columns, std::uint64_t tile_rows,
                         std::uint64_t canvas_width = UINT64_MAX, std::uint64_t canvas_height = UINT64_MAX);

// From this many pixels on, a pooled layer is cleared, drawn and scanned only in the tiles its
// triangles reach: below it, a layer spans a few tiles and the bookkeeping would cost more.
inline constexpr std::uint64_t kSparseLayerPixels = 6 * kTileSize * kTileSize;

// One byte per tile of the layer's range on the grid (row-major from its first tile), 1 where a
// triangle of the mesh (positions in canvas pixels) comes within a pixel of the tile: the
// rasteriser writes nowhere else. Empty for a layer off the grid.
std::vector<std::uint8_t> reached_layer_tiles(const Layer& layer, const PreparedMesh& mesh, std::uint64_t tile_columns,
                                              std::uint64_t tile_rows);

// render_mesh at the given precision; true when every pixel of the surface ended opaque under the
// mesh's first rectangle (render_mesh).
bool paint_mesh(bool coarse, SimdLevel level, const TextureTable& textures, PixelSurface& surface,
                const ClipRect& clip, const PreparedMesh& mesh, Point2 translation, bool classify_triangles,
                bool pair_rectangles, SurfaceStart start = SurfaceStart::AsIs);

// The tile list collect_layer_tiles gives a layer whose every pixel is opaque, without reading
// them: every tile of its range, inked over the layer's part of it.
void list_opaque_layer_tiles(Layer& layer, std::uint64_t tile_columns, std::uint64_t tile_rows,
                             std::uint64_t canvas_width = UINT64_MAX, std::uint64_t canvas_height = UINT64_MAX);

}  // namespace raster
