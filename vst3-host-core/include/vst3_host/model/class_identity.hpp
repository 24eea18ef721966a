// Class ids as text, and the text fields of the factory's info records.
//
// A class id's text is its 16 bytes in memory order as 32 lower-case hexadecimal digits, so our
// plug-in's class (words "Mrvk" "Tsly" "Audi" "o001") reads 4d72766b54736c79417564696f303031.
// Readers trim white space and accept either case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

using ClassId = std::array<std::uint8_t, 16>;

std::string format_uid_text(const ClassId& id);
// InvalidUid carrying the text exactly as given when, trimmed of Unicode white space, it is not
// exactly 32 ASCII hexadecimal digits.
std::expected<ClassId, HostError> parse_uid_text(std::string_view text);
// The 16 bytes of a TUID field as a ClassId.
ClassId class_id_from_bytes(const char* bytes);

// A fixed-size text field: the units before the first NUL (the whole field without one),
// decoded with U+FFFD for every invalid sequence.
std::string text_from_char8(const char* field, std::size_t size);
std::string text_from_char16(const char16_t* field, std::size_t units);

template <std::size_t N>
std::string text_from_char8(const char (&field)[N]) {
    return text_from_char8(field, N);
}
template <std::size_t N>
std::string text_from_char16(const char16_t (&field)[N]) {
    return text_from_char16(field, N);
}

}  // namespace vst3_host
