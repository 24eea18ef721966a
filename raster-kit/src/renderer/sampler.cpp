// sample_texture: wrapping in normalised space, then nearest or bilinear lookup on the stored
// premultiplied bytes. Only the magnification filter is consulted, at every scale.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "raster/color/pixel.hpp"
#include "raster/renderer/textures.hpp"
#include "renderer/sampler_levels.hpp"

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

// Within this of a texel centre on both axes, a bilinear lookup gives the nearest texel (see
// sample_bilinear).
constexpr float kNear = 0x1p-12f;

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
    // Within 2^-12 of a texel centre on both axes (a texture drawn at one texel per pixel, with the
    // noise of the plane that walks it) the filter gives the nearest texel's bytes: the other taps
    // weigh at most 2^-11 + 2^-24 together, which moves a channel by less than 0.13 of a byte even
    // with the f32 rounding of the sums, and the result is rounded half up. Exactly on the centre
    // (fx = fy = 0) this is the filter's own shortcut.
    if ((fx < kNear || fx > 1.0f - kNear) && (fy < kNear || fy > 1.0f - kNear))
        return (fy > 0.5f ? row1 : row0)[fx > 0.5f ? c.second : c.first];

    // Per channel ((w00 t00 + w01 t01) + w10 t10) + w11 t11 in f32, four channels at a time. The
    // four texels' bytes are widened and converted together, and divided by 255: the IEEE quotient,
    // as kByteFractions holds it, for fewer instructions than sixteen table lookups.
    const __m128i zero = _mm_setzero_si128();
    const __m128i taps = _mm_setr_epi32(static_cast<int>(row0[c.first]), static_cast<int>(row1[c.first]),
                                        static_cast<int>(row0[c.second]), static_cast<int>(row1[c.second]));
    const __m128i low = _mm_unpacklo_epi8(taps, zero), high = _mm_unpackhi_epi8(taps, zero);
    const __m128 k255 = _mm_set1_ps(255.0f);
    const __m128 t00 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)), k255);
    const __m128 t01 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)), k255);
    const __m128 t10 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)), k255);
    const __m128 t11 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)), k255);
    const __m128 w00 = _mm_set1_ps((1.0f - fx) * (1.0f - fy));
    const __m128 w01 = _mm_set1_ps((1.0f - fx) * fy);
    const __m128 w10 = _mm_set1_ps(fx * (1.0f - fy));
    const __m128 w11 = _mm_set1_ps(fx * fy);
    __m128 sum = _mm_add_ps(_mm_mul_ps(w00, t00), _mm_mul_ps(w01, t01));
    sum = _mm_add_ps(sum, _mm_mul_ps(w10, t10));
    sum = _mm_add_ps(sum, _mm_mul_ps(w11, t11));
    return pack_filtered(sum);
}

// One instance per wrap mode, so the mode is tested once per sample.
template <TextureWrapMode Mode>
std::uint32_t sample_wrapped(const TextureEntry& e, float u, float v) {
    const float x = wrap_normalised<Mode>(u) * e.width_f;
    const float y = wrap_normalised<Mode>(v) * e.height_f;
    return e.options.magnification == TextureFilter::Linear ? sample_bilinear<Mode>(e, x, y) : sample_nearest(e, x, y);
}

