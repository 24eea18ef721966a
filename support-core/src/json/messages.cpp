/*
 * Builds the wording of decoding errors as plain strings without a position; the reader adds line
 * and column when it records the failure. Keys and variant names taken from the input pass through
 * an excerpt of at most 64 bytes, so a huge key cannot swell the message, while lists of expected
 * names are printed whole. The functions keep no state and may be called in any order.
 */
#include "support/json/messages.hpp"

#include <fmt/format.h>

#include "support/format.hpp"
#include "support/unicode_text.hpp"

namespace support::json::messages {
namespace {

constexpr std::size_t kExcerptBytes = 64;

// At most kExcerptBytes bytes of whole characters, and whether anything was cut.
std::pair<std::string_view, bool> excerpt(std::string_view text) {
    if (text.size() <= kExcerptBytes) return {text, false};
    std::size_t end = 0;
    // The text is longer than the limit here, so the loop leaves through the break. With 63 ASCII
    // bytes followed by a three-byte character, 63 + 3 exceeds 64 and the excerpt ends at 63
    // instead of splitting the character.
    while (end < text.size()) {
        const std::size_t length = decode_utf8_at(text, end).length;
        if (end + length > kExcerptBytes) break;
        end += length;
    }
    return {text.substr(0, end), true};
}

}  // namespace

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) {
    return fmt::format("missing field {}", backticked_excerpt(key));
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field {}", backticked_excerpt(key));
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
    return fmt::format("unknown field {}, expected {}", backticked_excerpt(key),
                       expected_names(keys, "there are no fields"));
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return fmt::format("unknown variant {}, expected {}", backticked_excerpt(name),
                       expected_names(names, "there are no variants"));
}

std::string expected_names(std::span<const std::string_view> names, std::string_view none) {
    // An empty list gives the caller's `none` text. Three names a, b and c give "one of `a`, `b`,
    // `c`".
    switch (names.size()) {
        case 0: return std::string(none);
        case 1: return fmt::format("`{}`", names[0]);
        case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
        default: {
            std::string out = "one of ";
            for (std::size_t i = 0; i < names.size(); ++i)
                out += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
            return out;
        }
    }
}

std::string struct_with_elements(std::string_view record, std::size_t count) {
    return fmt::format("struct {} with {} element{}", record, count, count == 1 ? "" : "s");
}

std::string array_of_length(std::size_t count) {
    return fmt::format("an array of length {}", count);
}

std::string quoted_excerpt(std::string_view text) {
    const auto [part, cut] = excerpt(text);
    // The cut is made before debug_string runs, so the 64-byte limit counts input bytes, not the
    // bytes of the result.
    return debug_string(part) + (cut ? "..." : "");
}

std::string backticked_excerpt(std::string_view text) {
    const auto [part, cut] = excerpt(text);
    return fmt::format("`{}`{}", part, cut ? "..." : "");
}

}  // namespace support::json::messages
