/*
 * Turns floating-point values into the fewest digits that read back as the same value, and makes
 * text printable by escaping control characters. Both number forms take their digits from
 * shortest_digits and differ in layout: format_float is positional at any size, while debug_float
 * marks whole numbers with ".0" and uses an exponent for very large or small values. debug_string
 * and escape_controls share append_escaped and differ in quoting.
 */
#include "support/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <system_error>

#include "support/unicode_text.hpp"

namespace support {
namespace {

// For example, -0.00125 is held as negative, "125" and -3.
struct Digits {
    bool negative = false;
    std::string digits;  // significant digits, no leading zeros
    int exponent = 0;    // value = d.ddd × 10^exponent
};

template <typename F>
Digits shortest_digits(F value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc{}) return {};
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    Digits d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits += c;
    // The copy gives atoi a terminated string, and atoi accepts the sign and leading zero of an
    // exponent such as "+03".
    d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Positional notation of d.ddd × 10^exponent.
std::string positional(const Digits& d, bool keep_point_zero) {
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent < 0) {
        out += "0.";
        // "125" with exponent -3 gets two zeros after the point: 0.00125.
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
    } else if (d.exponent + 1 >= n) {
        out += d.digits;
        // "12" with exponent 3 is padded with two zeros to 1200.
        out.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
        if (keep_point_zero) out += ".0";
    } else {
        // "12345" with exponent 3 splits after four digits into 1234.5; here both parts hold at
        // least one digit.
        out += d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
    }
    return out;
}

// The exponent gets no plus sign or padding: 1e16, 1.5e-7.
std::string exponential(const Digits& d) {
    std::string out = d.negative ? "-" : "";
    out += d.digits.substr(0, 1);
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.exponent);
    return out;
}

template <typename F>
std::string non_finite(F value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

template <typename F>
std::string display_impl(F value) {
    if (!std::isfinite(value)) return non_finite(value);
    // Negative zero compares equal to zero, so signbit has to tell them apart.
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    return positional(shortest_digits(value), false);
}

template <typename F>
std::string debug_impl(F value) {
    if (!std::isfinite(value)) return non_finite(value);
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    // 0.0001 has exponent -4 and stays positional, while 0.00001 becomes 1e-5; 1e15 is written out
    // with ".0", while 1e16 keeps its exponent.
    const Digits d = shortest_digits(value);
    // Debug switches to exponent notation outside 1e-4 <= |x| < 1e16.
    if (d.exponent < -4 || d.exponent >= 16) return exponential(d);
    return positional(d, true);
}

}  // namespace

std::string format_float(double value) { return display_impl(value); }
// Not routed through double, because the shortest digits depend on the type: 0.1f gives 0.1, but
// widened first it would give 0.10000000149011612.
std::string format_float(float value) { return display_impl(value); }
std::string debug_float(double value) { return debug_impl(value); }
std::string debug_float(float value) { return debug_impl(value); }

namespace {

// Characters that could move a terminal's cursor, change its state or reorder what a reader sees.
bool is_escaped_code_point(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

void append_escaped(std::string& out, std::string_view text, bool quoted) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char ch = decode_utf8_at(text, at);
        const std::string_view bytes = text.substr(at, ch.length);
        at += ch.length;
        if (!ch.valid) {
            // The unsigned type keeps a byte such as 0xff at two hex digits.
            for (const unsigned char b : bytes) out += fmt::format("\\x{:02x}", b);
            continue;
        }
        switch (ch.code_point) {
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '"':
            case '\\':
                // Without quotes a backslash stays single, so a real newline and a typed backslash
                // followed by n look alike, and the output cannot be turned back into the text.
                if (quoted) out += '\\';
                out += bytes;
                continue;
            default: break;
        }
        if (is_escaped_code_point(ch.code_point))
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(ch.code_point));
        else
            out += bytes;
    }
}

}  // namespace

std::string debug_string(std::string_view text) {
    std::string out = "\"";
    append_escaped(out, text, true);
    out += '"';
    return out;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    // A lower bound, since escapes only lengthen the text.
    out.reserve(text.size());
    append_escaped(out, text, false);
    return out;
}

}  // namespace support