// Four pixels' bilinear lookups at once, with the scalar path's f32 operations in its order, so
// each lane's bytes are sample_bilinear's: the wrap, the texel position, the weights, the
// channel fractions (an IEEE quotient, as the table holds) and the sums.
template <TextureWrapMode Mode>
[[gnu::always_inline]] inline __m128 wrap_normalised4(__m128 t) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    if constexpr (Mode == TextureWrapMode::ClampToEdge) {
        // max keeps its second operand for NaN and for -0 against +0: both become +0.
        return _mm_min_ps(_mm_max_ps(t, zero), one);
    } else {
        // trunc_f32 on each lane: beyond 2^23 (and for infinities and NaN) the lane is kept.
        const auto trunc4 = [&](__m128 x) {
            const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
            const __m128 keep = _mm_cmplt_ps(_mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))),
                                             _mm_set1_ps(8388608.0f));
            return _mm_or_ps(_mm_and_ps(keep, whole), _mm_andnot_ps(keep, x));
        };
        if constexpr (Mode == TextureWrapMode::Repeat) {
            __m128 r = _mm_sub_ps(t, trunc4(t));
            r = _mm_add_ps(r, _mm_and_ps(_mm_cmplt_ps(r, zero), one));
            const __m128 inside = _mm_and_ps(_mm_cmpge_ps(t, zero), _mm_cmplt_ps(t, one));
            return _mm_or_ps(_mm_and_ps(inside, t), _mm_andnot_ps(inside, r));
        } else {
            const __m128 two = _mm_set1_ps(2.0f);
            __m128 r = _mm_sub_ps(t, _mm_mul_ps(two, trunc4(_mm_mul_ps(t, _mm_set1_ps(0.5f)))));
            r = _mm_add_ps(r, _mm_and_ps(_mm_cmplt_ps(r, zero), two));
            const __m128 folded = _mm_cmpgt_ps(r, one);
            r = _mm_or_ps(_mm_and_ps(folded, _mm_sub_ps(two, r)), _mm_andnot_ps(folded, r));
            const __m128 inside = _mm_and_ps(_mm_cmpge_ps(t, zero), _mm_cmplt_ps(t, two));
            const __m128 in_folded = _mm_cmpgt_ps(t, one);
            const __m128 in_value = _mm_or_ps(_mm_and_ps(in_folded, _mm_sub_ps(two, t)), _mm_andnot_ps(in_folded, t));
            return _mm_or_ps(_mm_and_ps(inside, in_value), _mm_andnot_ps(inside, r));
        }
    }
}

// a where mask is set, b elsewhere.
[[gnu::always_inline]] inline __m128i select_i32(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The first and second tap of each lane, as wrap_taps gives them.
template <TextureWrapMode Mode>
[[gnu::always_inline]] inline void wrap_taps4(__m128i i, std::int32_t size, __m128i& first, __m128i& second) {
    const __m128i one = _mm_set1_epi32(1), n = _mm_set1_epi32(size);
    const __m128i next = _mm_add_epi32(i, one);
    const __m128i below = _mm_cmplt_epi32(i, _mm_setzero_si128());
    const __m128i past = _mm_cmpgt_epi32(n, next);  // next < size
    if constexpr (Mode == TextureWrapMode::Repeat) {
        first = select_i32(below, _mm_add_epi32(i, n), i);
        second = select_i32(past, next, _mm_sub_epi32(next, n));
    } else {
        first = _mm_andnot_si128(below, i);
        second = select_i32(past, next, _mm_sub_epi32(n, one));
    }
}

// Channel c of four texels as fractions of 255, from the table: for a colour texture's four
// channels a load per lane is cheaper than four vector divisions.
[[gnu::always_inline]] inline __m128 fractions4(const std::uint32_t* texels, int c) {
    const auto byte = [&](int j) { return kByteFractions[(texels[j] >> (8 * c)) & 0xFF]; };
    return _mm_setr_ps(byte(0), byte(1), byte(2), byte(3));
}

// Byte 0 of four texels (16-byte aligned) as fractions of 255 by one vector division, the IEEE
// quotient the table holds: a grey texture filters only this channel, and one division costs
// less than four lookups there.
[[gnu::always_inline]] inline __m128 grey_fractions4(const std::uint32_t* texels) {
    const __m128i bytes = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(texels)), _mm_set1_epi32(0xFF));
    return _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(255.0f));
}

template <bool Grey>
[[gnu::always_inline]] inline __m128 tap_fractions4(const std::uint32_t* texels, int c) {
    if constexpr (Grey) return grey_fractions4(texels);
    return fractions4(texels, c);
}

// Byte 0 of each lane into all four: a grey texture's one filtered channel stands for the rest.
[[gnu::always_inline]] inline __m128i repeat_byte4(__m128i b) {
    return _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(b, 8)), _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(b, 24)));
}

