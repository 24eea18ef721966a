// Keysyms, the keyboard map and the decoder from the child window's xcb events to toolkit input.
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <cstring>
#include <utility>

#include "keyboard_parts.hpp"
#include "player_kit/vst/x11/child_window.hpp"

namespace player_kit::vst::x11 {

namespace {

// One row of the table for keys whose keysyms do not form a run. translate_keysym scans it after
// its range checks.
struct KeysymKey {
    std::uint32_t keysym;
    gui::Key key;
};

// Keypad keys without NumLock are the navigation keys they are printed with.
constexpr std::array kNamedKeys{
    KeysymKey{XKB_KEY_BackSpace, gui::Key::Backspace},   KeysymKey{XKB_KEY_Tab, gui::Key::Tab},
    KeysymKey{XKB_KEY_ISO_Left_Tab, gui::Key::Tab},      KeysymKey{XKB_KEY_Return, gui::Key::Enter},
    KeysymKey{XKB_KEY_KP_Enter, gui::Key::Enter},        KeysymKey{XKB_KEY_Escape, gui::Key::Escape},
    KeysymKey{XKB_KEY_space, gui::Key::Space},           KeysymKey{XKB_KEY_Prior, gui::Key::PageUp},
    KeysymKey{XKB_KEY_Next, gui::Key::PageDown},         KeysymKey{XKB_KEY_End, gui::Key::End},
    KeysymKey{XKB_KEY_Home, gui::Key::Home},             KeysymKey{XKB_KEY_Left, gui::Key::ArrowLeft},
    KeysymKey{XKB_KEY_Up, gui::Key::ArrowUp},            KeysymKey{XKB_KEY_Right, gui::Key::ArrowRight},
    KeysymKey{XKB_KEY_Down, gui::Key::ArrowDown},        KeysymKey{XKB_KEY_Insert, gui::Key::Insert},
    KeysymKey{XKB_KEY_Delete, gui::Key::Delete},         KeysymKey{XKB_KEY_KP_Prior, gui::Key::PageUp},
    KeysymKey{XKB_KEY_KP_Next, gui::Key::PageDown},      KeysymKey{XKB_KEY_KP_End, gui::Key::End},
    KeysymKey{XKB_KEY_KP_Home, gui::Key::Home},          KeysymKey{XKB_KEY_KP_Left, gui::Key::ArrowLeft},
    KeysymKey{XKB_KEY_KP_Up, gui::Key::ArrowUp},         KeysymKey{XKB_KEY_KP_Right, gui::Key::ArrowRight},
    KeysymKey{XKB_KEY_KP_Down, gui::Key::ArrowDown},     KeysymKey{XKB_KEY_KP_Insert, gui::Key::Insert},
    KeysymKey{XKB_KEY_KP_Delete, gui::Key::Delete},      KeysymKey{XKB_KEY_minus, gui::Key::Minus},
    KeysymKey{XKB_KEY_KP_Subtract, gui::Key::Minus},     KeysymKey{XKB_KEY_period, gui::Key::Period},
    KeysymKey{XKB_KEY_KP_Decimal, gui::Key::Period},     KeysymKey{XKB_KEY_slash, gui::Key::Slash},
    KeysymKey{XKB_KEY_KP_Divide, gui::Key::Slash},       KeysymKey{XKB_KEY_semicolon, gui::Key::Semicolon},
    KeysymKey{XKB_KEY_equal, gui::Key::Equals},          KeysymKey{XKB_KEY_comma, gui::Key::Comma},
    KeysymKey{XKB_KEY_grave, gui::Key::Backtick},        KeysymKey{XKB_KEY_bracketleft, gui::Key::OpenBracket},
    KeysymKey{XKB_KEY_bracketright, gui::Key::CloseBracket},
    KeysymKey{XKB_KEY_backslash, gui::Key::Backslash},   KeysymKey{XKB_KEY_apostrophe, gui::Key::Quote},
};

// Copies the event out instead of casting the pointer, which keeps clear of aliasing and alignment
// rules. T must be no larger than the event behind the pointer.
template <typename T>
T read_event(const void* event) {
    T value;
    std::memcpy(&value, event, sizeof value);
    return value;
}

// X reports the state from just before the event, so the press of Ctrl itself arrives with ctrl
// false and its release with ctrl true. Alt is taken to be Mod1; Caps Lock and NumLock are left
// out.
gui::Modifiers modifiers_of(std::uint16_t state) {
    return {.alt = (state & XCB_MOD_MASK_1) != 0,
            .ctrl = (state & XCB_MOD_MASK_CONTROL) != 0,
            .shift = (state & XCB_MOD_MASK_SHIFT) != 0};
}

gui::Vec2 position(std::int16_t x, std::int16_t y) {
    return {static_cast<float>(x), static_cast<float>(y)};
}

// The range holds both faces of the number keys, such as KP_Home and KP_7, so look_up can test the
// unshifted symbol whether NumLock is on or not.
bool is_keypad(xkb_keysym_t keysym) { return keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_9; }

}  // namespace

// Upper and lower case give the same key, as do the digits of the main row and the keypad.
std::optional<gui::Key> translate_keysym(std::uint32_t keysym) {
    // Relies on gui::Key listing Num0 to Num9, A to Z and F1 to F24 without gaps and in order: the
    // keysym for c is 2 past a, so it becomes the key 2 past A.
    auto offset = [](std::uint32_t base, gui::Key first, std::uint32_t sym) {
        return static_cast<gui::Key>(static_cast<std::uint32_t>(first) + (sym - base));
    };
    if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9) return offset(XKB_KEY_0, gui::Key::Num0, keysym);
    if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9)
        return offset(XKB_KEY_KP_0, gui::Key::Num0, keysym);
    if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) return offset(XKB_KEY_a, gui::Key::A, keysym);
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) return offset(XKB_KEY_A, gui::Key::A, keysym);
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F24) return offset(XKB_KEY_F1, gui::Key::F1, keysym);
    for (const KeysymKey& entry : kNamedKeys)
        if (entry.keysym == keysym) return entry.key;
    // Keys such as Shift alone end here. The decoder then pushes no key event, but any text of the
    // press still goes through.
    return std::nullopt;
}

