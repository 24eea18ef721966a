/*
 * Pulls values out of a JSON text one at a time, with a single forward position and no tree. A
 * typed read peeks at the first byte, scans the value and stores the result; a wrong kind goes to
 * fail_invalid_type, which names what was found. Containers are walked by entering one and asking
 * for the next member or element until `more` is false, with the value read or skipped between two
 * such calls; depth_ and two per-level tables remember where the walk stands. The first failure is
 * kept while false travels up to the caller. finish comes last and refuses leftover text.
 */
#include "support/json/reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "support/format.hpp"
#include "support/json/messages.hpp"
#include "support/unicode_text.hpp"

namespace support::json {
namespace {

namespace msg = messages;

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end a plain run inside a string: the quote, the backslash, control characters and
// every non-ASCII byte (which must start a well-formed UTF-8 character).
constexpr std::array<bool, 256> kStringStops = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 256; ++c) stops[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return stops;
}();

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The power of ten of the leading significant digit of a JSON number (its sign ignored), to
// tell an overflow from an underflow when the text lies outside the f32 range.
long decimal_magnitude(std::string_view number) {
    std::size_t i = number.front() == '-' ? 1 : 0;
    long point = 0;  // digits before the decimal point
    long first_significant = -1;
    long index = 0;
    bool in_fraction = false;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        // The point itself is not counted, so indexes refer to digits alone.
        if (number[i] == '.') {
            in_fraction = true;
            continue;
        }
        if (first_significant < 0 && number[i] != '0') first_significant = index;
        ++index;
        if (!in_fraction) ++point;
    }
    long exponent = 0;
    if (i < number.size()) {
        const char* begin = number.data() + i + 1;
        // from_chars accepts a minus sign but not a plus sign.
        if (*begin == '+') ++begin;
        // A huge exponent saturates; only its sign matters then.
        if (std::from_chars(begin, number.data() + number.size(), exponent).ec != std::errc{})
            exponent = *begin == '-' ? -1000000 : 1000000;
    }
    // Without a significant digit there is no power to report; a far negative value puts zero on
    // the underflow side.
    if (first_significant < 0) return -1000000;  // zero
    // For 0.00123 there is 1 digit before the point and the first significant digit has index 3,
    // so the result is 1 - 3 - 1 = -3. For 12.5e3 it is 2 - 0 - 1 + 3 = 4.
    return point - first_significant - 1 + exponent;
}

}  // namespace

void Reader::skip_white_space() {
    while (pos_ < text_.size() && is_white_space(text_[pos_])) ++pos_;
}

// Skips white space but consumes nothing of the value, so calling it again gives the same kind.
// The kind rests on one byte: `t` promises True even if the text goes on as `tax`, which
// expect_literal then refuses.
ValueKind Reader::peek() {
    skip_white_space();
    if (pos_ >= text_.size()) return ValueKind::Eof;
    switch (text_[pos_]) {
        case '{': return ValueKind::Object;
        case '[': return ValueKind::Array;
        case '"': return ValueKind::String;
        case 't': return ValueKind::True;
        case 'f': return ValueKind::False;
        case 'n': return ValueKind::Null;
        case '-': return ValueKind::Number;
        default: return is_digit(text_[pos_]) ? ValueKind::Number : ValueKind::Other;
    }
}

bool Reader::fail_at(std::size_t offset, JsonErrorKind kind, std::string_view description) {
    // The first error wins: a later call, made while callers unwind, must not replace the cause
    // with a consequence.
    if (failed_) return false;
    offset = std::min(offset, text_.size());
    const std::string_view before = text_.substr(0, offset);
    const std::size_t newline = before.rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    const std::size_t column = offset - line_start;
    failed_ = true;
    error_ = JsonError{kind, fmt::format("{} at line {} column {}", description, line, column),
                       line, column};
    return false;
}

// Reports at pos_ itself, for callers that have already consumed the offending text.
bool Reader::fail(JsonErrorKind kind, std::string_view description) {
    return fail_at(pos_, kind, description);
}

