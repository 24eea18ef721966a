/*
 * Decodes UTF-8 one character at a time and uses that to strip white space from both ends of a
 * text. Malformed bytes decode as U+FFFD with length 1, which is not white space, so trimming
 * stops at them and keeps them. The decoders read the first or last byte unchecked and need a
 * non-empty text.
 */
#include "unicode_text.hpp"

namespace harmony::detail {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The last character of a non-empty text: its code point and length.
DecodedChar decode_last(std::string_view text) {
    std::size_t start = text.size() - 1;
    // A sequence is at most four bytes: step back over at most three continuation bytes.
    while (start > 0 && text.size() - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start])))
        --start;
    DecodedChar c = decode_first(text.substr(start));
    // The sequence found must end exactly at the end of the text. For "a" followed by a stray 0x80
    // the step back lands on "a", whose length 1 falls short, so the last byte is reported as
    // malformed.
    if (start + c.length != text.size()) return {0xFFFD, 1};
    return c;
}

}  // namespace

std::size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

DecodedChar decode_first(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = utf8_sequence_length(lead);
    if (length == 1) return {lead < 0x80 ? char32_t{lead} : char32_t{0xFFFD}, 1};
    if (text.size() < length) return {0xFFFD, 1};
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!is_continuation(byte)) return {0xFFFD, 1};
        c = (c << 6) | (byte & 0x3F);
    }
    return {c, length};
}

std::string_view trim_unicode(std::string_view text) {
    // Chord texts are almost always plain ASCII with nothing to trim: decide those bytewise.
    const auto plain = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x80;
    };
    if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
    while (!text.empty()) {
        const DecodedChar c = decode_first(text);
        if (!is_white_space(c.code_point)) break;
        text.remove_prefix(c.length);
    }
    while (!text.empty()) {
        const DecodedChar c = decode_last(text);
        if (!is_white_space(c.code_point)) break;
        text.remove_suffix(c.length);
    }
    return text;
}

}  // namespace harmony::detail
