// Small text helpers of the style library: Unicode white-space trimming and ASCII case folding.
#pragma once

#include <string_view>

namespace arranger::style::text {

// The text without the Unicode White_Space characters at either end.
std::string_view trim_space(std::string_view text);

inline bool is_blank(std::string_view text) { return trim_space(text).empty(); }

inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace arranger::style::text
