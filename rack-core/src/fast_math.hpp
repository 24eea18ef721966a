// Four-lane single-precision curves for the rack's drive stages, which run them for the four
// oversampled values of every input sample: tanh and any smooth curve stored as cubic pieces.
// Each is branch-free over the four lanes (GCC/Clang vector extensions on the x86-64 baseline
// SSE2) and accurate to about a unit in the last place of a float, far below anything audible;
// the library functions one lane at a time cost several times the rack's per-module budget.
#pragma once

#include <xmmintrin.h>

#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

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
// a < b ? a : b and a > b ? a : b, each one instruction: the compiler otherwise spends a compare
// and three logic operations on the select. MINPS and MAXPS return the second operand when either
// is NaN, exactly as the comparisons do.
inline F4 min4(F4 a, F4 b) {
    const __m128 m = _mm_min_ps(reinterpret_cast<const __m128&>(a), reinterpret_cast<const __m128&>(b));
    return reinterpret_cast<const F4&>(m);
}
// The smaller of a and b (b when a is NaN) as one instruction: the compiler may otherwise
// branch on the comparison, which noisy signals mispredict.
inline float min1(float a, float b) { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b))); }
inline F4 max4(F4 a, F4 b) {
    const __m128 m = _mm_max_ps(reinterpret_cast<const __m128&>(a), reinterpret_cast<const __m128&>(b));
    return reinterpret_cast<const F4&>(m);
}
inline F4 abs4(F4 v) { return bits_to_float(float_to_bits(v) & I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}); }

// A smooth function of a >= 0 as cubic pieces, sixteen to each octave from 2^lowest to
// 2^(lowest + octaves): the octave and piece come straight from the float's exponent and top four
// mantissa bits, the position inside the piece from the remaining 19 bits, so finding a piece is a
// few integer operations and evaluating it three multiply-adds. Each piece interpolates the
// function at four Chebyshev nodes in long double; for the curves here that is within about one
// unit in the last place of a float. Callers handle arguments outside the octaves.
class CubicPieces {
public:
    template <typename Function>
    CubicPieces(int lowest, int octaves, Function f) : rows_(static_cast<std::size_t>(octaves) * 16) {
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const long double width = std::ldexp(1.0L, lowest + static_cast<int>(r / 16)) / 16.0L;
            const long double start = std::ldexp(1.0L, lowest + static_cast<int>(r / 16)) + width * static_cast<long double>(r % 16);
            rows_[r] = fit(start, width, f);
        }
        lowest_value_ = std::ldexp(1.0f, lowest);
        highest_value_ = std::nextafter(std::ldexp(1.0f, lowest + octaves), 0.0f);
        low_bits_ = float_bits(lowest_value_);
    }

    float lowest() const { return lowest_value_; }
    // The largest argument inside the octaves.
    float highest() const { return highest_value_; }

    // a inside [lowest(), highest()].
    F4 eval4(F4 a) const {
        const I4 bits = float_to_bits(a);
        const I4 row = (bits - low_bits_) >> 19;
        const F4 t = bits_to_float(((bits & 0x7ffff) << 4) | 0x3f800000) - splat(1.0f);
        __m128 c0 = reinterpret_cast<const __m128&>(rows_[static_cast<std::size_t>(row[0])]);
        __m128 c1 = reinterpret_cast<const __m128&>(rows_[static_cast<std::size_t>(row[1])]);
        __m128 c2 = reinterpret_cast<const __m128&>(rows_[static_cast<std::size_t>(row[2])]);
        __m128 c3 = reinterpret_cast<const __m128&>(rows_[static_cast<std::size_t>(row[3])]);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        F4 p = reinterpret_cast<F4&>(c3);
        p = p * t + reinterpret_cast<F4&>(c2);
        p = p * t + reinterpret_cast<F4&>(c1);
        return p * t + reinterpret_cast<F4&>(c0);
    }

    float eval1(float a) const {
        const std::int32_t bits = float_bits(a);
        const auto& c = rows_[static_cast<std::size_t>((bits - low_bits_) >> 19)];
        float t;
        const std::int32_t tb = ((bits & 0x7ffff) << 4) | 0x3f800000;
        std::memcpy(&t, &tb, sizeof t);
        t -= 1.0f;
        // Two halves side by side rather than Horner's chain: the capture's tape feeds each value
        // into the next, so this evaluation's latency is the tape's speed.
        const float t2 = t * t;
        return (c[0] + c[1] * t) + (c[2] + c[3] * t) * t2;
    }

private:
    struct alignas(16) Row : std::array<float, 4> {};

    static std::int32_t float_bits(float v) {
        std::int32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }

    // Newton's divided differences through the four nodes, then expanded into powers of t.
    template <typename Function>
    static Row fit(long double start, long double width, Function f) {
        constexpr long double kPi = 3.14159265358979323846264338327950288L;
        std::array<long double, 4> t{}, d{};
        for (int k = 0; k < 4; ++k) {
            t[k] = (1.0L - std::cos((2.0L * k + 1.0L) * kPi / 8.0L)) / 2.0L;
            d[k] = f(start + width * t[k]);
        }
        for (int j = 1; j < 4; ++j)
            for (int k = 3; k >= j; --k) d[k] = (d[k] - d[k - 1]) / (t[k] - t[k - j]);
        // p(t) = d0 + (t - t0)(d1 + (t - t1)(d2 + (t - t2) d3))
        std::array<long double, 4> c{d[3], 0.0L, 0.0L, 0.0L};  // coefficients, lowest power first
        int degree = 0;
        for (int k = 2; k >= 0; --k) {
            // c = c * (t - t[k]) + d[k]
            for (int i = degree + 1; i >= 1; --i) c[i] = c[i - 1] - t[k] * c[i];
            c[0] = d[k] - t[k] * c[0];
            ++degree;
        }
        Row row;
        for (int i = 0; i < 4; ++i) row[i] = static_cast<float>(c[i]);
        return row;
    }

    std::vector<Row> rows_;
    float lowest_value_ = 0.0f, highest_value_ = 0.0f;
    std::int32_t low_bits_ = 0;
};

// tanh |x| for |x| from 2^-12 (below it tanh x is x in float) to 16 (beyond 9 it is 1 in float).
const CubicPieces& tanh_pieces();

inline F4 tanh4(F4 x, const CubicPieces& pieces) {
    const F4 a = abs4(x);
    // Held inside the pieces; a NaN becomes the top of the range, so it gives 1 like a huge value.
    const F4 held = max4(min4(a, splat(pieces.highest())), splat(pieces.lowest()));
    const F4 t = min4(pieces.eval4(held), splat(1.0f));
    const F4 r = a < splat(pieces.lowest()) ? a : t;
    const I4 sign = float_to_bits(x) & I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    return bits_to_float(float_to_bits(r) | sign);
}

inline float tanh1(float x, const CubicPieces& pieces) {
    const float a = std::abs(x);
    const float t = a < pieces.lowest() ? a : std::min(pieces.eval1(std::min(a, pieces.highest())), 1.0f);
    return std::copysign(t, x);
}

inline F4 tanh4(F4 x) { return tanh4(x, tanh_pieces()); }
inline float tanh1(float x) { return tanh1(x, tanh_pieces()); }

}  // namespace rack::detail
