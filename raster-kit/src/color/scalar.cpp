// Baseline build of the bulk pixel operations: x86-64's SSE2, four pixels per step, bytes
// widened to 16-bit lanes by interleaving with zero.
#include <emmintrin.h>

#include "color/levels.hpp"
#include "raster/color/pixel.hpp"

namespace raster {
namespace {

#include "color/m128_basics.inc"


inline V modulate(V x, V y) {
    const V z = _mm_setzero_si128();
    const V lo = div255_16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(y, z)));
    const V hi = div255_16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(y, z)));
    return _mm_packus_epi16(lo, hi);
}

inline V blend(V d, V s) {
    const V z = _mm_setzero_si128();
    const V inv32 = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
    // Each pixel's 255 - alpha in all four of its 16-bit lanes.
    V lo = _mm_unpacklo_epi32(inv32, inv32);
    V hi = _mm_unpackhi_epi32(inv32, inv32);
    lo = _mm_or_si128(lo, _mm_slli_epi32(lo, 16));
    hi = _mm_or_si128(hi, _mm_slli_epi32(hi, 16));
    const V plo = div255_16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, z), lo));
    const V phi = div255_16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, z), hi));
    return _mm_adds_epu8(s, _mm_packus_epi16(plo, phi));
}

#include "color/kernels_body.inc"

}  // namespace

const PixelOps& scalar_pixel_ops() { return kOps; }

}  // namespace raster