KeyboardMap::KeyboardMap(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
KeyboardMap::~KeyboardMap() = default;

// Builds a map from a layout name without an X server. Null means that xkb could not compile the
// layout, and what was made so far is released by Parts.
std::unique_ptr<KeyboardMap> KeyboardMap::from_layout(const char* layout) {
    auto parts = std::make_unique<Parts>();
    parts->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!parts->context) return nullptr;
    const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    parts->keymap = xkb_keymap_new_from_names(parts->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!parts->keymap) return nullptr;
    parts->state = xkb_state_new(parts->keymap);
    if (!parts->state) return nullptr;
    return std::make_unique<KeyboardMap>(std::move(parts));
}

// Finds two things for one key: a keysym that names the key itself and the text it types. On a US
// layout Shift+1 gives the keysym of 1 and the text "!", so shortcuts do not depend on Shift.
KeyboardMap::Lookup KeyboardMap::look_up(std::uint8_t keycode, std::uint16_t state) {
    // The event carries the modifiers and group in force; the map's own state is not followed
    // between events, so the lookup is the same for synthetic and server events.
    const xkb_mod_mask_t mods = state & 0xFF;
    // Bits 13 and 14 carry the layout group, and the mask above drops the button bits in between.
    // A state of 0x2004 is Control in group 1, the second layout.
    const xkb_layout_index_t group = (state >> 13) & 3;
    // Sets every part of the state, with zeros for latched and locked modifiers, so nothing from
    // the previous lookup remains.
    xkb_state_update_mask(parts_->state, mods, 0, 0, 0, 0, group);
    Lookup result;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(parts_->state, keycode);
    // The keymap has no such key, and the caller gets a default Lookup.
    if (layout == XKB_LAYOUT_INVALID) return result;
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(parts_->keymap, keycode, layout, 0, &syms);
    const xkb_keysym_t unshifted = count > 0 ? syms[0] : XKB_KEY_NoSymbol;
    // Level 0 of a keypad key is its navigation symbol, so there NumLock must have its say: the
    // same key gives KP_7 with it and KP_Home without.
    result.keysym = is_keypad(unshifted) ? xkb_state_key_get_one_sym(parts_->state, keycode) : unshifted;
    char text[64] = {};
    const int length = xkb_state_key_get_utf8(parts_->state, keycode, text, sizeof text);
    // xkb returns the full length even when the text was cut to fit, so text that does not fit is
    // dropped rather than passed on incomplete.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof text) result.text.assign(text, length);
    return result;
}

std::uint8_t KeyboardMap::keycode_of(const char* key_name) const {
    const xkb_keycode_t code = xkb_keymap_key_by_name(parts_->keymap, key_name);
    // An unknown name yields a code far above 255 and becomes 0, which no X key uses because
    // keycodes start at 8.
    return code <= 255 ? static_cast<std::uint8_t>(code) : 0;
}

