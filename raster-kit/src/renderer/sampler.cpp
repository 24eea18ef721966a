// sample_texture: wrapping in normalised space, then nearest or bilinear lookup on the stored
// premultiplied bytes. Only the magnification filter is consulted, at every scale.
#include <emmintrin.h>

#include <array>
#include <bit>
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

// The integer part of a finite f32, toward zero, without a library call: beyond 2^23 every f32 is
// already whole.
[[gnu::always_inline]] inline float trunc_f32(float t) {
    return std::fabs(t) < 8388608.0f ? static_cast<float>(static_cast<std::int32_t>(t)) : t;
}

// fmod(t, 1) and fmod(t, 2) by subtraction: both differences are exact in f32, so the results are
// fmod's bit for bit (infinities and NaN give NaN, as fmod does).
template <TextureWrapMode Mode>
[[gnu::always_inline]] inline float wrap_normalised(float t) {
    // Coordinates already inside one period, the usual case, skip the truncation: its integer
    // part is 0, and t less 0 is t.
    if constexpr (Mode == TextureWrapMode::Repeat) {
        if (t >= 0.0f && t < 1.0f) return t;
        float r = t - trunc_f32(t);
        if (r < 0.0f) r += 1.0f;
        return r;
    } else if constexpr (Mode == TextureWrapMode::MirroredRepeat) {
        if (t >= 0.0f && t < 2.0f) return t > 1.0f ? 2.0f - t : t;
        float r = t - 2.0f * trunc_f32(t * 0.5f);
        if (r < 0.0f) r += 2.0f;
        if (r > 1.0f) r = 2.0f - r;
        return r;
    } else {
        if (!(t > 0.0f)) return 0.0f;  // negative, zero or NaN (quiet or signalling) clamp to 0
        return t < 1.0f ? t : 1.0f;
    }
}

// The two columns (or rows) a bilinear tap reads, for a first index i in -1..size-1 (the wrapped
// coordinate lies in 0..size, so its floor less half a texel cannot leave that range). Repeat
// takes them modulo the size; clamp and the mirror (which repeats the edge texel once at every
// mirror edge) both keep them inside 0..size-1.
struct TapPair {
    std::int32_t first;
    std::int32_t second;
};

template <TextureWrapMode Mode>
[[gnu::always_inline]] inline TapPair wrap_taps(std::int32_t i, std::int32_t size) {
    if constexpr (Mode == TextureWrapMode::Repeat) return {i < 0 ? i + size : i, i + 1 >= size ? i + 1 - size : i + 1};
    return {i < 0 ? 0 : i, i + 1 >= size ? size - 1 : i + 1};
}

// byte / 255 in f32 for every byte: the filter divides (a product with 1/255 would round
// differently for half the bytes), and a table spares the divisions and their latency.
constexpr std::array<float, 256> kByteFractions = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
    return t;
}();

// The texel's channels are read byte by byte from memory (channel c is byte c of the packed
// little-endian texel): a byte load is one instruction, where a shift and a mask are two.
inline __m128 texel_channels(const std::uint32_t* texel) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(texel);
    return _mm_setr_ps(kByteFractions[b[0]], kByteFractions[b[1]], kByteFractions[b[2]], kByteFractions[b[3]]);
}

