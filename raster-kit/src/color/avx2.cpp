// AVX2 build of the bulk pixel operations (compiled with -mavx2): eight pixels per step in
// 256-bit registers.
#include <immintrin.h>

#include "color/levels.hpp"
#include "raster/color/pixel.hpp"

namespace raster {
namespace {

using V = __m256i;
constexpr std::size_t kLanes = 8;

inline V load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline void store(std::uint32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
inline V splat(std::uint32_t c) { return _mm256_set1_epi32(static_cast<int>(c)); }
inline V adds(V a, V b) { return _mm256_adds_epu8(a, b); }

// The last one to seven pixels of a run go through masked loads and stores: a vector step costs
// less than the same pixels one at a time, and the masked lanes are never touched.
constexpr bool kPartialSteps = true;
inline V part_mask(std::size_t n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
inline V load_part(const std::uint32_t* p, std::size_t n) {
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), part_mask(n));
}
inline void store_part(std::uint32_t* p, V v, std::size_t n) { _mm256_maskstore_epi32(reinterpret_cast<int*>(p), part_mask(n), v); }

// Eight gradient pixels, two to a register: the colours are the one-pixel loop's running sums
// (each the one before plus the step), and each goes through its multiply, add, clamp and
// truncation in its own lane, so the bytes are gradient_pixel's.
constexpr bool kWideGradient = true;

// The eight-lane blend costs about what the opaque test and its branch would.
constexpr bool kOpaqueShortcut = false;
inline bool is_opaque(V) { return false; }
inline V wide_gradient_pixels(__m128& current, __m128 step) {
    const __m128 c0 = current, c1 = _mm_add_ps(c0, step), c2 = _mm_add_ps(c1, step), c3 = _mm_add_ps(c2, step),
                 c4 = _mm_add_ps(c3, step), c5 = _mm_add_ps(c4, step), c6 = _mm_add_ps(c5, step),
                 c7 = _mm_add_ps(c6, step);
    current = _mm_add_ps(c7, step);
    const auto bytes = [](__m128 lo, __m128 hi) {
        __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_set_m128(hi, lo), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
        v = _mm256_max_ps(v, _mm256_setzero_ps());  // NaN and negatives become 0 (max returns operand 2)
        v = _mm256_min_ps(v, _mm256_set1_ps(255.0f));
        return _mm256_cvttps_epi32(v);
    };
    // The packs work within 128-bit halves, leaving pixels 0, 2, 4, 6, 1, 3, 5, 7.
    const V packed = _mm256_packus_epi16(_mm256_packs_epi32(bytes(c0, c1), bytes(c2, c3)),
                                         _mm256_packs_epi32(bytes(c4, c5), bytes(c6, c7)));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

inline V div255_16(V p) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(p, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}
// unpack works within 128-bit halves; packus undoes it in the same halves, so order is kept.
inline V widen_lo(V v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline V widen_hi(V v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }

inline V modulate(V x, V y) {
    return _mm256_packus_epi16(div255_16(_mm256_mullo_epi16(widen_lo(x), widen_lo(y))),
                               div255_16(_mm256_mullo_epi16(widen_hi(x), widen_hi(y))));
}

inline V blend(V d, V s) {
    const V spread = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15,
                                      3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    const V inv = _mm256_sub_epi8(_mm256_set1_epi8(static_cast<char>(0xFF)), _mm256_shuffle_epi8(s, spread));
    const V plo = div255_16(_mm256_mullo_epi16(widen_lo(d), widen_lo(inv)));
    const V phi = div255_16(_mm256_mullo_epi16(widen_hi(d), widen_hi(inv)));
    return _mm256_adds_epu8(s, _mm256_packus_epi16(plo, phi));
}

#include "color/kernels_body.inc"

}  // namespace

const PixelOps& avx2_pixel_ops() { return kOps; }

}  // namespace raster
