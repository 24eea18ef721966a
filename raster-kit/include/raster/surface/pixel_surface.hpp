// PixelSurface: a view of a caller's 32-bit pixel buffer (row-major, stride = width, no padding),
// the target of every fill. It owns nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace raster {

struct PixelSurface {
    std::span<std::uint32_t> pixels;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t max_x = 0;  // width - 1
    std::size_t max_y = 0;  // height - 1
};

// Nothing for a zero width or height; the pixel count is not checked here.
std::optional<PixelSurface> new_pixel_surface(std::span<std::uint32_t> pixels, std::size_t width,
                                              std::size_t height);

// True when the surface is at least 1 x 1 and holds exactly width x height pixels.
bool surface_is_whole(const PixelSurface& surface);

}  // namespace raster