// Channels clamped to 0..1, times 255 plus 0.5, kept within 255, truncated, packed. The filter's
// sums are finite and never negative (weights and fractions all lie in 0..1), so only the clamp
// to 1 is done; and a value of at most 255.5 truncates to at most 255 without a clamp.
inline std::uint32_t pack_filtered(__m128 c) {
    // Whole-vector constants: one load each, where set1 would load a float and broadcast it.
    alignas(16) static constexpr float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    alignas(16) static constexpr float k255[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    alignas(16) static constexpr float kHalf[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    c = _mm_min_ps(c, _mm_load_ps(kOne));
    const __m128 v = _mm_add_ps(_mm_mul_ps(c, _mm_load_ps(k255)), _mm_load_ps(kHalf));
    const __m128i i = _mm_cvttps_epi32(v);
    const __m128i w = _mm_packs_epi32(i, i);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}

std::uint32_t sample_nearest(const TextureEntry& e, float x, float y) {
    const std::int32_t ix = std::min(std::max(saturate_i32(x), 0), e.max_x);
    const std::int32_t iy = std::min(std::max(saturate_i32(y), 0), e.max_y);
    return e.texels[static_cast<std::size_t>(iy) * e.width + static_cast<std::size_t>(ix)];
}

// x and y come wrapped into 0..width and 0..height, or NaN when an infinite or NaN coordinate met
// a repeating wrap.
template <TextureWrapMode Mode>
std::uint32_t sample_bilinear(const TextureEntry& e, float x, float y) {
    // A NaN coordinate makes every weight NaN, and NaN channels pack to 0. Only the repeating
    // wraps let one through: clamping takes NaN to 0.
    if constexpr (Mode != TextureWrapMode::ClampToEdge)
        if (x != x || y != y) return 0;
    const float px = x - 0.5f;
    const float py = y - 0.5f;
    // Floors of values no lower than -0.5: the truncation, one less below zero. The compare does
    // not wait for the truncation, which keeps the texel addresses early.
    const std::int32_t x0 = static_cast<std::int32_t>(px) - (px < 0.0f);
    const std::int32_t y0 = static_cast<std::int32_t>(py) - (py < 0.0f);
    const float fx = px - static_cast<float>(x0);
    const float fy = py - static_cast<float>(y0);
    const TapPair c = wrap_taps<Mode>(x0, static_cast<std::int32_t>(e.width));
    const TapPair r = wrap_taps<Mode>(y0, static_cast<std::int32_t>(e.height));
    const std::uint32_t* row0 = e.texels.data() + static_cast<std::size_t>(r.first) * e.width;
    const std::uint32_t* row1 = e.texels.data() + static_cast<std::size_t>(r.second) * e.width;
    // fx and fy are never negative zero or NaN, so both are zero exactly when no bit is set.
    if ((std::bit_cast<std::uint32_t>(fx) | std::bit_cast<std::uint32_t>(fy)) == 0) return row0[c.first];

    // Per channel ((w00 t00 + w01 t01) + w10 t10) + w11 t11 in f32, four channels at a time.
    const __m128 w00 = _mm_set1_ps((1.0f - fx) * (1.0f - fy));
    const __m128 w01 = _mm_set1_ps((1.0f - fx) * fy);
    const __m128 w10 = _mm_set1_ps(fx * (1.0f - fy));
    const __m128 w11 = _mm_set1_ps(fx * fy);
    __m128 sum = _mm_add_ps(_mm_mul_ps(w00, texel_channels(row0 + c.first)), _mm_mul_ps(w01, texel_channels(row1 + c.first)));
    sum = _mm_add_ps(sum, _mm_mul_ps(w10, texel_channels(row0 + c.second)));
    sum = _mm_add_ps(sum, _mm_mul_ps(w11, texel_channels(row1 + c.second)));
    return pack_filtered(sum);
}

// One instance per wrap mode, so the mode is tested once per sample.
template <TextureWrapMode Mode>
std::uint32_t sample_wrapped(const TextureEntry& e, float u, float v) {
    const float x = wrap_normalised<Mode>(u) * e.width_f;
    const float y = wrap_normalised<Mode>(v) * e.height_f;
    return e.options.magnification == TextureFilter::Linear ? sample_bilinear<Mode>(e, x, y) : sample_nearest(e, x, y);
}

}  // namespace

std::uint32_t sample_texture(const TextureEntry& entry, float u, float v) {
    const TextureOptions& o = entry.options;
    const bool linear = o.magnification == TextureFilter::Linear;
    // u and v are both zero (of either sign, not NaN) exactly when no bit but the signs is set.
    const bool at_origin = ((std::bit_cast<std::uint32_t>(u) | std::bit_cast<std::uint32_t>(v)) << 1) == 0;
    if (at_origin && !(o.wrap_mode == TextureWrapMode::Repeat && linear)) return entry.first_texel;
    switch (o.wrap_mode) {
        case TextureWrapMode::Repeat: return sample_wrapped<TextureWrapMode::Repeat>(entry, u, v);
        case TextureWrapMode::MirroredRepeat: return sample_wrapped<TextureWrapMode::MirroredRepeat>(entry, u, v);
        case TextureWrapMode::ClampToEdge: break;  // and any other value
    }
    return sample_wrapped<TextureWrapMode::ClampToEdge>(entry, u, v);
}

}  // namespace raster
