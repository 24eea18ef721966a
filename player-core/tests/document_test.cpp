/*
 * Pins the stored form of a performance document: the bytes the writer emits, the forms the reader
 * takes, and the faults that are refused, with their wording and position. Cases start from one
 * golden text, or from the document made out of kChartPreset, and usually change a single thing.
 * The first test ties the two together, so a change to the preset's content or to the written
 * format has to be matched in the golden text. Reading, writing and checking also take the preset,
 * because the document's role must agree with it.
 */
#include "player/session/document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "player/chart/chart_preset.hpp"

namespace player::session {
namespace {

using chart::kChartPreset;

constexpr std::string_view kGoldenTake =
    R"({"chart":"G | D/F# | Em7 | Cadd9","bpm":112,"scene":0,"density":0.62,"effort":0.68,)"
    R"("hand":"natural","shaping":{"balance":0.5,"ring":1.0},"take":0})";

// Both takes are the same text and `replaced` changes just the first match, so a case that edits a
// take's field alters the first take and leaves the second as written.
std::string golden() {
    return std::string(R"({"version":1,"role":"guitar","takes":[)") + std::string(kGoldenTake) + "," +
           std::string(kGoldenTake) + R"(],"alternate":false,"level":0.85,"follow":true})";
}

// Keeps the chart and other values of kChartPreset, so a refusal against this preset comes from
// the role alone.
chart::ChartPreset preset_for(PartRole role) {
    chart::ChartPreset preset = kChartPreset;
    preset.role = role;
    return preset;
}

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    // A pattern that is not found is recorded as a failure here, and the replace below then throws
    // out_of_range, so a case cannot go on with unedited text after the golden text changes.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// " at line 1 column C" where C is the 1-based column of the last byte of `marker`, at its
// `occurrence`-th appearance in `text` (the byte the reader had just read when it stopped).
std::string at_end_of(std::string_view text, std::string_view marker, int occurrence = 1) {
    std::size_t at = std::string_view::npos;
    // Each later search starts one byte past the previous match, otherwise it would find the same
    // occurrence again.
    for (int i = 0; i < occurrence; ++i) at = text.find(marker, at == std::string_view::npos ? 0 : at + 1);
    EXPECT_NE(at, std::string_view::npos) << marker;
    // `at` counts from 0 and columns from 1, so the sum is the last byte's column: a 3-byte marker
    // at offset 10 fills columns 11 to 13, and 10 + 3 = 13. Columns count bytes, not characters.
    return " at line 1 column " + std::to_string(at + marker.size());
}

// Compares whole strings, so key order, spacing and number form (0.85, but 1.0 with its fraction)
// are part of the format. Reading the text back must then give an equal document, which shows that
// nothing is lost on the way.
TEST(PerformanceDocument, NewDocumentWritesItsGoldenBytes) {
    const Document document = new_document_from_preset(kChartPreset);
    auto text = serialize_document(document, kChartPreset);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, golden());
    auto back = parse_document(*text, kChartPreset);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, document);
}

TEST(PerformanceDocument, TheCheckNamesTheFirstFault) {
    struct Case {
        std::string_view name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; each one
        // works on the document it is given.
        void (*change)(Document&);
        std::string_view message;  // empty: passes
    };
    // The chart has four bars of four beats, so regions may use beats 0 to 16. A region from 12 to
    // 16 touches the end and passes, one that ends at 17 is refused, and so is one from 3 to 3,
    // which holds no beat. Levels 0 and 1 are both allowed, as the range includes its ends.
    const Case cases[] = {
        {"new", [](Document&) {}, ""},
        {"version 2", [](Document& d) { d.version = 2; }, "Incompatible performance"},
        {"level 1.01", [](Document& d) { d.level = 1.01f; }, "Incompatible performance"},
        {"level NaN", [](Document& d) { d.level = std::nanf(""); }, "Incompatible performance"},
        {"level 0", [](Document& d) { d.level = 0; }, ""},
        {"level 1", [](Document& d) { d.level = 1; }, ""},
        {"another role", [](Document& d) { d.role = PartRole::Bass; }, "Incompatible performance"},
        {"17 regions in the second take",
         [](Document& d) { d.takes[1].variations.assign(17, Variation{{0, 1}, 1}); }, "Invalid controls"},
        {"a region one beat past the chart",
         [](Document& d) { d.takes[0].variations = {{{0, 17}, 1}}; }, "Region outside the chart"},
        {"a region ending at the last beat", [](Document& d) { d.takes[0].variations = {{{12, 16}, 1}}; }, ""},
        {"an empty region", [](Document& d) { d.takes[0].variations = {{{3, 3}, 1}}; }, "Region outside the chart"},
        {"a bad first take before a bad second",
         [](Document& d) {
             // Both takes are altered, and the expected message is the one for this region, so the
             // first take's fault has to be reported ahead of the second's.
             d.takes[0].variations = {{{0, 17}, 1}};
             d.takes[1].bpm = 0;
         },
         "Region outside the chart"},
        {"a chart the grid refuses", [](Document& d) { d.takes[1].chart = "C || G"; },
         "Enter one to four chords per bar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document = new_document_from_preset(kChartPreset);
        c.change(document);
        const Document before = document;
        auto checked = validate_document(document, kChartPreset);
        if (c.message.empty()) {
            EXPECT_TRUE(checked.has_value()) << checked.error().message;
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error().message, c.message);
            // The writer must refuse the same documents with the same message, so an invalid
            // document never becomes text.
            auto written = serialize_document(document, kChartPreset);
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error().message, c.message);
        }
        // The check may not repair or clamp what it is given. NaN is unequal to itself, so the NaN
        // case cannot pass by comparison and is let through by isnan.
        EXPECT_TRUE(document == before || std::isnan(document.level));
    }
    // Here the document is unchanged and the preset differs: a guitar document against a Keys
    // preset. The role has to match from either side.
    EXPECT_EQ(validate_document(new_document_from_preset(kChartPreset), preset_for(PartRole::Keys)).error().message,
              "Incompatible performance");
}

