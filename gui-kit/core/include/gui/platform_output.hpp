// What a pass asks of the window system: the pointer's cursor shape, a URL to open, text for the
// clipboard, where the input method's candidate window goes, and viewport commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/geometry.hpp"

namespace gui {

enum class CursorIcon : std::uint8_t {
    Default, PointingHand, Text, ResizeHorizontal, ResizeVertical, ResizeNwSe, ResizeNeSw, Grab, Grabbing, Move,
    NotAllowed, None,
};

enum class ResizeEdge : std::uint8_t { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

struct ViewportCommand {
    enum class Kind : std::uint8_t { Minimize, Maximize, Restore, Focus, BeginMove, BeginResize, Close };
    Kind kind = Kind::Focus;
    ResizeEdge edge = ResizeEdge::SouthEast;  // BeginResize only
    bool operator==(const ViewportCommand&) const = default;
};

struct PlatformOutput {
    CursorIcon cursor = CursorIcon::Default;
    std::optional<std::string> open_url;
    std::optional<std::string> copied_text;
    std::optional<Rect> ime_rect;  // the text cursor of the focused text field
    std::vector<ViewportCommand> viewport_commands;
    bool operator==(const PlatformOutput&) const = default;
};

}  // namespace gui
