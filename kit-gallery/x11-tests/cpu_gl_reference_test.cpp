// The CPU renderer against the toolkit's GL renderer (Mesa's llvmpipe under Xvfb) on the same
// gallery frames, at one and two pixels per point. Flat opaque areas must match exactly; edges,
// glyphs and filtered textures may differ by rounding: 99 % of pixels within 2 per channel and
// a PSNR of at least 35 dB by ImageMagick's own measure.
#include <gtest/gtest.h>

#include <GL/glcorearb.h>
#include <SDL.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>

#include "gallery_sheets.hpp"
#include "gui/gl/renderer.hpp"
#include "raster/testing/render_png.hpp"

namespace {

using gallery_sheets::Sheet;

// An RGBA8 framebuffer object of the frame's size: the window need not fit the virtual screen,
// nor have an alpha channel.
class Target {
public:
    Target(int w, int h) {
        gen_fb_ = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
        bind_fb_ = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
        del_fb_ = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
        gen_rb_ = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(SDL_GL_GetProcAddress("glGenRenderbuffers"));
        bind_rb_ = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(SDL_GL_GetProcAddress("glBindRenderbuffer"));
        del_rb_ = reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteRenderbuffers"));
        auto storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(SDL_GL_GetProcAddress("glRenderbufferStorage"));
        auto attach = reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(SDL_GL_GetProcAddress("glFramebufferRenderbuffer"));
        auto status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(SDL_GL_GetProcAddress("glCheckFramebufferStatus"));
        if (!gen_fb_ || !bind_fb_ || !del_fb_ || !gen_rb_ || !bind_rb_ || !del_rb_ || !storage || !attach || !status) return;
        gen_fb_(1, &fb_);
        gen_rb_(1, &rb_);
        bind_rb_(GL_RENDERBUFFER, rb_);
        storage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        bind_fb_(GL_FRAMEBUFFER, fb_);
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_);
        ok_ = status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    ~Target() {
        if (!del_fb_) return;
        bind_fb_(GL_FRAMEBUFFER, 0);
        del_fb_(1, &fb_);
        del_rb_(1, &rb_);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    bool ok() const { return ok_; }

private:
    PFNGLGENFRAMEBUFFERSPROC gen_fb_ = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_fb_ = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC del_fb_ = nullptr;
    PFNGLGENRENDERBUFFERSPROC gen_rb_ = nullptr;
    PFNGLBINDRENDERBUFFERPROC bind_rb_ = nullptr;
    PFNGLDELETERENDERBUFFERSPROC del_rb_ = nullptr;
    GLuint fb_ = 0, rb_ = 0;
    bool ok_ = false;
};

std::uint8_t channel(std::uint32_t p, int c) { return static_cast<std::uint8_t>(p >> (8 * c)); }

void write_png(const std::filesystem::path& path, const gui::ColorImage& image) {
    stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                   image.pixels.data(), static_cast<int>(image.width) * 4);
}

// ImageMagick's PSNR of two files, read from what `compare` prints ("inf" when equal).
double magick_psnr(const std::filesystem::path& a, const std::filesystem::path& b, const std::filesystem::path& report) {
    const std::string command =
        "compare -metric PSNR '" + a.string() + "' '" + b.string() + "' null: 2>'" + report.string() + "'";
    (void)std::system(command.c_str());  // exit 1 means "different", which is expected
    std::ifstream in(report);
    std::string word;
    in >> word;
    if (word.starts_with("inf")) return 1e9;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    return end != word.c_str() ? v : -1.0;
}

struct Comparison {
    std::size_t pixels = 0, within_two = 0, interiors = 0, interiors_off = 0;
    std::string first_interior_off;
};

// An interior pixel is equal to its eight neighbours in both images, has the colour of an opaque
// vertex of a shape or glyph and lies outside every picture (a textured mesh: filtered texels,
// often translucent, are left to the tolerance): the inside of an opaque fill, away from every edge and glyph. Left
// to the tolerance are flat areas under a translucent overlay (GL rounds the sum of a blend once,
// the CPU renderer rounds the product and then adds) and lone pixels where a stroke's translucent
// fringe overlaps its own opaque body at a joint (GL lands one below the colour there).
Comparison compare_images(const gui::ColorImage& cpu, const gui::ColorImage& gl,
                          const std::unordered_set<std::uint32_t>& opaque_colours,
                          const std::vector<std::uint8_t>& pictures) {
    Comparison c;
    const std::size_t w = cpu.width, h = cpu.height;
    c.pixels = w * h;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t a = cpu.pixels[y * w + x], b = gl.pixels[y * w + x];
            int worst = 0;
            for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(int(channel(a, ch)) - int(channel(b, ch))));
            c.within_two += worst <= 2 ? 1 : 0;
            if (x == 0 || y == 0 || x + 1 == w || y + 1 == h || pictures[y * w + x] != 0 ||
                !opaque_colours.contains(a))
                continue;
            bool flat = true;
            for (int dy = -1; dy <= 1 && flat; ++dy)
                for (int dx = -1; dx <= 1 && flat; ++dx)
                    flat = cpu.pixels[(y + dy) * w + x + dx] == a && gl.pixels[(y + dy) * w + x + dx] == b;
            if (!flat) continue;
            ++c.interiors;
            if (a != b) {
                if (c.interiors_off++ == 0)
                    c.first_interior_off = "(" + std::to_string(x) + ", " + std::to_string(y) + ") cpu " +
                                           std::to_string(a) + " gl " + std::to_string(b);
            }
        }
    return c;
}

