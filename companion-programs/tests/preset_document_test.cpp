/*
 * Pins down how preset JSON becomes a PresetDocument: the defaults, the two accepted shapes
 * (objects with keys and positional arrays) and the exact text of refusals. Two small builders put
 * a raw JSON fragment into an otherwise valid document, so a case varies one part only, and
 * parse_message reduces a parse to one string for the table of failures. Error texts end in a line
 * and column, so changing the builders' fixed text shifts the numbers expected further down.
 */
#include "companion_programs/preset_document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace companion_programs {
namespace {

// The smallest document the reader accepts.
constexpr std::string_view kMinimal =
    R"({"schemaVersion":1,"name":"R","modules":{},"master":{"level_db":0,"limiter":false}})";

// The fragment goes in unescaped behind a prefix of 52 characters, so its first character is
// column 53. For `{}` the closing brace is column 54, which is where the missing `level_db` is
// reported below.
std::string with_master(std::string_view master) {
    return std::string(R"({"schemaVersion":1,"name":"R","modules":{},"master":)") + std::string(master) + "}";
}

// Here the prefix is 40 characters and the fragment starts at column 41, the column at which `[]`
// is refused as a sequence. The master part behind it is valid, so a failure comes from the
// fragment.
std::string with_modules(std::string_view modules) {
    return std::string(R"({"schemaVersion":1,"name":"R","modules":)") + std::string(modules) +
           R"(,"master":{"level_db":0,"limiter":false}})";
}

// Success gives "ok", so a document accepted against expectation shows up as a plain mismatch in
// the failure table.
std::string parse_message(std::string_view text) {
    auto document = parse_preset_document(text);
    return document ? "ok" : document.error().message;
}

// The document holds only the required keys, so author, chain, guard and tempo show their
// defaults. The floats are compared exactly: a default must be the very f32 written here, not one
// near it.
TEST(PresetDocument, MinimalDocumentTakesEveryDefault) {
    auto document = parse_preset_document(kMinimal);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->schema_version, 1u);
    EXPECT_EQ(document->name, "R");
    EXPECT_EQ(document->author, "");
    EXPECT_FALSE(document->chain.has_value());
    EXPECT_TRUE(document->modules.empty());
    EXPECT_EQ(document->master.level_db, 0.0f);
    EXPECT_FALSE(document->master.limiter);
    EXPECT_EQ(document->master.tempo_bpm, 120.0f);
    const fx::PeakGuardSettings guard = document->master.guard;
    EXPECT_EQ(guard.mode, fx::PeakGuardMode::Live);
    EXPECT_EQ(guard.ceiling_db, -0.445528f);
    EXPECT_EQ(guard.release_ms, 60.0f);
    EXPECT_EQ(guard.hold_ms, 0.0f);
    EXPECT_EQ(guard.adaptive_percent, 0.0f);
}

TEST(PresetDocument, FullDocumentInObjectAndPositionalFormReadsTheSame) {
    const std::string object = R"({
        "schemaVersion": 1, "name": "Lead \u00e9", "author": "me", "chain": ["gate", "amp"],
        "modules": {"gate": {"enabled": true, "controls": {"threshold": -40, "hold": 1.5e1}},
                    "amp": {"enabled": false, "controls": {}}},
        "master": {"level_db": -3.5, "limiter": true, "tempo_bpm": 90,
                   "guard": {"mode": "truePeak", "ceilingDb": -1, "releaseMs": 100, "holdMs": 12,
                             "adaptivePercent": 50}}
    })";
    // Positional records give their values in the order in which the keys are declared:
    // schemaVersion, name, author, chain, modules, master, and within the master level_db,
    // limiter, guard, tempo_bpm. The mode is spelled as an object with a null value here and as a
    // string above; 1.5e1 and 15 are likewise one value.
    const std::string positional =
        R"([1, "Lead \u00e9", "me", ["gate", "amp"],
            {"gate": [true, {"threshold": -40, "hold": 15}], "amp": [false, {}]},
            [-3.5, true, [{"truePeak": null}, -1, 100, 12, 50], 90.0]])";
    auto a = parse_preset_document(object);
    auto b = parse_preset_document(positional);
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->name, "Lead \xC3\xA9");
    EXPECT_EQ(a->chain, (std::vector<std::string>{"gate", "amp"}));
    ASSERT_EQ(a->modules.size(), 2u);
    EXPECT_EQ(a->modules.begin()->first, "amp");  // ascending bytes, not document order
    EXPECT_EQ(a->modules.at("gate").controls.at("hold"), 15.0f);
    EXPECT_TRUE(a->modules.at("gate").enabled);
    // The struct takes the mode last, whereas the positional guard on the wire puts it first.
    const fx::PeakGuardSettings expected_guard{-1.0f, 100.0f, 12.0f, 50.0f, fx::PeakGuardMode::TruePeak};
    EXPECT_EQ(a->master.guard, expected_guard);
    EXPECT_EQ(a->master.tempo_bpm, 90.0f);
}