// Pushes input into the collector itself and returns only what the window has to do; it sends no
// requests to the server.
DecodedEvent X11InputDecoder::decode(const void* event, InputCollector& input) {
    // The top bit marks events sent by another client. Masking it off lets them decode like the
    // server's own.
    const auto type = static_cast<const xcb_generic_event_t*>(event)->response_type & 0x7F;
    switch (type) {
        case XCB_MOTION_NOTIFY: {
            const auto e = read_event<xcb_motion_notify_event_t>(event);
            input.push_pointer_move(position(e.event_x, e.event_y), modifiers_of(e.state));
            return DecodedEvent::None;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto e = read_event<xcb_button_press_event_t>(event);
            const bool pressed = type == XCB_BUTTON_PRESS;
            const gui::Vec2 at = position(e.event_x, e.event_y);
            const gui::Modifiers mods = modifiers_of(e.state);
            // X numbers the middle button 2; 4 to 7 are wheel notches, which only press.
            static constexpr int kButtons[] = {-1, kButtonPrimary, kButtonMiddle, kButtonSecondary};
            // Button 0 does not exist, so the -1 that fills its place in the table is not reached.
            if (e.detail >= 1 && e.detail <= 3) {
                input.push_pointer_button(kButtons[e.detail], pressed, at, mods);
            } else if (e.detail >= 4 && e.detail <= 7) {
                // Each notch arrives as a press and a release; counting both would scroll twice as
                // far.
                if (!pressed) return DecodedEvent::None;
                // Detail 5, wheel down, picks index 1 and gives {0, -1}.
                static constexpr gui::Vec2 kNotches[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
                input.push_wheel(at, kNotches[e.detail - 4], mods);
            } else if (e.detail == 8 || e.detail == 9) {
                input.push_pointer_button(e.detail == 8 ? kButtonExtra1 : kButtonExtra2, pressed, at, mods);
            } else {
                return DecodedEvent::None;
            }
            // Wheel notches take the focus as well, since they count as presses.
            return pressed ? DecodedEvent::TakeFocus : DecodedEvent::None;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto e = read_event<xcb_key_press_event_t>(event);
            const bool pressed = type == XCB_KEY_PRESS;
            // With detectable auto-repeat a held key sends presses with no release between them,
            // so a press of a key already down is a repeat.
            const bool repeat = pressed && keys_down_[e.detail];
            // Recorded even without a keyboard map, so that repeats are told correctly once a map
            // is loaded.
            keys_down_[e.detail] = pressed;
            if (!keyboard_) return DecodedEvent::None;
            const KeyboardMap::Lookup found = keyboard_->look_up(e.detail, e.state);
            if (auto key = translate_keysym(found.keysym))
                input.push_key_event(*key, pressed, repeat, modifiers_of(e.state));
            // Repeats type again, and text is pushed even when the keysym has no toolkit key, as
            // with many accented letters.
            if (pressed) input.push_text(found.text);
            return DecodedEvent::None;
        }
        case XCB_ENTER_NOTIFY: {
            const auto e = read_event<xcb_enter_notify_event_t>(event);
            // Gives the toolkit a position at once, before the pointer moves inside the window.
            input.push_pointer_move(position(e.event_x, e.event_y), modifiers_of(e.state));
            return DecodedEvent::None;
        }
        case XCB_LEAVE_NOTIFY: {
            // Grab and ungrab crossings (a menu, the implicit grab's end) are not the pointer
            // leaving the window.
            const auto e = read_event<xcb_leave_notify_event_t>(event);
            if (e.mode == XCB_NOTIFY_MODE_NORMAL) input.push_pointer_leave();
            return DecodedEvent::None;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto e = read_event<xcb_focus_in_event_t>(event);
            // The POINTER detail only says that the pointer is inside while the focus is
            // elsewhere, and grabs move the focus for a moment; neither is a real change.
            if (e.detail == XCB_NOTIFY_DETAIL_POINTER || e.mode == XCB_NOTIFY_MODE_GRAB ||
                e.mode == XCB_NOTIFY_MODE_UNGRAB)
                return DecodedEvent::None;
            const bool focused = type == XCB_FOCUS_IN;
            // Keys released while another window has the focus are not reported here. Without the
            // reset, a key held during the switch would have its next fresh press taken for a
            // repeat.
            if (!focused) std::memset(keys_down_, 0, sizeof keys_down_);
            input.push_focus_change(focused);
            return DecodedEvent::None;
        }
        case XCB_EXPOSE: {
            const auto e = read_event<xcb_expose_event_t>(event);
            // count tells how many Expose events of the same batch still follow. The window
            // repaints its whole frame, so only the last one matters.
            return e.count == 0 ? DecodedEvent::Exposed : DecodedEvent::None;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto e = read_event<xcb_configure_notify_event_t>(event);
            // Accepts only reports the window receives about itself, not those about a child.
            if (e.event != e.window) return DecodedEvent::None;
            configured_ = {e.width, e.height};
            // Also returned for a plain move, where the size is unchanged. The window reads it
            // through configured_size().
            return DecodedEvent::Resized;
        }
        case XCB_DESTROY_NOTIFY: {
            // Another client may send one; only the server's own ends the window.
            const auto e = read_event<xcb_destroy_notify_event_t>(event);
            // Read from the raw response_type, because the type used by the switch has this bit
            // masked off.
            const bool sent = (e.response_type & 0x80) != 0;
            return !sent && e.event == e.window ? DecodedEvent::Destroyed : DecodedEvent::None;
        }
        default: return DecodedEvent::None;
    }
}

}  // namespace player_kit::vst::x11