// Running out of input is placed at the end of the text, wherever the value began.
bool Reader::fail_eof(std::string_view what) { return fail_at(text_.size(), JsonErrorKind::Eof, what); }

// Goes byte by byte, so a text that ends early (`nul`) is told apart from a wrong letter (`nulx`).
// What follows the word is not looked at: the `x` of `nullx` is left for the next step to refuse.
bool Reader::expect_literal(std::string_view word) {
    for (char expected : word) {
        if (pos_ >= text_.size()) return fail_eof(msg::kEofValue);
        if (text_[pos_] != expected) return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kExpectedIdent);
        ++pos_;
    }
    return true;
}

// Walks the JSON number grammar without converting anything. The caller must have seen a minus
// sign or a digit at pos_, since the first access is unchecked. The text handed back is a view
// into text_, so it is usable no longer than the input.
bool Reader::scan_number(Number& out) {
    const std::size_t start = pos_;
    const auto digits = [&] {
        const std::size_t first = pos_;
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        return pos_ > first;
    };
    // A number cut off by the end of the input, such as `-` or `1.`, is an Eof error; a wrong byte
    // in the middle is a Syntax error at that byte.
    const auto bad = [&] {
        if (pos_ >= text_.size()) return fail_eof(msg::kEofValue);
        return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kInvalidNumber);
    };
    if (text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
        // A leading zero stands alone, so `01` fails at the `1` while `0`, `0.5` and `0e1` go on.
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) return bad();
    } else if (!digits()) {
        return bad();
    }
    out.integral = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        // A fraction or an exponent makes the number non-integral whatever its value: `1.0` and
        // `1e2` are no integers to number_as_integer.
        out.integral = false;
        if (!digits()) return bad();
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        out.integral = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digits()) return bad();
    }
    out.text = text_.substr(start, pos_ - start);
    return true;
}

// Expects pos_ on the opening quote and leaves it past the closing one. A null `out` runs the same
// checks without storing, which is how skip_value passes over strings. After a failure `out` may
// hold the part decoded so far.
bool Reader::scan_string(std::string* out) {
    ++pos_;  // the opening quote
    if (out) out->clear();
    for (;;) {
        const std::size_t run = pos_;
        while (pos_ < text_.size() && !kStringStops[static_cast<unsigned char>(text_[pos_])]) ++pos_;
        if (out) out->append(text_.data() + run, pos_ - run);
        if (pos_ >= text_.size()) return fail_eof(msg::kEofString);
        const auto byte = static_cast<unsigned char>(text_[pos_]);
        if (byte == '"') {
            ++pos_;
            return true;
        }
        if (byte < 0x20) return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kControlCharacter);
        if (byte >= 0x80) {
            const Utf8Char c = decode_utf8_at(text_, pos_);
            if (!c.valid) return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kInvalidUnicode);
            // The whole character is copied and passed over, so its continuation bytes are not
            // examined as if they began a new one.
            if (out) out->append(text_.data() + pos_, c.length);
            pos_ += c.length;
            continue;
        }
        // An escape.
        if (++pos_ >= text_.size()) return fail_eof(msg::kEofString);
        // The byte after the backslash is consumed first, so that fail, which reports at pos_,
        // points at it.
        const char escape = text_[pos_++];
        char plain = 0;
        switch (escape) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': break;
            default: return fail(JsonErrorKind::Syntax, msg::kInvalidEscape);
        }
        if (escape != 'u') {
            if (out) *out += plain;
            continue;
        }
        // Reads exactly four hex digits of either case; `00e9` gives 0xE9.
        const auto hex4 = [&](char32_t& value) {
            value = 0;
            for (int i = 0; i < 4; ++i) {
                if (pos_ >= text_.size()) return fail_eof(msg::kEofString);
                const int digit = hex_value(text_[pos_++]);
                if (digit < 0) return fail(JsonErrorKind::Syntax, msg::kInvalidEscape);
                value = value * 16 + static_cast<char32_t>(digit);
            }
            return true;
        };
        char32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(JsonErrorKind::Syntax, msg::kLoneSurrogate);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 2 > text_.size()) return fail_eof(msg::kEofString);
            if (text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kUnexpectedEndOfHexEscape);
            pos_ += 2;
            char32_t low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail(JsonErrorKind::Syntax, msg::kLoneSurrogate);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, cp);
    }
}

