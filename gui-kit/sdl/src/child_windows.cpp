/*
 * Runs immediate child viewports in SDL windows of their own, each with its own toolkit context.
 * handle queues a window's events, run_immediate feeds them to one pass and keeps the output, and
 * end_frame paints and swaps it. begin_frame must come before the run_immediate calls and
 * end_frame after them: a child not run in between is destroyed, which is how a viewport closes.
 */
#include "child_windows.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "gui/ui.hpp"
#include "gui/sdl/input.hpp"

namespace gui::sdl {
namespace {

// Only differences of this value are used, so the steady clock keeps them free of wall-clock
// changes.
double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ChildWindows::ChildWindows(SDL_Window* main, SDL_GLContext gl, float ppp) : main_(main), gl_(gl), ppp_(ppp) {}

ChildWindows::~ChildWindows() {
    for (auto& [id, c] : children_) {
        c.ctx.reset();
        if (c.window) SDL_DestroyWindow(c.window);
    }
}

bool ChildWindows::owns(Uint32 window_id) const {
    // SDL uses 0 for no window, so an event without one belongs to no child.
    if (window_id == 0) return false;
    for (const auto& [id, c] : children_)
        if (SDL_GetWindowID(c.window) == window_id) return true;
    return false;
}

void ChildWindows::handle(Uint32 window_id, const SDL_Event& e) {
    for (auto& [id, c] : children_) {
        if (SDL_GetWindowID(c.window) != window_id) continue;
        // A close request is only noted here; the window stays until the viewport is no longer
        // run.
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) c.close_requested = true;
        if (auto ev = translate_event(e, ppp_)) c.pending.events.push_back(std::move(*ev));
    }
}

void ChildWindows::begin_frame() {
    for (auto& [id, c] : children_) c.shown = false;
}

// Gives nullopt when the window cannot be created, and otherwise whether the user asked to close
// it. A failed id is remembered, so creation is not tried again every frame.
std::optional<bool> ChildWindows::run_immediate(Context& parent, const ViewportBuilder& builder,
                                                const std::function<void(Ui&)>& contents) {
    std::uint64_t key = builder.id.value();
    if (failed_.contains(key)) return std::nullopt;
    auto it = children_.find(key);
    if (it == children_.end()) {
        SDL_Window* w = SDL_CreateWindow(builder.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         int(std::lround(builder.inner_size.x * ppp_)),
                                         int(std::lround(builder.inner_size.y * ppp_)),
                                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
        if (!w) {
            failed_.insert(key);
            return std::nullopt;
        }
        SDL_SetWindowMinimumSize(w, int(std::lround(builder.min_inner_size.x * ppp_)),
                                 int(std::lround(builder.min_inner_size.y * ppp_)));
        Child c;
        c.window = w;
        c.ctx = std::make_unique<Context>(parent, builder.id);
        c.started = seconds_now();
        it = children_.emplace(key, std::move(c)).first;
    }
    Child& c = it->second;
    RawInput raw = std::move(c.pending);
    c.pending = {};
    int w = 0, h = 0;
    SDL_GetWindowSize(c.window, &w, &h);
    Uint32 flags = SDL_GetWindowFlags(c.window);
    raw.time = seconds_now() - c.started;
    // Window sizes go back to points: 600 wide at 1.5 pixels per point is 400.
    raw.screen_rect = {{0.0f, 0.0f}, {float(w) / ppp_, float(h) / ppp_}};
    raw.viewport.pixels_per_point = ppp_;
    raw.viewport.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    raw.viewport.close_requested = c.close_requested;
    {
        // Nested in the parent's pass: the gate is recursive, and the scope restores the parent.
        ContextScope scope(*c.ctx);
        Ui& root = c.ctx->begin_pass(raw);
        contents(root);
        c.output = c.ctx->end_pass();
    }
    c.shown = true;
    bool closed = c.close_requested;
    // Cleared after the pass, so one close request is reported for a single frame.
    c.close_requested = false;
    return closed;
}

// Returns the shortest repaint delay among the children shown, or infinity when there are none.
double ChildWindows::end_frame(const std::function<void(SDL_Window*, const FrameOutput&)>& paint) {
    double after = std::numeric_limits<double>::infinity();
    for (auto it = children_.begin(); it != children_.end();) {
        Child& c = it->second;
        if (!c.shown) {
            c.ctx.reset();
            SDL_DestroyWindow(c.window);
            // erase gives the next entry, so the loop advances only past children it keeps. A
            // viewport run again later starts with a new window and context.
            it = children_.erase(it);
            continue;
        }
        paint(c.window, c.output);
        SDL_GL_SwapWindow(c.window);
        after = std::min(after, c.output.repaint_after);
        ++it;
    }
    // Painting the children may leave another window current, so the main one is restored for the
    // GL calls that follow.
    SDL_GL_MakeCurrent(main_, gl_);
    return after;
}

}  // namespace gui::sdl
