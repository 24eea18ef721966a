// Small UTF-8 helpers for chord text: trimming Unicode white space and stepping over characters.
#pragma once

#include <cstdint>
#include <string_view>

namespace harmony::detail {

// Length in bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte, so a
// malformed text is still walked one byte at a time).
std::size_t utf8_sequence_length(unsigned char lead);

// The code point of the character at the start of `text` and its length in bytes; a malformed
// sequence yields U+FFFD and length 1.
struct DecodedChar {
    char32_t code_point;
    std::size_t length;
};
DecodedChar decode_first(std::string_view text);

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode(std::string_view text);

inline constexpr std::string_view kMusicFlat = "\u266D";
inline constexpr std::string_view kMusicSharp = "\u266F";

}  // namespace harmony::detail
