#include "arranger/style/style_id.hpp"

#include <fmt/format.h>

#include "support/format.hpp"

namespace arranger::style {
namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Any byte of a multi-byte UTF-8 character is >= 0x80 and so fails the ASCII tests below, which
// refuses non-ASCII characters without decoding them.
std::expected<void, StyleRegistryError> validate_style_id(std::string_view text) {
    bool valid = !text.empty() && text.size() <= kMaxStyleIdBytes && is_lower(text.front());
    for (std::size_t i = 1; valid && i < text.size(); ++i) {
        const char c = text[i];
        valid = is_lower(c) || is_digit(c) || c == '.' || c == '_' || c == '-';
    }
    if (!valid) return std::unexpected(StyleRegistryError::invalid_style_id(text));
    return {};
}

std::expected<StyleId, StyleRegistryError> new_style_id(std::string_view text) {
    StyleId id{std::string(text)};
    if (auto valid = validate_style_id(id.view()); !valid) return std::unexpected(valid.error());
    return id;
}

std::string StyleId::debug_form() const {
    return fmt::format("StyleId({})", support::debug_string(text_));
}

}  // namespace arranger::style