// `out` is set before the rest of the word is checked, so it counts only when the result is true.
bool Reader::read_bool(bool& out) {
    switch (peek()) {
        case ValueKind::True: out = true; return expect_literal("true");
        case ValueKind::False: out = false; return expect_literal("false");
        default: return fail_invalid_type("a boolean");
    }
}

bool Reader::read_null() {
    if (peek() == ValueKind::Null) return expect_literal("null");
    return fail_invalid_type("unit");
}

bool Reader::read_string(std::string& out) {
    if (peek() == ValueKind::String) return scan_string(&out);
    return fail_invalid_type("a string");
}

bool Reader::read_f32(float& out) {
    if (peek() != ValueKind::Number) return fail_invalid_type("f32");
    Number number;
    if (!scan_number(number)) return false;
    const char* end = number.text.data() + number.text.size();
    float value = 0;
    const auto result = std::from_chars(number.text.data(), end, value);
    // from_chars gives the same code for too large and too small, and decimal_magnitude separates
    // them: `1e39` has magnitude 39 and is refused, `-1e-60` has -60 and becomes -0.0.
    if (result.ec == std::errc::result_out_of_range) {
        // Below half the smallest subnormal the nearest f32 is a zero of the number's sign.
        if (decimal_magnitude(number.text) >= 0)
            return fail(JsonErrorKind::Syntax, msg::kNumberOutOfRange);
        value = number.text.front() == '-' ? -0.0f : 0.0f;
    } else if (result.ec != std::errc{} || result.ptr != end) {
        return fail(JsonErrorKind::Syntax, msg::kInvalidNumber);
    }
    out = value;
    return true;
}

// Hands out the number as written, so no digit is lost to rounding. The view points into the
// input.
bool Reader::read_number_text(std::string_view& out) {
    if (peek() != ValueKind::Number) return fail_invalid_type("a number");
    Number number;
    if (!scan_number(number)) return false;
    out = number.text;
    return true;
}

// False means that the number is to be treated as floating point; no error is recorded here, and
// callers choose the message. That covers `1.0`, magnitudes beyond 64 bits and negatives below
// -2^63. `magnitude` is the absolute value, so -9223372036854775808 passes with 2^63.
bool Reader::number_as_integer(const Number& number, bool& negative, std::uint64_t& magnitude) {
    if (!number.integral) return false;
    negative = number.text.front() == '-';
    const char* begin = number.text.data() + (negative ? 1 : 0);
    const char* end = number.text.data() + number.text.size();
    if (std::from_chars(begin, end, magnitude).ec != std::errc{}) return false;
    // Like the usual JSON readers, a negative integer is an i64; beyond it the number is a float.
    return !negative || magnitude <= (std::uint64_t{1} << 63);
}

// Words the error for a number that is no 64-bit integer. One too large for a double, such as
// `1e400`, is a Syntax error about the range; `1.5` where an integer was wanted is a Data error
// that names the float.
bool Reader::fail_number_type(const Number& number, std::string_view expected) {
    double value = 0;
    const auto result =
        std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
    if (result.ec != std::errc{}) return fail(JsonErrorKind::Syntax, msg::kNumberOutOfRange);
    return fail(JsonErrorKind::Data,
                msg::invalid_type(fmt::format("floating point `{}`", debug_float(value)), expected));
}