TEST(CpuAgainstGl, GalleryPagesMatchTheReference) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("raster reference", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    const std::filesystem::path dir = std::filesystem::path(TESSALY_BINARY_DIR) / "raster-reference";
    std::filesystem::create_directories(dir);
    {
        for (const Sheet sheet : gallery_sheets::kSheets)
            for (const float ppp : {1.0f, 2.0f}) {
                const std::string name = std::string(gallery_sheets::sheet_name(sheet)) + "-" + std::to_string(int(ppp));
                SCOPED_TRACE(name);
                auto gl = gui::gl::Renderer::create(SDL_GL_GetProcAddress);
                ASSERT_TRUE(gl) << gl.error().message;
                gui::testing::UiHarness h;
                gallery_sheets::prepare(h, ppp);
                h.set_ui(gallery_sheets::drawer(sheet));
                const int w = static_cast<int>(gui::testing::UiHarness::kScreenSize.x * ppp);
                const int hh = static_cast<int>(gui::testing::UiHarness::kScreenSize.y * ppp);
                Target target(w, hh);
                ASSERT_TRUE(target.ok());
                raster::testing::HeadlessRenderer cpu;
                gui::ColorImage cpu_image, gl_image;
                std::unordered_set<std::uint32_t> opaque_colours;
                std::vector<std::uint8_t> pictures;  // 1 where a texture other than the font atlas is drawn
                // A few frames: layout settles, the controls page opens its dialog over its
                // translucent backdrop, and every frame's textures reach both renderers.
                for (int i = 0; i < 6; ++i) {
                    if (sheet == Sheet::Controls && i == 2)
                        if (const gui::AccessNode* open = h.a11y().find(gui::Role::Button, "Open dialog")) {
                            const gui::Vec2 c = open->rect.center();
                            h.move(c.x, c.y).press();
                        }
                    if (sheet == Sheet::Controls && i == 3) h.release().move(-10, -10);
                    if (i == 4) h.advance(1.0);
                    const gui::FrameOutput& out = h.frame();
                    ASSERT_EQ(out.pixels_per_point, ppp);
                    cpu_image = cpu.render(out, ppp);
                    opaque_colours.clear();
                    pictures.assign(std::size_t(w) * std::size_t(hh), 0);
                    for (const gui::ClippedPrimitive& p : out.primitives) {
                        if (p.texture == gui::TextureId::font_atlas()) {
                            for (const gui::Vertex& v : p.vertices)
                                if ((v.color >> 24) == 255) opaque_colours.insert(v.color);
                            continue;
                        }
                        gui::Rect box{{1e9f, 1e9f}, {-1e9f, -1e9f}};
                        for (const gui::Vertex& v : p.vertices) {
                            box.min = {std::min(box.min.x, v.pos.x), std::min(box.min.y, v.pos.y)};
                            box.max = {std::max(box.max.x, v.pos.x), std::max(box.max.y, v.pos.y)};
                        }
                        box = box.intersect(p.clip);
                        const int x0 = std::max(0, int(std::floor(box.min.x * ppp)) - 1);
                        const int y0 = std::max(0, int(std::floor(box.min.y * ppp)) - 1);
                        const int x1 = std::min(w, int(std::ceil(box.max.x * ppp)) + 1);
                        const int y1 = std::min(hh, int(std::ceil(box.max.y * ppp)) + 1);
                        for (int y = y0; y < y1; ++y)
                            for (int x = x0; x < x1; ++x) pictures[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 1;
                    }
                    (*gl)->paint(out, w, hh);
                }
                ASSERT_EQ(cpu_image.width, std::size_t(w));
                ASSERT_EQ(cpu_image.height, std::size_t(hh));
                const std::vector<std::uint8_t> rgba = (*gl)->read_pixels(w, hh);
                gl_image = {cpu_image.width, cpu_image.height, std::vector<std::uint32_t>(cpu_image.pixels.size())};
                std::memcpy(gl_image.pixels.data(), rgba.data(), rgba.size());

                const Comparison c = compare_images(cpu_image, gl_image, opaque_colours, pictures);
                const std::filesystem::path cpu_png = dir / (name + "-cpu.png"), gl_png = dir / (name + "-gl.png");
                write_png(cpu_png, cpu_image);
                write_png(gl_png, gl_image);
                const double psnr = magick_psnr(cpu_png, gl_png, dir / (name + "-psnr.txt"));
                const double within = double(c.within_two) / double(c.pixels);
                std::printf("%s: %.4f%% within 2, PSNR %.2f dB, %zu interior pixels, %zu off\n", name.c_str(),
                            100.0 * within, psnr, c.interiors, c.interiors_off);
                // The studio page is one textured panel throughout; the others are shapes and text.
                if (sheet != Sheet::Studio) {
                    EXPECT_GT(c.interiors, c.pixels / 20) << "the page has opaque fills to check";
                }
                EXPECT_EQ(c.interiors_off, 0u) << c.first_interior_off;
                EXPECT_GE(within, 0.99);
                EXPECT_GE(psnr, 35.0) << "images in " << dir;
            }
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
