// The bulk pixel operations, one table per SimdLevel. Each build writes exactly the bytes of the
// per-pixel arithmetic in pixel.hpp; they differ only in how many pixels one step handles.
// A table may be used only on a processor that supports its level (cpu_simd_level()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "raster/color/gradient.hpp"
#include "raster/color/simd_level.hpp"

namespace raster {

struct PixelOps {
    // dst[i] = blend_over(dst[i], src[i]): layer blend and compositing.
    void (*blend_over_row)(std::uint32_t* dst, const std::uint32_t* src, std::size_t n);
    // dst[i] = colour.
    void (*store_solid_run)(std::uint32_t* dst, std::size_t n, std::uint32_t colour);
    // dst[i] = blend_over(dst[i], colour).
    void (*blend_solid_run)(std::uint32_t* dst, std::size_t n, std::uint32_t colour);
    // dst[i] = blend_over(dst[i], modulate(texels[i], tint)).
    void (*blend_tinted_row)(const std::uint32_t* texels, std::uint32_t tint, std::uint32_t* dst,
                             std::size_t n);
    // dst[i] = blend_over(dst[i], modulate(bytes(current), tint)); current += step_x per pixel.
    void (*blend_color_span)(std::uint32_t tint, ColorGradient& gradient, std::uint32_t* dst,
                             std::size_t n);
    // dst[i] = modulate(bytes(current), texel); current += step_x per pixel (no blending).
    void (*store_color_span)(std::uint32_t texel, ColorGradient& gradient, std::uint32_t* dst,
                             std::size_t n);
};

const PixelOps& pixel_ops(SimdLevel level);

// The named operations on spans, through the given level's table.
void blend_color_span(SimdLevel level, std::uint32_t tint, ColorGradient& gradient,
                      std::span<std::uint32_t> dst);
// texels and dst must be of one length; a mismatch writes nothing.
void blend_tinted_row(SimdLevel level, std::span<const std::uint32_t> texels, std::uint32_t tint,
                      std::span<std::uint32_t> dst);

}  // namespace raster
