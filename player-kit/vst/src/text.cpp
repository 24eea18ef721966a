/*
 * Fills the fixed-size text fields of the plug-in interface from UTF-8 text, as bytes or as
 * UTF-16. Both functions zero the whole field first and keep its last place for the terminator,
 * cutting text that is too long.
 */
#include "player_kit/vst/text.hpp"

#include <algorithm>
#include <cstring>

#include "support/unicode_text.hpp"

namespace player_kit::vst {

void copy_utf8_field(std::string_view text, char* field, std::size_t size) noexcept {
    if (field == nullptr || size == 0) return;
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

std::size_t copy_utf16_field(std::string_view text, char16_t* field, std::size_t capacity) noexcept {
    if (field == nullptr || capacity == 0) return 0;
    std::fill_n(field, capacity, u'\0');
    std::size_t written = 0;
    for (std::size_t at = 0; at < text.size();) {
        const support::Utf8Char c = support::decode_utf8_at(text, at);
        at += c.length;
        const std::size_t units = c.code_point > 0xFFFF ? 2 : 1;
        // A surrogate pair goes in whole or not at all: with capacity 4 and 2 units written, a
        // pair would need 4 of the 3 usable places, so copying stops.
        if (written + units > capacity - 1) break;
        if (units == 1) {
            field[written++] = static_cast<char16_t>(c.code_point);
        } else {
            // U+1F3B5 gives v = 0xF3B5; its upper bits 0x3C make 0xD83C and its lower ten bits
            // 0x3B5 make 0xDFB5.
            const char32_t v = c.code_point - 0x10000;
            field[written++] = static_cast<char16_t>(0xD800 + (v >> 10));
            field[written++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
    }
    return written;
}

}  // namespace player_kit::vst
