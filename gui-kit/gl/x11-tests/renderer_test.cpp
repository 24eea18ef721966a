// The GL renderer in a hidden SDL window under Xvfb: premultiplied blending, no halo, scissor.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "gui/gl/renderer.hpp"
#include "gui/painter.hpp"
#include "gui/testing/ui_harness.hpp"

namespace {

// Gives each test its own hidden window, GL context and renderer, so no texture or GL state
// carries over. A failed assertion in SetUp skips the test body but still runs TearDown, which is
// why the handles start null and are checked there.
class GlWindow : public ::testing::Test {
protected:
    static constexpr int kW = 200, kH = 120;
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL reads these attributes when the window and context are created, so they have to be
        // set first.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        window_ = SDL_CreateWindow("gui-kit-gl test", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        gl_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(gl_, nullptr) << SDL_GetError();
        auto r = gui::gl::Renderer::create(SDL_GL_GetProcAddress);
        ASSERT_TRUE(r) << r.error().message;
        renderer_ = std::move(*r);
    }
    void TearDown() override {
        // The renderer's destructor makes GL calls, so it must run while the context still exists.
        renderer_.reset();
        if (gl_) SDL_GL_DeleteContext(gl_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    // Paints the frame and reads pixel (x, y) back (RGB).
    std::vector<std::uint8_t> paint(const gui::FrameOutput& out, float ppp = 1.0f) {
        int w = int(kW), h = int(kH);
        (void)ppp;
        renderer_->paint(out, w, h);
        return renderer_->read_pixels(w, h);
    }
    static std::array<int, 4> at(const std::vector<std::uint8_t>& px, int x, int y) {
        // Four bytes per pixel, rows top first: (50, 50) starts at (50 · 200 + 50) · 4 = 40200.
        const std::uint8_t* p = &px[(std::size_t(y) * kW + std::size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    std::unique_ptr<gui::gl::Renderer> renderer_;
};

// Over black the destination adds nothing to the colour, so the source's premultiplied 24 must
// arrive unchanged, within 1 for rounding.
TEST_F(GlWindow, WhiteAtAlpha24OverBlackIsPremultiplied) {
    gui::testing::UiHarness h;
    h.input().screen_rect = {{0.0f, 0.0f}, {float(kW), float(kH)}};
    h.run([](gui::Ui& ui) {
        ui.painter().rect_filled({{0, 0}, {float(kW), float(kH)}}, {}, gui::Color32::black());
        ui.painter().rect_filled({{20, 20}, {80, 80}}, {}, gui::Color32::white_alpha(24));
    });
    auto px = paint(h.output());
    auto c = at(px, 50, 50);
    EXPECT_NEAR(c[0], 24, 1);
    EXPECT_NEAR(c[1], 24, 1);
    EXPECT_NEAR(c[2], 24, 1) << "straight-alpha blending would give (2, 2, 2)";
    EXPECT_EQ(renderer_->skipped(), 0u);
}

// The disc's edge lies at x = 60 + 30 = 90, so the ray from 60 to 99 crosses the inside, the
// blended rim and the black beyond.
TEST_F(GlWindow, AnAntiAliasedDiscHasNoHalo) {
    gui::testing::UiHarness h;
    h.input().screen_rect = {{0.0f, 0.0f}, {float(kW), float(kH)}};
    h.run([](gui::Ui& ui) {
        ui.painter().rect_filled({{0, 0}, {float(kW), float(kH)}}, {}, gui::Color32::black());
        ui.painter().circle({60, 60}, 30, gui::Color32::from_rgb(200, 40, 40), {});
    });
    auto px = paint(h.output());
    // Along a ray out of the disc, red never rises past its inside value and falls to zero.
    int prev = 255;
    for (int x = 60; x < 100; ++x) {
        auto c = at(px, x, 60);
        // The allowance of 1 takes up rounding, and prev starting at 255 lets the first sample
        // pass.
        EXPECT_LE(c[0], prev + 1) << x;
        EXPECT_LE(c[1], 40 + 1) << x;
        prev = c[0];
    }
    EXPECT_EQ(at(px, 95, 60)[0], 0);
}

// The text starts at x = 10 and the clip ends at 30. Lit pixels to the left show that the glyphs'
// texture arrived before the draw, and none to the right shows that the scissor held.
TEST_F(GlWindow, TextDrawsFromTheAtlasAndClipsWithTheScissor) {
    gui::testing::UiHarness h;
    h.input().screen_rect = {{0.0f, 0.0f}, {float(kW), float(kH)}};
    h.run([](gui::Ui& ui) {
        ui.painter().with_clip_rect({{0, 0}, {30, 120}}).text({10, 10}, "HHHHHHHH", gui::FontId{20.0f},
                                                              gui::Color32::white());
    });
    auto px = paint(h.output());
    int lit_inside = 0, lit_outside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) (x < 30 ? lit_inside : lit_outside) += at(px, x, y)[0] > 0;
    EXPECT_GT(lit_inside, 20);
    EXPECT_EQ(lit_outside, 0);
    EXPECT_FALSE(renderer_->read_pixels_png(kW, kH).empty());
}

}  // namespace