// Checks the magnitude against a limit chosen by the sign, so one routine serves signed and
// unsigned ranges. For -128 to 127 the limits are 128 and 127: `-128` passes, `128` is an invalid
// value. The outputs may have been written even when the range check fails.
bool Reader::read_integer_parts(std::uint64_t negative_limit, std::uint64_t positive_limit,
                                std::string_view type, bool& negative, std::uint64_t& magnitude) {
    if (peek() != ValueKind::Number) return fail_invalid_type(type);
    Number number;
    if (!scan_number(number)) return false;
    if (!number_as_integer(number, negative, magnitude)) return fail_number_type(number, type);
    if (magnitude > (negative ? negative_limit : positive_limit))
        return fail(JsonErrorKind::Data,
                    msg::invalid_value(fmt::format("integer `{}{}`", negative ? "-" : "", magnitude), type));
    return true;
}

// The negative limit of 0 refuses `-1`, whose magnitude is 1, as an invalid value and not as a
// wrong type.
bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t high, std::string_view type) {
    bool negative = false;
    // "-0" is the integer 0, as for every JSON reader that reads integers as such.
    return read_integer_parts(0, high, type, negative, out);
}

bool Reader::read_signed(std::int64_t& out, std::int64_t low, std::int64_t high, std::string_view type) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    // Negating the smallest int64 directly would overflow, so low is moved up by one, negated, and
    // the one is added back unsigned: -128 gives 127 + 1 = 128.
    if (!read_integer_parts(static_cast<std::uint64_t>(-(low + 1)) + 1, static_cast<std::uint64_t>(high), type,
                            negative, magnitude))
        return false;
    // The subtraction is unsigned and wraps: a magnitude of 2^63 comes out as 2^63 again, which
    // converts to the smallest int64.
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// Consumes the unexpected value before reporting, which puts the error position behind it and lets
// a malformed value surface its own syntax error instead. Of an object or array just the opening
// character is consumed, so the content goes unchecked.
bool Reader::fail_invalid_type(std::string_view expected) {
    std::string found;
    switch (peek()) {
        case ValueKind::Eof: return fail_eof(msg::kEofValue);
        case ValueKind::Other: return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kExpectedValue);
        case ValueKind::Object: ++pos_; found = "map"; break;
        case ValueKind::Array: ++pos_; found = "sequence"; break;
        case ValueKind::Null:
            if (!expect_literal("null")) return false;
            found = "null";
            break;
        case ValueKind::True:
        case ValueKind::False: {
            // The first letter has to be read before expect_literal moves pos_.
            const bool value = text_[pos_] == 't';
            if (!expect_literal(value ? "true" : "false")) return false;
            found = value ? "boolean `true`" : "boolean `false`";
            break;
        }
        case ValueKind::String: {
            std::string text;
            if (!scan_string(&text)) return false;
            found = "string " + msg::quoted_excerpt(text);
            break;
        }
        case ValueKind::Number: {
            Number number;
            if (!scan_number(number)) return false;
            bool negative = false;
            std::uint64_t magnitude = 0;
            if (!number_as_integer(number, negative, magnitude)) return fail_number_type(number, expected);
            // `-0` is shown as 0, since the sign is printed only with a nonzero magnitude.
            found = fmt::format("integer `{}{}`", negative && magnitude ? "-" : "", magnitude);
            break;
        }
    }
    return fail(JsonErrorKind::Data, msg::invalid_type(found, expected));
}

// Steps past the opening character and starts a level. The limit is tested before depth_ grows, so
// the per-level tables are written at indexes 1 to kMaxDepth; depth 0 is the top, outside any
// container.
bool Reader::open_container(bool object) {
    ++pos_;
    if (depth_ >= kMaxDepth) return fail(JsonErrorKind::Limit, msg::kRecursionLimit);
    ++depth_;
    is_object_[depth_] = object;
    first_entry_[depth_] = true;
    return true;
}

bool Reader::enter_object() {
    if (peek() != ValueKind::Object) return fail_invalid_type("a map");
    return open_container(true);
}

