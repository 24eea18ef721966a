// The kit's one PNG reader, over libpng, for embedded prints and the product mark. Every limit is
// enforced before the pixels are allocated, and a damaged stream ends in nothing, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dravo {

enum class PngTransform : std::uint8_t {
    Expand,  // palettes to RGB, depths below 8 to 8, transparency chunks to alpha
    None,
};

struct PngLimits {
    std::uint32_t max_side = 4096;
    std::uint64_t max_texels = 4'194'304;
    std::size_t memory = std::size_t{64} << 20;  // all the decoder's allocations together
};

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;  // 3 (RGB) or 4 (RGBA); other layouts are refused
    std::vector<std::uint8_t> pixels;  // rows of width × channels bytes, unmultiplied
};

// `rows`: when set, only the first that many rows (1..height, the image not interlaced).
std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> png, PngTransform transform,
                                     const PngLimits& limits, std::optional<std::uint32_t> rows = std::nullopt);

}  // namespace dravo
