#include "raster/renderer/paint_job.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace raster {
namespace {

// What a tile row's scan gathers of one tile: the OR of every row of the layer's part of it by
// column (64 columns from the tile's corner), the AND of all its pixels, and its first and last
// rows with ink.
struct TileScan {
    alignas(16) std::uint32_t columns[kTileSize];
    std::uint32_t all;
    std::uint64_t first_row, end_row;  // layer rows; end_row 0: no ink yet
};

// ORs the n pixels into `columns` and returns the OR and the AND of them.
std::pair<std::uint32_t, std::uint32_t> scan_run(const std::uint32_t* pixels, std::uint32_t* columns, std::size_t n) {
    __m128i any = _mm_setzero_si128(), all = _mm_set1_epi32(-1);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        __m128i* column = reinterpret_cast<__m128i*>(columns + i);
        _mm_storeu_si128(column, _mm_or_si128(_mm_loadu_si128(column), v));
        any = _mm_or_si128(any, v);
        all = _mm_and_si128(all, v);
    }
    any = _mm_or_si128(any, _mm_shuffle_epi32(any, 0x4E));
    any = _mm_or_si128(any, _mm_shuffle_epi32(any, 0xB1));
    all = _mm_and_si128(all, _mm_shuffle_epi32(all, 0x4E));
    all = _mm_and_si128(all, _mm_shuffle_epi32(all, 0xB1));
    auto or_ = static_cast<std::uint32_t>(_mm_cvtsi128_si32(any)), and_ = static_cast<std::uint32_t>(_mm_cvtsi128_si32(all));
    for (; i < n; ++i) {
        columns[i] |= pixels[i];
        or_ |= pixels[i];
        and_ &= pixels[i];
    }
    return {or_, and_};
}

}  // namespace

namespace {

Layer layer_over(std::vector<std::uint32_t> pixels, std::vector<std::uint32_t> tiles, std::vector<TileInk> ink,
                 std::uint64_t x0, std::uint64_t y0, std::uint64_t w, std::uint64_t h, std::uint64_t primitive_index) {
    Layer layer;
    layer.pixels = std::move(pixels);
    layer.tiles = std::move(tiles);
    layer.tiles.clear();
    layer.tiles.reserve(64);
    layer.ink = std::move(ink);
    layer.ink.clear();
    layer.ink.reserve(64);
    layer.x0 = x0;
    layer.y0 = y0;
    layer.w = w;
    layer.h = h;
    layer.primitive_index = primitive_index;
    return layer;
}

}  // namespace

Layer new_layer(std::uint64_t x0, std::uint64_t y0, std::uint64_t w, std::uint64_t h, std::uint64_t primitive_index) {
    return layer_over(std::vector<std::uint32_t>(w * h, 0), {}, {}, x0, y0, w, h, primitive_index);
}

namespace {

// The tiles of the grid a layer's box reaches.
struct TileRange {
    std::uint64_t tx0, ty0, tx1, ty1;
};

// The tiles of the grid the layer's box reaches; nothing for an empty box or one off the grid.
std::optional<TileRange> tile_range_of(const Layer& layer, std::uint64_t tile_columns, std::uint64_t tile_rows) {
    if (layer.w == 0 || layer.h == 0) return std::nullopt;
    const std::uint64_t tx0 = layer.x0 / kTileSize, ty0 = layer.y0 / kTileSize;
    const std::uint64_t tx1 = std::min({tile_columns, (layer.x0 + layer.w + kTileSize - 1) / kTileSize, std::uint64_t{0x10000}});
    const std::uint64_t ty1 = std::min({tile_rows, (layer.y0 + layer.h + kTileSize - 1) / kTileSize, std::uint64_t{0x10000}});
    if (tx0 >= tx1 || ty0 >= ty1) return std::nullopt;
    return TileRange{tx0, ty0, tx1, ty1};
}

// Empties the layer's tile list and gives the range to list it from; nothing for a broken layer
// or one off the grid.
std::optional<TileRange> start_tile_list(Layer& layer, std::uint64_t tile_columns, std::uint64_t tile_rows) {
    layer.tiles.clear();
    layer.ink.clear();
    if (layer.pixels.size() != layer.w * layer.h) return std::nullopt;
    return tile_range_of(layer, tile_columns, tile_rows);
}

// Where a tile has ink: columns [first, end) from the tile's corner, layer rows [first_row, end_row).
struct InkSpan {
    std::uint64_t first, end, first_row, end_row;
};

// Appends the tile with its ink; it is solid when its ink is opaque and the layer covers the
// tile's part of the canvas, [x0, x1) x [y0, y1).
void list_tile(Layer& layer, std::uint64_t tx, std::uint64_t ty, const InkSpan& ink, bool opaque, std::uint64_t canvas_width,
               std::uint64_t canvas_height) {
    const std::uint64_t x0 = kTileSize * tx, y0 = kTileSize * ty;
    const std::uint64_t x1 = std::min(x0 + kTileSize, canvas_width), y1 = std::min(y0 + kTileSize, canvas_height);
    const bool solid = layer.x0 <= x0 && layer.y0 <= y0 && layer.x0 + layer.w >= x1 && layer.y0 + layer.h >= y1 && opaque;
    layer.tiles.push_back(pack_tile(static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty)));
    layer.ink.push_back(TileInk{static_cast<std::uint8_t>(ink.first), static_cast<std::uint8_t>(ink.first_row + layer.y0 - y0),
                                static_cast<std::uint8_t>(ink.end), static_cast<std::uint8_t>(ink.end_row + layer.y0 - y0),
                                static_cast<std::uint8_t>(solid ? 1 : 0)});
}

}  // namespace

