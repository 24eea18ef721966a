/*
 * Wraps a caller's pixel span as a surface with its last column and row worked out in advance, and
 * checks that a surface's sides account for its whole span.
 */
#include "raster/surface/pixel_surface.hpp"

namespace raster {

std::optional<PixelSurface> new_pixel_surface(std::span<std::uint32_t> pixels, std::size_t width,
                                              std::size_t height) {
    // With a zero side, the - 1 below would wrap to the largest size_t.
    if (width == 0 || height == 0) return std::nullopt;
    return PixelSurface{pixels, width, height, width - 1, height - 1};
}

bool surface_is_whole(const PixelSurface& surface) {
    std::size_t count = 0;
    return surface.width > 0 && surface.height > 0 &&
           !__builtin_mul_overflow(surface.width, surface.height, &count) &&
           count == surface.pixels.size();
}

}  // namespace raster
