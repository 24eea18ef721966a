// The sampler as first written (one tap at a time, the wrap mode tested at every step), kept
// beside the oracle as a second reference: the vector sampler must give its bytes for every
// input, so a change of arithmetic anywhere in the filter shows as a changed byte.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "raster/renderer/textures.hpp"

namespace raster::first_sampler {

// f32 to i32 truncating toward zero, saturating, NaN giving 0.
inline std::int32_t saturate_i32(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

// The integer part of a finite f32, toward zero, without a library call: beyond 2^23 every f32 is
// already whole.
[[gnu::always_inline]] inline float trunc_f32(float t) {
    return std::fabs(t) < 8388608.0f ? static_cast<float>(static_cast<std::int32_t>(t)) : t;
}

// fmod(t, 1) and fmod(t, 2) by subtraction: both differences are exact in f32, so the results are
// fmod's bit for bit (infinities and NaN give NaN, as fmod does).
[[gnu::always_inline]] inline float wrap_normalised(float t, TextureWrapMode mode) {
    switch (mode) {
        case TextureWrapMode::Repeat: {
            float r = t - trunc_f32(t);
            if (r < 0.0f) r += 1.0f;
            return r;
        }
        case TextureWrapMode::MirroredRepeat: {
            float r = t - 2.0f * trunc_f32(t * 0.5f);
            if (r < 0.0f) r += 2.0f;
            if (r > 1.0f) r = 2.0f - r;
            return r;
        }
        case TextureWrapMode::ClampToEdge: break;
    }
    if (!(t > 0.0f)) return 0.0f;  // negative, zero or NaN (quiet or signalling) clamp to 0
    return t < 1.0f ? t : 1.0f;
}

// The two columns (or rows) a bilinear tap reads, for a first index i in -1..size-1 (the wrapped
// coordinate lies in 0..size, so its floor less half a texel cannot leave that range). Repeat
// takes them modulo the size; clamp and the mirror (which repeats the edge texel once at every
// mirror edge) both keep them inside 0..size-1.
struct TapPair {
    std::int32_t first;
    std::int32_t second;
};

[[gnu::always_inline]] inline TapPair wrap_taps(std::int32_t i, std::int32_t size, TextureWrapMode mode) {
    if (mode == TextureWrapMode::Repeat) return {i < 0 ? i + size : i, i + 1 >= size ? i + 1 - size : i + 1};
    return {i < 0 ? 0 : i, i + 1 >= size ? size - 1 : i + 1};
}

// byte / 255 in f32 for every byte: the filter divides (a product with 1/255 would round
// differently for half the bytes), and a table spares the divisions and their latency.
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

inline std::uint32_t sample_nearest(const TextureEntry& e, float x, float y) {
    const std::int32_t ix = std::min(std::max(saturate_i32(x), 0), e.max_x);
    const std::int32_t iy = std::min(std::max(saturate_i32(y), 0), e.max_y);
    return e.texels[static_cast<std::size_t>(iy) * e.width + static_cast<std::size_t>(ix)];
}

// x and y come wrapped into 0..width and 0..height, or NaN when an infinite or NaN coordinate met
// a repeating wrap.
inline std::uint32_t sample_bilinear(const TextureEntry& e, float x, float y) {
    // A NaN coordinate makes every weight NaN, and NaN channels pack to 0.
    if (x != x || y != y) return 0;
    const float px = x - 0.5f;
    const float py = y - 0.5f;
    // Floors of values no lower than -0.5, by truncation and a step down.
    std::int32_t x0 = static_cast<std::int32_t>(px);
    std::int32_t y0 = static_cast<std::int32_t>(py);
    x0 -= static_cast<float>(x0) > px;
    y0 -= static_cast<float>(y0) > py;
    const float fx = px - static_cast<float>(x0);
    const float fy = py - static_cast<float>(y0);
    const TextureWrapMode mode = e.options.wrap_mode;
    const TapPair c = wrap_taps(x0, static_cast<std::int32_t>(e.width), mode);
    const TapPair r = wrap_taps(y0, static_cast<std::int32_t>(e.height), mode);
    const std::uint32_t* row0 = e.texels.data() + static_cast<std::size_t>(r.first) * e.width;
    const std::uint32_t* row1 = e.texels.data() + static_cast<std::size_t>(r.second) * e.width;
    if (fx == 0.0f && fy == 0.0f) return row0[c.first];

    const std::uint32_t t00 = row0[c.first], t01 = row1[c.first], t10 = row0[c.second], t11 = row1[c.second];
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

// The first sampler's entry point.
inline std::uint32_t sample_texture(const TextureEntry& entry, float u, float v) {
    const TextureOptions& o = entry.options;
    const bool linear = o.magnification == TextureFilter::Linear;
    if (u == 0.0f && v == 0.0f && !(o.wrap_mode == TextureWrapMode::Repeat && linear)) return entry.first_texel;
    const float x = wrap_normalised(u, o.wrap_mode) * entry.width_f;
    const float y = wrap_normalised(v, o.wrap_mode) * entry.height_f;
    return linear ? sample_bilinear(entry, x, y) : sample_nearest(entry, x, y);
}

}  // namespace raster::first_sampler
