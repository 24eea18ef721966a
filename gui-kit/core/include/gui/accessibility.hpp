// How controls describe themselves: one node per described widget each pass, and output events
// (click, double click, triple click, focus, value change) when something happened to it. The
// description is built only when someone reads it: with the sink on (tests, --a11y-dump) or when
// the pass has an event for the widget.
//
//   gui::describe(ui, response, [&] { return gui::WidgetInfo{gui::Role::Button, label}; });
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/geometry.hpp"
#include "gui/id.hpp"

namespace gui {

enum class Role : std::uint8_t {
    Button, Checkbox, RadioButton, ComboBox, Slider, DragValue, TextEdit, Label, Link, MenuItem, Other,
};
std::string_view role_name(Role role);

struct WidgetInfo {
    Role role = Role::Other;
    std::string label;
    bool enabled = true;  // taken from the response when described
    std::optional<bool> selected;
    std::optional<double> value;
    std::optional<std::string> text;
    std::optional<std::string> previous_text;
    std::optional<std::string> hint;
    bool invalid = false;                    // the value is refused (a field in error)
    std::optional<std::string> description;  // what is wrong with it, or a warning
    bool operator==(const WidgetInfo&) const = default;
};

struct AccessNode {
    Id id;
    Rect rect;
    WidgetInfo info;
    bool focused = false;
    bool operator==(const AccessNode&) const = default;
};

enum class AccessEventKind : std::uint8_t { Clicked, DoubleClicked, TripleClicked, FocusGained, ValueChanged };
std::string_view access_event_name(AccessEventKind kind);

struct AccessEvent {
    AccessEventKind kind = AccessEventKind::Clicked;
    Id id;
    WidgetInfo info;
    bool operator==(const AccessEvent&) const = default;
};

struct AccessibilityOutput {
    std::vector<AccessNode> nodes;  // only while the sink is on
    std::vector<AccessEvent> events;

    // The first node of that role and label, or null.
    const AccessNode* find(Role role, std::string_view label) const;
};

}  // namespace gui