TEST(PresetDocument, EquivalentSpellingsGiveEqualDocuments) {
    struct Case {
        std::string a;
        std::string b;
    };
    // Both sides of a pair must parse and compare equal as whole documents. Repeats are treated
    // differently by level: in the maps of modules and controls the later entry wins, while a
    // record key such as `name` given twice is an error, as the failure table shows.
    const Case cases[] = {
        // A null chain is no chain.
        {std::string(kMinimal), R"({"chain":null,"schemaVersion":1,"name":"R","modules":{},"master":{"level_db":0,"limiter":false}})"},
        // An empty guard is the default guard.
        {std::string(kMinimal), with_master(R"({"level_db":0,"limiter":false,"guard":{}})")},
        {std::string(kMinimal), with_master(R"({"level_db":0,"limiter":false,"guard":{"mode":{"live":null}}})")},
        // Integer and fraction spellings of one tempo.
        {with_master(R"({"level_db":0,"limiter":false,"tempo_bpm":90})"),
         with_master(R"({"level_db":0,"limiter":false,"tempo_bpm":90.0})")},
        // A control given twice keeps the later value; so does a module.
        {with_modules(R"({"gate":{"enabled":true,"controls":{"hold":2,"hold":5}}})"),
         with_modules(R"({"gate":{"enabled":true,"controls":{"hold":5}}})")},
        {with_modules(R"({"gate":{"enabled":true,"controls":{}},"gate":{"enabled":false,"controls":{}}})"),
         with_modules(R"({"gate":{"enabled":false,"controls":{}}})")},
        // White space around the document.
        {std::string(kMinimal), " \t\r\n" + std::string(kMinimal) + "\n\n  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        auto a = parse_preset_document(c.a);
        auto b = parse_preset_document(c.b);
        ASSERT_TRUE(a) << a.error().message;
        ASSERT_TRUE(b) << b.error().message;
        EXPECT_EQ(*a, *b);
    }
}

TEST(PresetDocument, OnlyTheHoldChangesWhenTheGuardHoldsOnlyHoldMs) {
    auto document = parse_preset_document(with_master(R"({"level_db":0,"limiter":false,"guard":{"holdMs":12}})"));
    ASSERT_TRUE(document) << document.error().message;
    // Starting from a default-built settings object and changing one field ties the reader's guard
    // defaults to those of the struct.
    fx::PeakGuardSettings expected;
    expected.hold_ms = 12.0f;
    EXPECT_EQ(document->master.guard, expected);
}

// An empty list must stay distinct from an absent one: rack_state_from_document keeps the default
// chain when there is none, but builds a new one from a list that is present.
TEST(PresetDocument, EmptyChainIsPresentAndEmpty) {
    auto document = parse_preset_document(
        R"({"schemaVersion":1,"name":"R","chain":[],"modules":{},"master":{"level_db":0,"limiter":false}})");
    ASSERT_TRUE(document) << document.error().message;
    ASSERT_TRUE(document->chain.has_value());
    EXPECT_TRUE(document->chain->empty());
}

// The minimal document is 83 characters long: an `x` right behind it is column 84, and after one
// space the `{` is column 85. The schema version must be written as an integer that fits 32
// unsigned bits, so 1.0 and 1e0 are refused although their value is whole, and 4294967296 is one
// too large.
TEST(PresetDocument, BadDocumentsFailWithTheirMessageAndPosition) {
    struct Case {
        std::string text;
        std::string_view message;
    };
    const Case cases[] = {
        // Syntax.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", "EOF while parsing a value at line 2 column 2"},
        {R"({"schemaVersion":1,)", "EOF while parsing an object at line 1 column 19"},
        {std::string(kMinimal) + " {}", "trailing characters at line 1 column 85"},
        {std::string(kMinimal) + "x", "trailing characters at line 1 column 84"},
        {"nope", "expected ident at line 1 column 2"},
        {"{\"name\":\"\xFF\"}", "invalid unicode code point at line 1 column 10"},
        {"{\"name\":\"a\n", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        // Required keys, first missing in declared order.
        {R"({"schemaVersion":1,"master":{"level_db":0,"limiter":false}})", "missing field `name` at line 1 column 59"},
        {R"({"schemaVersion":1,"name":"R","modules":{}})", "missing field `master` at line 1 column 43"},
        {with_master(R"({"level_db":0})"), "missing field `limiter` at line 1 column 66"},
        {with_master(R"({})"), "missing field `level_db` at line 1 column 54"},
        {with_modules(R"({"gate":{"controls":{}}})"), "missing field `enabled` at line 1 column 63"},
        {with_modules(R"({"gate":{"enabled":true}})"), "missing field `controls` at line 1 column 64"},
        // Keys given twice, keys not listed.
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 19"},
        {with_master(R"({"level_db":0,"level_db":1,"limiter":false})"), "duplicate field `level_db` at line 1 column 77"},
        {R"({"schemaVersion":1,"extra":null})",
         "unknown field `extra`, expected one of `schemaVersion`, `name`, `author`, `chain`, `modules`, `master` "
         "at line 1 column 27"},
        {with_master(R"({"level":0})"),
         "unknown field `level`, expected one of `level_db`, `limiter`, `guard`, `tempo_bpm` at line 1 column 61"},
        {with_modules(R"({"gate":{"on":true}})"),
         "unknown field `on`, expected `enabled` or `controls` at line 1 column 54"},
        {with_master(R"({"level_db":0,"limiter":false,"guard":{"ceiling_db":0}})"),
         "unknown field `ceiling_db`, expected one of `mode`, `ceilingDb`, `releaseMs`, `holdMs`, "
         "`adaptivePercent` at line 1 column 104"},
        // The mode.
        {with_master(R"({"level_db":0,"limiter":false,"guard":{"mode":"Live"}})"),
         "unknown variant `Live`, expected `live` or `truePeak` at line 1 column 104"},
        {with_master(R"({"level_db":0,"limiter":false,"guard":{"mode":1}})"),
         "invalid type: integer `1`, expected a mode string at line 1 column 99"},
        // Value types and ranges.
        {R"({"schemaVersion":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
        {R"({"schemaVersion":1e0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
        {R"({"schemaVersion":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
        {R"({"schemaVersion":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
        {R"({"schemaVersion":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 20"},
        {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
        {with_modules(R"({"gate":{"enabled":1,"controls":{}}})"),
         "invalid type: integer `1`, expected a boolean at line 1 column 60"},
        {with_modules(R"({"gate":{"enabled":true,"controls":{"hold":"5"}}})"),
         "invalid type: string \"5\", expected f32 at line 1 column 86"},
        {with_modules(R"({"gate":{"enabled":true,"controls":{"hold":null}}})"),
         "invalid type: null, expected f32 at line 1 column 87"},
        {with_modules(R"([])"), "invalid type: sequence, expected a map at line 1 column 41"},
        {R"({"chain":"gate"})", "invalid type: string \"gate\", expected a sequence at line 1 column 15"},
        {R"({"chain":[1]})", "invalid type: integer `1`, expected a string at line 1 column 11"},
        {R"({"master":true})", "invalid type: boolean `true`, expected struct MasterWire at line 1 column 14"},
        {"5", "invalid type: integer `5`, expected struct PresetDocument at line 1 column 1"},
        // Short positional records.
        {R"([1,"R"])", "invalid length 2, expected struct PresetDocument with 6 elements at line 1 column 7"},
        {with_master("[0]"), "invalid length 1, expected struct MasterWire with 4 elements at line 1 column 55"},
        {with_modules(R"({"gate":[true]})"), "invalid length 1, expected struct ModuleWire with 2 elements at line 1 column 54"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_message(c.text), c.message);
    }
}

TEST(PresetDocument, DeepNestingFailsAtTheFirstValueOfTheWrongShape) {
    // The records nest four deep at most and no key is skipped, so a deep value is refused where
    // it starts, never descended into.
    const std::string deep_document = std::string(1 << 20, '[');
    // The first bracket opens a positional document, so the second stands where the schema version
    // belongs and is refused at column 2.
    EXPECT_EQ(parse_message(deep_document), "invalid type: sequence, expected u32 at line 1 column 2");
    const std::string deep_module = with_modules(R"({"gate":)" + std::string(1 << 20, '[') + "}");
    // The module's record opens at column 49, and the bracket at column 50 stands where the
    // enabled flag belongs.
    EXPECT_EQ(parse_message(deep_module), "invalid type: sequence, expected a boolean at line 1 column 50");
}

// 0.1 has no exact f32, so equality with the literal shows that reading lands on the same rounded
// value. The tempo of -7 comes through as it is: reading enforces no range on it, and
// rack_state_from_document sanitizes the state later.
TEST(PresetDocument, NumbersRoundToTheNearestF32) {
    auto document = parse_preset_document(with_master(R"({"level_db":0.1,"limiter":false,"tempo_bpm":-7})"));
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->master.level_db, 0.1f);
    EXPECT_EQ(document->master.tempo_bpm, -7.0f);
}

}  // namespace
}  // namespace companion_programs
