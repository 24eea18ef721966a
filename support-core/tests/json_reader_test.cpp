/*
 * Exercises the JSON reader from single numbers up to whole records, mostly by comparing complete
 * error messages with their line and column. A small record type and its read function stand in
 * for real documents: read_record picks a field, and a callback reads that field's value from the
 * same reader. A failed step returns false and leaves its error in the reader, so calls are
 * chained with && and the message is fetched afterwards. Later tests cover skipped keys, nesting
 * depth, float rounding, integer ranges and maps.
 */
#include "support/json/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "support/json/record.hpp"

namespace support::json {
namespace {

// A small record with one field of each kind the documents use.
struct Sample {
    // The initial values are what an absent optional key leaves behind: {"count":7} gives level
    // 0.5, an empty name and mode 0.
    std::uint16_t count = 0;
    float level = 0.5f;
    std::string name;
    // Index into kModes, so "loud" is stored as 1.
    std::size_t mode = 0;
    bool operator==(const Sample&) const = default;
};

// The order carries meaning: a key's index is the field number handed to the callback in
// read_sample, the element's place in the array form, and its place in the error for unknown keys.
constexpr std::string_view kSampleKeys[] = {"count", "level", "name", "mode"};
constexpr std::string_view kModes[] = {"soft", "loud"};

bool read_sample(Reader& reader, Sample& out, UnknownKeys unknown) {
    // The mask marks required fields by index. Only bit 0 is set, so count must be present: [9] is
    // accepted, while {"level":1} reports a missing field.
    const RecordShape shape{"Sample", kSampleKeys, 0b0001, unknown};
    return read_record(reader, shape, [&](std::size_t field) {
        switch (field) {
            case 0: return reader.read_integer(out.count, "u16");
            case 1: return reader.read_f32(out.level);
            case 2: return reader.read_string(out.name);
            default: return read_unit_variant(reader, kModes, "enum Mode", out.mode);
        }
    });
}

// Gives "ok" or the reader's message. finish() runs only after the record was read, and it is what
// rejects text left over behind the record.
std::string read_error(std::string_view text, UnknownKeys unknown = UnknownKeys::Refuse) {
    Reader reader(text);
    Sample sample;
    if (read_sample(reader, sample, unknown) && reader.finish()) return "ok";
    return reader.error().message;
}

TEST(JsonReader, ReadsRecordsInObjectAndPositionalForm) {
    struct Case {
        std::string_view text;
        Sample expected;
    };
    const Case cases[] = {
        {R"({"count":3,"level":1,"name":"a\u00e9\n","mode":"loud"})", {3, 1.0f, "a\xC3\xA9\n", 1}},
        {" \t\r\n{ \"count\" : 7 }\n", {7, 0.5f, "", 0}},
        {R"([3,0.25,"x",{"loud":null}])", {3, 0.25f, "x", 1}},
        {R"([9])", {9, 0.5f, "", 0}},
        {R"({"mode":{"soft":null},"count":0})", {0, 0.5f, "", 0}},
        {R"({"count":1,"name":"\ud83c\udfb8"})", {1, 0.5f, "\xF0\x9F\x8E\xB8", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(c.text);
        Sample sample;
        ASSERT_TRUE(read_sample(reader, sample, UnknownKeys::Refuse) && reader.finish())
            << reader.error().message;
        EXPECT_EQ(sample, c.expected);
    }
}

TEST(JsonReader, ReportsFaultsWithTheirLineAndColumn) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Columns count bytes from 1, and a line break starts them again. {"count":1} is 11 bytes
    // long, so an x behind it is reported at column 12. Faults in a value's type or range are
    // reported at the value's last byte, as for 65536, which ends at column 14; a malformed UTF-8
    // sequence is reported at its first byte. An integer field refuses 120.0 although it is whole,
    // and a leading byte order mark is not skipped.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"count\":1", "EOF while parsing an object at line 1 column 10"},
        {"{\"count\":1}x", "trailing characters at line 1 column 12"},
        {"{\"count\":1} {}", "trailing characters at line 1 column 13"},
        {"\xEF\xBB\xBF{\"count\":1}", "expected value at line 1 column 1"},
        {"{\"count\":1,\n\"count\":2}", "duplicate field `count` at line 2 column 8"},
        {"{\"level\":1}", "missing field `count` at line 1 column 11"},
        {"{\"count\":120.0}", "invalid type: floating point `120.0`, expected u16 at line 1 column 14"},
        {"{\"count\":65536}", "invalid value: integer `65536`, expected u16 at line 1 column 14"},
        {"{\"count\":-1}", "invalid value: integer `-1`, expected u16 at line 1 column 11"},
        {"{\"count\":\"3\"}", "invalid type: string \"3\", expected u16 at line 1 column 12"},
        {"{\"count\":true}", "invalid type: boolean `true`, expected u16 at line 1 column 13"},
        {"{\"count\":null}", "invalid type: null, expected u16 at line 1 column 13"},
        {"{\"count\":1e400}", "number out of range at line 1 column 14"},
        {"{\"count\":01}", "invalid number at line 1 column 11"},
        {"{\"count\":1,\"level\":1e39}", "number out of range at line 1 column 23"},
        {"{\"count\":1,\"level\":\"x\"}", "invalid type: string \"x\", expected f32 at line 1 column 22"},
        {"{\"count\":1,\"other\":2}",
         "unknown field `other`, expected one of `count`, `level`, `name`, `mode` at line 1 column 19"},
        {"{\"count\":1,\"mode\":\"medium\"}",
         "unknown variant `medium`, expected `soft` or `loud` at line 1 column 26"},
        {"{\"count\":1,\"mode\":3}", "invalid type: integer `3`, expected enum Mode at line 1 column 19"},
        {"{\"count\":1,\"name\":\"\xC3\x28\"}", "invalid unicode code point at line 1 column 20"},
        {"{\"count\":1,\"name\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 20"},
        {"{\"count\":1,\"name\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 21"},
        {"{\"count\":1,\"name\":\"\\q\"}", "invalid escape at line 1 column 21"},
        {"{\"count\":1,\"name\":\"\\udc00\"}", "lone leading surrogate in hex escape at line 1 column 25"},
        {"{\"count\":1,}", "trailing comma at line 1 column 12"},
        {"{\"count\" 1}", "expected `:` at line 1 column 10"},
        {"{count:1}", "key must be a string at line 1 column 2"},
        {"{\"count\":tru}", "expected ident at line 1 column 13"},
        {"[]", "invalid length 0, expected struct Sample with 4 elements at line 1 column 2"},
        {"[1,2,\"n\",\"soft\",5]", "trailing characters at line 1 column 16"},
        {"7", "invalid type: integer `7`, expected struct Sample at line 1 column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error(c.text), c.message);
    }
}

TEST(JsonReader, SkipsOrRefusesUnknownKeysAsTheRecordDeclares) {
    const std::string text = R"({"count":1,"extra":{"a":[1,2,{"b":null}],"c":"\u0041"},"more":-0.5e3})";
    EXPECT_EQ(read_error(text, UnknownKeys::Skip), "ok");
    // Only the first 23 characters are compared, which end just before the list of expected keys
    // that the message goes on with.
    EXPECT_EQ(read_error(text, UnknownKeys::Refuse).substr(0, 23), "unknown field `extra`, ");
}

// Puts the arrays under a key the record does not know, so the reader has to skip them. The total
// nesting is depth + 1, as the record counts too.
std::string nested(std::size_t depth) {
    return R"({"count":1,"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(JsonReader, LimitsNestingTo128EvenInsideSkippedValues) {
    // The record itself is one level, so 127 more arrays reach the limit exactly.
    EXPECT_EQ(read_error(nested(127), UnknownKeys::Skip), "ok");
    // The text before the first bracket is 15 bytes, so the 128th bracket, the first one too deep,
    // stands at column 15 + 128 = 143.
    EXPECT_EQ(read_error(nested(128), UnknownKeys::Skip),
              "recursion limit exceeded at line 1 column 143");
    // Deep enough to overflow any recursive skipper's stack; refused at depth 129 instead.
    const std::string deep = nested(8 << 20);
    Reader reader(deep);
    Sample sample;
    EXPECT_FALSE(read_sample(reader, sample, UnknownKeys::Skip));
    // Checked by kind, so that the nesting limit can be told apart from a syntax error.
    EXPECT_EQ(reader.error().kind, JsonErrorKind::Limit);
}

TEST(JsonReader, RoundsFloatsOnceToTheNearestF32) {
    struct Case {
        std::string_view text;
        float expected;
    };
    const Case cases[] = {
        {"1", 1.0f},
        {"0.85", 0.85f},
        {"-0.0", -0.0f},
        {"1e-45", 1e-45f},                       // the smallest subnormal
        {"1e-50", 0.0f},                         // below half of it: zero
        {"-1e-50", -0.0f},
        {"3.4028235e38", 3.4028235e38f},
        // Halfway between two f32 neighbours plus a tiny excess: rounding through f64 first
        // would land on the halfway point and round to even (down); the direct rounding goes up.
        {"1.000000059604644775390625000000000001", 1.00000011920928955078125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Reader reader(c.text);
        // Starts from a value that no case expects, so a read that succeeds without storing
        // anything is noticed.
        float value = 123;
        ASSERT_TRUE(reader.read_f32(value) && reader.finish()) << reader.error().message;
        // Compares the bits because == treats 0.0 and -0.0 as equal, and the sign of zero must
        // survive the reading.
        EXPECT_EQ(std::memcmp(&value, &c.expected, sizeof value), 0) << value;
    }
}

TEST(JsonReader, IntegerFieldsTakeTheirWholeRangeAndNoMore) {
    // Returns the value as text or the error message, so one comparison covers success and
    // failure.
    const auto read_i8 = [](std::string_view text) {
        Reader reader(text);
        std::int8_t value = 0;
        return reader.read_integer(value, "i8") ? std::to_string(value) : reader.error().message;
    };
    EXPECT_EQ(read_i8("-128"), "-128");
    EXPECT_EQ(read_i8("127"), "127");
    EXPECT_EQ(read_i8("-129"), "invalid value: integer `-129`, expected i8 at line 1 column 4");
    EXPECT_EQ(read_i8("128"), "invalid value: integer `128`, expected i8 at line 1 column 3");
    // Twenty nines exceed even the unsigned 64-bit range, so the number is treated as floating
    // point. The error therefore speaks of a wrong type, not of a value out of range.
    EXPECT_EQ(read_i8("99999999999999999999"),
              "invalid type: floating point `1e20`, expected i8 at line 1 column 20");
    Reader reader("18446744073709551615");
    std::uint64_t big = 0;
    ASSERT_TRUE(reader.read_integer(big, "u64"));
    EXPECT_EQ(big, 18446744073709551615u);
}

TEST(JsonReader, MapsHandOverEveryMemberInDocumentOrder) {
    const auto read = [](std::string_view text) {
        Reader reader(text);
        std::string seen;
        // The callback has to read the member's value itself. Returning false ends the map, and
        // the reader still holds the error that caused it.
        const bool ok = read_map(reader, [&](std::string& key) {
            std::uint8_t value = 0;
            if (!reader.read_integer(value, "u8")) return false;
            seen += key + "=" + std::to_string(value) + ";";
            return true;
        }) && reader.finish();
        return ok ? seen : reader.error().message;
    };
    // Unlike a record, a map passes a repeated key on each time, so b arrives twice.
    EXPECT_EQ(read(R"({"b":1,"a":2,"b":3})"), "b=1;a=2;b=3;");
    EXPECT_EQ(read("{}"), "");
    // Maps have no array form, even when empty.
    EXPECT_EQ(read("[]"), "invalid type: sequence, expected a map at line 1 column 1");
    EXPECT_EQ(read(R"({"a":1,"b":"x"})"), "invalid type: string \"x\", expected u8 at line 1 column 14");
}

}  // namespace
}  // namespace support::json
