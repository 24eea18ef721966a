// SSE4.1 build of the bulk pixel operations (compiled with -msse4.1): bytes widened with the
// zero-extension instructions, alpha spread with a byte shuffle.
#include <smmintrin.h>

#include "color/levels.hpp"
#include "raster/color/pixel.hpp"

namespace raster {
namespace {

#include "color/m128_basics.inc"

inline V widen_lo(V v) { return _mm_cvtepu8_epi16(v); }
inline V widen_hi(V v) { return _mm_cvtepu8_epi16(_mm_srli_si128(v, 8)); }

inline V modulate(V x, V y) {
    return _mm_packus_epi16(div255_16(_mm_mullo_epi16(widen_lo(x), widen_lo(y))),
                            div255_16(_mm_mullo_epi16(widen_hi(x), widen_hi(y))));
}

inline V blend(V d, V s) {
    // 255 - alpha of each pixel, spread over its four 16-bit lanes.
    const V inv = _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(0xFF)),
                               _mm_shuffle_epi8(s, _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15)));
    const V plo = div255_16(_mm_mullo_epi16(widen_lo(d), widen_lo(inv)));
    const V phi = div255_16(_mm_mullo_epi16(widen_hi(d), widen_hi(inv)));
    return _mm_adds_epu8(s, _mm_packus_epi16(plo, phi));
}

#include "color/kernels_body.inc"

}  // namespace

const PixelOps& sse41_pixel_ops() { return kOps; }

}  // namespace raster
