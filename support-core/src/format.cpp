#include "support/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace support {
namespace {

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
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
    } else if (d.exponent + 1 >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
        if (keep_point_zero) out += ".0";
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
    }
    return out;
}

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
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    return positional(shortest_digits(value), false);
}

template <typename F>
std::string debug_impl(F value) {
    if (!std::isfinite(value)) return non_finite(value);
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    const Digits d = shortest_digits(value);
    // Debug switches to exponent notation outside 1e-4 <= |x| < 1e16.
    if (d.exponent < -4 || d.exponent >= 16) return exponential(d);
    return positional(d, true);
}

}  // namespace

std::string format_float(double value) { return display_impl(value); }
std::string format_float(float value) { return display_impl(value); }
std::string debug_float(double value) { return debug_impl(value); }
std::string debug_float(float value) { return debug_impl(value); }

std::string debug_string(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace support
