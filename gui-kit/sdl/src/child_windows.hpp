// Immediate child viewports as SDL windows sharing the main window's GL context, each with its
// own toolkit context over the parent's memory, styles, atlas and textures. Private to
// gui-kit-sdl.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>

#include <SDL.h>

#include "gui/context.hpp"
#include "gui/viewport.hpp"

namespace gui::sdl {

class ChildWindows : public ViewportHost {
public:
    ChildWindows(SDL_Window* main, SDL_GLContext gl, float pixels_per_point);
    ~ChildWindows() override;

    bool owns(Uint32 window_id) const;
    void handle(Uint32 window_id, const SDL_Event& e);

    void begin_frame();
    // Paints every child shown this frame, closes the others; returns the earliest repaint any
    // child asked for, in seconds.
    double end_frame(const std::function<void(SDL_Window*, const FrameOutput&)>& paint);

    std::optional<bool> run_immediate(Context& parent, const ViewportBuilder& builder,
                                      const std::function<void(Ui&)>& contents) override;

private:
    struct Child {
        SDL_Window* window = nullptr;
        std::unique_ptr<Context> ctx;
        RawInput pending;
        FrameOutput output;
        bool shown = false;
        bool close_requested = false;
        double started = 0.0;
    };

    SDL_Window* main_;
    SDL_GLContext gl_;
    float ppp_;
    std::map<std::uint64_t, Child> children_;
    std::set<std::uint64_t> failed_;  // builders whose window could not be made: in-app from then on
};

}  // namespace gui::sdl