namespace {

// The layer is read a tile row at a time, each pixel row once from left to right, so a large
// layer is scanned in long runs. With `reached` (one byte per tile of the layer's range, row-major)
// only the tiles marked there are read.
void scan_layer_tiles(Layer& layer, std::uint64_t tile_columns, std::uint64_t tile_rows, std::uint64_t canvas_width,
                      std::uint64_t canvas_height, std::span<const std::uint8_t> reached) {
    const auto range = start_tile_list(layer, tile_columns, tile_rows);
    if (!range) return;
    const auto [tx0, ty0, tx1, ty1] = *range;
    if (!reached.empty() && reached.size() != (tx1 - tx0) * (ty1 - ty0)) return;  // not this layer's tiles
    const auto read = [&](std::uint64_t tx, std::uint64_t ty) {
        return reached.empty() || reached[(ty - ty0) * (tx1 - tx0) + (tx - tx0)] != 0;
    };
    std::vector<TileScan> scans(tx1 - tx0);
    for (std::uint64_t ty = ty0; ty < ty1; ++ty) {
        for (TileScan& scan : scans) scan = TileScan{{}, 0xFFFFFFFFu, 0, 0};
        const std::uint64_t r0 = std::max(kTileSize * ty, layer.y0) - layer.y0;
        const std::uint64_t r1 = std::min(layer.y0 + layer.h, kTileSize * ty + kTileSize) - layer.y0;
        for (std::uint64_t r = r0; r < r1; ++r) {
            const std::uint32_t* row = layer.pixels.data() + r * layer.w;
            for (std::uint64_t tx = tx0; tx < tx1; ++tx) {
                if (!read(tx, ty)) continue;
                const std::uint64_t c0 = std::max(kTileSize * tx, layer.x0) - layer.x0;
                const std::uint64_t c1 = std::min(layer.x0 + layer.w, kTileSize * tx + kTileSize) - layer.x0;
                TileScan& scan = scans[tx - tx0];
                const auto [any, all] = scan_run(row + c0, scan.columns + (c0 + layer.x0 - kTileSize * tx), c1 - c0);
                scan.all &= all;
                if (any == 0) continue;
                if (scan.end_row == 0) scan.first_row = r;
                scan.end_row = r + 1;
            }
        }
        for (std::uint64_t tx = tx0; tx < tx1; ++tx) {
            const TileScan& scan = scans[tx - tx0];
            if (scan.end_row == 0) continue;
            std::uint64_t first = 0, end = kTileSize;
            while (scan.columns[first] == 0) ++first;  // a row with ink has a column with ink
            while (scan.columns[end - 1] == 0) --end;
            list_tile(layer, tx, ty, {first, end, scan.first_row, scan.end_row}, (scan.all >> 24) == 0xFFu, canvas_width,
                      canvas_height);
        }
    }
}

}  // namespace