template <TextureWrapMode Mode, bool Grey>
[[gnu::always_inline]] inline void sample_bilinear4(const TextureEntry& e, __m128 u, __m128 v, std::uint32_t* out) {
    __m128 x = _mm_mul_ps(wrap_normalised4<Mode>(u), _mm_set1_ps(e.width_f));
    __m128 y = _mm_mul_ps(wrap_normalised4<Mode>(v), _mm_set1_ps(e.height_f));
    __m128 nan = _mm_setzero_ps();
    if constexpr (Mode != TextureWrapMode::ClampToEdge) {
        // Lanes that met an infinite or NaN coordinate give 0; they look up texel 0 meanwhile.
        nan = _mm_or_ps(_mm_cmpunord_ps(x, x), _mm_cmpunord_ps(y, y));
        x = _mm_andnot_ps(nan, x);
        y = _mm_andnot_ps(nan, y);
    }
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    const __m128 px = _mm_sub_ps(x, half), py = _mm_sub_ps(y, half);
    const __m128i x0 = _mm_add_epi32(_mm_cvttps_epi32(px), _mm_castps_si128(_mm_cmplt_ps(px, zero)));
    const __m128i y0 = _mm_add_epi32(_mm_cvttps_epi32(py), _mm_castps_si128(_mm_cmplt_ps(py, zero)));
    const __m128 fx = _mm_sub_ps(px, _mm_cvtepi32_ps(x0));
    const __m128 fy = _mm_sub_ps(py, _mm_cvtepi32_ps(y0));
    __m128i c0, c1, r0, r1;
    wrap_taps4<Mode>(x0, static_cast<std::int32_t>(e.width), c0, c1);
    wrap_taps4<Mode>(y0, static_cast<std::int32_t>(e.height), r0, r1);
    alignas(16) std::int32_t col0[4], col1[4], row0[4], row1[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(col0), c0);
    _mm_store_si128(reinterpret_cast<__m128i*>(col1), c1);
    _mm_store_si128(reinterpret_cast<__m128i*>(row0), r0);
    _mm_store_si128(reinterpret_cast<__m128i*>(row1), r1);
    alignas(16) std::uint32_t t00[4], t01[4], t10[4], t11[4];
    const std::uint32_t* texels = e.texels.data();
    for (int j = 0; j < 4; ++j) {
        const std::uint32_t* a = texels + static_cast<std::size_t>(row0[j]) * e.width;
        const std::uint32_t* b = texels + static_cast<std::size_t>(row1[j]) * e.width;
        t00[j] = a[col0[j]];
        t01[j] = b[col0[j]];
        t10[j] = a[col1[j]];
        t11[j] = b[col1[j]];
    }
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
    const __m128 w00 = _mm_mul_ps(gx, gy), w01 = _mm_mul_ps(gx, fy), w10 = _mm_mul_ps(fx, gy), w11 = _mm_mul_ps(fx, fy);
    __m128i packed = _mm_setzero_si128();
    constexpr int kChannels = Grey ? 1 : 4;
#pragma GCC unroll 4
    for (int c = 0; c < kChannels; ++c) {
        __m128 sum = _mm_add_ps(_mm_mul_ps(w00, tap_fractions4<Grey>(t00, c)), _mm_mul_ps(w01, tap_fractions4<Grey>(t01, c)));
        sum = _mm_add_ps(sum, _mm_mul_ps(w10, tap_fractions4<Grey>(t10, c)));
        sum = _mm_add_ps(sum, _mm_mul_ps(w11, tap_fractions4<Grey>(t11, c)));
        const __m128 scaled = _mm_add_ps(_mm_mul_ps(_mm_min_ps(sum, one), _mm_set1_ps(255.0f)), half);
        packed = _mm_or_si128(packed, _mm_slli_epi32(_mm_cvttps_epi32(scaled), 8 * c));
    }
    if constexpr (Grey) packed = repeat_byte4(packed);
    packed = _mm_andnot_si128(_mm_castps_si128(nan), packed);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

// Bilinear runs go four points at a time; a run's last one to three points fill a group of four
// whose extra lanes (further points of the same line, always looked up inside the texture) are
// dropped.
template <TextureWrapMode Mode, bool Grey>
void sample_span_in(const TextureEntry& e, float& u_io, float& v_io, float du, float dv, std::uint32_t* out,
                    std::size_t n) {
    // The running sums stay in registers (the caller's u and v may alias anything).
    float u = u_io, v = v_io;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const float u1 = u + du, v1 = v + dv, u2 = u1 + du, v2 = v1 + dv, u3 = u2 + du, v3 = v2 + dv;
        sample_bilinear4<Mode, Grey>(e, _mm_setr_ps(u, u1, u2, u3), _mm_setr_ps(v, v1, v2, v3), out + i);
        u = u3 + du;
        v = v3 + dv;
    }
    if (i < n) {
        // Built in registers, as the whole steps are: four scalar stores read back as one vector
        // would stall, and most runs of a thin line are this one step.
        const float u1 = u + du, v1 = v + dv, u2 = u1 + du, v2 = v1 + dv, u3 = u2 + du, v3 = v2 + dv;
        const std::size_t m = n - i;  // 1 to 3: the point after the last is u1, u2 or u3
        u_io = m == 1 ? u1 : m == 2 ? u2 : u3;
        v_io = m == 1 ? v1 : m == 2 ? v2 : v3;
        alignas(16) std::uint32_t tail[4];
        sample_bilinear4<Mode, Grey>(e, _mm_setr_ps(u, u1, u2, u3), _mm_setr_ps(v, v1, v2, v3), tail);
        for (std::size_t j = 0; j < m; ++j) out[i + j] = tail[j];
        return;
    }
    u_io = u;
    v_io = v;
}

