// ColorGradient: a colour that changes linearly across a triangle, four f32 channels on the 0..1
// scale (the mesh's byte order, alpha last). Triangle setup builds it; the span fills walk it.
#pragma once

#include <array>

namespace raster {

struct ColorGradient {
    std::array<float, 4> step_x{};     // change per pixel to the right
    std::array<float, 4> step_y{};     // change per row downward
    std::array<float, 4> row_start{};  // value at the first pixel of the current bounding-box row
    std::array<float, 4> current{};    // value of the pixel about to be written
    bool operator==(const ColorGradient&) const = default;
};

}  // namespace raster
