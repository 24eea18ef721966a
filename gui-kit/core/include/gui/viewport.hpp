// Viewports: the window a context draws. The shell reports its state in RawInput::viewport and
// runs the commands a pass sends (minimize, maximize or restore, focus, begin a native move or
// resize, close). An immediate child viewport is a second window whose pass runs nested inside
// the parent's; without a shell that can make one (the harness, or a failed window) it shows as
// an in-app window with a title and a close button.
//
//   if (gui::show_viewport_immediate(ui, {gui::Id::from("about"), "About"}, [&](gui::Ui& w) {...}))
//       about_open = false;  // its window asked to close
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/input.hpp"
#include "gui/platform_output.hpp"

namespace gui {

class Context;
class Ui;

struct ViewportBuilder {
    Id id{};
    std::string title{};
    Vec2 inner_size{420.0f, 300.0f};
    Vec2 min_inner_size{200.0f, 120.0f};
};

// The shell's side of child viewports.
class ViewportHost {
public:
    virtual ~ViewportHost() = default;
    // Runs one pass of `contents` in the child's own window and context (nested inside the
    // parent's pass); returns whether the child's window asked to close, or none when no window
    // could be made for it.
    virtual std::optional<bool> run_immediate(Context& parent, const ViewportBuilder& builder,
                                              const std::function<void(Ui&)>& contents) = 0;
};

// The current viewport's state as the shell reported it.
const ViewportInfo& viewport_info(const Context& ctx);
void send_viewport_command(Context& ctx, ViewportCommand command);
// The command a Windows hit-test code asks for: 2 (caption) a move, 10 to 17 a resize from that
// edge or corner; none for any other code.
std::optional<ViewportCommand> native_drag_command(int hit_test_code);

// Shows `contents` in an immediate child viewport; true when its window asked to close.
bool show_viewport_immediate(Ui& ui, const ViewportBuilder& builder, const std::function<void(Ui&)>& contents);

}  // namespace gui