template <bool Grey>
void sample_span_by_mode(const TextureEntry& e, float& u, float& v, float du, float dv, std::uint32_t* out, std::size_t n) {
    switch (e.options.wrap_mode) {
        case TextureWrapMode::Repeat: return sample_span_in<TextureWrapMode::Repeat, Grey>(e, u, v, du, dv, out, n);
        case TextureWrapMode::MirroredRepeat:
            return sample_span_in<TextureWrapMode::MirroredRepeat, Grey>(e, u, v, du, dv, out, n);
        case TextureWrapMode::ClampToEdge: break;
    }
    sample_span_in<TextureWrapMode::ClampToEdge, Grey>(e, u, v, du, dv, out, n);
}

// The columns of one point, as sample_bilinear (and its vector forms) work them out from u.
template <TextureWrapMode Mode>
void plan_columns_in(const TextureEntry& e, float u, float du, std::size_t n, SampleColumns& c) {
    const auto width = static_cast<std::int32_t>(e.width);
    for (std::size_t i = 0; i < n; ++i, u += du) {
        const float x = wrap_normalised<Mode>(u) * e.width_f;
        const bool lost = Mode != TextureWrapMode::ClampToEdge && x != x;
        const float px = (lost ? 0.0f : x) - 0.5f;
        const std::int32_t x0 = static_cast<std::int32_t>(px) - (px < 0.0f);
        const TapPair taps = wrap_taps<Mode>(x0, width);
        c.first[i] = taps.first;
        c.second[i] = taps.second;
        c.fraction[i] = px - static_cast<float>(x0);
        c.rest[i] = 1.0f - c.fraction[i];
        c.keep[i] = lost ? 0 : -1;
    }
    for (std::size_t i = n; i < n + SampleColumns::kPad; ++i) {
        c.first[i] = c.first[n - 1];
        c.second[i] = c.second[n - 1];
        c.fraction[i] = c.fraction[n - 1];
        c.rest[i] = c.rest[n - 1];
        c.keep[i] = c.keep[n - 1];
    }
    c.n = n;
    const std::int32_t first = c.first[0];
    bool consecutive = first >= 0 && static_cast<std::size_t>(first) + n + SampleColumns::kPad + 1 <= e.width;
    for (std::size_t i = 0; consecutive && i < n; ++i)
        consecutive = c.first[i] == first + static_cast<std::int32_t>(i) && c.second[i] == c.first[i] + 1;
    c.consecutive = consecutive;
}

// The rows a row of points at v reads; false when v is lost to a repeating wrap (the row is 0).
template <TextureWrapMode Mode>
bool plan_row_in(const TextureEntry& e, float v, RowTaps& row) {
    const float y = wrap_normalised<Mode>(v) * e.height_f;
    if (Mode != TextureWrapMode::ClampToEdge && y != y) return false;
    const float py = y - 0.5f;
    const std::int32_t y0 = static_cast<std::int32_t>(py) - (py < 0.0f);
    const TapPair taps = wrap_taps<Mode>(y0, static_cast<std::int32_t>(e.height));
    row.row0 = e.texels.data() + static_cast<std::size_t>(taps.first) * e.width;
    row.row1 = e.texels.data() + static_cast<std::size_t>(taps.second) * e.width;
    row.fraction = py - static_cast<float>(y0);
    row.rest = 1.0f - row.fraction;
    row.grey = e.grey;
    return true;
}

