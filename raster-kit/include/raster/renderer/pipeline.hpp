// The per-frame driver: the canvas follows the surface size, texture uploads apply, every clipped
// primitive becomes a paint outcome, the layer cache is brought up to date, and only the tiles a
// new or vanished layer lists are rendered again. An unchanged frame paints and renders nothing.
#pragma once

#include <cstddef>
#include <span>

#include "raster/renderer/frame_input.hpp"
#include "raster/renderer/renderer.hpp"

namespace raster {

// A zero width or height or a scale not above 0 (NaN included) does nothing and returns false;
// the caller counts the skip. Broken primitives are skipped and counted in `skipped`.
bool run_tiled_frame(RasterRenderer& renderer, std::size_t width, std::size_t height,
                     std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                     float pixels_per_point);

// Drops every cached layer, as a frame in which every primitive changed would: the next frame
// paints each primitive again, into the dropped layers' buffers. The canvas, the textures and the
// remembered sources stay (a remembered source whose layer is gone paints again).
void clear_layer_cache(RasterRenderer& renderer);

}  // namespace raster
