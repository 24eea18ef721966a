// The images compiled into the program: the window icon (1024 × 1024) and the product mark the
// title bar shows (256 × 256), both 8-bit RGBA PNGs drawn from one SVG.
#pragma once

#include <cstdint>
#include <span>

namespace tessaly {

std::span<const std::uint8_t> app_icon_png();
std::span<const std::uint8_t> product_mark_png();

}  // namespace tessaly
