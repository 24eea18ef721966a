// The X11 side of the window: native move and resize by EWMH, and the X resource database's
// Xft.dpi. The rest of the shell never includes an X11 header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <SDL.h>

#include "gui/platform_output.hpp"

namespace gui::sdl {

// The window's X11 id (what a dialog of another process is attached to); 0 off X11.
std::uint64_t x11_window_id(SDL_Window* window);

// _NET_WM_MOVERESIZE's direction for a move or resize command.
int ewmh_direction(const ViewportCommand& command);

// Whether the window manager lists _NET_WM_MOVERESIZE in _NET_SUPPORTED; false off X11.
bool window_manager_moves_windows(SDL_Window* window);

// Hands the press to the window manager's move or resize loop: releases our grab and sends
// _NET_WM_MOVERESIZE for button 1 from a normal application. False when it could not be sent.
bool begin_window_manager_drag(SDL_Window* window, int x_root, int y_root, int direction);

// The pointer on the screen and whether its first button is held, asked of the X server
// (SDL's global mouse state is cached between raw-motion events, which synthetic input lacks).
struct GlobalPointer {
    int x = 0;
    int y = 0;
    bool primary_down = false;
};
std::optional<GlobalPointer> query_global_pointer(SDL_Window* window);

// The Xft.dpi resource of the display, when set.
std::optional<std::string> read_xft_dpi();

}  // namespace gui::sdl