// Four planned points with the baseline build: sample_bilinear4's sums from the planned weights.
template <bool Grey, bool Consecutive>
[[gnu::always_inline]] inline __m128i planned4(const RowTaps& row, const SampleColumns& c, std::size_t i) {
    const __m128 fx = _mm_load_ps(c.fraction + i), gx = _mm_load_ps(c.rest + i);
    const __m128 fy = _mm_set1_ps(row.fraction), gy = _mm_set1_ps(row.rest);
    const __m128 w00 = _mm_mul_ps(gx, gy), w01 = _mm_mul_ps(gx, fy), w10 = _mm_mul_ps(fx, gy), w11 = _mm_mul_ps(fx, fy);
    alignas(16) std::uint32_t t00[4], t01[4], t10[4], t11[4];
    if constexpr (Consecutive) {
        const auto copy4 = [](std::uint32_t* to, const std::uint32_t* from) {
            _mm_store_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        };
        const std::size_t x = static_cast<std::size_t>(c.first[0]) + i;
        copy4(t00, row.row0 + x);
        copy4(t01, row.row1 + x);
        copy4(t10, row.row0 + x + 1);
        copy4(t11, row.row1 + x + 1);
    } else {
        for (int j = 0; j < 4; ++j) {
            t00[j] = row.row0[c.first[i + j]];
            t01[j] = row.row1[c.first[i + j]];
            t10[j] = row.row0[c.second[i + j]];
            t11[j] = row.row1[c.second[i + j]];
        }
    }
    const __m128 one = _mm_set1_ps(1.0f);
    const auto channel = [&](int ch) {
        __m128 sum = _mm_add_ps(_mm_mul_ps(w00, tap_fractions4<Grey>(t00, ch)), _mm_mul_ps(w01, tap_fractions4<Grey>(t01, ch)));
        sum = _mm_add_ps(sum, _mm_mul_ps(w10, tap_fractions4<Grey>(t10, ch)));
        sum = _mm_add_ps(sum, _mm_mul_ps(w11, tap_fractions4<Grey>(t11, ch)));
        const __m128 scaled = _mm_add_ps(_mm_mul_ps(_mm_min_ps(sum, one), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
        return _mm_cvttps_epi32(scaled);
    };
    __m128i packed;
    if constexpr (Grey) {
        packed = repeat_byte4(channel(0));
    } else {
        packed = channel(0);
#pragma GCC unroll 3
        for (int ch = 1; ch < 4; ++ch) packed = _mm_or_si128(packed, _mm_slli_epi32(channel(ch), 8 * ch));
    }
    return _mm_and_si128(packed, _mm_load_si128(reinterpret_cast<const __m128i*>(c.keep + i)));
}

template <bool Grey, bool Consecutive>
void planned_row4_in(const RowTaps& row, const SampleColumns& c, std::uint32_t* out) {
    for (std::size_t i = 0; i < c.n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), planned4<Grey, Consecutive>(row, c, i));
}

template <bool Grey>
void planned_row4(const RowTaps& row, const SampleColumns& c, std::uint32_t* out) {
    if (c.consecutive) return planned_row4_in<Grey, true>(row, c, out);
    planned_row4_in<Grey, false>(row, c, out);
}

// The filter's final step on a channel sum, as pack_filtered does it for one lane: monotone in s.
inline std::uint32_t filtered_byte(float s) {
    const float v = std::min(s, 1.0f) * 255.0f + 0.5f;
    return static_cast<std::uint32_t>(v);
}


// The least and greatest byte that points of the box [fx0, fx1] x [fy0, fy1] of one cell give for
// a channel whose four taps are a (x0, y0), b (x0, y1), c (x1, y0), d (x1, y1), packed as
// low | high << 8. The filter is bilinear, so over the box it lies between its values at the
// corners; those are taken in f64, and widened by 1e-5, twenty times the most that the f32
// weights, products and sums of the sampler can stray from the exact value (a few units of 2^-24
// on a sum of at most 1); the sampler's last steps are monotone, so they keep the order.
std::uint32_t channel_byte_range(std::uint32_t ta, std::uint32_t tb, std::uint32_t tc, std::uint32_t td, double fx0,
                                 double fx1, double fy0, double fy1) {
    const double a = kByteFractions[ta], b = kByteFractions[tb], c = kByteFractions[tc], d = kByteFractions[td];
    const double along_x = c - a, along_y = b - a, twist = (d - c) - (b - a);
    const auto at = [&](double fx, double fy) { return a + along_x * fx + along_y * fy + twist * fx * fy; };
    const double s00 = at(fx0, fy0), s01 = at(fx0, fy1), s10 = at(fx1, fy0), s11 = at(fx1, fy1);
    constexpr double kMargin = 1e-5;
    const double lo = std::min(std::min(s00, s01), std::min(s10, s11)) - kMargin;
    const double hi = std::max(std::max(s00, s01), std::max(s10, s11)) + kMargin;
    // The sampler's sums are never negative; the f32 nearest a bound stays outside its error.
    return filtered_byte(static_cast<float>(std::max(lo, 0.0))) | filtered_byte(static_cast<float>(hi)) << 8;
}

// The cells a bilinear tap meets for texel positions (less half a texel) from p_lo to p_hi, with
// the range of the fraction in each; none when they reach over more than two cells.
struct CellSpan {
    std::int32_t first;  // the cell's first column (or row)
    float f0, f1;        // the fraction's least and greatest value in it
};

int cell_spans(float p_lo, float p_hi, CellSpan (&out)[2]) {
    const auto floor_of = [](float p) { return static_cast<std::int32_t>(p) - (p < 0.0f); };
    const std::int32_t k_lo = floor_of(p_lo), k_hi = floor_of(p_hi);
    if (k_lo == k_hi) {
        out[0] = {k_lo, p_lo - static_cast<float>(k_lo), p_hi - static_cast<float>(k_lo)};
        return 1;
    }
    if (k_hi - k_lo != 1) return 0;
    out[0] = {k_lo, p_lo - static_cast<float>(k_lo), 1.0f};
    out[1] = {k_hi, 0.0f, p_hi - static_cast<float>(k_hi)};
    return 2;
}

// The texel column (or row) nearest every point of the cells, when each point lies within kNear of
// its centre; -1 otherwise. Below a line of centres the nearest tap is the cell's second, above it
// the first, and two cells reaching over one line share it.
std::int32_t nearest_index(const CellSpan (&cells)[2], int count, std::int32_t size) {
    const auto first = [&](const CellSpan& c) { return wrap_taps<TextureWrapMode::ClampToEdge>(c.first, size).first; };
    const auto second = [&](const CellSpan& c) { return wrap_taps<TextureWrapMode::ClampToEdge>(c.first, size).second; };
    if (count == 2) return cells[0].f0 > 1.0f - kNear && cells[1].f1 < kNear ? first(cells[1]) : -1;
    if (cells[0].f1 < kNear) return first(cells[0]);
    if (cells[0].f0 > 1.0f - kNear) return second(cells[0]);
    return -1;
}

// Bounds of every point a walk of n points from t by steps of dt reaches, in f32 and widened
// outward: the walk is monotone, and its n - 1 rounded additions stray from the exact line by at
// most 2^-24 of the largest magnitude met each; false when a bound is not finite.
bool walk_bounds(float t, float dt, std::size_t n, float& lo, float& hi) {
    if (dt == 0.0f) {  // t + 0 is t: the walk stands still, exactly
        lo = hi = t;
        return std::isfinite(t);
    }
    const double a = t, b = a + static_cast<double>(n - 1) * static_cast<double>(dt);
    const double reach = std::max(std::fabs(a), std::fabs(b));
    // The walk's own error, twice over, the f64 line's and the f32 rounding of the bounds below.
    const double margin = 2.0 * static_cast<double>(n) * reach * 0x1p-24 + reach * 0x1p-22 + 0x1p-126;
    lo = static_cast<float>(std::min(a, b) - margin);
    hi = static_cast<float>(std::max(a, b) + margin);
    return std::isfinite(lo) && std::isfinite(hi);
}

}  // namespace

