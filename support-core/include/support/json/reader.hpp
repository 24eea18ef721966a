// The strict JSON pull reader behind every document the program reads (performance files, the
// plug-in state, sibling presets, probe replies). It reads straight from the caller's bytes and
// never builds a tree: record readers (json/record.hpp) pull exactly the values they expect.
//
//   support::json::Reader reader(text);
//   std::uint16_t bpm;
//   if (!reader.read_integer(bpm, "u16") || !reader.finish()) return reader.error();
//
// Strictness: white space is space, tab, line feed and carriage return; nothing but white space
// may follow the top-level value (so a byte order mark fails); strings must be well-formed
// UTF-8 without raw control characters; integers are only read from JSON integers inside the
// target's range; floats are rounded once, straight from the decimal text to the nearest f32.
// Nesting deeper than 128 arrays or objects fails, also inside skipped values, which are
// skipped without recursion so no input can exhaust the stack.
//
// Every read returns false on failure and leaves the first error in error(); later calls keep
// failing, so callers simply return false upwards.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "support/json/error.hpp"

namespace support::json {

inline constexpr std::size_t kMaxDepth = 128;

enum class ValueKind : std::uint8_t { Object, Array, String, Number, True, False, Null, Eof, Other };

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // The kind of the next value, after white space; nothing is consumed.
    ValueKind peek();

    bool read_bool(bool& out);
    bool read_null();
    bool read_string(std::string& out);
    bool read_f32(float& out);
    // The number's text as written, checked against the JSON grammar.
    bool read_number_text(std::string_view& out);
    // `type_name` is the expected type in messages: "u16", "i8" ...
    template <std::integral T>
    bool read_integer(T& out, std::string_view type_name);

    // Containers. enter_* consume the opening bracket (counting depth); next_* move to the next
    // entry: `more` is false once the closing bracket has been consumed.
    bool enter_object();
    bool enter_array();
    bool next_member(std::string& key, bool& more);
    bool next_element(bool& more);

    // Skips one whole value of any kind, checking its syntax.
    bool skip_value();
    // Nothing but white space may follow.
    bool finish();

    // Failures raised by record readers. The position is that of the last byte read.
    bool fail(JsonErrorKind kind, std::string_view description);
    // "invalid type: <what the next value is>, expected <expected>"; consumes that value.
    bool fail_invalid_type(std::string_view expected);

    bool failed() const { return failed_; }
    const JsonError& error() const { return error_; }
    std::size_t offset() const { return pos_; }

private:
    struct Number {
        std::string_view text;
        bool integral = false;  // no fraction and no exponent
    };

    void skip_white_space();
    bool scan_number(Number& out);
    bool scan_string(std::string* out);
    bool expect_literal(std::string_view word);
    bool read_signed(std::int64_t& out, std::int64_t low, std::int64_t high, std::string_view type);
    bool read_unsigned(std::uint64_t& out, std::uint64_t high, std::string_view type);
    bool read_integer_parts(std::uint64_t negative_limit, std::uint64_t positive_limit, std::string_view type,
                            bool& negative, std::uint64_t& magnitude);
    bool number_as_integer(const Number& number, bool& negative, std::uint64_t& magnitude);
    bool fail_number_type(const Number& number, std::string_view expected);
    bool fail_at(std::size_t offset, JsonErrorKind kind, std::string_view description);
    bool fail_eof(std::string_view what);
    bool open_container(bool object);
    bool next_member_impl(std::string* key, bool& more);
    bool step_entry(char close, std::string_view eof, std::string_view comma_or_end, bool& more);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    // Per open container (index = its depth): an object, and whether no entry was read yet.
    bool is_object_[kMaxDepth + 1] = {};
    bool first_entry_[kMaxDepth + 1] = {};
    bool failed_ = false;
    JsonError error_{JsonErrorKind::Syntax, {}, 0, 0};
};

template <std::integral T>
bool Reader::read_integer(T& out, std::string_view type_name) {
    if constexpr (std::is_same_v<T, bool>) {
        static_assert(sizeof(T) == 0, "use read_bool");
    } else if constexpr (std::is_signed_v<T>) {
        std::int64_t value = 0;
        if (!read_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                         type_name))
            return false;
        out = static_cast<T>(value);
    } else {
        std::uint64_t value = 0;
        if (!read_unsigned(value, std::numeric_limits<T>::max(), type_name)) return false;
        out = static_cast<T>(value);
    }
    return true;
}

}  // namespace support::json
