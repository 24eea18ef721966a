/*
 * Converts class IDs between raw bytes and hex text, and reads fixed-size text fields into UTF-8
 * strings.
 */
#include "vst3_host/model/class_identity.hpp"

#include <algorithm>
#include <cstring>

#include "support/unicode_text.hpp"
#include "utf_text.hpp"

namespace vst3_host {

namespace {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Writes bytes in stored order, high half first: 0x3A becomes "3a".
std::string format_uid_text(const ClassId& id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (const std::uint8_t byte : id) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// Accepts either letter case and surrounding white space. The length is checked before any digit
// is indexed, and errors quote the text as given, before trimming.
std::expected<ClassId, HostError> parse_uid_text(std::string_view text) {
    const std::string_view digits = support::trim_unicode_space(text);
    ClassId id{};
    if (digits.size() != 32) return std::unexpected(HostError::invalid_uid(text));
    for (std::size_t k = 0; k < id.size(); ++k) {
        const int high = hex_digit_value(digits[2 * k]);
        const int low = hex_digit_value(digits[2 * k + 1]);
        if (high < 0 || low < 0) return std::unexpected(HostError::invalid_uid(text));
        id[k] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return id;
}

// The caller must supply as many readable bytes as a ClassId holds; no terminator is looked for.
ClassId class_id_from_bytes(const char* bytes) {
    ClassId id;
    std::memcpy(id.data(), bytes, id.size());
    return id;
}

std::string text_from_char8(const char* field, std::size_t size) {
    // The search stops at the field's end, so a full field without a terminator is used whole.
    const char* end = std::find(field, field + size, '\0');
    return lossy_utf8(std::string_view(field, static_cast<std::size_t>(end - field)));
}

// `units` counts 16-bit units, not bytes.
std::string text_from_char16(const char16_t* field, std::size_t units) {
    const char16_t* end = std::find(field, field + units, u'\0');
    return utf8_from_utf16(std::u16string_view(field, static_cast<std::size_t>(end - field)));
}

}  // namespace vst3_host
