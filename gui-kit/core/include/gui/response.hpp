// What a widget learns from interacting with its rectangle this pass.
#pragma once

#include <cstdint>
#include <optional>

#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/input.hpp"

namespace gui {

// What a widget listens for. Click and drag senses make it focusable.
struct Sense {
    bool click = false;
    bool drag = false;
    bool focusable = false;
    bool operator==(const Sense&) const = default;

    static constexpr Sense hover() { return {}; }
    static constexpr Sense click_only() { return {true, false, true}; }
    static constexpr Sense drag_only() { return {false, true, true}; }
    static constexpr Sense click_and_drag() { return {true, true, true}; }
    static constexpr Sense focusable_only() { return {false, false, true}; }
    bool interactive() const { return click || drag; }
};

// The drawing layer a widget was registered in (the ImGui window behind it); 0 is none.
struct LayerId {
    std::uintptr_t value = 0;
    bool operator==(const LayerId&) const = default;
};

struct Response {
    Id id;
    Rect rect;
    Sense sense;
    LayerId layer;
    bool enabled = true;

    bool hovered = false;
    bool clicked[kPointerButtonCount] = {false, false, false};
    bool double_clicked[kPointerButtonCount] = {false, false, false};
    bool triple_clicked[kPointerButtonCount] = {false, false, false};
    bool fake_primary_click = false;  // Space or Enter on the focused widget
    bool pointer_down_on = false;     // a button went down on this widget and is still held
    bool drag_started = false;
    bool dragged = false;
    bool drag_stopped = false;
    Vec2 drag_delta;
    std::optional<Vec2> interact_pointer_pos;  // where the pointer is while held on this widget
    std::optional<Vec2> press_pos;             // where the button went down on this widget
    std::optional<Vec2> release_pos;           // where it came up, on the widget or not
    bool has_focus = false;
    bool gained_focus = false;
    bool lost_focus = false;
    bool changed = false;  // set by the widget when its value changed
    // Text fields: the edit ended with an Enter press this pass (reported once).
    bool lost_focus_with_enter = false;

    bool operator==(const Response&) const = default;

    bool clicked_primary() const { return clicked[0]; }
    bool clicked_by(PointerButton b) const { return clicked[std::size_t(b)]; }
    bool double_clicked_by(PointerButton b) const { return double_clicked[std::size_t(b)]; }
    bool triple_clicked_by(PointerButton b) const { return triple_clicked[std::size_t(b)]; }
    // Holding one's finger on a touch screen; there is no touch input here.
    bool long_touched() const { return false; }
    // Anything happened this pass: hover, click, press, drag or focus change.
    bool interacted() const {
        return hovered || clicked[0] || clicked[1] || clicked[2] || pointer_down_on || dragged || drag_stopped ||
               gained_focus || lost_focus || changed;
    }
    void mark_changed() { changed = true; }
};

}  // namespace gui