TEST(PerformanceDocument, TextsOverTheLimitAreRefusedBeforeReading) {
    // Padding with white space keeps the text a valid document of any length.
    std::string text = golden();
    // Fills the text up to exactly kMaxDocumentBytes, which is still accepted. The one space added
    // afterwards leaves the JSON valid, so length is the sole reason for the second result.
    text.append(kMaxDocumentBytes - text.size(), ' ');
    EXPECT_TRUE(parse_document(text, kChartPreset).has_value());
    text += ' ';
    EXPECT_EQ(parse_document(text, kChartPreset).error().message, "File too large");
}

TEST(PerformanceDocument, TheReaderAcceptsEveryDocumentForm) {
    const std::string text = golden();
    // Values are matched by position here, so the null and the empty object must be written
    // although the golden take has no keys for them. Without the null, 0.62 would fall into the
    // field before density. Only fields at the end, such as the variations, can be left out.
    const std::string positional_take = R"(["G | D/F# | Em7 | Cadd9",112,0,null,0.62,0.68,"natural",[0.5,1.0],{},0])";
    const std::string forms[] = {
        // White space between every token.
        " {\n\t\"version\" : 1 ,\r\n \"role\":\"guitar\", \"takes\" : [ " + std::string(kGoldenTake) + " , " +
            std::string(kGoldenTake) + " ] , \"alternate\":false,\"level\" : 0.85 , \"follow\" : true } \n",
        // Positional records; absent trailing fields take their defaults.
        "[1,\"guitar\",[" + positional_take + ",[\"G | D/F# | Em7 | Cadd9\",112,0,null,0.62,0.68,\"natural\",[0.5,1],{},0]],false,0.85,true]",
        // Enumerations as one-key objects with null; a null style; integers for floats.
        replaced(replaced(replaced(text, R"("role":"guitar")", R"("role":{"guitar":null})"), R"("hand":"natural")",
                          R"("hand":{"natural":null},"style":null)"),
                 R"("ring":1.0)", R"("ring":1)"),
        // Unknown keys of Settings and of Shaping are skipped with their values.
        replaced(replaced(text, R"("bpm":112,)", R"("bpm":112,"later":{"a":[1,{"b":null}],"c":"x"},)"),
                 R"("ring":1.0)", R"("ring":1.0,"tilt":[0.3])"),
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        auto document = parse_document(form, kChartPreset);
        ASSERT_TRUE(document.has_value()) << document.error().message;
        // Success alone is not enough: each form must give the same document, so a skipped value
        // that leaked into a field, or a wrong default, would show here.
        EXPECT_EQ(*document, new_document_from_preset(kChartPreset));
    }
}

