// The renderer's accumulation image (the canvas), the cached layers it is built from, and the
// two tile operations: rendering one 64 x 64 tile of the canvas from the layers, and blending the
// covered tiles of the canvas source-over onto the output surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "raster/color/simd_level.hpp"
#include "raster/surface/pixel_surface.hpp"

namespace raster {

struct RasterRenderer;

inline constexpr std::size_t kTileSize = 64;
inline constexpr std::uint8_t TILE_DIRTY = 1;    // rendered again this frame
inline constexpr std::uint8_t TILE_COVERED = 2;  // composited onto the surface this frame

struct Canvas {
    std::vector<std::uint32_t> pixels;  // width x height, output format
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t max_x = 0;
    std::size_t max_y = 0;
    bool operator==(const Canvas&) const = default;
};

// One tile of a layer's tile list: tile x in the low half, tile y in the high half.
constexpr std::uint32_t pack_tile(std::uint16_t tile_x, std::uint16_t tile_y) {
    return static_cast<std::uint32_t>(tile_x) | static_cast<std::uint32_t>(tile_y) << 16;
}

// Where a layer has ink within one of its tiles: the rectangle [x0, x1) x [y0, y1), in pixels
// from the tile's corner, outside which its pixels there are 0; `solid` when it is opaque over
// the whole tile as far as the canvas reaches, so nothing under it shows there. The default
// claims the whole tile and nothing of its opacity.
struct TileInk {
    std::uint8_t x0 = 0, y0 = 0;
    std::uint8_t x1 = kTileSize, y1 = kTileSize;
    std::uint8_t solid = 0;
    bool operator==(const TileInk&) const = default;
};

// A primitive's premultiplied image placed at (x0, y0) on the canvas, with the canvas tiles in
// which it has a non-zero pixel and, beside them, its ink in each (an `ink` list of another
// length says nothing of any tile).
struct Layer {
    std::vector<std::uint32_t> pixels;  // w x h, row-major
    std::vector<std::uint32_t> tiles;   // pack_tile entries
    std::vector<TileInk> ink;           // one per entry of `tiles`
    std::uint64_t x0 = 0, y0 = 0;
    std::uint64_t w = 0, h = 0;
    std::uint64_t primitive_index = 0;
    std::uint8_t seen = 1;
    std::uint8_t dirty = 1;
    // The renderer's frame serial when a primitive last took the layer: a frame finds the layers
    // it did not see by this alone, without clearing every layer's seen byte first.
    std::uint64_t seen_in_frame = 0;
    bool operator==(const Layer&) const = default;
};

// Sets the tile to 0, then blends, in the given order (ascending primitive index), every layer
// that lists the tile over it. A layer whose pixel count is not w x h is skipped; so is a tile
// outside the canvas. Returns how many of those it skipped.
std::size_t render_tile(SimdLevel level, std::span<const Layer* const> layers, Canvas& canvas,
                        std::size_t tile_x, std::size_t tile_y);

// A layer dealt to a tile, with its ink there.
struct TileLayer {
    const Layer* layer = nullptr;
    TileInk ink;
};

// The layer's ink in the tile at position `at` of its tile list.
inline TileInk ink_at(const Layer& layer, std::size_t at) {
    return layer.ink.size() == layer.tiles.size() && at < layer.ink.size() ? layer.ink[at] : TileInk{};
}

// render_tile for layers already known to list the tile (none null), in the order given: what
// the pipeline calls after sorting each layer into the tiles it lists. Each layer is blended
// only over its ink rectangle; a first layer solid there is copied in instead, with no clear
// (the caller has dropped what lies under it). Without `clear` the layers go over what the
// tile holds (it was cleared and given the earlier layers before).
std::size_t render_listed_tile(SimdLevel level, std::span<const TileLayer> layers, Canvas& canvas,
                               std::size_t tile_x, std::size_t tile_y, bool clear = true);

// One tile of a tile row that a layer is drawn into: blended over its ink rectangle, or, when
// `copy`, copied over the whole tile (the layer is solid there and what lies under it is dropped).
struct StripTile {
    std::uint16_t tile_x = 0;
    TileInk ink;
    bool copy = false;
};

// Draws one layer into the given tiles of tile row `tile_y`, which must be sorted by tile x with
// no tile twice. Neighbouring tiles are drawn together, a pixel row at a time across them, so the
// layer is read in long runs: a layer's pixels are 0 outside its ink, and blending 0 leaves a
// pixel as it was, so a run may pass over another tile's empty margins. A copy onto a tile the
// layer does not cover is blended instead. Returns how many tiles it skipped (all of them for a
// layer whose pixel count is not w x h; each outside the canvas).
std::size_t render_layer_strip(SimdLevel level, const Layer& layer, std::span<const StripTile> tiles, Canvas& canvas,
                               std::size_t tile_y);

// Sets the tile's canvas pixels to 0.
void clear_tile(Canvas& canvas, std::size_t tile_x, std::size_t tile_y);

// Blends every tile flagged TILE_COVERED of the renderer's canvas over the same pixels of the
// surface (tiles do not overlap, so neighbours go together, a pixel row at a time); other tiles
// keep what the surface held. Returns false, touching nothing, when the canvas, the tile flags
// and the surface do not agree in size. With `surface_holds_last` (the surface holds what the
// last composite wrote, untouched since) an opaque tile that was not rendered again is left as it
// is: copying it would write the bytes it holds.
bool composite_tiles(const RasterRenderer& renderer, PixelSurface& surface, bool surface_holds_last = false);

// Whether composite_tiles writes tile i of the grid.
bool composites_tile(const RasterRenderer& renderer, std::size_t i, bool surface_holds_last);

}  // namespace raster
