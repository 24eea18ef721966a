/*
 * Appends JSON text to out_ as the calls come in, without building a tree. The flag need_comma_
 * carries the punctuation: opening a container or writing a key clears it, finishing a value sets
 * it, and separate turns it into a comma before the next item. One flag is enough, since a closed
 * container is itself a finished value in its parent. Callers must pair begins with ends and write
 * a key before an object's value, as the nesting is not checked here.
 */
#include "support/json/writer.hpp"

#include <charconv>
#include <cmath>

#include "support/json/messages.hpp"
#include "support/unicode_text.hpp"

namespace support::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Appends the f32 form to `out` without allocating beyond the string's growth.
void append_f32(std::string& out, float value) {
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[48];
    // Without a precision, to_chars gives the shortest digits that read back as the same float. An
    // f32 needs at most nine, so they fit the digits buffer below.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view scientific(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = scientific.find('e');
    const char* exponent_begin = scientific.data() + e + 1;
    // from_chars would refuse the plus sign.
    if (*exponent_begin == '+') ++exponent_begin;
    int exponent = 0;
    std::from_chars(exponent_begin, end, exponent);
    // Exponents from -6 to 12 print in positional form: 1e12 becomes 1000000000000.0, while 1e13
    // stays 1e13.
    if (value == 0 || (exponent >= -6 && exponent < 13)) {
        // Positional form of the same shortest digits (to_chars' fixed form would print every
        // digit of a large float's exact value instead).
        std::string_view mantissa = scientific.substr(0, e);
        if (mantissa.front() == '-') {
            out += '-';
            mantissa.remove_prefix(1);
        }
        char digits[16];
        std::size_t count = 0;
        for (char c : mantissa)
            if (c != '.') digits[count++] = c;
        // 1e-03 gives "0.", two zeros and the 1, so 0.001.
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, count);
        } else if (static_cast<std::size_t>(exponent) + 1 >= count) {
            // 100 arrives as 1e+02: the digit 1, then 2 + 1 - 1 = 2 zeros, then ".0".
            out.append(digits, count);
            out.append(static_cast<std::size_t>(exponent) + 1 - count, '0');
            out += ".0";
        } else {
            // 1.5e+00 has exponent 0, so one digit goes before the point and the rest after it.
            out.append(digits, static_cast<std::size_t>(exponent) + 1);
            out += '.';
            out.append(digits + exponent + 1, count - static_cast<std::size_t>(exponent) - 1);
        }
        return;
    }
    // Mantissa as to_chars wrote it, then the exponent without '+' or leading zeros.
    out.append(scientific.data(), e);
    out += 'e';
    char exponent_digits[8];
    auto written = std::to_chars(exponent_digits, exponent_digits + sizeof exponent_digits, exponent);
    out.append(exponent_digits, written.ptr);
    (void)ec;
}

}  // namespace

std::string format_json_f32(float value) {
    std::string out;
    append_f32(out, value);
    return out;
}

void Writer::separate() {
    if (need_comma_) out_ += ',';
}

void Writer::begin_object() {
    separate();
    out_ += '{';
    need_comma_ = false;
}

void Writer::end_object() {
    out_ += '}';
    need_comma_ = true;
}

void Writer::begin_array() {
    separate();
    out_ += '[';
    need_comma_ = false;
}

void Writer::end_array() {
    out_ += ']';
    need_comma_ = true;
}

// value_string handles the comma and the escaping but marks a finished value; clearing the flag
// afterwards keeps a comma from landing between the colon and the value.
void Writer::key(std::string_view name) {
    value_string(name);
    out_ += ':';
    need_comma_ = false;
}

void Writer::value_bool(bool value) {
    separate();
    out_ += value ? "true" : "false";
    need_comma_ = true;
}

void Writer::value_null() {
    separate();
    out_ += "null";
    need_comma_ = true;
}

void Writer::value_f32(float value) {
    separate();
    append_f32(out_, value);
    need_comma_ = true;
}

template <typename T>
void Writer::write_integer(T value) {
    separate();
    // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buf[24];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, result.ptr);
    need_comma_ = true;
}

// The template body is in this source file, so other files can link against just these two
// instantiations.
template void Writer::write_integer<std::int64_t>(std::int64_t);
template void Writer::write_integer<std::uint64_t>(std::uint64_t);

void Writer::value_string(std::string_view text) {
    separate();
    out_ += '"';
    // `run` is the start of the bytes not yet copied; bytes that need no escape stay pending and
    // are appended in one piece.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const Utf8Char c = decode_utf8_at(text, i);
            // Bad UTF-8 does not stop the writing: the first error is kept, without a real
            // position, and the bytes are still copied. The failure shows in failed_ and error_.
            if (!c.valid && !failed_) {
                failed_ = true;
                error_ = JsonError{JsonErrorKind::Write, std::string(messages::kTextNotUtf8), 0, 0};
            }
            i += c.length;
            continue;
        }
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            ++i;
            continue;
        }
        out_.append(text.data() + run, i - run);
        switch (byte) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            default:
                out_ += "\\u00";
                out_ += kHex[byte >> 4];
                out_ += kHex[byte & 0xF];
        }
        // The escape replaced the byte at i, so the next run starts behind it.
        run = ++i;
    }
    out_.append(text.data() + run, text.size() - run);
    out_ += '"';
    need_comma_ = true;
}

}  // namespace support::json
