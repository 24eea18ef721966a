// Small helpers shared by the raster-kit tests.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/color/simd_level.hpp"
#include "raster/renderer/textures.hpp"
#include "raster/surface/pixel_surface.hpp"

namespace raster::testing {

// Every level this processor can run, baseline first.
inline std::vector<SimdLevel> runnable_levels() {
    std::vector<SimdLevel> levels{SimdLevel::Scalar};
    if (cpu_simd_level() >= SimdLevel::Sse41) levels.push_back(SimdLevel::Sse41);
    if (cpu_simd_level() >= SimdLevel::Avx2) levels.push_back(SimdLevel::Avx2);
    return levels;
}

inline constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

// An owned pixel buffer with its surface view.
struct Image {
    std::vector<std::uint32_t> pixels;
    std::size_t width, height;
    Image(std::size_t w, std::size_t h, std::uint32_t fill = 0) : pixels(w * h, fill), width(w), height(h) {}
    PixelSurface surface() { return *new_pixel_surface(pixels, width, height); }
    std::uint32_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
};

// A texture entry as the store would build it (R, G, B, A order).
inline TextureEntry make_texture(std::size_t w, std::size_t h, std::vector<std::uint32_t> texels, TextureOptions options = {}) {
    TextureEntry e;
    e.texels = std::move(texels);
    e.width = w;
    e.height = h;
    e.width_f = static_cast<float>(w);
    e.height_f = static_cast<float>(h);
    e.options = options;
    e.first_texel = e.texels.empty() ? 0 : e.texels[0];
    e.max_x = static_cast<std::int32_t>(w) - 1;
    e.max_y = static_cast<std::int32_t>(h) - 1;
    return e;
}

}  // namespace raster::testing
