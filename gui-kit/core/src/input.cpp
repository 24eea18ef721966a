/*
 * Maps keys to their printed names and back. One table, indexed by the key's enumerator value,
 * serves the plain name, the symbol form's fallback, the reverse lookup and the shortcut text.
 */
#include "gui/input.hpp"

#include <array>

namespace gui {
namespace {

// The order must match the enumerators of Key, because both directions convert straight between
// index and enumerator. A name left out would still compile: the later ones shift down and the
// last entry is empty.
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Escape", "Tab", "Backspace", "Enter", "Space", "Insert",
    "Delete", "Home", "End", "PageUp", "PageDown",
    ":", ",", "\\", "/", "|", "?", "[", "]", "`", "-", ".", "+", "=", ";", "'",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16",
    "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
};

}  // namespace

std::string_view key_name(Key key) {
    auto i = std::size_t(key);
    return i < kKeyCount ? kKeyNames[i] : std::string_view("?");
}

std::string_view key_symbol_or_name(Key key) {
    switch (key) {
        case Key::ArrowDown: return "↓";
        case Key::ArrowLeft: return "←";
        case Key::ArrowRight: return "→";
        case Key::ArrowUp: return "↑";
        case Key::Backspace: return "⌫";
        case Key::Enter: return "⏎";
        case Key::Space: return "␣";
        case Key::Tab: return "⭾";
        default: return key_name(key);
    }
}

// Exact, case-sensitive match on the table's names; the symbols of key_symbol_or_name are not
// found.
std::optional<Key> key_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if (kKeyNames[i] == name) return Key(i);
    }
    return std::nullopt;
}

// Modifiers come in a fixed order, so Shift and Ctrl with S give "Ctrl+Shift+S".
std::string format_shortcut(const KeyboardShortcut& shortcut) {
    std::string out;
    if (shortcut.modifiers.ctrl) out += "Ctrl+";
    if (shortcut.modifiers.shift) out += "Shift+";
    if (shortcut.modifiers.alt) out += "Alt+";
    out += key_name(shortcut.key);
    return out;
}

}  // namespace gui
