/*
 * Compares the JSON writer's output with exact text: number formatting, separators between
 * members, and string escapes. One test feeds the result to the reader to confirm that it parses,
 * and another checks that invalid text sets the failed state.
 */
#include "support/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/json/reader.hpp"

namespace support::json {
namespace {

TEST(JsonWriter, WritesShortestF32DigitsWithAFraction) {
    struct Case {
        float value;
        std::string_view text;
    };
    // Positional digits are used from 0.000001 up to just below 1e13, and an exponent outside that
    // range. JSON has no spelling for NaN or infinity, so both become null.
    const Case cases[] = {
        {1.0f, "1.0"},
        {0.85f, "0.85"},
        {-0.0f, "-0.0"},
        {0.0f, "0.0"},
        {112.0f, "112.0"},
        {1e-6f, "0.000001"},
        {9.999999e-7f, "9.999999e-7"},
        {1e-7f, "1e-7"},
        {1e-45f, "1e-45"},
        {1.17549435e-38f, "1.1754944e-38"},
        {9.999999e12f, "9999999000000.0"},
        {1e13f, "1e13"},
        {1.5e13f, "1.5e13"},
        {3.4028235e38f, "3.4028235e38"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_json_f32(c.value), c.text);
    }
}

TEST(JsonWriter, WritesCompactTextThatReadsBack) {
    std::string text;
    Writer writer(text);
    writer.begin_object();
    writer.key("a\"b");
    writer.value_string("q\"\\\n\r\t\b\f\x01\x1f\x7f\xC3\xA9/");
    writer.key("list");
    writer.begin_array();
    writer.value_integer(std::int8_t{-128});
    writer.value_integer(std::uint64_t{18446744073709551615u});
    writer.value_bool(false);
    writer.value_null();
    writer.begin_object();
    writer.end_object();
    writer.end_array();
    writer.end_object();
    ASSERT_FALSE(writer.failed());
    EXPECT_EQ(text,
              "{\"a\\\"b\":\"q\\\"\\\\\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\xC3\xA9/\","
              "\"list\":[-128,18446744073709551615,false,null,{}]}");
    Reader reader(text);
    EXPECT_TRUE(reader.skip_value() && reader.finish()) << reader.error().message;
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
    std::string text;
    Writer writer(text);
    // 0xC3 opens a two-byte sequence, but the string ends before its second byte.
    writer.value_string("ok\xC3");
    ASSERT_TRUE(writer.failed());
    EXPECT_EQ(writer.error().message, "text is not valid UTF-8");
}

}  // namespace
}  // namespace support::json
