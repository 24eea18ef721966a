/*
 * Queues window input as toolkit events until the next frame takes them. A push first reserves
 * room for what it may add, then records the pointer position, modifiers or held buttons it brings
 * and queues the matching events. When the queue is too full, it is emptied and restarted with
 * events that release held buttons and restate the focus, so the reader is not left with presses
 * that never end. build_window_raw_input drains the queue for one frame and turns pixel positions
 * into points by dividing them by the window scale.
 */
#include "player_kit/vst/input_collector.hpp"

#include <cmath>
#include <utility>

#include "support/unicode_text.hpp"

namespace player_kit::vst {

namespace {

// How many events each push may add, reserved before it adds any, so a push is never split by
// an overflow.
constexpr std::size_t kRoomMove = 1;
constexpr std::size_t kRoomButton = 2;
constexpr std::size_t kRoomWheel = 2;
constexpr std::size_t kRoomText = 2;
// Losing focus can add at most three releases, since toolkit_button knows three buttons, then
// PointerGone and WindowFocused, which fits in this room.
constexpr std::size_t kRoomFocus = 7;

std::optional<gui::PointerButton> toolkit_button(int button) {
    switch (button) {
        case kButtonPrimary: return gui::PointerButton::Primary;
        case kButtonSecondary: return gui::PointerButton::Secondary;
        case kButtonMiddle: return gui::PointerButton::Middle;
        default: return std::nullopt;
    }
}

}  // namespace

void InputCollector::reserve_input_room(std::size_t count) {
    if (events_.size() + count <= kInputCapacity) return;
    events_.clear();
    release_held_buttons();
    // The loss is queued even when the window has focus; the next line then restores it, so the
    // queue ends on the true focus state.
    add_input_event(events_, gui::WindowFocused{false});
    if (focused_) add_input_event(events_, gui::WindowFocused{true});
}

void InputCollector::release_held_buttons() {
    for (int button = 0; button < kButtonCount; ++button) {
        // Reading the flag also clears it, so a held button is released once, and one without a
        // toolkit counterpart is cleared without an event.
        if (!std::exchange(held_[button], false)) continue;
        if (auto b = toolkit_button(button))
            add_input_event(events_, gui::PointerButtonEvent{last_pointer_, *b, false, modifiers_});
    }
    // This comes after the releases, which still carry the last known pointer position.
    add_input_event(events_, gui::PointerGone{});
}

void InputCollector::push_pointer_move(gui::Vec2 pos, gui::Modifiers modifiers) {
    reserve_input_room(kRoomMove);
    last_pointer_ = pos;
    modifiers_ = modifiers;
    add_input_event(events_, gui::PointerMoved{pos});
}

void InputCollector::push_pointer_button(int button, bool pressed, gui::Vec2 pos,
                                         gui::Modifiers modifiers) {
    // This must come before held_ is indexed with the host's number.
    if (button < 0 || button >= kButtonCount) return;
    // Room is made before the new state is stored. If held_ were set first, an overflow would
    // queue the release of this button ahead of its press.
    reserve_input_room(kRoomButton);
    last_pointer_ = pos;
    modifiers_ = modifiers;
    held_[button] = pressed;
    add_input_event(events_, gui::PointerMoved{pos});
    if (auto b = toolkit_button(button))
        add_input_event(events_, gui::PointerButtonEvent{pos, *b, pressed, modifiers});
}

void InputCollector::push_wheel(gui::Vec2 pos, gui::Vec2 delta_lines, gui::Modifiers modifiers) {
    reserve_input_room(kRoomWheel);
    last_pointer_ = pos;
    modifiers_ = modifiers;
    add_input_event(events_, gui::PointerMoved{pos});
    add_input_event(events_, gui::WheelEvent{gui::WheelUnit::Line, delta_lines, modifiers});
}

// Held buttons stay held when the pointer leaves; a release push, a focus loss or an overflow ends
// them.
void InputCollector::push_pointer_leave() {
    reserve_input_room(kRoomMove);
    add_input_event(events_, gui::PointerGone{});
}

void InputCollector::push_key_event(gui::Key key, bool pressed, bool repeat,
                                    gui::Modifiers modifiers) {
    reserve_input_room(kRoomMove);
    modifiers_ = modifiers;
    add_input_event(events_, gui::KeyEvent{key, pressed, repeat, modifiers});
}

void InputCollector::push_text(std::string_view utf8) {
    // Each character reserves its own room, so a long text can overflow between two characters but
    // not inside one.
    for (std::size_t at = 0; at < utf8.size();) {
        const support::Utf8Char c = support::decode_utf8_at(utf8, at);
        push_unichar(c.code_point);
        at += c.length;
    }
}

void InputCollector::push_unichar(char32_t code_point) {
    reserve_input_room(kRoomText);
    add_character(code_point);
}

void InputCollector::add_character(char32_t c) {
    // Surrogates and values past the Unicode range cannot be encoded as UTF-8, so they become the
    // replacement character U+FFFD.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    // Control characters give no text: tab (0x09) and delete (0x7F) are dropped, while 0xA0
    // passes.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return;
    std::string text;
    support::append_utf8(text, c);
    add_input_event(events_, gui::TextEvent{std::move(text)});
}

void InputCollector::push_focus_change(bool focused) {
    reserve_input_room(kRoomFocus);
    focused_ = focused;
    if (!focused) {
        // The releases are queued before the modifiers are cleared, so they still carry the
        // modifiers that were down.
        release_held_buttons();
        modifiers_ = {};
    }
    add_input_event(events_, gui::WindowFocused{focused});
}

std::vector<gui::Event> InputCollector::take_events() { return std::exchange(events_, {}); }

// Tests the largest values that will be divided by the scale: the ends of the signed 16-bit range
// and the window size. A scale of 1e-35 is positive and finite, yet 32767 / 1e-35 overflows a
// float to infinity, so it is refused.
bool window_scale_usable(float scale, std::uint32_t width, std::uint32_t height) {
    if (!std::isfinite(scale) || scale <= 0.0f) return false;
    for (float value : {32767.0f, -32768.0f, static_cast<float>(width), static_cast<float>(height)})
        if (!std::isfinite(value / scale)) return false;
    return true;
}

std::optional<gui::RawInput> build_window_raw_input(InputCollector& input, std::uint32_t width,
                                                    std::uint32_t height, float scale,
                                                    double time) {
    // Checked before the events are taken, so a refused scale leaves them queued for a later call.
    if (!window_scale_usable(scale, width, height)) return std::nullopt;
    gui::RawInput raw;
    raw.events = input.take_events();
    // Only positions are in pixels: at scale 2 a pointer at (300, 100) becomes (150, 50). Wheel
    // deltas count lines and stay as they are.
    for (gui::Event& event : raw.events) {
        if (auto* moved = std::get_if<gui::PointerMoved>(&event)) {
            moved->pos = {moved->pos.x / scale, moved->pos.y / scale};
        } else if (auto* button = std::get_if<gui::PointerButtonEvent>(&event)) {
            button->pos = {button->pos.x / scale, button->pos.y / scale};
        }
    }
    raw.time = time;
    raw.screen_rect = {{0.0f, 0.0f},
                       {static_cast<float>(width) / scale, static_cast<float>(height) / scale}};
    raw.modifiers = input.modifiers();
    raw.viewport.pixels_per_point = scale;
    raw.viewport.inner_rect = raw.screen_rect;
    raw.viewport.focused = input.focused();
    return raw;
}

}  // namespace player_kit::vst
