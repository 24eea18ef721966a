/*
 * Builds the canvas from painted layers tile by tile, then puts the canvas onto the output
 * surface. render_tile gathers the layers that list a tile, drops those hidden by a solid one and
 * passes the rest to render_listed_tile, which lays down the base and blends the others in order.
 * render_layer_strip works the other way round, drawing one layer across a tile row and joining
 * neighbouring tiles into wider runs. composite_tiles runs after the canvas is drawn and uses the
 * renderer's tile flags to choose what to write. Buffer sizes are checked against the stated
 * dimensions before rows are addressed.
 */
#include "raster/renderer/canvas.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "raster/color/ops.hpp"
#include "raster/renderer/renderer.hpp"

namespace raster {
namespace {

struct TileRect {
    std::size_t x0, y0, x1, y1;  // x1, y1 exclusive
};

// Tiles are cut at the canvas edge. With 64-pixel tiles and a width of 100, tile 1 is [64, 100)
// and tile 2 is [128, 100); x0 >= x1 marks a tile off the canvas, which callers must test for.
TileRect tile_rect(std::size_t tile_x, std::size_t tile_y, std::size_t width, std::size_t height) {
    const std::size_t x0 = tile_x * kTileSize, y0 = tile_y * kTileSize;
    return {x0, y0, std::min(width, x0 + kTileSize), std::min(height, y0 + kTileSize)};
}

// The tile is already cut at the canvas edge, so a layer ending there still covers a partial tile.
bool covers(const Layer& layer, const TileRect& t) {
    return layer.x0 <= t.x0 && layer.y0 <= t.y0 && layer.x0 + layer.w >= t.x1 && layer.y0 + layer.h >= t.y1;
}

// Row pointers are computed from w and h, so this must hold before a layer's pixels are read. The
// overflow test stops a wrapped product from matching a small buffer.
bool layer_is_whole(const Layer& layer) {
    std::uint64_t count = 0;
    return !__builtin_mul_overflow(layer.w, layer.h, &count) && count == layer.pixels.size();
}

// Where the layer lists the tile, or its list's length.
std::size_t listed_at(const Layer& layer, std::size_t tile_x, std::size_t tile_y) {
    // A packed tile has 16 bits per coordinate; without this test, column 65536 would be cut to 0
    // and match another tile.
    if (tile_x > 0xFFFF || tile_y > 0xFFFF) return layer.tiles.size();
    const std::uint32_t wanted = pack_tile(static_cast<std::uint16_t>(tile_x), static_cast<std::uint16_t>(tile_y));
    return static_cast<std::size_t>(std::ranges::find(layer.tiles, wanted) - layer.tiles.begin());
}

}  // namespace

std::size_t render_tile(SimdLevel level, std::span<const Layer* const> layers, Canvas& canvas,
                        std::size_t tile_x, std::size_t tile_y) {
    std::vector<TileLayer> listing;
    for (const Layer* layer : layers) {
        if (layer == nullptr) continue;
        const std::size_t at = listed_at(*layer, tile_x, tile_y);
        if (at < layer->tiles.size()) listing.push_back({layer, ink_at(*layer, at)});
    }
    // Whatever lies under the last layer solid over the tile cannot show.
    std::size_t from = 0;
    // The last solid layer wins: with solid entries at 1 and 3 of five, only 3 and 4 are drawn. It
    // becomes the front of the span, where render_listed_tile looks for a base to copy. With no
    // solid entry, the whole listing is kept.
    for (std::size_t k = 0; k < listing.size(); ++k)
        if (listing[k].ink.solid != 0) from = k;
    return render_listed_tile(level, std::span(listing).subspan(from), canvas, tile_x, tile_y);
}

// Layers run from bottom to top. With clear false they are blended onto what the canvas already
// holds. Returns how many layers had a broken pixel buffer, or 1 when the tile is off the canvas
// or the canvas buffer has the wrong size.
std::size_t render_listed_tile(SimdLevel level, std::span<const TileLayer> layers, Canvas& canvas,
                               std::size_t tile_x, std::size_t tile_y, bool clear) {
    const TileRect t = tile_rect(tile_x, tile_y, canvas.width, canvas.height);
    if (t.x0 >= t.x1 || t.y0 >= t.y1 || canvas.pixels.size() != canvas.width * canvas.height) return 1;
    std::size_t skipped = 0;
    if (!layers.empty() && layers.front().ink.solid != 0) {
        const Layer& solid = *layers.front().layer;
        // The solid mark alone is not enough for a copy: the source rows must exist across the
        // whole tile. If this fails, the layer stays in the list and goes through the loop below.
        if (layer_is_whole(solid) && covers(solid, t)) {
            // An opaque source replaces what is under it exactly.
            for (std::size_t y = t.y0; y < t.y1; ++y)
                std::memcpy(canvas.pixels.data() + y * canvas.width + t.x0,
                            solid.pixels.data() + (y - solid.y0) * solid.w + (t.x0 - solid.x0),
                            (t.x1 - t.x0) * sizeof(std::uint32_t));
            layers = layers.subspan(1);
            // The copy has filled the whole tile, and clearing now would erase it.
            clear = false;
        }
    }
    if (clear)
        for (std::size_t y = t.y0; y < t.y1; ++y)
            std::memset(canvas.pixels.data() + y * canvas.width + t.x0, 0, (t.x1 - t.x0) * sizeof(std::uint32_t));

    const PixelOps& ops = pixel_ops(level);
    for (const TileLayer& dealt : layers) {
        const Layer* layer = dealt.layer;
        if (!layer_is_whole(*layer)) {
            ++skipped;
            continue;
        }
        // Tile rectangle intersected with the ink and with [x0, x0 + w) x [y0, y0 + h), without
        // overflow.
        const std::uint64_t lx1 = layer->x0 + std::min<std::uint64_t>(layer->w, UINT64_MAX - layer->x0);
        const std::uint64_t ly1 = layer->y0 + std::min<std::uint64_t>(layer->h, UINT64_MAX - layer->y0);
        // Ink bounds count from the tile's corner, so ink starting at 5 in tile column 2 starts at
        // canvas x 133. Taking the maximum with the layer's origin also keeps the subtractions for
        // src from wrapping.
        const std::uint64_t x0 = std::max<std::uint64_t>({t.x0, layer->x0, t.x0 + dealt.ink.x0});
        const std::uint64_t x1 = std::min<std::uint64_t>({t.x1, lx1, t.x0 + dealt.ink.x1});
        const std::uint64_t y0 = std::max<std::uint64_t>({t.y0, layer->y0, t.y0 + dealt.ink.y0});
        const std::uint64_t y1 = std::min<std::uint64_t>({t.y1, ly1, t.y0 + dealt.ink.y1});
        // A layer with nothing in this tile is not an error and is not counted as skipped.
        if (x0 >= x1 || y0 >= y1) continue;
        for (std::uint64_t y = y0; y < y1; ++y) {
            const std::uint32_t* src = layer->pixels.data() + (y - layer->y0) * layer->w + (x0 - layer->x0);
            ops.blend_over_row(canvas.pixels.data() + y * canvas.width + x0, src, x1 - x0);
        }
    }
    return skipped;
}

void clear_tile(Canvas& canvas, std::size_t tile_x, std::size_t tile_y) {
    const TileRect t = tile_rect(tile_x, tile_y, canvas.width, canvas.height);
    // An empty width must return here, since x1 - x0 would wrap to a huge memset length. An empty
    // height just ends the loop at once.
    if (t.x0 >= t.x1 || canvas.pixels.size() != canvas.width * canvas.height) return;
    for (std::size_t y = t.y0; y < t.y1; ++y)
        std::memset(canvas.pixels.data() + y * canvas.width + t.x0, 0, (t.x1 - t.x0) * sizeof(std::uint32_t));
}

namespace {

// A rectangle of canvas pixels, [x0, x1) x [y0, y1).
struct Span2 {
    std::uint64_t x0, y0, x1, y1;
    // Reversed bounds count as empty instead of wrapping, which draw relies on after intersecting.
    std::uint64_t area() const { return x0 < x1 && y0 < y1 ? (x1 - x0) * (y1 - y0) : 0; }
};

}  // namespace

// Draws one layer into the given tiles of row tile_y; tiles join only when listed with consecutive
// rising tile_x. Returns the number of tiles off the canvas, or all of them when the layer or
// canvas buffer has the wrong size.
std::size_t render_layer_strip(SimdLevel level, const Layer& layer, std::span<const StripTile> tiles, Canvas& canvas,
                               std::size_t tile_y) {
    if (!layer_is_whole(layer) || canvas.pixels.size() != canvas.width * canvas.height) return tiles.size();
    const PixelOps& ops = pixel_ops(level);
    const std::uint64_t lx1 = layer.x0 + std::min<std::uint64_t>(layer.w, UINT64_MAX - layer.x0);
    const std::uint64_t ly1 = layer.y0 + std::min<std::uint64_t>(layer.h, UINT64_MAX - layer.y0);
    std::size_t skipped = 0;

    const auto draw = [&](Span2 s, bool copy) {
        s = {std::max(s.x0, layer.x0), std::max(s.y0, layer.y0), std::min(s.x1, lx1), std::min(s.y1, ly1)};
        if (s.area() == 0) return;
        for (std::uint64_t y = s.y0; y < s.y1; ++y) {
            const std::uint32_t* src = layer.pixels.data() + (y - layer.y0) * layer.w + (s.x0 - layer.x0);
            std::uint32_t* dst = canvas.pixels.data() + y * canvas.width + s.x0;
            if (copy) std::memcpy(dst, src, (s.x1 - s.x0) * sizeof(std::uint32_t));
            else ops.blend_over_row(dst, src, s.x1 - s.x0);
        }
    };

    std::optional<Span2> run;  // the tiles gathered so far, all of one kind
    bool run_copy = false;
    std::uint64_t run_area = 0;  // what its tiles would cost drawn one by one
    std::uint64_t run_last = 0;  // its last tile x
    for (const StripTile& tile : tiles) {
        const TileRect t = tile_rect(tile.tile_x, tile_y, canvas.width, canvas.height);
        if (t.x0 >= t.x1 || t.y0 >= t.y1) {
            ++skipped;
            continue;
        }
        // A copy takes the whole tile, so the layer must cover it; otherwise the tile is blended
        // within its ink bounds.
        const bool copy = tile.copy && covers(layer, t);
        const Span2 own = copy ? Span2{t.x0, t.y0, t.x1, t.y1}
                               : Span2{std::max<std::uint64_t>(t.x0, t.x0 + tile.ink.x0),
                                       std::max<std::uint64_t>(t.y0, t.y0 + tile.ink.y0),
                                       std::min<std::uint64_t>(t.x1, t.x0 + tile.ink.x1),
                                       std::min<std::uint64_t>(t.y1, t.y0 + tile.ink.y1)};
        // A gap in tile_x ends the run, because a layer's unlisted tiles may hold stale pixels
        // that must not be drawn.
        if (run && run_copy == copy && tile.tile_x == run_last + 1) {
            const Span2 joined{run->x0, std::min(run->y0, own.y0), own.x1, std::max(run->y1, own.y1)};
            // Joining pays for the empty margins between the two; it is worth it while they stay small.
            if (copy || joined.area() <= run_area + own.area() + (run_area + own.area()) / 2 + 4 * kTileSize) {
                *run = joined;
                // Adds the tile's own area, not the joined one, so margins already accepted do not
                // raise the limit for the next tile.
                run_area += own.area();
                run_last = tile.tile_x;
                continue;
            }
        }
        if (run) draw(*run, run_copy);
        run = own;
        run_copy = copy;
        run_area = own.area();
        run_last = tile.tile_x;
    }
    // The loop draws a run only when another starts, so the last one is still pending here.
    if (run) draw(*run, run_copy);
    return skipped;
}

bool composites_tile(const RasterRenderer& renderer, std::size_t i, bool surface_holds_last) {
    if (i >= renderer.tile_flags.size() || (renderer.tile_flags[i] & TILE_COVERED) == 0) return false;
    const bool opaque = i < renderer.tile_opaque.size() && renderer.tile_opaque[i] != 0;
    // An opaque tile can be left alone when it is unchanged and the surface still holds the last
    // result. Any other covered tile is done again, as its result depends on what the surface
    // holds beneath it.
    return !(opaque && surface_holds_last && (renderer.tile_flags[i] & TILE_DIRTY) == 0);
}

bool composite_tiles(const RasterRenderer& renderer, PixelSurface& surface, bool surface_holds_last) {
    const Canvas& canvas = renderer.canvas;
    const std::uint64_t tiles = renderer.tile_columns * renderer.tile_rows;
    // Equal dimensions let one offset address both images, and the tile counts must match the
    // canvas so that flags and pixels agree: a width of 100 needs (100 + 63) / 64 = 2 columns. On
    // false the surface is untouched.
    if (canvas.pixels.size() != canvas.width * canvas.height || !surface_is_whole(surface) ||
        surface.width != canvas.width || surface.height != canvas.height ||
        renderer.tile_flags.size() < tiles ||
        renderer.tile_columns != (canvas.width + kTileSize - 1) / kTileSize ||
        renderer.tile_rows != (canvas.height + kTileSize - 1) / kTileSize)
        return false;
    const PixelOps& ops = pixel_ops(renderer.simd_level);
    const bool know_opaque = renderer.tile_opaque.size() == tiles;
    // Tiles do not overlap, so their order does not matter: neighbouring covered tiles of a tile
    // row that are alike (all opaque, or not) are done as one run per pixel row, which reads and
    // writes long stretches of both images instead of 64 pixels at a time.
    struct Run {
        std::size_t x0, x1;
        bool opaque;  // an opaque source replaces what is under it exactly
    };
    std::vector<Run> runs;
    runs.reserve(renderer.tile_columns);
    for (std::uint64_t ty = 0; ty < renderer.tile_rows; ++ty) {
        runs.clear();
        for (std::uint64_t tx = 0; tx < renderer.tile_columns; ++tx) {
            const std::uint64_t i = ty * renderer.tile_columns + tx;
            if (!composites_tile(renderer, i, surface_holds_last)) continue;
            const TileRect t = tile_rect(tx, ty, canvas.width, canvas.height);
            const bool opaque = know_opaque && renderer.tile_opaque[i] != 0;
            // Covered tiles 0, 1 and 3 of one kind give the runs [0, 128) and [192, 256).
            if (!runs.empty() && runs.back().x1 == t.x0 && runs.back().opaque == opaque) runs.back().x1 = t.x1;
            else runs.push_back({t.x0, t.x1, opaque});
        }
        const TileRect row = tile_rect(0, ty, canvas.width, canvas.height);
        for (std::size_t y = row.y0; y < row.y1; ++y)
            for (const Run& run : runs) {
                const std::size_t at = y * canvas.width + run.x0;
                std::uint32_t* dst = surface.pixels.data() + at;
                const std::uint32_t* src = canvas.pixels.data() + at;
                if (run.opaque) std::memcpy(dst, src, (run.x1 - run.x0) * sizeof(std::uint32_t));
                else ops.blend_over_row(dst, src, run.x1 - run.x0);
            }
    }
    return true;
}

}  // namespace raster
