// Headless pixels of the toolkit's frames through the CPU renderer, for tests that probe what a
// frame draws without an X server.
//
//   raster::testing::HeadlessRenderer cpu;              // keeps textures from frame to frame
//   for (...) { const auto& out = harness.frame(); image = cpu.render(out, 1.0f); }
//   std::vector<std::uint8_t> png = raster::testing::render_png(first_frame, 2.0f);
#pragma once

#include <cstdint>
#include <vector>

#include "gui/context.hpp"
#include "gui/texture.hpp"
#include "raster/renderer/renderer.hpp"

namespace raster::testing {

// One renderer and one surface of the frame's screen size times the scale, reused across frames
// (textures and cached layers persist, as in the editor). Pixels are premultiplied R, G, B, A over
// a transparent start.
class HeadlessRenderer {
public:
    HeadlessRenderer();
    gui::ColorImage render(const gui::FrameOutput& output, float pixels_per_point);
    const RasterRenderer& renderer() const { return renderer_; }
    RasterRenderer& renderer() { return renderer_; }

private:
    RasterRenderer renderer_;
    std::vector<std::uint32_t> pixels_;
};

// A fresh renderer's image of one frame: the frame's delta must carry its textures (a first
// frame does).
gui::ColorImage render_image(const gui::FrameOutput& output, float pixels_per_point);

// The same image as PNG bytes (R, G, B, A, premultiplied as rendered).
std::vector<std::uint8_t> render_png(const gui::FrameOutput& output, float pixels_per_point);

// FNV-1a over the image's size and pixel bytes, for tests that compare renders without storing
// them.
std::uint64_t image_hash(const gui::ColorImage& image);

}  // namespace raster::testing