std::optional<std::uint32_t> uniform_span_texel(const TextureEntry& e, float u, float v, float du, float dv,
                                                std::size_t n) {
    if (n < 1 || e.options.wrap_mode != TextureWrapMode::ClampToEdge || n > (std::size_t{1} << 20)) return std::nullopt;
    if (!std::isfinite(u) || !std::isfinite(v) || !std::isfinite(du) || !std::isfinite(dv)) return std::nullopt;
    // A run that crosses more than a texel (one across a line rather than along it) seldom keeps
    // one byte: it is refused before its bounds are worked out.
    const float reach = static_cast<float>(n - 1);
    if (std::fabs(du) * reach * e.width_f > 1.0f || std::fabs(dv) * reach * e.height_f > 1.0f) return std::nullopt;
    float u_lo = 0.0f, u_hi = 0.0f, v_lo = 0.0f, v_hi = 0.0f;
    if (!walk_bounds(u, du, n, u_lo, u_hi) || !walk_bounds(v, dv, n, v_lo, v_hi)) return std::nullopt;
    // Texel-space bounds by the sampler's own f32 steps, each monotone in the coordinate.
    const float x_lo = wrap_normalised<TextureWrapMode::ClampToEdge>(u_lo) * e.width_f;
    const float x_hi = wrap_normalised<TextureWrapMode::ClampToEdge>(u_hi) * e.width_f;
    const float y_lo = wrap_normalised<TextureWrapMode::ClampToEdge>(v_lo) * e.height_f;
    const float y_hi = wrap_normalised<TextureWrapMode::ClampToEdge>(v_hi) * e.height_f;
    if (e.options.magnification != TextureFilter::Linear) {
        const std::uint32_t lo = sample_nearest(e, x_lo, y_lo);
        const std::int32_t ix = std::min(std::max(saturate_i32(x_lo), 0), e.max_x);
        const std::int32_t iy = std::min(std::max(saturate_i32(y_lo), 0), e.max_y);
        if (ix != std::min(std::max(saturate_i32(x_hi), 0), e.max_x) || iy != std::min(std::max(saturate_i32(y_hi), 0), e.max_y))
            return std::nullopt;
        return lo;
    }
    // The box may reach over a line of texel centres (a line's texture is often sampled right on
    // them): each side is a cell of its own, with the fraction running up to 1 below the line and
    // from 0 above it, and every cell must give the same bytes.
    CellSpan xs[2], ys[2];
    const int nx = cell_spans(x_lo - 0.5f, x_hi - 0.5f, xs), ny = cell_spans(y_lo - 0.5f, y_hi - 0.5f, ys);
    if (nx == 0 || ny == 0) return std::nullopt;
    // The whole box within kNear of one texel centre: every point gives that texel, as
    // sample_bilinear's own shortcut shows for each, with no bounds to work out.
    const std::int32_t column = nearest_index(xs, nx, static_cast<std::int32_t>(e.width));
    const std::int32_t row = nearest_index(ys, ny, static_cast<std::int32_t>(e.height));
    if (column >= 0 && row >= 0) return e.texels[static_cast<std::size_t>(row) * e.width + static_cast<std::size_t>(column)];
    std::optional<std::uint32_t> found;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const TapPair c = wrap_taps<TextureWrapMode::ClampToEdge>(xs[i].first, static_cast<std::int32_t>(e.width));
            const TapPair r = wrap_taps<TextureWrapMode::ClampToEdge>(ys[j].first, static_cast<std::int32_t>(e.height));
            const std::uint32_t* row0 = e.texels.data() + static_cast<std::size_t>(r.first) * e.width;
            const std::uint32_t* row1 = e.texels.data() + static_cast<std::size_t>(r.second) * e.width;
            const std::uint32_t t00 = row0[c.first], t01 = row1[c.first], t10 = row0[c.second], t11 = row1[c.second];
            std::uint32_t out = 0;
            for (int ch = 0; ch < (e.grey ? 1 : 4); ++ch) {
                const std::uint32_t range = channel_byte_range(channel(t00, ch), channel(t01, ch), channel(t10, ch),
                                                               channel(t11, ch), xs[i].f0, xs[i].f1, ys[j].f0, ys[j].f1);
                if ((range & 0xFFu) != range >> 8) return std::nullopt;
                out |= (range & 0xFFu) << (8 * ch);
            }
            if (found && *found != out) return std::nullopt;
            found = out;
        }
    const std::uint32_t out = *found;
    return e.grey ? (out & 0xFFu) * 0x01010101u : out;
}

