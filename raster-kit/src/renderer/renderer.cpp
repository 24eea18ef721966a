#include "raster/renderer/renderer.hpp"

#include <algorithm>

namespace raster {
namespace {

bool frame_is_sound(const PixelSurface& surface, float pixels_per_point) {
    return surface_is_whole(surface) && pixels_per_point > 0.0f;  // a NaN scale fails too
}

// Keeps the canvas at the surface size (a new size starts from a transparent canvas) and the
// tile grid at the canvas size; the tile flags start each frame at zero.
void follow_surface_size(RasterRenderer& r, std::size_t width, std::size_t height) {
    r.resized = (r.canvas.width == width && r.canvas.height == height) ? 0 : 1;
    if (r.resized != 0) {
        r.canvas.pixels.assign(width * height, 0);
        r.canvas.width = width;
        r.canvas.height = height;
        r.canvas.max_x = width - 1;
        r.canvas.max_y = height - 1;
    }
    r.surface_size = {static_cast<float>(width), static_cast<float>(height)};
    r.tile_columns = (width + kTileSize - 1) / kTileSize;
    r.tile_rows = (height + kTileSize - 1) / kTileSize;
    r.tile_flags.assign(r.tile_columns * r.tile_rows, 0);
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
    (void)primitives;  // painted into layers by the mesh pipeline
    apply_texture_sets(renderer, delta.set);
    if (!frame_is_sound(surface, pixels_per_point)) {
        ++renderer.skipped;
        free_textures(renderer, delta.free);
        return;
    }
    renderer.jobs_painted = 0;
    follow_surface_size(renderer, surface.width, surface.height);
    free_textures(renderer, delta.free);
    if (!composite_tiles(renderer, surface)) ++renderer.skipped;
}

}  // namespace raster
