/*
 * Draws a frame of clipped primitives into a caller's pixel surface and records which pixel rows
 * it changed. Each frame is checked, rendered in tiles, then composited; the surface's address and
 * size are remembered on success, so the next frame can tell whether it targets the same pixels.
 */
#include "raster/renderer/renderer.hpp"

#include <algorithm>

#include "raster/renderer/pipeline.hpp"

namespace raster {
namespace {

bool frame_is_sound(const PixelSurface& surface, float pixels_per_point) {
    return surface_is_whole(surface) && pixels_per_point > 0.0f;  // a NaN scale fails too
}

// The range is half-open and spans first to last composited tile row, including untouched rows
// between: tile rows 2 and 5 give first = 2, end = 6.
void note_changed_rows(RasterRenderer& r, bool holds_last) {
    std::size_t first = r.tile_rows, end = 0;
    for (std::size_t ty = 0; ty < r.tile_rows; ++ty)
        for (std::size_t tx = 0; tx < r.tile_columns; ++tx)
            if (composites_tile(r, ty * r.tile_columns + tx, holds_last)) {
                first = std::min(first, ty);
                end = ty + 1;
                break;
            }
    // With no tile composited, the empty range set by render_primitives stands.
    if (end == 0) return;
    r.changed_rows_begin = first * kTileSize;
    // The last tile row may reach past the canvas, hence the clamp.
    r.changed_rows_end = std::min(r.canvas.height, end * kTileSize);
}

}  // namespace

RasterRenderer new_raster_renderer(std::uint8_t bgra_order) {
    RasterRenderer renderer;
    renderer.bgra_order = bgra_order != 0 ? 1 : 0;
    renderer.simd_level = detect_simd_level();
    return renderer;
}

void render_primitives(RasterRenderer& renderer, PixelSurface& surface,
                       std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                       float pixels_per_point) {
    renderer.changed_rows_begin = renderer.changed_rows_end = 0;
    if (!frame_is_sound(surface, pixels_per_point)) {
        ++renderer.skipped;
        // Texture changes still apply on a skipped frame, since later frames may rely on them.
        apply_texture_sets(renderer, delta.set);
        free_textures(renderer, delta.free);
        return;
    }
    // Address and size must both match, and surface_kept be set.
    const bool holds_last = renderer.surface_kept != 0 && renderer.composited_pixels != nullptr &&
                            renderer.composited_pixels == surface.pixels.data() &&
                            renderer.composited_width == surface.width && renderer.composited_height == surface.height;
    run_tiled_frame(renderer, surface.width, surface.height, primitives, delta, pixels_per_point);
    if (!composite_tiles(renderer, surface, holds_last)) {
        ++renderer.skipped;
        return;
    }
    note_changed_rows(renderer, holds_last);
    renderer.composited_pixels = surface.pixels.data();
    renderer.composited_width = surface.width;
    renderer.composited_height = surface.height;
}

}  // namespace raster