constexpr std::size_t kPointRun = 4;

void sample_span(SimdLevel level, const TextureEntry& entry, float& u, float& v, float du, float dv,
                 std::uint32_t* out, std::size_t n) {
    // Nearest lookups, and runs of fewer than four points (a thin line's row across it, where the
    // points mostly sit on texel centres and skip the filter), go one point at a time.
    if (entry.options.magnification != TextureFilter::Linear || n < kPointRun) {
        // The wrap mode is looked at once; sample_texture's shortcut at (0, 0) gives what the
        // lookup itself gives there under every mode it applies to, so it is not needed here.
        switch (entry.options.wrap_mode) {
            case TextureWrapMode::Repeat:
                for (std::size_t i = 0; i < n; ++i, u += du, v += dv) out[i] = sample_wrapped<TextureWrapMode::Repeat>(entry, u, v);
                return;
            case TextureWrapMode::MirroredRepeat:
                for (std::size_t i = 0; i < n; ++i, u += du, v += dv)
                    out[i] = sample_wrapped<TextureWrapMode::MirroredRepeat>(entry, u, v);
                return;
            case TextureWrapMode::ClampToEdge: break;
        }
        for (std::size_t i = 0; i < n; ++i, u += du, v += dv) out[i] = sample_wrapped<TextureWrapMode::ClampToEdge>(entry, u, v);
        return;
    }
    // The AVX2 gathers index texels with i32 lanes. A run of four points or fewer (a thin line's
    // row) is cheaper as one four-lane step than as eight gathered lanes.
    if (level == SimdLevel::Avx2 && n > 4 && entry.texels.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        const SpanTexture plain{entry.texels.data(),  static_cast<std::int32_t>(entry.width),
                                static_cast<std::int32_t>(entry.height), entry.width_f, entry.height_f,
                                entry.options.wrap_mode, entry.grey};
        return sample_bilinear_span_avx2(plain, u, v, du, dv, out, n);
    }
    if (entry.grey) return sample_span_by_mode<true>(entry, u, v, du, dv, out, n);
    sample_span_by_mode<false>(entry, u, v, du, dv, out, n);
}

