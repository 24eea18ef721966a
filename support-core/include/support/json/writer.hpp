// The compact JSON writer of the program's documents: no white space, keys in the order the
// caller writes them (a record's declared order), integers in decimal, 32-bit floats in their
// shortest round-trip digits with a fraction ("1.0", "0.85") and an exponent only outside
// 1e-6 <= |x| < 1e13 ("1e-7", "1.5e13"), texts with the escapes \" \\ \n \r \t \b \f and
// \u00XX for other control characters; every other character is written as its UTF-8 bytes.
//
//   std::string text;
//   support::json::Writer writer(text);
//   writer.begin_object();
//   writer.key("bpm");
//   writer.value_integer(112);
//   writer.end_object();
//   if (writer.failed()) return writer.error();
//
// The only failure is a text that is not well-formed UTF-8: such text could never be read back.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/json/error.hpp"

namespace support::json {

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void value_bool(bool value);
    void value_null();
    void value_string(std::string_view text);
    // A non-finite value is written as null; documents keep such values out by validation.
    void value_f32(float value);
    template <std::integral T>
    void value_integer(T value) {
        if constexpr (std::is_signed_v<T>) write_integer<std::int64_t>(value);
        else write_integer<std::uint64_t>(value);
    }

    // A key and its value, the value written by its type.
    template <typename T>
    void member(std::string_view name, const T& value) {
        key(name);
        if constexpr (std::is_same_v<T, bool>) value_bool(value);
        else if constexpr (std::is_same_v<T, float>) value_f32(value);
        else if constexpr (std::is_integral_v<T>) value_integer(value);
        else value_string(value);
    }

    bool failed() const { return failed_; }
    const JsonError& error() const { return error_; }

private:
    void separate();
    template <typename T>
    void write_integer(T value);

    std::string& out_;
    bool need_comma_ = false;
    bool failed_ = false;
    JsonError error_{JsonErrorKind::Write, {}, 0, 0};
};

// The writer's form of one f32 on its own ("0.85", "1.0", "-0.0", "1e-7").
std::string format_json_f32(float value);

}  // namespace support::json
