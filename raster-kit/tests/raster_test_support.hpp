// Small helpers shared by the raster-kit tests.
#pragma once

#include <algorithm>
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
    e.grey = std::ranges::all_of(e.texels, [](std::uint32_t t) { return (t & 0xFFu) * 0x01010101u == t; });
    return e;
}

}  // namespace raster::testing

#include "raster/renderer/frame_input.hpp"

namespace raster::testing {

// The font atlas as the toolkit sends it: here a 1 x 1 white texel, so untextured shapes sample it.
inline ImageSet white_atlas() {
    return ImageSet{TextureId{}, ImageDelta{ColorImage{1, 1, {0xFFFFFFFFu}}, {}, std::nullopt}};
}

inline Vertex vertex(float x, float y, std::uint32_t colour, float u = 0.0f, float v = 0.0f) {
    return Vertex{x, y, u, v, colour};
}

// An axis-aligned rectangle as the toolkit tessellates it: two triangles over four corners, the
// texture rectangle (u0, v0)-(u1, v1) growing with x and y.
inline Mesh rect_mesh(float x0, float y0, float x1, float y1, std::uint32_t colour, TextureId texture = {},
                      float u0 = 0.0f, float v0 = 0.0f, float u1 = 0.0f, float v1 = 0.0f) {
    return Mesh{{0, 1, 2, 0, 2, 3},
                {vertex(x0, y0, colour, u0, v0), vertex(x1, y0, colour, u1, v0), vertex(x1, y1, colour, u1, v1),
                 vertex(x0, y1, colour, u0, v1)},
                texture};
}

inline ClippedPrimitive clipped(Mesh mesh, ClipRect clip = {0.0f, 0.0f, 1.0e6f, 1.0e6f}) {
    return ClippedPrimitive{clip, std::move(mesh)};
}

}  // namespace raster::testing
