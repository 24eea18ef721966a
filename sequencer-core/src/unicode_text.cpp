/*
 * Trims and counts UTF-8 text by decoding one character at a time. Malformed bytes are decoded as
 * single invalid units of length one, so the loops keep moving and trimming stops at them.
 */
#include "unicode_text.hpp"

#include <cstdint>

namespace sequencer::text {
namespace {

struct Decoded {
    char32_t code_point;  // 0xFFFFFFFF for an invalid sequence
    std::size_t length;
};

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The caller must pass a position inside the text. E3 80 80 starts with 3, takes in six bits from
// each following byte and gives U+3000.
Decoded decode_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    char32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return {kInvalid, 1};
    }
    if (at + length > text.size()) return {kInvalid, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {kInvalid, 1};
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by sequence length, this rejects overlong forms: C0 AF decodes to 0x2F, below the
    // two-byte minimum of 0x80. Surrogates are refused as well.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {kInvalid, 1};
    return {cp, length};
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded d = decode_at(text, begin);
        if (!is_white_space(d.code_point)) break;
        begin += d.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character (at most three continuation bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 &&
               (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
        const Decoded d = decode_at(text, start);
        // The decoded character must end exactly at the current end; otherwise stray bytes follow
        // it and trimming stops.
        if (start + d.length != end || !is_white_space(d.code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
    return trim(text).empty();
}

// Each invalid byte counts as one, so a cut-off E2 82 adds two.
std::size_t count_scalar_values(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) at += decode_at(text, at).length;
    return count;
}

}  // namespace sequencer::text
