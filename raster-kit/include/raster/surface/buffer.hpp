// The triangle span fills: six kinds, from the textured, colour-interpolated triangle down to a
// plain store of one colour, each set up and walked as triangle.hpp describes, writing only the
// covered run of each row. Every kind exists per SubpixelPrecision and per SimdLevel; all write
// the same bytes. A table is chosen once per mesh (triangle_fills), so no pixel tests the level.
#pragma once

#include <cstdint>

#include "raster/color/simd_level.hpp"
#include "raster/renderer/textures.hpp"
#include "raster/surface/pixel_surface.hpp"
#include "raster/surface/triangle.hpp"

namespace raster {

// Skipped: nothing was drawn because the triangle set up to nothing, or the surface, the clip or
// the texture broke the fill's preconditions. The caller counts skips.
enum class FillResult : std::uint8_t { Drawn, Skipped };

using PlainFill = FillResult (*)(PixelSurface& surface, const TrianglePaint& paint);
using TexturedFill = FillResult (*)(PixelSurface& surface, const TrianglePaint& paint,
                                    const TextureEntry& texture);

struct TriangleFills {
    // pixel = blend_over(pixel, modulate(bytes(colour), sample(uv))).
    TexturedFill fill_textured_gouraud;
    // pixel = modulate(bytes(colour), sampled_texel), stored: every input alpha is 255.
    PlainFill fill_gouraud_opaque;
    // blend_color_span over the run with sampled_texel as tint.
    PlainFill fill_gouraud_blend;
    // pixel = blend_over(pixel, modulate(sample(uv), vertex_colour)).
    TexturedFill fill_textured_tint;
    // pixel = blend_over(pixel, solid_colour).
    PlainFill fill_solid_blend;
    // pixel = solid_colour.
    PlainFill fill_solid_opaque;
};

// The level must be one the processor supports.
const TriangleFills& triangle_fills(SimdLevel level, SubpixelPrecision precision);

// True when the surface holds width x height pixels and the record's clip lies inside it.
bool clip_fits_surface(const PixelSurface& surface, const TrianglePaint& paint);

}  // namespace raster
