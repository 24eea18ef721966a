// Standard Base64 (RFC 4648, alphabet with '+' and '/', padded with '='), strict in both
// directions: the decoder accepts exactly what the encoder writes: whole 4-character groups,
// canonical padding (only in the last group, "==" or "="), zero unused bits in the last
// character, and nothing else (no white space, no line breaks, no URL alphabet).
//
//   std::string text = support::encode_base64(bytes);
//   auto back = support::decode_base64(text);          // std::expected<std::vector<...>, ...>
//   bool ok = support::is_canonical_base64(text);      // the same check, nothing kept
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace support {

enum class Base64ErrorKind : std::uint8_t { InvalidLength, InvalidCharacter, InvalidPadding, TrailingBits };

struct Base64Error {
    Base64ErrorKind kind;
    std::string message;
    std::size_t offset = 0;  // byte of the text at fault

    bool operator==(const Base64Error&) const = default;
};

std::string encode_base64(std::span<const std::uint8_t> bytes);
std::expected<std::vector<std::uint8_t>, Base64Error> decode_base64(std::string_view text);
// Whether decode_base64 would succeed; allocates nothing.
bool is_canonical_base64(std::string_view text);

}  // namespace support
