// The title bar scene through the GL renderer in a hidden SDL window under Xvfb, against the same
// goldens the CPU renderer meets.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "gui/gl/renderer.hpp"
#include "gui/testing/golden.hpp"
#include "title_bar_scene.hpp"

namespace {

TEST(TitleBarGl, MatchesTheCpuGolden) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    constexpr int kW = 320, kH = 44;
    SDL_Window* window = SDL_CreateWindow("dravo-kit test", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    ASSERT_NE(gl, nullptr) << SDL_GetError();
    {
        auto renderer = gui::gl::Renderer::create(SDL_GL_GetProcAddress);
        ASSERT_TRUE(renderer) << renderer.error().message;
        // Focused and dark, without symbols: the 1.1-point crossing lines of the close symbol end
        // between pixel centres, where GL and the CPU renderer may shade one end pixel apart.
        const auto& look = title_bar_scene::kLooks[0];
        const gui::ColorImage image = title_bar_scene::render_title_bar(look, [&](const gui::FrameOutput& out, float) {
            (*renderer)->paint(out, kW, kH);
            const std::vector<std::uint8_t> rgba = (*renderer)->read_pixels(kW, kH);
            gui::ColorImage frame{kW, kH, std::vector<std::uint32_t>(std::size_t{kW} * kH)};
            std::memcpy(frame.pixels.data(), rgba.data(), rgba.size());
            return frame;
        });
        EXPECT_TRUE(gui::testing::check_golden(image, look.name, TESSALY_SOURCE_DIR "/dravo-kit/tests/golden",
                                               std::filesystem::path(TESSALY_BINARY_DIR) / "golden-failures-gl"));
    }
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