void collect_layer_tiles(Layer& layer, std::uint64_t tile_columns, std::uint64_t tile_rows, std::uint64_t canvas_width,
                         std::uint64_t canvas_height) {
    scan_layer_tiles(layer, tile_columns, tile_rows, canvas_width, canvas_height, {});
}

std::vector<std::uint8_t> reached_layer_tiles(const Layer& layer, const PreparedMesh& mesh, std::uint64_t tile_columns,
                                              std::uint64_t tile_rows) {
    const auto range = tile_range_of(layer, tile_columns, tile_rows);
    if (!range) return {};
    const auto [tx0, ty0, tx1, ty1] = *range;
    const std::uint64_t columns = tx1 - tx0;
    std::vector<std::uint8_t> reached(columns * (ty1 - ty0), 0);
    // A pixel is written only where a triangle covers it, inside the triangle's box; the margin
    // keeps a box edge that falls on a pixel boundary from missing the tile beyond it.
    const float lo_x = static_cast<float>(layer.x0), lo_y = static_cast<float>(layer.y0);
    const float hi_x = static_cast<float>(layer.x0 + layer.w) - 1.0f, hi_y = static_cast<float>(layer.y0 + layer.h) - 1.0f;
    const auto tile_of = [](float v, float lo, float hi) {
        return static_cast<std::uint64_t>(std::clamp(v, lo, hi)) / kTileSize;
    };
    for (std::size_t k = 0; k + 2 < mesh.indices.size(); k += 3) {
        const Vertex& a = mesh.vertices[mesh.indices[k]];
        const Vertex& b = mesh.vertices[mesh.indices[k + 1]];
        const Vertex& c = mesh.vertices[mesh.indices[k + 2]];
        const float min_x = std::min({a.x, b.x, c.x}) - 1.0f, max_x = std::max({a.x, b.x, c.x}) + 1.0f;
        const float min_y = std::min({a.y, b.y, c.y}) - 1.0f, max_y = std::max({a.y, b.y, c.y}) + 1.0f;
        // A triangle with a position that is not finite is not drawn; one wholly outside the layer
        // draws nothing in it.
        if (!(std::isfinite(min_x) && std::isfinite(max_x) && std::isfinite(min_y) && std::isfinite(max_y))) continue;
        if (max_x < lo_x || max_y < lo_y || min_x > hi_x + 1.0f || min_y > hi_y + 1.0f) continue;
        const std::uint64_t ax = tile_of(min_x, lo_x, hi_x), bx = tile_of(max_x, lo_x, hi_x);
        const std::uint64_t ay = tile_of(min_y, lo_y, hi_y), by = tile_of(max_y, lo_y, hi_y);
        const std::uint64_t from = std::max(ax, tx0), to = std::min(bx, tx1 - 1);
        if (from > to) continue;
        for (std::uint64_t ty = std::max(ay, ty0); ty <= by && ty < ty1; ++ty) {
            std::uint8_t* row = reached.data() + (ty - ty0) * columns;
            std::fill(row + (from - tx0), row + (to - tx0) + 1, std::uint8_t{1});
        }
    }
    return reached;
}

namespace {

// Sets the layer's pixels to 0 in every tile `reached` marks (reached_layer_tiles' layout).
void clear_reached_tiles(Layer& layer, std::span<const std::uint8_t> reached, std::uint64_t tile_columns,
                         std::uint64_t tile_rows) {
    const auto range = tile_range_of(layer, tile_columns, tile_rows);
    if (!range || reached.size() != (range->tx1 - range->tx0) * (range->ty1 - range->ty0)) return;
    const auto [tx0, ty0, tx1, ty1] = *range;
    const std::uint64_t columns = tx1 - tx0;
    for (std::uint64_t ty = ty0; ty < ty1; ++ty) {
        const std::uint64_t r0 = std::max(kTileSize * ty, layer.y0) - layer.y0;
        const std::uint64_t r1 = std::min(layer.y0 + layer.h, kTileSize * ty + kTileSize) - layer.y0;
        // Neighbouring reached tiles of the row are cleared as one run.
        for (std::uint64_t tx = tx0; tx < tx0 + columns;) {
            if (reached[(ty - ty0) * columns + (tx - tx0)] == 0) {
                ++tx;
                continue;
            }
            std::uint64_t end = tx + 1;
            while (end < tx0 + columns && reached[(ty - ty0) * columns + (end - tx0)] != 0) ++end;
            const std::uint64_t c0 = std::max(kTileSize * tx, layer.x0) - layer.x0;
            const std::uint64_t c1 = std::min(layer.x0 + layer.w, kTileSize * end) - layer.x0;
            for (std::uint64_t r = r0; r < r1; ++r)
                std::memset(layer.pixels.data() + r * layer.w + c0, 0, (c1 - c0) * sizeof(std::uint32_t));
            tx = end;
        }
    }
}

}  // namespace

