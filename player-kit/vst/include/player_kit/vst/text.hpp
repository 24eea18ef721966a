// The fixed-size text fields of the plug-in's descriptions: 8-bit fields of the class and
// factory records, 16-bit fields of the bus and parameter records. Both always end with a zero
// and cut a longer text instead of overflowing.
//
//   copy_utf8_field("Tessaly", info.name);          // char[64]
//   copy_utf16_field("Stereo", bus.name);           // char16_t[128]
#pragma once

#include <cstddef>
#include <string_view>

namespace player_kit::vst {

// Clears all `size` bytes, then copies the first min(text size, size - 1) bytes.
void copy_utf8_field(std::string_view text, char* field, std::size_t size) noexcept;

// Clears `capacity` units, then writes the text as UTF-16, stopping before a character whose
// units would reach the last unit (a surrogate pair is never split). Bytes that are not
// well-formed UTF-8 become U+FFFD. Returns the units written.
std::size_t copy_utf16_field(std::string_view text, char16_t* field, std::size_t capacity) noexcept;

template <std::size_t N>
void copy_utf8_field(std::string_view text, char (&field)[N]) noexcept {
    copy_utf8_field(text, field, N);
}

template <std::size_t N>
std::size_t copy_utf16_field(std::string_view text, char16_t (&field)[N]) noexcept {
    return copy_utf16_field(text, field, N);
}

}  // namespace player_kit::vst
