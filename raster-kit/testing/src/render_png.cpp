/*
 * Runs the CPU renderer on a pixel buffer in memory and turns the result into an image, PNG bytes
 * or a hash. A kept HeadlessRenderer carries its textures and pixels into the next call, while the
 * one-shot functions start from nothing. Pixels are 32-bit words with red in the low byte, so the
 * encoder and the hash both take the bytes from low to high.
 */
#include "raster/testing/render_png.hpp"

#include <stb_image_write.h>

#include <cmath>

#include "raster/adapter/frame.hpp"
#include "support/fnv1a.hpp"

namespace raster::testing {
namespace {

// Rounds up, so a partial pixel still counts: 100.5 points at 1.5 is 150.75, hence 151. NaN fails
// the compare and gives 0, as does a size above 16384.
std::size_t pixel_extent(float points, float pixels_per_point) {
    const float v = std::ceil(points * pixels_per_point);
    return v >= 1.0f && v <= 16384.0f ? static_cast<std::size_t>(v) : 0;
}

}  // namespace

HeadlessRenderer::HeadlessRenderer() : renderer_(new_raster_renderer(0)) {}

gui::ColorImage HeadlessRenderer::render(const gui::FrameOutput& output, float pixels_per_point) {
    const std::size_t w = pixel_extent(output.screen_size.x, pixels_per_point);
    const std::size_t h = pixel_extent(output.screen_size.y, pixels_per_point);
    const adapter::Frame frame = adapter::build_frame(output);
    // Zeroed only when the pixel count changes; otherwise the renderer starts from the last
    // frame's pixels.
    if (w * h != pixels_.size()) pixels_.assign(w * h, 0);
    // A frame too small or too large to have a surface still delivers its textures.
    PixelSurface surface{pixels_, w, h, w == 0 ? 0 : w - 1, h == 0 ? 0 : h - 1};
    render_primitives(renderer_, surface, frame.primitives, frame.textures_delta, pixels_per_point);
    return gui::ColorImage{w, h, pixels_};
}

gui::ColorImage render_image(const gui::FrameOutput& output, float pixels_per_point) {
    return HeadlessRenderer{}.render(output, pixels_per_point);
}

std::vector<std::uint8_t> render_png(const gui::FrameOutput& output, float pixels_per_point) {
    const gui::ColorImage image = render_image(output, pixels_per_point);
    std::vector<std::uint8_t> png;
    if (image.width == 0 || image.height == 0) return png;
    std::vector<std::uint8_t> bytes(image.pixels.size() * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        for (int c = 0; c < 4; ++c) bytes[i * 4 + c] = static_cast<std::uint8_t>(image.pixels[i] >> (8 * c));
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            const auto* p = static_cast<const std::uint8_t*>(data);
            out->insert(out->end(), p, p + size);
        },
        &png, static_cast<int>(image.width), static_cast<int>(image.height), 4, bytes.data(),
        static_cast<int>(image.width) * 4);
    return png;
}

// The size goes in first, so a 2 by 8 and a 4 by 4 image with equal pixels feed the hash different
// input.
std::uint64_t image_hash(const gui::ColorImage& image) {
    support::Fnv1a64 h;
    h.add_little_endian(image.width);
    h.add_little_endian(image.height);
    for (std::uint32_t p : image.pixels)
        for (int i = 0; i < 4; ++i) h.add_byte(static_cast<unsigned char>(p >> (8 * i)));
    return h.value;
}

}  // namespace raster::testing
