// sample_texture: wrapping in normalised space, then nearest or bilinear lookup on the stored
// premultiplied bytes. Only the magnification filter is consulted, at every scale.
#include <cmath>
#include <cstdint>
#include <limits>

#include "raster/renderer/textures.hpp"

namespace raster {
namespace {

// f32 to i32 truncating toward zero, saturating, NaN giving 0.
std::int32_t saturate_i32(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

float wrap_normalised(float t, TextureWrapMode mode) {
    switch (mode) {
        case TextureWrapMode::Repeat: {
            float r = std::fmod(t, 1.0f);
            if (r < 0.0f) r += 1.0f;
            return r;
        }
        case TextureWrapMode::MirroredRepeat: {
            float r = std::fmod(t, 2.0f);
            if (r < 0.0f) r += 2.0f;
            if (r > 1.0f) r = 2.0f - r;
            return r;
        }
        case TextureWrapMode::ClampToEdge: break;
    }
    if (std::isnan(t)) return 0.0f;  // quiet or signalling, a NaN clamps to 0
    return std::fmin(1.0f, std::fmax(0.0f, t));
}

// A column (or row) number brought into 0..size-1 by the wrap mode; the mirror repeats the edge
// texel once at every mirror edge.
std::int64_t wrap_index(std::int64_t i, std::int64_t size, TextureWrapMode mode) {
    switch (mode) {
        case TextureWrapMode::Repeat: {
            const std::int64_t m = i % size;
            return m < 0 ? m + size : m;
        }
        case TextureWrapMode::MirroredRepeat: {
            const std::int64_t period = 2 * size;
            std::int64_t m = i % period;
            if (m < 0) m += period;
            return std::min(m, period - 1 - m);
        }
        case TextureWrapMode::ClampToEdge: break;
    }
    return std::min(std::max<std::int64_t>(i, 0), size - 1);
}

std::uint32_t bilinear_byte(float c) {
    if (!(c >= 0.0f)) return 0;  // negatives and NaN
    if (c > 1.0f) c = 1.0f;
    float v = c * 255.0f + 0.5f;
    if (v > 255.0f) v = 255.0f;
    return static_cast<std::uint32_t>(v);
}

std::uint32_t sample_nearest(const TextureEntry& e, float x, float y) {
    const std::int32_t ix = std::min(std::max(saturate_i32(x), 0), e.max_x);
    const std::int32_t iy = std::min(std::max(saturate_i32(y), 0), e.max_y);
    return e.texels[static_cast<std::size_t>(iy) * e.width + static_cast<std::size_t>(ix)];
}

std::uint32_t sample_bilinear(const TextureEntry& e, float x, float y) {
    const TextureWrapMode mode = e.options.wrap_mode;
    const float px = x - 0.5f;
    const float py = y - 0.5f;
    const std::int32_t x0 = saturate_i32(std::floor(px));
    const std::int32_t y0 = saturate_i32(std::floor(py));
    const float fx = px - static_cast<float>(x0);
    const float fy = py - static_cast<float>(y0);
    const auto w = static_cast<std::int64_t>(e.width);
    const auto h = static_cast<std::int64_t>(e.height);
    const std::int64_t c0 = wrap_index(x0, w, mode), c1 = wrap_index(std::int64_t{x0} + 1, w, mode);
    const std::int64_t r0 = wrap_index(y0, h, mode), r1 = wrap_index(std::int64_t{y0} + 1, h, mode);
    const auto texel = [&](std::int64_t c, std::int64_t r) {
        return e.texels[static_cast<std::size_t>(r * w + c)];
    };
    if (fx == 0.0f && fy == 0.0f) return texel(c0, r0);

    const std::uint32_t t00 = texel(c0, r0), t01 = texel(c0, r1), t10 = texel(c1, r0), t11 = texel(c1, r1);
    const float w00 = (1.0f - fx) * (1.0f - fy);
    const float w01 = (1.0f - fx) * fy;
    const float w10 = fx * (1.0f - fy);
    const float w11 = fx * fy;
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const auto ch = [c](std::uint32_t t) { return static_cast<float>((t >> (8 * c)) & 0xFFu) / 255.0f; };
        const float v = ((w00 * ch(t00) + w01 * ch(t01)) + w10 * ch(t10)) + w11 * ch(t11);
        out |= bilinear_byte(v) << (8 * c);
    }
    return out;
}

}  // namespace

std::uint32_t sample_texture(const TextureEntry& entry, float u, float v) {
    const TextureOptions& o = entry.options;
    const bool linear = o.magnification == TextureFilter::Linear;
    if (u == 0.0f && v == 0.0f && !(o.wrap_mode == TextureWrapMode::Repeat && linear)) return entry.first_texel;
    const float x = wrap_normalised(u, o.wrap_mode) * entry.width_f;
    const float y = wrap_normalised(v, o.wrap_mode) * entry.height_f;
    return linear ? sample_bilinear(entry, x, y) : sample_nearest(entry, x, y);
}

}  // namespace raster