bool Reader::enter_array() {
    if (peek() != ValueKind::Array) return fail_invalid_type("a sequence");
    return open_container(false);
}

bool Reader::next_member(std::string& key, bool& more) { return next_member_impl(&key, more); }

// On success either the closing character is consumed, the level dropped and `more` false, or pos_
// stands at an entry and `more` is true. The previous entry's value must have been consumed, and
// once `more` was false another call would act on the enclosing container.
bool Reader::step_entry(char close, std::string_view eof, std::string_view comma_or_end, bool& more) {
    if (failed_) return false;
    skip_white_space();
    if (pos_ >= text_.size()) return fail_eof(eof);
    const bool first = first_entry_[depth_];
    first_entry_[depth_] = false;
    if (text_[pos_] == close) {
        ++pos_;
        --depth_;
        more = false;
        return true;
    }
    // `[1,]` is caught here. `[,` gets through, since no comma is due before the first entry, and
    // fails when the entry itself is read.
    if (!first) {
        if (text_[pos_] != ',') return fail_at(pos_ + 1, JsonErrorKind::Syntax, comma_or_end);
        ++pos_;
        skip_white_space();
        if (pos_ >= text_.size()) return fail_eof(eof);
        if (text_[pos_] == close) return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kTrailingComma);
    }
    more = true;
    return true;
}

// Leaves pos_ behind the colon with the value unread. A null key checks the name without storing
// it.
bool Reader::next_member_impl(std::string* key, bool& more) {
    // A failed step has set failed_, so `!failed_` turns an error into false and a closed object
    // into true.
    if (!step_entry('}', msg::kEofObject, msg::kExpectedObjectCommaOrEnd, more) || !more) return !failed_;
    if (text_[pos_] != '"') return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kKeyMustBeString);
    if (!scan_string(key)) return false;
    skip_white_space();
    if (pos_ >= text_.size()) return fail_eof(msg::kEofObject);
    if (text_[pos_] != ':') return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kExpectedColon);
    ++pos_;
    return true;
}

bool Reader::next_element(bool& more) {
    return step_entry(']', msg::kEofList, msg::kExpectedListCommaOrEnd, more);
}

bool Reader::skip_value() {
    if (failed_) return false;
    // Iterative on purpose: the nesting is tracked in is_object_, never on the call stack.
    const std::size_t base = depth_;
    bool need_value = true;
    // In `[1,{}]` the bracket raises depth_ above base, the 1 and the object are taken as values,
    // the closings lower it again, and the loop ends when depth_ is back at base. A scalar gets
    // there in the first round.
    for (;;) {
        if (need_value) {
            bool ok = true;
            switch (peek()) {
                case ValueKind::Object: ok = open_container(true); break;
                case ValueKind::Array: ok = open_container(false); break;
                case ValueKind::String: ok = scan_string(nullptr); break;
                case ValueKind::Number: {
                    Number number;
                    ok = scan_number(number);
                    break;
                }
                case ValueKind::True: ok = expect_literal("true"); break;
                case ValueKind::False: ok = expect_literal("false"); break;
                case ValueKind::Null: ok = expect_literal("null"); break;
                case ValueKind::Eof: return fail_eof(msg::kEofValue);
                case ValueKind::Other: return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kExpectedValue);
            }
            if (!ok) return false;
        }
        if (depth_ == base) return true;
        bool more = false;
        if (!(is_object_[depth_] ? next_member_impl(nullptr, more) : next_element(more))) return false;
        // After a closed container the next round reads no value: it checks the depth, then moves
        // on in the parent.
        need_value = more;
    }
}

// Call it after the top-level value has been read in full; white space may follow that value,
// anything else is an error.
bool Reader::finish() {
    if (failed_) return false;
    skip_white_space();
    if (pos_ < text_.size()) return fail_at(pos_ + 1, JsonErrorKind::Syntax, msg::kTrailingCharacters);
    return true;
}

}  // namespace support::json
