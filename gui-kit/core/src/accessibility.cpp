/*
 * Gives roles and access events their spoken names and finds an access node by role and exact
 * label.
 */
#include "gui/accessibility.hpp"

namespace gui {

std::string_view role_name(Role role) {
    switch (role) {
        case Role::Button: return "button";
        case Role::Checkbox: return "checkbox";
        case Role::RadioButton: return "radio button";
        case Role::ComboBox: return "combo box";
        case Role::Slider: return "slider";
        case Role::DragValue: return "drag value";
        case Role::TextEdit: return "text edit";
        case Role::Label: return "label";
        case Role::Link: return "link";
        case Role::MenuItem: return "menu item";
        case Role::Other: return "other";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; without it the
    // function would end with no result.
    return "other";
}

std::string_view access_event_name(AccessEventKind kind) {
    switch (kind) {
        case AccessEventKind::Clicked: return "clicked";
        case AccessEventKind::DoubleClicked: return "double clicked";
        case AccessEventKind::TripleClicked: return "triple clicked";
        case AccessEventKind::FocusGained: return "focus gained";
        case AccessEventKind::ValueChanged: return "value changed";
    }
    return "?";
}

// Scans in node order, so the first of two nodes with equal role and label wins, and no match
// gives null. The result points into nodes and must not outlive them.
const AccessNode* AccessibilityOutput::find(Role role, std::string_view label) const {
    for (const AccessNode& n : nodes) {
        if (n.info.role == role && n.info.label == label) return &n;
    }
    return nullptr;
}

}  // namespace gui