TEST(PerformanceDocument, TheReaderRefusesFaultsNamingLineAndColumn) {
    const std::string text = golden();
    // Builds `arrays` nested empty arrays under an unknown key, which the reader has to walk
    // through in order to skip.
    const auto deep = [&](std::size_t arrays) {
        // Document, takes and the first take are three levels; the rest are skipped arrays.
        return replaced(text, R"("bpm":112,)",
                        R"("bpm":112,"later":)" + std::string(arrays, '[') + std::string(arrays, ']') + ",");
    };
    // 3 + 125 = 128 levels is the deepest text accepted; the table below holds the next one, 3 +
    // 126 = 129. Skipped values count towards the depth just like read ones.
    EXPECT_TRUE(parse_document(deep(125), kChartPreset).has_value());
    const std::string with_bom = "\xEF\xBB\xBF" + text;
    // The space falls on column size + 1 and the brace on size + 2, which is the column expected
    // below.
    const std::string two_values = text + " {}";
    const std::string twice = replaced(text, R"("level":0.85,)", R"("level":0.85,"level":0.85,)");
    const std::string float_bpm = replaced(text, R"("bpm":112)", R"("bpm":120.0)");
    const std::string big_bpm = replaced(text, R"("bpm":112)", R"("bpm":65536)");
    const std::string extra = replaced(text, R"("follow":true)", R"("follow":true,"zoom":2)");
    const std::string no_follow = replaced(text, R"(,"follow":true)", "");
    // The comma in front of the pattern makes it match the second take, since the first follows an
    // opening bracket.
    const std::string one_take = replaced(text, "," + std::string(kGoldenTake) + "]", "]");
    // The first closing bracket is the one that ends the takes, because a golden take contains no
    // arrays. The error is expected at that bracket with the full count of 3, so the reader counts
    // the surplus take before refusing.
    const std::string three_takes = replaced(text, "]", "," + std::string(kGoldenTake) + "]");
    const std::string variation_extra =
        replaced(text, R"("take":0})", R"("take":0,"variations":[{"beats":{"first":0,"end":4},"take":1,"mix":0}]})");
    const std::string beats_extra =
        replaced(text, R"("take":0})", R"("take":0,"variations":[{"beats":{"first":0,"end":4,"to":9},"take":1}]})");
    const std::string sound_extra = replaced(text, R"("take":0})", R"("sound":{"gain":1},"take":0})");
    // The field is missed only when the take closes, so the expected column is the second brace of
    // `1.0}}`; the first one closes the shaping.
    const std::string no_take = replaced(text, R"(,"take":0})", "}");
    // 0xC0 cannot occur in valid UTF-8, so the reader is expected to stop on that byte and not on
    // the one after it.
    const std::string bad_utf8 = replaced(text, "Cadd9", "Cadd9\xC0\xAF");
    const std::string bad_hand = replaced(text, R"("natural")", R"("fourth")");
    const std::string bad_style = replaced(text, R"("hand")", R"("style":"polka","hand")");
    const std::string too_deep = deep(126);
    struct Case {
        std::string_view name;
        // Held by reference, so the named strings above must outlive the table; the message is an
        // owned string because most are put together from parts.
        const std::string& text;
        std::string message;
    };
    const Case cases[] = {
        {"byte order mark", with_bom, "expected value at line 1 column 1"},
        {"a second value", two_values, "trailing characters at line 1 column " + std::to_string(text.size() + 2)},
        {"a key twice", twice, "duplicate field `level`" + at_end_of(twice, R"("level":)", 2)},
        {"bpm 120.0", float_bpm, "invalid type: floating point `120.0`, expected u16" + at_end_of(float_bpm, "120.0")},
        {"bpm 65536", big_bpm, "invalid value: integer `65536`, expected u16" + at_end_of(big_bpm, "65536")},
        {"an unknown document key", extra,
         "unknown field `zoom`, expected one of `version`, `role`, `takes`, `alternate`, `level`, `follow`" +
             at_end_of(extra, R"("zoom":)")},
        {"no follow", no_follow, "missing field `follow`" + at_end_of(no_follow, "0.85}")},
        {"one take", one_take, "invalid length 1, expected an array of length 2" + at_end_of(one_take, "0}]")},
        {"three takes", three_takes, "invalid length 3, expected an array of length 2" + at_end_of(three_takes, "0}]")},
        {"an unknown variation key", variation_extra,
         "unknown field `mix`, expected `beats` or `take`" + at_end_of(variation_extra, R"("mix":)")},
        {"an unknown beats key", beats_extra,
         "unknown field `to`, expected `first` or `end`" + at_end_of(beats_extra, R"("to":)")},
        {"an unknown sound key", sound_extra,
         "unknown field `gain`, expected one of `patch`, `bypass`, `kit`" + at_end_of(sound_extra, R"("gain":)")},
        {"a take without its number", no_take, "missing field `take`" + at_end_of(no_take, "1.0}}")},
        {"bad UTF-8", bad_utf8, "invalid unicode code point" + at_end_of(bad_utf8, "Cadd9\xC0")},
        {"an unknown hand", bad_hand,
         "unknown variant `fourth`, expected one of `natural`, `first`, `second`, `third`" +
             at_end_of(bad_hand, R"("fourth")")},
        {"an unknown style", bad_style, "unknown variant `polka`, expected one of `modern_pop`, `pop_rock`"},
        {"depth 129", too_deep, "recursion limit exceeded" + at_end_of(too_deep, std::string(126, '['))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = parse_document(c.text, kChartPreset);
        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(document.error().kind, DocumentErrorKind::Json);
        // The style names are listed only in part in the table, so this case compares the start of
        // the message and leaves the rest of the list and the position open.
        if (c.name == "an unknown style") EXPECT_TRUE(document.error().message.starts_with(c.message)) << document.error().message;
        else EXPECT_EQ(document.error().message, c.message);
    }
}

}  // namespace
}  // namespace player::session
