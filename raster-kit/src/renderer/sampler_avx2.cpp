// Bilinear runs eight points at a time with AVX2 (gathered texels, a vector division for the
// channel fractions). Every f32 operation is the baseline sampler's, in its order, so the bytes
// are those of sample_texture at each point; reached only on a processor with AVX2.
#include <immintrin.h>

#include <cstdint>

#include "renderer/sampler_levels.hpp"

namespace raster {
namespace {

// Brings eight coordinates into 0..1, ends included, for bilinear8 to scale by the texture size.
// Under Repeat and the mirrored mode an infinite or NaN lane comes out as NaN (infinity minus
// infinity), which bilinear8 looks for after scaling.
template <TextureWrapMode Mode>
[[gnu::always_inline]] inline __m256 wrap_normalised8(__m256 t) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const auto select = [](__m256 mask, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, mask); };
    if constexpr (Mode == TextureWrapMode::ClampToEdge) {
        // The operand order matters: the max instruction returns its second operand when either is
        // NaN or both are zero, so swapping t and zero would let NaN through.
        return _mm256_min_ps(_mm256_max_ps(t, zero), one);  // NaN and -0 become +0, as the scalar test does
    } else if constexpr (Mode == TextureWrapMode::Repeat) {
        // Truncation leaves a remainder with the sign of t, so negative remainders get 1 added:
        // 2.25 gives 0.25, and -0.25 stays -0.25 and then becomes 0.75. A tiny negative can round
        // up to exactly 1.
        __m256 r = _mm256_sub_ps(t, _mm256_round_ps(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        r = _mm256_add_ps(r, _mm256_and_ps(_mm256_cmp_ps(r, zero, _CMP_LT_OQ), one));
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(t, zero, _CMP_GE_OQ), _mm256_cmp_ps(t, one, _CMP_LT_OQ));
        return select(inside, t, r);
    } else {
        const __m256 two = _mm256_set1_ps(2.0f);
        // The pattern has period 2, so whole periods are taken off first and the upper half is
        // then folded back. For 3.25, one period leaves 1.25, which folds to 0.75; -0.25 becomes
        // 1.75 and folds to 0.25.
        const __m256 halved = _mm256_round_ps(_mm256_mul_ps(t, _mm256_set1_ps(0.5f)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        __m256 r = _mm256_sub_ps(t, _mm256_mul_ps(two, halved));
        r = _mm256_add_ps(r, _mm256_and_ps(_mm256_cmp_ps(r, zero, _CMP_LT_OQ), two));
        r = select(_mm256_cmp_ps(r, one, _CMP_GT_OQ), _mm256_sub_ps(two, r), r);
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(t, zero, _CMP_GE_OQ), _mm256_cmp_ps(t, two, _CMP_LT_OQ));
        const __m256 in_value = select(_mm256_cmp_ps(t, one, _CMP_GT_OQ), _mm256_sub_ps(two, t), t);
        return select(inside, in_value, r);
    }
}

// Turns the lower tap i into two valid indices. One correction is enough because i comes from a
// coordinate in 0..size less a half, so it runs from -1 to size - 1. With size 4, i = -1 gives 3
// and 0 under Repeat but 0 and 0 otherwise; i = 3 gives 3 and 0, or 3 and 3. Mirroring can share
// the clamped form since a reflected edge repeats the edge texel.
template <TextureWrapMode Mode>
[[gnu::always_inline]] inline void wrap_taps8(__m256i i, std::int32_t size, __m256i& first, __m256i& second) {
    const __m256i one = _mm256_set1_epi32(1), n = _mm256_set1_epi32(size);
    const __m256i next = _mm256_add_epi32(i, one);
    const __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), i);
    const __m256i inside = _mm256_cmpgt_epi32(n, next);  // next < size
    if constexpr (Mode == TextureWrapMode::Repeat) {
        first = _mm256_blendv_epi8(i, _mm256_add_epi32(i, n), below);
        second = _mm256_blendv_epi8(_mm256_sub_epi32(next, n), next, inside);
    } else {
        first = _mm256_andnot_si256(below, i);
        second = _mm256_blendv_epi8(_mm256_sub_epi32(n, one), next, inside);
    }
}

