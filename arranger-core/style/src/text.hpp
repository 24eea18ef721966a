// Small text helpers of the style library: ASCII case folding (white-space trimming is
// support::trim_unicode_space).
#pragma once

#include <string_view>

namespace arranger::style::text {

inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace arranger::style::text
