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