template <int C>
[[gnu::always_inline]] inline __m256 fractions8(__m256i texels) {
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(texels, 8 * C), _mm256_set1_epi32(0xFF));
    // Multiplying by a rounded 1/255 instead could differ in the last bit and so change an output
    // byte.
    return _mm256_div_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(255.0f));  // the IEEE quotient, as the table holds
}

// Filters byte C of the four taps and leaves it in its own place with the other bytes zero, so
// callers can OR the channels together. The terms are added strictly in the order 00, 01, 10, 11;
// another order, or fused multiply-adds, could round differently.
template <int C>
[[gnu::always_inline]] inline __m256i channel8(__m256 w00, __m256 w01, __m256 w10, __m256 w11, __m256i t00, __m256i t01,
                                               __m256i t10, __m256i t11) {
    __m256 sum = _mm256_add_ps(_mm256_mul_ps(w00, fractions8<C>(t00)), _mm256_mul_ps(w01, fractions8<C>(t01)));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(w10, fractions8<C>(t10)));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(w11, fractions8<C>(t11)));
    // Rounds to nearest by adding a half and truncating: a sum of 0.5 gives 128. The cap at 1
    // keeps the result at 255 or less, so a sum rounded slightly above 1 cannot spill into the
    // next channel's byte.
    const __m256 scaled = _mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(sum, _mm256_set1_ps(1.0f)), _mm256_set1_ps(255.0f)),
                                        _mm256_set1_ps(0.5f));
    return _mm256_slli_epi32(_mm256_cvttps_epi32(scaled), 8 * C);
}

// Byte 0 of each lane into all four: a grey texture's one filtered channel stands for the rest.
[[gnu::always_inline]] inline __m256i repeat_byte8(__m256i v) {
    // The shuffle works within each 128-bit half, so the same indices are given twice.
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4,
                                                   4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
}

template <TextureWrapMode Mode, bool Grey>
[[gnu::always_inline]] inline __m256i bilinear8(const SpanTexture& e, __m256 u, __m256 v) {
    __m256 x = _mm256_mul_ps(wrap_normalised8<Mode>(u), _mm256_set1_ps(e.width_f));
    __m256 y = _mm256_mul_ps(wrap_normalised8<Mode>(v), _mm256_set1_ps(e.height_f));
    // Stays all zero under ClampToEdge, where wrapping has already removed NaN, and the final mask
    // then changes nothing.
    __m256 nan = _mm256_setzero_ps();
    if constexpr (Mode != TextureWrapMode::ClampToEdge) {
        // Lanes that met an infinite or NaN coordinate give 0; they look up texel 0 meanwhile.
        nan = _mm256_or_ps(_mm256_cmp_ps(x, x, _CMP_UNORD_Q), _mm256_cmp_ps(y, y, _CMP_UNORD_Q));
        // This has to come before the integer conversion: NaN converts to the lowest int32, which
        // wrap_taps8 cannot bring back into range, and the gathers would read outside the texels.
        x = _mm256_andnot_ps(nan, x);
        y = _mm256_andnot_ps(nan, y);
    }
    const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 px = _mm256_sub_ps(x, half), py = _mm256_sub_ps(y, half);
    // Floor made from truncation: a true comparison is the integer -1, so negative lanes go down
    // by one. It holds because px is never below -0.5: -0.3 truncates to 0 and becomes -1, leaving
    // a fraction of 0.7. A negative whole number would come out one too low.
    const __m256i x0 = _mm256_add_epi32(_mm256_cvttps_epi32(px), _mm256_castps_si256(_mm256_cmp_ps(px, zero, _CMP_LT_OQ)));
    const __m256i y0 = _mm256_add_epi32(_mm256_cvttps_epi32(py), _mm256_castps_si256(_mm256_cmp_ps(py, zero, _CMP_LT_OQ)));
    const __m256 fx = _mm256_sub_ps(px, _mm256_cvtepi32_ps(x0));
    const __m256 fy = _mm256_sub_ps(py, _mm256_cvtepi32_ps(y0));
    __m256i c0, c1, r0, r1;
    wrap_taps8<Mode>(x0, e.width, c0, c1);
    wrap_taps8<Mode>(y0, e.height, r0, r1);
    const __m256i w = _mm256_set1_epi32(e.width);
    // The products and the gather indices are signed 32-bit, hence the limit of 2^31 on the texel
    // count.
    const __m256i row0 = _mm256_mullo_epi32(r0, w), row1 = _mm256_mullo_epi32(r1, w);
    const auto* base = reinterpret_cast<const int*>(e.texels);
    // In the tap and weight names the first digit is the column and the second the row: t01 is
    // column c0 on row1 and pairs with w01 = gx * fy.
    const __m256i t00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row0, c0), 4);
    const __m256i t01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row1, c0), 4);
    const __m256i t10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row0, c1), 4);
    const __m256i t11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row1, c1), 4);
    const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
    const __m256 w00 = _mm256_mul_ps(gx, gy), w01 = _mm256_mul_ps(gx, fy), w10 = _mm256_mul_ps(fx, gy),
                 w11 = _mm256_mul_ps(fx, fy);
    __m256i packed = channel8<0>(w00, w01, w10, w11, t00, t01, t10, t11);
    if constexpr (Grey) {
        packed = repeat_byte8(packed);
    } else {
        packed = _mm256_or_si256(packed, channel8<1>(w00, w01, w10, w11, t00, t01, t10, t11));
        packed = _mm256_or_si256(packed, channel8<2>(w00, w01, w10, w11, t00, t01, t10, t11));
        packed = _mm256_or_si256(packed, channel8<3>(w00, w01, w10, w11, t00, t01, t10, t11));
    }
    return _mm256_andnot_si256(_mm256_castps_si256(nan), packed);
}

