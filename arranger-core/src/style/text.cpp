#include "style/text.hpp"

namespace arranger::style::text {
namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The UTF-8 forms of the non-ASCII Unicode White_Space characters.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Byte length of the white-space character the text starts with, 0 when there is none. Plain
// ASCII is decided by one byte, so ordinary texts never reach the table.
std::size_t leading_space(std::string_view text) {
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80) return is_ascii_space(first) ? 1 : 0;
    for (std::string_view space : kWideSpaces)
        if (text.starts_with(space)) return space.size();
    return 0;
}

std::size_t trailing_space(std::string_view text) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last < 0x80) return is_ascii_space(last) ? 1 : 0;
    for (std::string_view space : kWideSpaces)
        if (text.ends_with(space)) return space.size();
    return 0;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = leading_space(text);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        const std::size_t n = trailing_space(text);
        if (n == 0) break;
        text.remove_suffix(n);
    }
    return text;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace arranger::style::text
