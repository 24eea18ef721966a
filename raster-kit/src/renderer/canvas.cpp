#include "raster/renderer/canvas.hpp"

#include <algorithm>
#include <cstring>

#include "raster/color/ops.hpp"
#include "raster/renderer/renderer.hpp"

namespace raster {
namespace {

struct TileRect {
    std::size_t x0, y0, x1, y1;  // x1, y1 exclusive
};

TileRect tile_rect(std::size_t tile_x, std::size_t tile_y, std::size_t width, std::size_t height) {
    const std::size_t x0 = tile_x * kTileSize, y0 = tile_y * kTileSize;
    return {x0, y0, std::min(width, x0 + kTileSize), std::min(height, y0 + kTileSize)};
}

bool layer_is_whole(const Layer& layer) {
    std::uint64_t count = 0;
    return !__builtin_mul_overflow(layer.w, layer.h, &count) && count == layer.pixels.size();
}

bool lists_tile(const Layer& layer, std::size_t tile_x, std::size_t tile_y) {
    if (tile_x > 0xFFFF || tile_y > 0xFFFF) return false;
    const std::uint32_t wanted = pack_tile(static_cast<std::uint16_t>(tile_x), static_cast<std::uint16_t>(tile_y));
    return std::ranges::find(layer.tiles, wanted) != layer.tiles.end();
}

}  // namespace

std::size_t render_tile(SimdLevel level, std::span<const Layer* const> layers, Canvas& canvas,
                        std::size_t tile_x, std::size_t tile_y) {
    std::vector<const Layer*> listing;
    for (const Layer* layer : layers)
        if (layer != nullptr && lists_tile(*layer, tile_x, tile_y)) listing.push_back(layer);
    return render_listed_tile(level, listing, canvas, tile_x, tile_y);
}

std::size_t render_listed_tile(SimdLevel level, std::span<const Layer* const> layers, Canvas& canvas,
                               std::size_t tile_x, std::size_t tile_y, bool clear) {
    const TileRect t = tile_rect(tile_x, tile_y, canvas.width, canvas.height);
    if (t.x0 >= t.x1 || t.y0 >= t.y1 || canvas.pixels.size() != canvas.width * canvas.height) return 1;
    if (clear)
        for (std::size_t y = t.y0; y < t.y1; ++y)
            std::memset(canvas.pixels.data() + y * canvas.width + t.x0, 0, (t.x1 - t.x0) * sizeof(std::uint32_t));

    const PixelOps& ops = pixel_ops(level);
    std::size_t skipped = 0;
    for (const Layer* layer : layers) {
        if (!layer_is_whole(*layer)) {
            ++skipped;
            continue;
        }
        // Tile rectangle intersected with [x0, x0 + w) x [y0, y0 + h), without overflow.
        const std::uint64_t lx1 = layer->x0 + std::min<std::uint64_t>(layer->w, UINT64_MAX - layer->x0);
        const std::uint64_t ly1 = layer->y0 + std::min<std::uint64_t>(layer->h, UINT64_MAX - layer->y0);
        const std::uint64_t x0 = std::max<std::uint64_t>(t.x0, layer->x0), x1 = std::min<std::uint64_t>(t.x1, lx1);
        const std::uint64_t y0 = std::max<std::uint64_t>(t.y0, layer->y0), y1 = std::min<std::uint64_t>(t.y1, ly1);
        if (x0 >= x1 || y0 >= y1) continue;
        for (std::uint64_t y = y0; y < y1; ++y) {
            const std::uint32_t* src = layer->pixels.data() + (y - layer->y0) * layer->w + (x0 - layer->x0);
            ops.blend_over_row(canvas.pixels.data() + y * canvas.width + x0, src, x1 - x0);
        }
    }
    return skipped;
}

bool composite_tiles(const RasterRenderer& renderer, PixelSurface& surface) {
    const Canvas& canvas = renderer.canvas;
    const std::uint64_t tiles = renderer.tile_columns * renderer.tile_rows;
    if (canvas.pixels.size() != canvas.width * canvas.height || !surface_is_whole(surface) ||
        surface.width != canvas.width || surface.height != canvas.height ||
        renderer.tile_flags.size() < tiles ||
        renderer.tile_columns != (canvas.width + kTileSize - 1) / kTileSize ||
        renderer.tile_rows != (canvas.height + kTileSize - 1) / kTileSize)
        return false;
    const PixelOps& ops = pixel_ops(renderer.simd_level);
    for (std::uint64_t i = 0; i < tiles; ++i) {
        if ((renderer.tile_flags[i] & TILE_COVERED) == 0) continue;
        const TileRect t = tile_rect(i % renderer.tile_columns, i / renderer.tile_columns, canvas.width, canvas.height);
        for (std::size_t y = t.y0; y < t.y1; ++y) {
            const std::size_t at = y * canvas.width + t.x0;
            std::uint32_t* dst = surface.pixels.data() + at;
            const std::uint32_t* src = canvas.pixels.data() + at;
            ops.blend_over_row(dst, src, t.x1 - t.x0);
        }
    }
    return true;
}

}  // namespace raster
