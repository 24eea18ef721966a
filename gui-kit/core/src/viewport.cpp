/*
 * Passes viewport state and commands through the context, turns numeric drag codes into commands,
 * and shows a secondary viewport either through a host or as a window inside the current Ui.
 */
#include "gui/viewport.hpp"

#include "gui/containers.hpp"
#include "gui/context.hpp"
#include "gui/interaction.hpp"
#include "gui/ui.hpp"

namespace gui {

const ViewportInfo& viewport_info(const Context& ctx) { return ctx.input().viewport; }

void send_viewport_command(Context& ctx, ViewportCommand command) { ctx.interaction().send_viewport_command(command); }

// Code 2 starts a move and 10 to 17 start a resize from one edge or corner; 11, for example, gives
// East. Codes such as 9 or 18 yield nullopt, so callers must handle having no command.
std::optional<ViewportCommand> native_drag_command(int code) {
    using K = ViewportCommand::Kind;
    switch (code) {
        case 2: return ViewportCommand{K::BeginMove};
        case 10: return ViewportCommand{K::BeginResize, ResizeEdge::West};
        case 11: return ViewportCommand{K::BeginResize, ResizeEdge::East};
        case 12: return ViewportCommand{K::BeginResize, ResizeEdge::North};
        case 13: return ViewportCommand{K::BeginResize, ResizeEdge::NorthWest};
        case 14: return ViewportCommand{K::BeginResize, ResizeEdge::NorthEast};
        case 15: return ViewportCommand{K::BeginResize, ResizeEdge::South};
        case 16: return ViewportCommand{K::BeginResize, ResizeEdge::SouthWest};
        case 17: return ViewportCommand{K::BeginResize, ResizeEdge::SouthEast};
        default: return std::nullopt;
    }
}

bool show_viewport_immediate(Ui& ui, const ViewportBuilder& builder, const std::function<void(Ui&)>& contents) {
    Context& ctx = ui.ctx();
    if (ViewportHost* host = ctx.viewport_host()) {
        // Returns true once the viewport is closed. An empty answer from the host means falling
        // through to the embedded window, whose result is inverted to fit that meaning.
        if (std::optional<bool> closed = host->run_immediate(ctx, builder, contents)) return *closed;
    }
    WindowOptions window;
    window.id = builder.id;
    window.title = builder.title;
    window.default_size = builder.inner_size;
    window.closable = true;
    return !show_window(ui, window, contents);
}

}  // namespace gui
