// Our OpenGL 3.3 core renderer of the toolkit's frame output (the standalone deliverable only).
// Everything is premultiplied: colour = vertex × texel, blended (ONE, ONE_MINUS_SRC_ALPHA) for
// colour and (ONE_MINUS_DST_ALPHA, ONE) for alpha, with the sRGB framebuffer off. Texture sets are
// applied before painting and frees after, in the order they were queued.
//
//   auto r = gui::gl::Renderer::create(SDL_GL_GetProcAddress);   // a current GL 3.3 context
//   r->paint(out, fb_width, fb_height);
//   auto png = r->read_pixels_png(fb_width, fb_height);          // before the swap
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "gui/context.hpp"
#include "gui/texture.hpp"

namespace gui::gl {

enum class GlErrorKind : std::uint8_t { MissingEntryPoint, ShaderFailed };

struct GlError {
    GlErrorKind kind = GlErrorKind::MissingEntryPoint;
    std::string message;
    bool operator==(const GlError&) const = default;
};

using GetProcAddress = void* (*)(const char*);

class Renderer {
public:
    static std::expected<std::unique_ptr<Renderer>, GlError> create(GetProcAddress get_proc);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears to transparent black when asked, applies the delta's sets, draws, applies its frees.
    void paint(const FrameOutput& frame, int fb_width, int fb_height, bool clear = true);
    // Image sets refused as malformed (miscounted, empty, patches outside their texture).
    std::size_t skipped() const { return skipped_; }

    // The framebuffer as RGBA8 rows, top row first.
    std::vector<std::uint8_t> read_pixels(int fb_width, int fb_height) const;
    std::vector<std::uint8_t> read_pixels_png(int fb_width, int fb_height) const;

    struct Gl;

private:
    Renderer() = default;
    void apply(const ImageSet& set);

    std::unique_ptr<Gl> gl_;
    std::size_t skipped_ = 0;
};

}  // namespace gui::gl
