#include "raster/renderer/paint_job.hpp"

#include <algorithm>
#include <optional>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace raster {
namespace {

// The layer's ink in tile (tx, ty), or nothing when its pixels there are all 0. The tile's part
// of the canvas, [x0, x1) x [y0, y1), is what a solid layer must cover.
std::optional<TileInk> tile_ink(const Layer& layer, std::uint64_t tx, std::uint64_t ty, std::uint64_t canvas_width,
                                std::uint64_t canvas_height) {
    const std::uint64_t x0 = kTileSize * tx, y0 = kTileSize * ty;
    const std::uint64_t x1 = std::min(x0 + kTileSize, canvas_width), y1 = std::min(y0 + kTileSize, canvas_height);
    // The layer's part of the tile, in layer columns [c0, c1) and rows [r0, r1).
    const std::uint64_t c0 = std::max(x0, layer.x0) - layer.x0;
    const std::uint64_t c1 = std::min(layer.x0 + layer.w, x0 + kTileSize) - layer.x0;
    const std::uint64_t r0 = std::max(y0, layer.y0) - layer.y0;
    const std::uint64_t r1 = std::min(layer.y0 + layer.h, y0 + kTileSize) - layer.y0;
    bool solid = layer.x0 <= x0 && layer.y0 <= y0 && layer.x0 + layer.w >= x1 && layer.y0 + layer.h >= y1;
    std::uint64_t ink_c0 = c1, ink_c1 = c0, ink_r0 = r1, ink_r1 = r0;
    for (std::uint64_t r = r0; r < r1; ++r) {
        const std::uint32_t* row = layer.pixels.data() + r * layer.w;
        if (solid) {
            std::uint32_t all = 0xFFFFFFFFu;
            for (std::uint64_t c = c0; c < c1; ++c) all &= row[c];
            if ((all >> 24) == 0xFFu) {  // opaque pixels are never 0
                ink_c0 = c0, ink_c1 = c1;
                ink_r0 = std::min(ink_r0, r), ink_r1 = r + 1;
                continue;
            }
            solid = false;
        }
        std::uint64_t first = c0;
        while (first < c1 && row[first] == 0) ++first;
        if (first == c1) continue;
        std::uint64_t last = c1;
        while (row[last - 1] == 0) --last;
        ink_c0 = std::min(ink_c0, first), ink_c1 = std::max(ink_c1, last);
        ink_r0 = std::min(ink_r0, r), ink_r1 = r + 1;
    }
    if (ink_r0 >= ink_r1) return std::nullopt;
    // Layer columns and rows back to pixels from the tile's corner (each within 0..64).
    const auto from_tile = [](std::uint64_t layer_at, std::uint64_t origin, std::uint64_t tile_at) {
        return static_cast<std::uint8_t>(layer_at + origin - tile_at);
    };
    return TileInk{from_tile(ink_c0, layer.x0, x0), from_tile(ink_r0, layer.y0, y0), from_tile(ink_c1, layer.x0, x0),
                   from_tile(ink_r1, layer.y0, y0), static_cast<std::uint8_t>(solid ? 1 : 0)};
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

void collect_layer_tiles(Layer& layer, std::uint64_t tile_columns, std::uint64_t tile_rows, std::uint64_t canvas_width,
                         std::uint64_t canvas_height) {
    layer.tiles.clear();
    layer.ink.clear();
    if (layer.pixels.size() != layer.w * layer.h) return;
    const std::uint64_t tx1 = std::min(tile_columns, (layer.x0 + layer.w + kTileSize - 1) / kTileSize);
    const std::uint64_t ty1 = std::min(tile_rows, (layer.y0 + layer.h + kTileSize - 1) / kTileSize);
    for (std::uint64_t ty = layer.y0 / kTileSize; ty < ty1; ++ty)
        for (std::uint64_t tx = layer.x0 / kTileSize; tx < tx1; ++tx) {
            if (tx > 0xFFFF || ty > 0xFFFF) continue;
            const std::optional<TileInk> ink = tile_ink(layer, tx, ty, canvas_width, canvas_height);
            if (!ink) continue;
            layer.tiles.push_back(pack_tile(static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty)));
            layer.ink.push_back(*ink);
        }
}

void paint_mesh(bool coarse, SimdLevel level, const TextureTable& textures, PixelSurface& surface,
                const ClipRect& clip, const PreparedMesh& mesh, Point2 translation, bool classify_triangles,
                bool pair_rectangles) {
    render_mesh(level, coarse ? SubpixelPrecision::Coarse : SubpixelPrecision::Fine, textures, surface, clip, mesh,
                translation, classify_triangles, pair_rectangles);
}

PaintOutcome build_paint_job(const PaintContext& context, std::uint64_t primitive_index,
                             const ClippedPrimitive& primitive, float pixels_per_point) {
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
        layer = context.layer_pool != nullptr
                    ? layer_over(take_layer_pixels(*context.layer_pool, w * h), context.layer_pool->tiles.take(64),
                                 context.layer_pool->ink.take(64), x0, y0, w, h, primitive_index)
                    : new_layer(x0, y0, w, h, primitive_index);
    } catch (const std::bad_alloc&) {
        return PaintSkip{true};
    }
    PixelSurface view{layer.pixels, w, h, w - 1, h - 1};
    const float fx = std::floor(lo.x), fy = std::floor(lo.y);
    const ClipRect layer_clip{lo.x - fx, lo.y - fy, (hi.x - lo.x) + (lo.x - fx), (hi.y - lo.y) + (lo.y - fy)};
    paint_mesh(!fine, context.simd_level, *context.textures, view, layer_clip, identity.mesh, {-fx, -fy},
               context.classify_triangles, context.pair_rectangles);
    collect_layer_tiles(layer, context.tile_columns, context.tile_rows,
                        static_cast<std::uint64_t>(context.surface_size[0]),
                        static_cast<std::uint64_t>(context.surface_size[1]));
    return PaintNew{std::move(identity), std::move(layer), fine ? SubpixelPrecision::Fine : SubpixelPrecision::Coarse};
}

}  // namespace raster
