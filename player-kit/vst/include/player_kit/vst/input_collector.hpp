// The editor window's input between two frames: the window's event decoder pushes pointer, wheel,
// key, text and focus changes as toolkit events, and the frame step takes them all at once as the
// frame's raw input, positions turned from window pixels into points.
//
//   InputCollector input;
//   input.push_pointer_button(kButtonPrimary, true, {200, 100}, {});
//   auto raw = build_window_raw_input(input, 1080, 670, 2.0f, seconds);  // press at (100, 50)
//
// The collector holds at most 512 events. One that would not fit drops everything collected so
// far, releases the held buttons and tells the toolkit the window lost and (when it still has it)
// regained focus, so no widget is left believing a button is down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "gui/input.hpp"

namespace player_kit::vst {

inline constexpr std::size_t kInputCapacity = 512;

// Appends one toolkit event, built in place: a gui::Event temporary moved into the vector leaves
// GCC 12 reading alternative storage it believes uninitialised (-Wmaybe-uninitialized).
template <typename Event>
void add_input_event(std::vector<gui::Event>& events, Event&& event) {
    events.emplace_back(std::in_place_type<std::remove_cvref_t<Event>>, std::forward<Event>(event));
}

// Button indices in the order held buttons are released.
inline constexpr int kButtonPrimary = 0;
inline constexpr int kButtonSecondary = 1;
inline constexpr int kButtonMiddle = 2;
inline constexpr int kButtonExtra1 = 3;
inline constexpr int kButtonExtra2 = 4;
inline constexpr int kButtonCount = 5;

class InputCollector {
public:
    void push_pointer_move(gui::Vec2 pos, gui::Modifiers modifiers);
    // The toolkit knows no extra buttons: their presses are tracked and move the pointer, but
    // reach no widget.
    void push_pointer_button(int button, bool pressed, gui::Vec2 pos, gui::Modifiers modifiers);
    void push_wheel(gui::Vec2 pos, gui::Vec2 delta_lines, gui::Modifiers modifiers);
    void push_pointer_leave();
    void push_key_event(gui::Key key, bool pressed, bool repeat, gui::Modifiers modifiers);
    // Each code point of the text as a character of its own; control characters are dropped.
    void push_text(std::string_view utf8);
    void push_unichar(char32_t code_point);
    void push_focus_change(bool focused);
    void reserve_input_room(std::size_t count);
    void release_held_buttons();

    const std::vector<gui::Event>& events() const { return events_; }
    std::vector<gui::Event> take_events();
    gui::Modifiers modifiers() const { return modifiers_; }
    bool focused() const { return focused_; }
    bool held(int button) const { return button >= 0 && button < kButtonCount && held_[button]; }

private:
    void add_character(char32_t code_point);

    std::vector<gui::Event> events_;
    gui::Vec2 last_pointer_;
    bool held_[kButtonCount] = {};
    gui::Modifiers modifiers_;
    bool focused_ = false;
};

// Whether a scale can divide the window's pixel positions and sizes into finite points.
bool window_scale_usable(float scale, std::uint32_t width, std::uint32_t height);

// Takes every collected event, positions divided by the scale, into one frame's raw input with
// the screen rectangle (0, 0)-(width, height) / scale. None for an unusable scale, and then the
// events stay for a later frame.
std::optional<gui::RawInput> build_window_raw_input(InputCollector& input, std::uint32_t width,
                                                    std::uint32_t height, float scale,
                                                    double time);

}  // namespace player_kit::vst
