/*
 * Turns a SimdLevel into one of three kernel tables and forwards both span operations through the
 * chosen one, handing each span on as a raw pointer and a length.
 */
#include "raster/color/ops.hpp"

#include "color/levels.hpp"

namespace raster {

const PixelOps& pixel_ops(SimdLevel level) {
    switch (level) {
        case SimdLevel::Avx2: return avx2_pixel_ops();
        case SimdLevel::Sse41: return sse41_pixel_ops();
        case SimdLevel::Scalar: break;
    }
    return scalar_pixel_ops();
}

void blend_color_span(SimdLevel level, std::uint32_t tint, ColorGradient& gradient,
                      std::span<std::uint32_t> dst) {
    pixel_ops(level).blend_color_span(tint, gradient, dst.data(), dst.size());
}

void blend_tinted_row(SimdLevel level, std::span<const std::uint32_t> texels, std::uint32_t tint,
                      std::span<std::uint32_t> dst) {
    // The kernel gets one count for both arrays, so a length mismatch leaves dst untouched.
    if (texels.size() != dst.size()) return;
    pixel_ops(level).blend_tinted_row(texels.data(), tint, dst.data(), dst.size());
}

}  // namespace raster
