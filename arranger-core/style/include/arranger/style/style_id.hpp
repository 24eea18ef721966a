// StyleId: the validated id of a style ("pop", "jazz-ballad"): 1 to 64 bytes, a lower-case ASCII
// letter first, then lower-case letters, digits, '.', '_' or '-'. Compared byte for byte.
//
// Make one with new_style_id. StyleId::unchecked exists for readers that hand a whole manifest to
// validate_style_manifest, which tests the id again.
#pragma once

#include <compare>
#include <expected>
#include <string>
#include <string_view>

#include "arranger/style/registry_error.hpp"

namespace arranger::style {

class StyleId {
public:
    // Wraps a text without testing it; only for values that are validated afterwards.
    static StyleId unchecked(std::string text) { return StyleId(std::move(text)); }

    const std::string& text() const { return text_; }
    std::string_view view() const { return text_; }

    // std::string compares through char_traits<char>, which orders by unsigned byte value.
    bool operator==(const StyleId&) const = default;
    std::strong_ordering operator<=>(const StyleId& other) const {
        return text_.compare(other.text_) <=> 0;
    }

    // StyleId("pop")
    std::string debug_form() const;

private:
    explicit StyleId(std::string text) : text_(std::move(text)) {}
    std::string text_;

    friend std::expected<StyleId, StyleRegistryError> new_style_id(std::string_view text);
};

// Success, or InvalidStyleId holding the whole text.
std::expected<void, StyleRegistryError> validate_style_id(std::string_view text);

// Copies and validates the text.
std::expected<StyleId, StyleRegistryError> new_style_id(std::string_view text);

}  // namespace arranger::style
