/*
 * Turns what SDL reports into the toolkit's own terms and, in the other direction, cursor icons
 * into SDL cursors. translate_event does the main work and leans on key_of and modifiers_of;
 * window_id_of reads the same events to tell which window they belong to. An empty optional means
 * there is no counterpart, and Shell then drops the event or hides the cursor. Nothing is stored
 * here, but button and wheel events read SDL's current modifier state.
 */
#include "gui/sdl/input.hpp"

namespace gui::sdl {

// Letters, digits and function keys are mapped by distance from the first of their run, so the
// matching Key enumerators have to stay consecutive and in the same order. SDLK_c is 2 past
// SDLK_a, so it gives the enumerator 2 past Key::A.
std::optional<Key> key_of(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return Key(int(Key::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return Key(int(Key::Num0) + (k - SDLK_0));
    // The keypad run starts at 1 because SDL numbers keypad 0 after keypad 9; the switch below
    // handles it.
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return Key(int(Key::Num1) + (k - SDLK_KP_1));
    if (k >= SDLK_F1 && k <= SDLK_F12) return Key(int(Key::F1) + (k - SDLK_F1));
    // SDL's codes for F13 to F24 do not follow on from F12, hence a second range.
    if (k >= SDLK_F13 && k <= SDLK_F24) return Key(int(Key::F13) + (k - SDLK_F13));
    switch (k) {
        case SDLK_KP_0: return Key::Num0;
        case SDLK_DOWN: return Key::ArrowDown;
        case SDLK_LEFT: return Key::ArrowLeft;
        case SDLK_RIGHT: return Key::ArrowRight;
        case SDLK_UP: return Key::ArrowUp;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_TAB: return Key::Tab;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_SPACE: return Key::Space;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_COLON: return Key::Colon;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_BACKSLASH: return Key::Backslash;
        case SDLK_SLASH: case SDLK_KP_DIVIDE: return Key::Slash;
        case SDLK_QUESTION: return Key::Questionmark;
        case SDLK_LEFTBRACKET: return Key::OpenBracket;
        case SDLK_RIGHTBRACKET: return Key::CloseBracket;
        case SDLK_BACKQUOTE: return Key::Backtick;
        case SDLK_MINUS: case SDLK_KP_MINUS: return Key::Minus;
        case SDLK_PERIOD: case SDLK_KP_PERIOD: return Key::Period;
        case SDLK_PLUS: case SDLK_KP_PLUS: return Key::Plus;
        case SDLK_EQUALS: case SDLK_KP_EQUALS: return Key::Equals;
        case SDLK_SEMICOLON: return Key::Semicolon;
        case SDLK_QUOTE: return Key::Quote;
        default: return std::nullopt;
    }
}

Modifiers modifiers_of(Uint16 mod) {
    return {(mod & KMOD_ALT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0};
}

std::optional<Event> translate_event(const SDL_Event& e, float ppp) {
    // SDL gives pixels and the toolkit wants points: x = 300 at 1.5 pixels per point becomes 200.
    auto pos = [ppp](int x, int y) { return Vec2{float(x) / ppp, float(y) / ppp}; };
    switch (e.type) {
        case SDL_MOUSEMOTION: return PointerMoved{pos(e.motion.x, e.motion.y)};
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            PointerButton b;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT: b = PointerButton::Primary; break;
                case SDL_BUTTON_RIGHT: b = PointerButton::Secondary; break;
                case SDL_BUTTON_MIDDLE: b = PointerButton::Middle; break;
                default: return std::nullopt;
            }
            return PointerButtonEvent{pos(e.button.x, e.button.y), b, e.type == SDL_MOUSEBUTTONDOWN,
                                      modifiers_of(Uint16(SDL_GetModState()))};
        }
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports both axes negated, so the sign undoes that: a preciseY of -1
            // comes out as 1. The horizontal axis is negated once more because SDL counts right as
            // positive, the reverse of what is sent here.
            float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            return WheelEvent{WheelUnit::Line, {-e.wheel.preciseX * sign, e.wheel.preciseY * sign},
                              modifiers_of(Uint16(SDL_GetModState()))};
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            auto k = key_of(e.key.keysym.sym);
            // A key without a mapping is dropped here, but the text it types can still arrive as
            // SDL_TEXTINPUT.
            if (!k) return std::nullopt;
            return KeyEvent{*k, e.type == SDL_KEYDOWN, e.key.repeat != 0, modifiers_of(e.key.keysym.mod)};
        }
        case SDL_TEXTINPUT: return TextEvent{std::string(e.text.text)};
        case SDL_TEXTEDITING: return ImePreedit{std::string(e.edit.text)};
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_LEAVE: return PointerGone{};
                case SDL_WINDOWEVENT_FOCUS_GAINED: return WindowFocused{true};
                case SDL_WINDOWEVENT_FOCUS_LOST: return WindowFocused{false};
                default: return std::nullopt;
            }
        default: return std::nullopt;
    }
}

// 0 stands for an event tied to no window; SDL does not give that id to a window.
Uint32 window_id_of(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        case SDL_KEYDOWN: case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_TEXTEDITING: return e.edit.windowID;
        case SDL_WINDOWEVENT: return e.window.windowID;
        default: return 0;
    }
}

std::optional<SDL_SystemCursor> system_cursor_of(CursorIcon icon) {
    switch (icon) {
        case CursorIcon::Default: return SDL_SYSTEM_CURSOR_ARROW;
        case CursorIcon::PointingHand: case CursorIcon::Grab: case CursorIcon::Grabbing: return SDL_SYSTEM_CURSOR_HAND;
        case CursorIcon::Text: return SDL_SYSTEM_CURSOR_IBEAM;
        case CursorIcon::ResizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
        case CursorIcon::ResizeVertical: return SDL_SYSTEM_CURSOR_SIZENS;
        case CursorIcon::ResizeNwSe: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case CursorIcon::ResizeNeSw: return SDL_SYSTEM_CURSOR_SIZENESW;
        case CursorIcon::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
        case CursorIcon::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
        case CursorIcon::None: return std::nullopt;
    }
    // The switch has no default, so a value outside the listed icons lands here and gets the
    // arrow.
    return SDL_SYSTEM_CURSOR_ARROW;
}

}  // namespace gui::sdl