// Channel C of the four taps, filtered and packed into its byte, as channel8 does.
template <int C>
[[gnu::always_inline]] inline __m256i filtered_channel8(const __m256 (&w)[4], const __m256i (&t)[4]) {
    return channel8<C>(w[0], w[1], w[2], w[3], t[0], t[1], t[2], t[3]);
}

// Filters columns i to i + 7 of a planned row; the row weights are shared by all lanes and the
// column weights differ. The loads are aligned, so the column arrays must start on 32-byte
// boundaries and i must be a multiple of eight.
template <bool Grey, bool Consecutive>
[[gnu::always_inline]] inline __m256i planned8(const RowTaps& row, const ColumnTaps& c, std::size_t i) {
    const __m256 fx = _mm256_load_ps(c.fraction + i), gx = _mm256_load_ps(c.rest + i);
    const __m256 fy = _mm256_set1_ps(row.fraction), gy = _mm256_set1_ps(row.rest);
    // Same order as channel8 expects: column 0 with row0, column 0 with row1, then column 1 with
    // each. The taps in t must follow it.
    const __m256 w[4] = {_mm256_mul_ps(gx, gy), _mm256_mul_ps(gx, fy), _mm256_mul_ps(fx, gy), _mm256_mul_ps(fx, fy)};
    const __m256i c0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(c.first + i));
    const __m256i c1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(c.second + i));
    const auto* r0 = reinterpret_cast<const int*>(row.row0);
    const auto* r1 = reinterpret_cast<const int*>(row.row1);
    __m256i t[4];
    if constexpr (Consecutive) {
        // Columns first[0] + i and one more, eight in a row: plain loads where gathers would be.
        const auto load8 = [](const int* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
        // The loads span texels x to x + 8 of both rows even when fewer columns are left in the
        // run, so the consecutive flag has to hold for the padded columns too.
        const std::size_t x = static_cast<std::size_t>(c.first[0]) + i;
        t[0] = load8(r0 + x);
        t[1] = load8(r1 + x);
        t[2] = load8(r0 + x + 1);
        t[3] = load8(r1 + x + 1);
        (void)c0;
        (void)c1;
    } else {
        t[0] = _mm256_i32gather_epi32(r0, c0, 4);
        t[1] = _mm256_i32gather_epi32(r1, c0, 4);
        t[2] = _mm256_i32gather_epi32(r0, c1, 4);
        t[3] = _mm256_i32gather_epi32(r1, c1, 4);
    }
    __m256i packed;
    if constexpr (Grey) {
        // Byte 0 stands for all four; its filtered byte is repeated into the others.
        packed = repeat_byte8(filtered_channel8<0>(w, t));
    } else {
        packed = filtered_channel8<0>(w, t);
        packed = _mm256_or_si256(packed, filtered_channel8<1>(w, t));
        packed = _mm256_or_si256(packed, filtered_channel8<2>(w, t));
        packed = _mm256_or_si256(packed, filtered_channel8<3>(w, t));
    }
    // A keep lane of zero turns its pixel into 0 and one of all ones leaves it alone, the part the
    // NaN mask plays in bilinear8.
    return _mm256_and_si256(packed, _mm256_load_si256(reinterpret_cast<const __m256i*>(c.keep + i)));
}

