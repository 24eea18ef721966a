/*
 * Converts between UTF-8 and UTF-16 without ever failing: what can't be decoded becomes U+FFFD.
 * Both conversions from UTF-8 share one walk over the text and differ only in what they append for
 * each character.
 */
#include "utf_text.hpp"

#include "support/unicode_text.hpp"

namespace vst3_host {

namespace {

// Gives the visitor each decoded character with the bytes it came from. The position moves only by
// c.length, so the decoder must report at least 1 for malformed input too, or the loop would not
// end.
template <typename Visit>
void for_each_char(std::string_view text, Visit visit) {
    for (std::size_t at = 0; at < text.size();) {
        const auto c = support::decode_utf8_at(text, at);
        visit(c, text.substr(at, c.length));
        at += c.length;
    }
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for_each_char(bytes, [&](const support::Utf8Char& c, std::string_view raw) {
        if (c.valid)
            out += raw;
        else
            append_utf8(out, U'\uFFFD');
    });
    return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for_each_char(text, [&](const support::Utf8Char& c, std::string_view) {
        const char32_t cp = c.valid ? c.code_point : U'\uFFFD';
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // Code points above 0xFFFF need two units: U+1F600 less 0x10000 is 0xF600, whose upper
            // bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    });
    return out;
}

}  // namespace vst3_host

namespace vst3_host {

std::string utf8_from_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Reverses the split: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // low half is used up here, so the index skips it.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = U'\uFFFD';
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace vst3_host
