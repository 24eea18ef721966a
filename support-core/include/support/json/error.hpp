// The one error record of the JSON reader and writer. Its message is the reader's description of
// the fault, always followed by " at line L column C" (1-based line; column = bytes read on that
// line, so it points at the last byte read). The texts form one pinned table (json/reader.cpp):
//
//   missing field `bpm` at line 1 column 40
//   invalid type: floating point `120.0`, expected u16 at line 1 column 21
//   recursion limit exceeded at line 1 column 129
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/error.hpp"

namespace support::json {

enum class JsonErrorKind : std::uint8_t {
    Syntax,  // not JSON: a bad token, a stray byte, bad UTF-8, text after the value
    Eof,     // the text ended inside a value
    Data,    // JSON, but not the record: wrong type, out of range, missing/duplicate/unknown key
    Limit,   // nesting deeper than the reader allows
    Write,   // the writer was handed something it cannot write (a text that is not UTF-8)
};

struct JsonError {
    JsonErrorKind kind;
    std::string message;  // full text, position included (the writer's have none)
    std::size_t line = 0;
    std::size_t column = 0;

    bool operator==(const JsonError&) const = default;
};

}  // namespace support::json
