// Saturating tick arithmetic of the physical planning: a tick past the 64-bit range stays at the
// top, a difference below zero stays at zero, so a bound can never wrap into a pass.
#pragma once

#include <cstdint>
#include <limits>

namespace arranger {

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

inline std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max()
                                                  : product;
}

inline std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

inline std::uint64_t distance(std::uint8_t a, std::uint8_t b) {
    return a > b ? std::uint64_t{a} - b : std::uint64_t{b} - a;
}

}  // namespace arranger