template <bool Grey, bool Consecutive>
void planned_row8_in(const RowTaps& row, const ColumnTaps& c, std::uint32_t* out) {
    // Whole vectors are stored: n = 10 writes 16 pixels.
    for (std::size_t i = 0; i < c.n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), planned8<Grey, Consecutive>(row, c, i));
}

template <bool Grey>
void planned_row8(const RowTaps& row, const ColumnTaps& c, std::uint32_t* out) {
    // Chosen once per row, so the loop itself carries no test.
    if (c.consecutive) return planned_row8_in<Grey, true>(row, c, out);
    planned_row8_in<Grey, false>(row, c, out);
}

// Eight successive points of a line from p: each lane adds the step to the one before, as the
// one-point loop does. Built in registers: scalar stores read back as one vector would stall.
[[gnu::always_inline]] inline __m256 line8(float p, float step) {
    // p + 3 * step would not do: it rounds differently from three additions.
    const float p1 = p + step, p2 = p1 + step, p3 = p2 + step, p4 = p3 + step, p5 = p4 + step, p6 = p5 + step,
                p7 = p6 + step;
    return _mm256_setr_ps(p, p1, p2, p3, p4, p5, p6, p7);
}

// The point m steps along a line built by line8 (m in 1..8).
[[gnu::always_inline]] inline float after8(__m256 line, float step, std::size_t m) {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, line);
    // Lane 7 is only seven steps on, so a full group needs one more addition; after a group of
    // three the next point is already lane 3.
    return m == 8 ? lanes[7] + step : lanes[m];
}

// Samples n points and leaves u_io and v_io at the point after the last, so a following call can
// carry on the same line. With n = 0 nothing is written and both stay as they were.
template <TextureWrapMode Mode, bool Grey>
void span8(const SpanTexture& e, float& u_io, float& v_io, float du, float dv, std::uint32_t* out, std::size_t n) {
    float u = u_io, v = v_io;
    for (std::size_t i = 0; i < n; i += 8) {
        // For n = 20 the groups are 8, 8 and 4.
        const std::size_t m = n - i < 8 ? n - i : 8;
        // Lanes past m are further points of the same line, looked up and dropped.
        const __m256 us = line8(u, du), vs = line8(v, dv);
        const __m256i texels = bilinear8<Mode, Grey>(e, us, vs);
        u = after8(us, du, m);
        v = after8(vs, dv, m);
        if (m == 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), texels);
        } else {
            // A short group goes through this buffer so that exactly n pixels of out are written;
            // unlike the planned rows, out needs no padding.
            alignas(32) std::uint32_t tail[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(tail), texels);
            for (std::size_t j = 0; j < m; ++j) out[i + j] = tail[j];
        }
    }
    u_io = u;
    v_io = v;
}

template <bool Grey>
void span8_in(const SpanTexture& e, float& u, float& v, float du, float dv, std::uint32_t* out, std::size_t n) {
    switch (e.wrap_mode) {
        case TextureWrapMode::Repeat: return span8<TextureWrapMode::Repeat, Grey>(e, u, v, du, dv, out, n);
        case TextureWrapMode::MirroredRepeat: return span8<TextureWrapMode::MirroredRepeat, Grey>(e, u, v, du, dv, out, n);
        // Clamping sits after the switch, so a value outside the enumerators is clamped as well.
        case TextureWrapMode::ClampToEdge: break;
    }
    span8<TextureWrapMode::ClampToEdge, Grey>(e, u, v, du, dv, out, n);
}

}  // namespace

// The grey path reads only byte 0 of each texel, so row.grey may be set only when all four bytes
// agree throughout.
void sample_row_avx2(const RowTaps& row, const ColumnTaps& columns, std::uint32_t* out) {
    if (row.grey) return planned_row8<true>(row, columns, out);
    planned_row8<false>(row, columns, out);
}

void sample_bilinear_span_avx2(const SpanTexture& e, float& u, float& v, float du, float dv, std::uint32_t* out,
                               std::size_t n) {
    if (e.grey) return span8_in<true>(e, u, v, du, dv, out, n);
    span8_in<false>(e, u, v, du, dv, out, n);
}

}  // namespace raster
