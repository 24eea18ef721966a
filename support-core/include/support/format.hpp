// Text forms of values in user-facing messages.
//
// Floats print in their shortest round-trip form without exponent or trailing ".0" ("48000",
// "44100.5", "0.001", "NaN", "inf"); the debug forms are the ones messages embed for records
// ("TimeSignature { numerator: 3, denominator: 16 }"), options ("Some(40)", "None"), quoted
// strings and floats ("1.0"). Every component formats values through here so that a value reads
// the same in every message.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace support {

// Display form of a 64-bit float: shortest round-trip digits, positional notation.
std::string format_float(double value);
// Display form of a 32-bit float: the shortest digits that round-trip as a 32-bit float.
std::string format_float(float value);

// Debug forms: like the display form, but integral finite values keep ".0" and very large or
// very small magnitudes use exponent notation ("1e16", "1e-5").
std::string debug_float(double value);
std::string debug_float(float value);

// A string in double quotes with \" \\ \n \r \t escaped, the other C0 and C1 controls, DEL
// and the bidirectional embedding, override and isolate characters (U+202A..U+202E,
// U+2066..U+2069) as \u{1b}, and each byte that is not well-formed UTF-8 as \xff.
std::string debug_string(std::string_view text);
// The same escapes without the quotes, and with " and \ left as they are: for a message that
// quotes what a user typed, which must not reach a terminal or log as control sequences.
std::string escape_controls(std::string_view text);

// Display form of any value this module knows: integers plainly, floats as above, texts as-is.
template <typename T>
std::string display(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
        return format_float(value);
    } else if constexpr (std::is_integral_v<T>) {
        return fmt::format("{}", +value);  // unary + prints 8-bit integers as numbers
    } else {
        return fmt::format("{}", value);
    }
}

// Debug form: floats keep ".0", texts are quoted, records use their own debug_form().
template <typename T>
std::string debug(const T& value);

template <typename T>
concept HasDebugForm = requires(const T& v) {
    { v.debug_form() } -> std::convertible_to<std::string>;
};

template <typename T>
std::string debug(const T& value) {
    if constexpr (HasDebugForm<T>) {
        return value.debug_form();
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_floating_point_v<T>) {
        return debug_float(value);
    } else if constexpr (std::is_integral_v<T>) {
        return fmt::format("{}", +value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return debug_string(value);
    } else {
        static_assert(sizeof(T) == 0, "no debug form for this type");
    }
}

// "Some(<debug of value>)" or "None".
template <typename T>
std::string debug(const std::optional<T>& value) {
    return value ? "Some(" + debug(*value) + ")" : std::string("None");
}

// Builds "Name { field: value, other: value }" (or just "Name" when it has no fields).
class DebugStruct {
public:
    explicit DebugStruct(std::string_view type_name) : text_(type_name) {}

    template <typename T>
    DebugStruct& field(std::string_view name, const T& value) {
        text_ += first_ ? " { " : ", ";
        first_ = false;
        text_ += name;
        text_ += ": ";
        text_ += debug(value);
        return *this;
    }

    std::string finish() const { return first_ ? text_ : text_ + " }"; }

private:
    std::string text_;
    bool first_ = true;
};

}  // namespace support
