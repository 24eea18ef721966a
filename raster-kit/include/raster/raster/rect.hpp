// Rectangle fills: two triangles that form an axis-aligned rectangle of one colour are drawn in
// one pass. A pixel is covered when its centre lies above the rectangle's minimum and at or below
// its maximum on each axis (the triangles' fill rule). A texture that lands on the pixels at one
// texel per pixel is copied row by row instead of being sampled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "raster/color/simd_level.hpp"
#include "raster/renderer/textures.hpp"
#include "raster/surface/buffer.hpp"
#include "raster/surface/pixel_surface.hpp"
#include "raster/surface/triangle.hpp"

namespace raster {

// Columns c0..c1-1 and rows r0..r1-1 of the surface.
struct CoveredRect {
    std::int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    bool operator==(const CoveredRect&) const = default;
};

// Nothing when a box corner is not finite or no pixel is covered.
std::optional<CoveredRect> covered_rect(const TrianglePaint& paint);

struct TexturedRectPlan {
    CoveredRect covered;
    Point2 uv_first;  // texture coordinate at the centre of the first covered pixel
    Point2 duv;       // texture coordinate step per pixel
    std::optional<std::array<std::size_t, 2>> direct;  // first texel (column, row) of a direct copy
    bool operator==(const TexturedRectPlan&) const = default;
};

// How fill_rect_textured draws the record: the covered pixels, the texture walk, and whether
// every covered pixel centre lands within 0.01 texel of a texel centre at one texel per pixel.
std::optional<TexturedRectPlan> plan_textured_rect(const TrianglePaint& paint, const TextureEntry& texture);

// Every covered pixel becomes solid_colour.
FillResult fill_rect_opaque(SimdLevel level, PixelSurface& surface, const TrianglePaint& paint);
// Every covered pixel p becomes blend_over(p, solid_colour).
FillResult fill_rect_blend(SimdLevel level, PixelSurface& surface, const TrianglePaint& paint);
// Every covered pixel p becomes blend_over(p, modulate(texel, vertex_colour)). With `clear_first`
// each covered row is set to 0 just before it is drawn, so p is 0 whatever the surface held there
// (a row cleared while it is in cache costs far less than a cleared surface).
FillResult fill_rect_textured(SimdLevel level, PixelSurface& surface, const TrianglePaint& paint,
                              const TextureEntry& texture, bool clear_first = false);

}  // namespace raster