bool plan_sample_columns(const TextureEntry& entry, float u, float du, std::size_t n, SampleColumns& columns) {
    if (n < 1 || n > SampleColumns::kMax || entry.options.magnification != TextureFilter::Linear ||
        !texture_is_consistent(entry) || entry.texels.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    switch (entry.options.wrap_mode) {
        case TextureWrapMode::Repeat: plan_columns_in<TextureWrapMode::Repeat>(entry, u, du, n, columns); return true;
        case TextureWrapMode::MirroredRepeat:
            plan_columns_in<TextureWrapMode::MirroredRepeat>(entry, u, du, n, columns);
            return true;
        case TextureWrapMode::ClampToEdge: break;
    }
    plan_columns_in<TextureWrapMode::ClampToEdge>(entry, u, du, n, columns);
    return true;
}

constexpr std::size_t kShortRow = 8;

void sample_row(SimdLevel level, const TextureEntry& entry, const SampleColumns& columns, float v, std::uint32_t* out) {
    RowTaps row{};
    bool kept = false;
    switch (entry.options.wrap_mode) {
        case TextureWrapMode::Repeat: kept = plan_row_in<TextureWrapMode::Repeat>(entry, v, row); break;
        case TextureWrapMode::MirroredRepeat: kept = plan_row_in<TextureWrapMode::MirroredRepeat>(entry, v, row); break;
        case TextureWrapMode::ClampToEdge: kept = plan_row_in<TextureWrapMode::ClampToEdge>(entry, v, row); break;
    }
    if (!kept) {
        std::fill_n(out, columns.n, 0u);
        return;
    }
    // A short row (a glyph's, on a dense page) costs less in four-lane steps than in eight-lane
    // gathers with divisions for the channel fractions; a long one the other way.
    if (level == SimdLevel::Avx2 && columns.n > kShortRow)
        return sample_row_avx2(
            row, {columns.first, columns.second, columns.fraction, columns.rest, columns.keep, columns.n, columns.consecutive},
            out);
    if (row.grey) return planned_row4<true>(row, columns, out);
    planned_row4<false>(row, columns, out);
}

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
