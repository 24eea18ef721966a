// The project's one seeded hash: every deterministic "random" choice (timing and velocity jitter,
// variant picks) is a seeded_unit draw or the humanize_hash jitter built from two of them, so the
// same inputs always regenerate the same performance. Header-only and constexpr so any component
// can call it in any context.
//
//   double j = rhythm::humanize_hash(seed, tick, rhythm::stream_tag("TIME"));  // in (-1, 1)
//   double u = rhythm::seeded_unit(seed, bar, rhythm::shifted_tag(rhythm::stream_tag("FILL")));
#pragma once

#include <bit>
#include <cstdint>

namespace rhythm {

// A stream tag: four ASCII letters read as a big-endian 32-bit number ("TIME" = 0x54494D45).
constexpr std::uint64_t stream_tag(const char (&letters)[5]) {
    return (std::uint64_t{static_cast<unsigned char>(letters[0])} << 24) |
           (std::uint64_t{static_cast<unsigned char>(letters[1])} << 16) |
           (std::uint64_t{static_cast<unsigned char>(letters[2])} << 8) |
           std::uint64_t{static_cast<unsigned char>(letters[3])};
}

inline constexpr std::uint64_t kTagTime = stream_tag("TIME");
inline constexpr std::uint64_t kTagVelo = stream_tag("VELO");
inline constexpr std::uint64_t kTagDraw = stream_tag("DRAW");

// The full splitmix64 finaliser; integer choices (the keyboard's strike and segment hashes)
// read its low bits.
constexpr std::uint64_t splitmix64_mix(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The splitmix64 finaliser, reduced to the 53 bits a double holds exactly.
constexpr std::uint64_t mix53(std::uint64_t z) { return splitmix64_mix(z) >> 11; }

// A uniform draw in [0, 1): the splitmix64 finaliser of seed XOR (position x the golden-ratio
// constant) XOR salt, its top 53 bits scaled. The salt is a use tag already placed by the caller
// (shifted_tag or rotated_tag of four letters, or a fixed 64-bit constant), so every seeded draw
// of the system goes through this one function.
constexpr double seeded_unit(std::uint64_t seed, std::uint64_t position, std::uint64_t salt) {
    constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;
    return static_cast<double>(mix53(seed ^ (position * 0x9E3779B97F4A7C15ULL) ^ salt)) *
           kTwoToMinus53;
}

constexpr std::uint64_t shifted_tag(std::uint64_t tag) { return tag << 23; }
constexpr std::uint64_t rotated_tag(std::uint64_t tag) { return std::rotl(tag, 23); }

// A triangular jitter in (-1, 1) that favours small values: the sum of two independent uniform
// draws, the second stream salted with "DRAW", minus one.
constexpr double humanize_hash(std::uint64_t seed, std::uint64_t position, std::uint64_t tag) {
    const double u = seeded_unit(seed, position, rotated_tag(tag));
    const double v = seeded_unit(seed, position, rotated_tag(tag ^ kTagDraw));
    return (v + u) - 1.0;
}

}  // namespace rhythm
