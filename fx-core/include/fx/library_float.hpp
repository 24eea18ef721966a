// The float a libm value rounds to, without the library call when a cheaper estimate settles it.
// Engines that keep a gain or coefficient as a float redesign it every frame while a parameter
// glides; the library's pow and exp cost a few hundred instructions each, and the float they
// round to is nearly always decided long before the last double bit.
//
//   float g = fx::db_gain_float(db);   // == static_cast<float>(dsp::db_to_gain(db)), always
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "dsp/decibels.hpp"

namespace fx {

// From an estimate `v` within a relative 2^-47 of the true value (the library's own is within
// 2^-52 of it): when every value within a relative 2^-44 of v rounds to one float, the library's
// does too, since rounding is monotonic. Otherwise (a float rounding boundary nearby, or a NaN)
// the library is asked.
template <typename Library>
[[gnu::always_inline]] inline float library_float(double v, Library library) {
    const auto low = static_cast<float>(v * (1.0 - 0x1p-44));
    const auto high = static_cast<float>(v * (1.0 + 0x1p-44));
    if (low == high) return low;
    return static_cast<float>(library());
}

// 2^(j / 64), correctly rounded.
inline constexpr double kExp2Sixtyfourths[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0};

// e^t for |t| <= 16 within a relative 2^-50: t = (64 k + j) ln 2 / 64 + r with a Cody-Waite
// reduction (n times the high part of ln 2 / 64 is exact for these n), |r| <= ln 2 / 128, and the
// series to r^5 (its tail is below 2^-54), summed in two halves so its chain stays short.
[[gnu::always_inline]] inline double exp_estimate(double t) {
    constexpr double kLn2High = 6.93147180369123816490e-01 / 64.0;  // 32 significant bits
    constexpr double kLn2Low = 1.90821492927058770002e-10 / 64.0;
    // Rounded to an integer by the 1.5 * 2^52 shifter (whose last bits then hold n): shorter than
    // a conversion; under any rounding mode |r| <= ln 2 / 64, where the tail is still below 2^-48.
    constexpr double kShifter = 0x1.8p52;
    const double shifted = t * (64.0 * std::numbers::log2e) + kShifter;
    const std::int64_t n = std::bit_cast<std::int64_t>(shifted) - std::bit_cast<std::int64_t>(kShifter);
    const double nd = shifted - kShifter;
    const double r = (t - nd * kLn2High) - nd * kLn2Low;
    const double r2 = r * r;
    const double p = (1.0 + r) + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * (1.0 / 24.0 + r * (1.0 / 120.0)));
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>((n >> 6) + 1023) << 52);
    return kExp2Sixtyfourths[n & 63] * p * scale;
}

// static_cast<float>(std::pow(10.0, q)) for the q the library is handed; `library` computes it.
// q * ln 10 loses at most a relative 2^-49 for |q| <= 6 (+-120 dB of gain).
template <typename Library>
[[gnu::always_inline]] inline float pow10_float(double q, Library library) {
    if (!(std::abs(q) <= 6.0)) return static_cast<float>(library());
    return library_float(exp_estimate(q * std::numbers::ln10), library);
}

// static_cast<float>(dsp::db_to_gain(db)) and static_cast<float>(dsp::db_to_gain_product(db)).
inline float db_gain_float(double db) {
    return pow10_float(db / 20.0, [db] { return dsp::db_to_gain(db); });
}
inline float db_gain_product_float(double db) {
    return pow10_float(0.05 * db, [db] { return dsp::db_to_gain_product(db); });
}

}  // namespace fx
