// Pixel arithmetic of the editor renderer: premultiplied 8-bit source-over blending and colour
// modulation, one channel at a time. Pixels are four bytes with alpha in the highest byte; the
// other three channels are treated alike, so R,G,B,A and B,G,R,A pixels run through the same code.
//
// These helpers are always inlined: the SIMD translation units include them too, and an
// out-of-line copy compiled for AVX2 must never be the one the linker keeps for baseline code.
#pragma once

#include <array>
#include <cstdint>

#define RASTER_ALWAYS_INLINE [[gnu::always_inline]] inline

namespace raster {

// byte / 255 in f32 for every byte, the IEEE quotient (a product with 1/255 would round
// differently for half the bytes): a table spares the divisions and their latency.
inline constexpr std::array<float, 256> kByteFractions = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
    return t;
}();

// t / 255 rounded half up, for 0 <= t <= 65025.
RASTER_ALWAYS_INLINE constexpr std::uint32_t div255(std::uint32_t t) {
    const std::uint32_t u = t + 128;
    return (u + (u >> 8)) >> 8;
}

RASTER_ALWAYS_INLINE constexpr std::uint32_t channel(std::uint32_t pixel, int c) {
    return (pixel >> (8 * c)) & 0xFFu;
}

// R, G, B, A and B, G, R, A swap into each other by exchanging the first and third bytes.
RASTER_ALWAYS_INLINE constexpr std::uint32_t swap_red_blue(std::uint32_t p) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

// Per-channel product of two pixels (alpha included), each product scaled back by div255.
RASTER_ALWAYS_INLINE constexpr std::uint32_t modulate(std::uint32_t x, std::uint32_t y) {
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) out |= div255(channel(x, c) * channel(y, c)) << (8 * c);
    return out;
}

// Premultiplied source-over: out = min(255, src + div255(dst * (255 - src_alpha))) per channel.
// An alpha-0 source therefore adds its colour bytes, saturating.
RASTER_ALWAYS_INLINE constexpr std::uint32_t blend_over(std::uint32_t dst, std::uint32_t src) {
    const std::uint32_t inv = 255u - (src >> 24);
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        std::uint32_t v = channel(src, c) + div255(channel(dst, c) * inv);
        out |= (v > 255u ? 255u : v) << (8 * c);
    }
    return out;
}

// A colour channel on the 0..1 scale as a byte: below 0 (or NaN) gives 0, above 1 gives 255,
// otherwise channel * 255 + 0.5 truncated.
RASTER_ALWAYS_INLINE std::uint32_t byte_from_channel(float f) {
    if (!(f >= 0.0f)) return 0;
    float v = f * 255.0f + 0.5f;
    if (v > 255.0f) v = 255.0f;
    return static_cast<std::uint32_t>(v);
}

RASTER_ALWAYS_INLINE std::uint32_t pack_channels(const std::array<float, 4>& c) {
    return byte_from_channel(c[0]) | byte_from_channel(c[1]) << 8 | byte_from_channel(c[2]) << 16 |
           byte_from_channel(c[3]) << 24;
}

}  // namespace raster