void list_opaque_layer_tiles(Layer& layer, std::uint64_t tile_columns, std::uint64_t tile_rows, std::uint64_t canvas_width,
                             std::uint64_t canvas_height) {
    const auto range = start_tile_list(layer, tile_columns, tile_rows);
    if (!range) return;
    for (std::uint64_t ty = range->ty0; ty < range->ty1; ++ty) {
        const std::uint64_t r0 = std::max(kTileSize * ty, layer.y0) - layer.y0;
        const std::uint64_t r1 = std::min(layer.y0 + layer.h, kTileSize * ty + kTileSize) - layer.y0;
        for (std::uint64_t tx = range->tx0; tx < range->tx1; ++tx) {
            const std::uint64_t c0 = std::max(kTileSize * tx, layer.x0) - kTileSize * tx;
            const std::uint64_t c1 = std::min(layer.x0 + layer.w, kTileSize * tx + kTileSize) - kTileSize * tx;
            list_tile(layer, tx, ty, {c0, c1, r0, r1}, true, canvas_width, canvas_height);
        }
    }
}

bool paint_mesh(bool coarse, SimdLevel level, const TextureTable& textures, PixelSurface& surface,
                const ClipRect& clip, const PreparedMesh& mesh, Point2 translation, bool classify_triangles,
                bool pair_rectangles, SurfaceStart start) {
    return render_mesh(level, coarse ? SubpixelPrecision::Coarse : SubpixelPrecision::Fine, textures, surface, clip,
                       mesh, translation, classify_triangles, pair_rectangles, start);
}

