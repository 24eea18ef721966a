/*
 * Decodes, checks, trims and encodes Unicode text. The UTF-8 readers walk forward through
 * decode_utf8_at, moving on by the length it returns; as that is at least 1 even for malformed
 * bytes, each walk ends. UTF-16 input is paired up into code points and written out through
 * append_utf8.
 */
#include "support/unicode_text.hpp"

#include <cstdint>

namespace support {
namespace {

// U+FFFD can also occur as real text, so callers must test the flag, not the code point.
constexpr Utf8Char kMalformed{0xFFFD, 1, false};

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Plain printable ASCII at both ends means there is nothing to trim: most texts stop here.
bool is_plain_ascii(char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    return byte > 0x20 && byte < 0x7F;
}

}  // namespace

// The position must be below text.size(), since the lead byte is read without a check.
Utf8Char decode_utf8_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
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
        return kMalformed;
    }
    if (at + length > text.size()) return kMalformed;
    // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 0x82 and ends as 0x20AC,
    // the euro sign.
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(at + i))) return kMalformed;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by length, this rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two
    // bytes must reach. Surrogates and values past 0x10FFFF are refused too.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kMalformed;
    return {cp, length, true};
}

bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    if (!text.empty() && is_plain_ascii(text.front()) && is_plain_ascii(text.back())) return text;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Char c = decode_utf8_at(text, begin);
        if (!c.valid || !is_unicode_white_space(c.code_point)) break;
        begin += c.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character (at most three continuation bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && is_continuation(static_cast<std::uint8_t>(text[start])))
            --start;
        const Utf8Char c = decode_utf8_at(text, start);
        // The character must finish exactly at the end; a stray continuation byte after a space
        // therefore stops the trim instead of being cut off with it.
        if (start + c.length != end || !c.valid || !is_unicode_white_space(c.code_point)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t count_scalar_values(std::string_view text) {
    std::size_t count = 0;
    // A malformed byte counts as one, so the result is defined for broken text as well.
    for (std::size_t at = 0; at < text.size(); ++count) at += decode_utf8_at(text, at).length;
    return count;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8_at(text, at);
        if (!c.valid) return false;
        at += c.length;
    }
    return true;
}

// The value must be a scalar value: surrogates and numbers above 0x10FFFF are not checked here,
// and decode_utf16 rules them out beforehand.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<std::string> decode_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // A low surrogate is consumed together with its high one below, so one met here is
        // unpaired.
        if (c >= 0xDC00 && c < 0xE000) return std::nullopt;
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000) return std::nullopt;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, c);
    }
    return out;
}

bool is_clean_text(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8_at(text, at);
        // Tab and line breaks fall in the first control range and so fail too; empty text passes.
        if (!c.valid || c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F)) return false;
        at += c.length;
    }
    return true;
}

}  // namespace support
