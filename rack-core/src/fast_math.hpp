// Four-lane single-precision exp2, log2, pow and tanh for the rack's drive curves, which run
// them for the four oversampled values of every input sample. Each is branch-free over the four
// lanes (GCC/Clang vector extensions on the x86-64 baseline SSE2) and accurate to a few units in
// the last place of a float for the arguments the curves use, far below anything audible; the
// library functions one lane at a time cost several times the rack's per-module budget.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace rack::detail {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

inline F4 splat(float v) { return F4{v, v, v, v}; }
inline F4 load4(const std::array<float, 4>& a) { return F4{a[0], a[1], a[2], a[3]}; }
inline std::array<float, 4> store4(F4 v) { return {v[0], v[1], v[2], v[3]}; }
inline F4 bits_to_float(I4 v) {
    F4 f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}
inline I4 float_to_bits(F4 v) {
    I4 i;
    std::memcpy(&i, &v, sizeof i);
    return i;
}
inline F4 min4(F4 a, F4 b) { return a < b ? a : b; }
inline F4 max4(F4 a, F4 b) { return a > b ? a : b; }
inline F4 abs4(F4 v) { return bits_to_float(float_to_bits(v) & I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}); }

// 2^x for x clamped to -126..126: 2^round(x) built in the exponent bits times a degree-7 Taylor
// series of 2^f on |f| <= 0.5 (truncation below 1e-8 relative).
inline F4 exp2_4(F4 x) {
    x = min4(max4(x, splat(-126.0f)), splat(126.0f));
    const F4 shifter = splat(12582912.0f);  // 1.5 * 2^23: adding it rounds to an integer
    const F4 n = (x + shifter) - shifter;
    const F4 f = (x - n) * splat(0.6931471805599453f);
    F4 p = splat(1.0f / 5040.0f);
    p = p * f + splat(1.0f / 720.0f);
    p = p * f + splat(1.0f / 120.0f);
    p = p * f + splat(1.0f / 24.0f);
    p = p * f + splat(1.0f / 6.0f);
    p = p * f + splat(0.5f);
    p = p * f + splat(1.0f);
    p = p * f + splat(1.0f);
    const I4 exponent = (__builtin_convertvector(n, I4) + 127) << 23;
    return p * bits_to_float(exponent);
}

// log2 x for positive x (values below the smallest normal float count as that): exponent plus
// an atanh series of the mantissa folded into [sqrt(1/2), sqrt(2)).
inline F4 log2_4(F4 x) {
    x = max4(x, splat(1.17549435e-38f));
    const I4 bits = float_to_bits(x);
    I4 exponent = ((bits >> 23) & 0xff) - 127;
    F4 m = bits_to_float((bits & 0x007fffff) | 0x3f800000);
    const auto high = m > splat(1.41421356f);
    m = high ? m * splat(0.5f) : m;
    exponent = exponent - high;  // a true lane of the mask is -1
    const F4 z = (m - splat(1.0f)) / (m + splat(1.0f));
    const F4 z2 = z * z;
    F4 s = splat(1.0f / 9.0f);
    s = s * z2 + splat(1.0f / 7.0f);
    s = s * z2 + splat(1.0f / 5.0f);
    s = s * z2 + splat(1.0f / 3.0f);
    s = s * z2 + splat(1.0f);
    const F4 ln_m = splat(2.0f) * z * s;
    return __builtin_convertvector(exponent, F4) + ln_m * splat(1.4426950408889634f);
}

// x^y for x >= 0 (0^y with y > 0 gives a value below 1e-38).
inline F4 pow4(F4 x, float y) { return exp2_4(splat(y) * log2_4(x)); }

// tanh: an odd Taylor polynomial near 0, else 1 - 2 / (e^(2|x|) + 1) with the sign restored.
inline F4 tanh4(F4 x) {
    const F4 a = min4(abs4(x), splat(9.0f));
    const F4 e = exp2_4(a * splat(2.0f * 1.4426950408889634f));
    const F4 far = splat(1.0f) - splat(2.0f) / (e + splat(1.0f));
    const F4 a2 = a * a;
    F4 p = splat(62.0f / 2835.0f);
    p = p * a2 - splat(17.0f / 315.0f);
    p = p * a2 + splat(2.0f / 15.0f);
    p = p * a2 - splat(1.0f / 3.0f);
    p = p * a2 + splat(1.0f);
    const F4 near = a * p;
    const F4 t = a < splat(0.25f) ? near : far;
    const I4 sign = float_to_bits(x) & I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    return bits_to_float(float_to_bits(t) | sign);
}

inline float tanh1(float x) { return tanh4(splat(x))[0]; }

}  // namespace rack::detail
