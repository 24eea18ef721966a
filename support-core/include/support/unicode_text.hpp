// UTF-8 text helpers shared by every component that checks user text: decoding one character,
// trimming characters with the Unicode White_Space property and counting scalar values.
// Bytes that are not well-formed UTF-8 (stray bytes, overlong forms, surrogates) count as one
// non-space character each, so a malformed text is never trimmed into something else.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace support {

struct Utf8Char {
    char32_t code_point = 0;  // U+FFFD when the bytes are not well-formed
    std::size_t length = 1;   // bytes taken; 1 for a malformed sequence
    bool valid = false;
};

// The character starting at byte `at` (which must be below text.size()).
Utf8Char decode_utf8_at(std::string_view text, std::size_t at);

bool is_unicode_white_space(char32_t code_point);

// The text without White_Space characters at either end.
std::string_view trim_unicode_space(std::string_view text);
inline bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

std::size_t count_scalar_values(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 bytes of one scalar value.
void append_utf8(std::string& out, char32_t code_point);

// The UTF-8 text of UTF-16 units (pairs joined); none when a surrogate is unpaired.
std::optional<std::string> decode_utf16(std::u16string_view units);

// Well-formed UTF-8 without C0 or C1 control characters: text that can be shown in one line and
// written into a document and read back.
bool is_clean_text(std::string_view text);

}  // namespace support
