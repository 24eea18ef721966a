// The three builds' tables, each defined in its own translation unit.
#pragma once

#include "raster/color/ops.hpp"

namespace raster {

const PixelOps& scalar_pixel_ops();
const PixelOps& sse41_pixel_ops();
const PixelOps& avx2_pixel_ops();

}  // namespace raster
