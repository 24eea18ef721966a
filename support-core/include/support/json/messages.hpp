// The reader's descriptions of faults: one table, so that every document reader of the program
// (performance files, sibling presets, probe replies) words the same fault the same way. A
// description never carries the position; the reader appends " at line L column C".
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace support::json::messages {

// Syntax.
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
// Writer.
inline constexpr std::string_view kTextNotUtf8 = "text is not valid UTF-8";

// Data. `found` is a described value: "integer `5`", "floating point `120.0`",
// "string \"abc\"", "boolean `true`", "null", "map", "sequence".
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; "there are no fields" for none.
std::string expected_names(std::span<const std::string_view> names, std::string_view none);
// Expectations of record shapes: "struct Settings with 11 elements", "an array of length 6".
std::string struct_with_elements(std::string_view record, std::size_t count);
std::string array_of_length(std::size_t count);
// A text quoted for a message, cut at 64 bytes (on a character boundary) with "...", so a
// hostile 8 MiB key cannot make an 8 MiB message.
std::string quoted_excerpt(std::string_view text);
// "`text`" with the same cut.
std::string backticked_excerpt(std::string_view text);

}  // namespace support::json::messages
