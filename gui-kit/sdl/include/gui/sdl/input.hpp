// SDL events as the toolkit's input events.
#pragma once

#include <optional>

#include <SDL.h>

#include "gui/input.hpp"
#include "gui/platform_output.hpp"

namespace gui::sdl {

std::optional<Key> key_of(SDL_Keycode key);
Modifiers modifiers_of(Uint16 mod);
// The event for the toolkit, positions divided by the pixels per point; none for events it
// does not take (window events are the shell's).
std::optional<Event> translate_event(const SDL_Event& e, float pixels_per_point);
// The SDL window an event belongs to; 0 for none.
Uint32 window_id_of(const SDL_Event& e);
// The system cursor of a cursor icon (grab and grabbing show the hand); none hides the cursor.
std::optional<SDL_SystemCursor> system_cursor_of(CursorIcon icon);

}  // namespace gui::sdl