PaintOutcome build_paint_job(const PaintContext& context, std::uint64_t primitive_index,
                             const ClippedPrimitive& primitive, float pixels_per_point, const Layer* donor) {
    const Mesh* mesh = std::get_if<Mesh>(&primitive.primitive);
    if (mesh == nullptr || mesh->indices.empty() || mesh->vertices.empty()) return PaintSkip{};
    const ClipRect& clip = primitive.clip;
    const Point2 clip_lo{clip.min_x * pixels_per_point, clip.min_y * pixels_per_point};
    const Point2 clip_hi{clip.max_x * pixels_per_point, clip.max_y * pixels_per_point};
    if (!(clip_lo.x < clip_hi.x && clip_lo.y < clip_hi.y)) return PaintSkip{};
    // The toolkit never sends such a mesh; rasterising it would read outside its vertex list.
    if (mesh->indices.size() % 3 != 0 ||
        std::ranges::any_of(mesh->indices, [&](std::uint32_t i) { return i >= mesh->vertices.size(); }))
        return PaintSkip{true};

    constexpr float kMax = std::numeric_limits<float>::max();
    Point2 mesh_min{kMax, kMax}, mesh_max{-kMax, -kMax};
    PreparedMesh prepared;
    if (context.layer_pool != nullptr) {
        prepared.indices = context.layer_pool->indices.take(mesh->indices.size());
        prepared.vertices = context.layer_pool->vertices.take(mesh->vertices.size());
    }
    prepare_mesh_into(prepared, context.bgra_order, pixels_per_point, *mesh, mesh_min, mesh_max);
    const Point2 lo{std::fmax(std::fmax(std::floor(clip_lo.x), mesh_min.x), 0.0f),
                    std::fmax(std::fmax(std::floor(clip_lo.y), mesh_min.y), 0.0f)};
    const Point2 hi{std::fmin(std::fmin(std::ceil(clip_hi.x), mesh_max.x), context.surface_size[0]),
                    std::fmin(std::fmin(std::ceil(clip_hi.y), mesh_max.y), context.surface_size[1])};
    if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y)) ||
        !(lo.x < hi.x && lo.y < hi.y))
        return PaintSkip{};

    PrimitiveIdentity identity =
        primitive_identity(primitive_index, {lo.x, lo.y, hi.x, hi.y}, std::move(prepared), *context.texture_generations);
    if (context.layers->contains(identity))
        return PaintReuse{std::move(identity), primitive_index, truncate_to_u64(lo.x), truncate_to_u64(lo.y)};

    const std::uint64_t x0 = truncate_to_u64(lo.x), y0 = truncate_to_u64(lo.y);
    const std::uint64_t w = truncate_to_u64(std::ceil(hi.x)) - x0, h = truncate_to_u64(std::ceil(hi.y)) - y0;
    if (w < 1 || w > kMaxLayerSide || h < 1 || h > kMaxLayerSide) return PaintSkip{};
    const float extent_x = mesh_max.x - mesh_min.x, extent_y = mesh_max.y - mesh_min.y;
    const bool fine = w <= 4096 && h <= 4096 && std::isfinite(extent_x) && std::isfinite(extent_y) &&
                      extent_x <= kFineExtent && extent_y <= kFineExtent;

    Layer layer;
    try {
        // A recycled buffer is left as it was: the mesh renderer clears it, or covers it all first.
        layer = context.layer_pool != nullptr
                    ? layer_over(take_layer_pixels(*context.layer_pool, w * h, false), context.layer_pool->tiles.take(64),
                                 context.layer_pool->ink.take(64), x0, y0, w, h, primitive_index)
                    : new_layer(x0, y0, w, h, primitive_index);
    } catch (const std::bad_alloc&) {
        return PaintSkip{true};
    }
    const SubpixelPrecision precision = fine ? SubpixelPrecision::Fine : SubpixelPrecision::Coarse;
    if (donor != nullptr && donor->x0 == x0 && donor->y0 == y0 && donor->w == w && donor->h == h &&
        donor->pixels.size() == w * h && donor->ink.size() == donor->tiles.size()) {
        std::ranges::copy(donor->pixels, layer.pixels.begin());
        layer.tiles.assign(donor->tiles.begin(), donor->tiles.end());
        layer.ink.assign(donor->ink.begin(), donor->ink.end());
        return PaintNew{std::move(identity), std::move(layer), precision};
    }
    PixelSurface view{layer.pixels, w, h, w - 1, h - 1};
    const float fx = std::floor(lo.x), fy = std::floor(lo.y);
    const ClipRect layer_clip{lo.x - fx, lo.y - fy, (hi.x - lo.x) + (lo.x - fx), (hi.y - lo.y) + (lo.y - fy)};
    const auto canvas_width = static_cast<std::uint64_t>(context.surface_size[0]);
    const auto canvas_height = static_cast<std::uint64_t>(context.surface_size[1]);
    // A large layer whose triangles reach only some of its tiles (an outline, a line of text
    // across a panel) is cleared, drawn and scanned in those tiles alone; its other tiles hold
    // whatever the recycled buffer held, and nothing reads them, as no tile list names them.
    if (context.layer_pool != nullptr && w * h >= kSparseLayerPixels) {
        const std::vector<std::uint8_t> reached = reached_layer_tiles(layer, identity.mesh, context.tile_columns, context.tile_rows);
        if (!reached.empty() && std::ranges::find(reached, std::uint8_t{0}) != reached.end()) {
            clear_reached_tiles(layer, reached, context.tile_columns, context.tile_rows);
            paint_mesh(!fine, context.simd_level, *context.textures, view, layer_clip, identity.mesh, {-fx, -fy},
                       context.classify_triangles, context.pair_rectangles, SurfaceStart::AsIs);
            scan_layer_tiles(layer, context.tile_columns, context.tile_rows, canvas_width, canvas_height, reached);
            return PaintNew{std::move(identity), std::move(layer), precision};
        }
    }
    const bool opaque = paint_mesh(!fine, context.simd_level, *context.textures, view, layer_clip, identity.mesh,
                                   {-fx, -fy}, context.classify_triangles, context.pair_rectangles,
                                   context.layer_pool != nullptr ? SurfaceStart::Unset : SurfaceStart::AsIs);
    (opaque ? list_opaque_layer_tiles : collect_layer_tiles)(layer, context.tile_columns, context.tile_rows,
                                                             canvas_width, canvas_height);
    return PaintNew{std::move(identity), std::move(layer), precision};
}

}  // namespace raster
