// sample_texture: wrapping in normalised space, then nearest or bilinear lookup on the stored
// premultiplied bytes. Only the magnification filter is consulted, at every scale.
#include <emmintrin.h>

#include <array>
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

// floor(f) as i32, saturating, NaN giving 0, without a library call.
std::int32_t floor_i32(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (f < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    std::int32_t t = static_cast<std::int32_t>(f);
    if (static_cast<float>(t) > f) --t;
    return t;
}

[[gnu::always_inline]] inline float wrap_normalised(float t, TextureWrapMode mode) {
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
// Wrapping in normalised space keeps i within -1..size, so the remainders are taken by one
// addition or subtraction there; the division is only a fallback.
[[gnu::always_inline]] inline std::int64_t non_negative_remainder(std::int64_t i, std::int64_t n) {
    if (i >= 0 && i < n) return i;
    if (i < 0 && i >= -n) return i + n;
    if (i >= n && i < 2 * n) return i - n;
    const std::int64_t m = i % n;
    return m < 0 ? m + n : m;
}

[[gnu::always_inline]] inline std::int64_t wrap_index(std::int64_t i, std::int64_t size, TextureWrapMode mode) {
    switch (mode) {
        case TextureWrapMode::Repeat: return non_negative_remainder(i, size);
        case TextureWrapMode::MirroredRepeat: {
            const std::int64_t period = 2 * size;
            const std::int64_t m = non_negative_remainder(i, period);
            return std::min(m, period - 1 - m);
        }
        case TextureWrapMode::ClampToEdge: break;
    }
    return std::min(std::max<std::int64_t>(i, 0), size - 1);
}

// byte / 255 in f32 for every byte: the filter divides (a product with 1/255 would round
// differently), and a table spares the divisions.
constexpr std::array<float, 256> kByteFractions = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
    return t;
}();

inline __m128 texel_channels(std::uint32_t t) {
    return _mm_setr_ps(kByteFractions[t & 0xFF], kByteFractions[(t >> 8) & 0xFF], kByteFractions[(t >> 16) & 0xFF],
                       kByteFractions[t >> 24]);
}

// Channels clamped to 0..1 (NaN to 0), times 255 plus 0.5, kept within 255, truncated, packed.
inline std::uint32_t pack_filtered(__m128 c) {
    c = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1.0f));  // max returns 0 for NaN
    const __m128 v = _mm_min_ps(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)), _mm_set1_ps(255.0f));
    const __m128i i = _mm_cvttps_epi32(v);
    const __m128i w = _mm_packs_epi32(i, i);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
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
    const std::int32_t x0 = floor_i32(px);
    const std::int32_t y0 = floor_i32(py);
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
    // Per channel ((w00 t00 + w01 t01) + w10 t10) + w11 t11 in f32, four channels at a time.
    const __m128 w00 = _mm_set1_ps((1.0f - fx) * (1.0f - fy));
    const __m128 w01 = _mm_set1_ps((1.0f - fx) * fy);
    const __m128 w10 = _mm_set1_ps(fx * (1.0f - fy));
    const __m128 w11 = _mm_set1_ps(fx * fy);
    __m128 sum = _mm_add_ps(_mm_mul_ps(w00, texel_channels(t00)), _mm_mul_ps(w01, texel_channels(t01)));
    sum = _mm_add_ps(sum, _mm_mul_ps(w10, texel_channels(t10)));
    sum = _mm_add_ps(sum, _mm_mul_ps(w11, texel_channels(t11)));
    return pack_filtered(sum);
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
