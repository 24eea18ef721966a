/*
 * Checks the text a performance is saved as and read back from. Without insert state the file is
 * exactly the document's own JSON; with it, a version 2 envelope holds the document under
 * "performance" beside an "insert" object. Writing and reading both take a chart preset, and the
 * document has to fit its role. The failure tests start from good data, change one thing and
 * compare the exact error message, so those messages are part of the tested behaviour.
 */
#include "player/session/performance_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "player/chart/chart_preset.hpp"
#include "support/base64.hpp"

namespace player::session {
namespace {

using chart::kChartPreset;

// Each field exercises some encoding: the name needs JSON escapes, the vendor holds a two-byte
// UTF-8 character, and states of five and one bytes give Base64 with one and two padding signs,
// "AQIDBAU=" and "/w==".
InsertState sample_insert() {
    const std::uint8_t component[] = {1, 2, 3, 4, 5};
    const std::uint8_t controller[] = {0xFF};
    return InsertState{"0123456789abcdef0123456789abcdef", "Velvet \"Amp\"", "Morvek \xC3\xA9", true,
                       support::encode_base64(component), support::encode_base64(controller)};
}

chart::ChartPreset preset_for(PartRole role) {
    chart::ChartPreset preset = kChartPreset;
    preset.role = role;
    return preset;
}

// Folds success and failure into one string, so a table of cases can compare both the same way.
std::string message_of(const std::expected<PerformanceFile, DocumentError>& read) {
    return read ? "ok" : read.error().message;
}

TEST(PerformanceFile, ABareDocumentIsTheDocumentsOwnText) {
    const Document document = new_document_from_preset(kChartPreset);
    auto file = write_performance_file(document, std::nullopt, kChartPreset);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(*file, *serialize_document(document, kChartPreset));
    auto back = read_performance_file(*file, kChartPreset);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, (PerformanceFile{document, std::nullopt}));
}

TEST(PerformanceFile, AnEnvelopeCarriesTheInsertState) {
    const Document document = new_document_from_preset(kChartPreset);
    auto file = write_performance_file(document, sample_insert(), kChartPreset);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    const std::string document_text = *serialize_document(document, kChartPreset);
    // Key order and the absence of white space are fixed by this comparison. The vendor's two
    // bytes sit in an ordinary literal between the raw ones, because a raw string would keep \xC3
    // as four characters.
    EXPECT_EQ(*file, R"({"version":2,"performance":)" + document_text +
                         R"(,"insert":{"uid":"0123456789abcdef0123456789abcdef","name":"Velvet \"Amp\"",)"
                         R"("vendor":"Morvek )" "\xC3\xA9" R"(","bypassed":true,"componentBase64":"AQIDBAU=",)"
                         R"("controllerBase64":"/w=="}})");
    auto back = read_performance_file(*file, kChartPreset);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, (PerformanceFile{document, sample_insert()}));
}

TEST(PerformanceFile, FilesOverEightMebibytesAreRefusedBeforeReading) {
    std::string text = *write_performance_file(new_document_from_preset(kChartPreset), sample_insert(), kChartPreset);
    // White space after the envelope keeps it readable at any size.
    text.append(kMaxPerformanceFileBytes - text.size(), ' ');
    // The limit is inclusive: a file of exactly kMaxPerformanceFileBytes still reads, and one more
    // space makes it too large.
    EXPECT_EQ(message_of(read_performance_file(text, kChartPreset)), "ok");
    text += ' ';
    EXPECT_EQ(message_of(read_performance_file(text, kChartPreset)), "File too large");
}

TEST(PerformanceFile, ReadingNamesWhatIsWrongWithTheFile) {
    const Document document = new_document_from_preset(kChartPreset);
    const std::string document_text = *serialize_document(document, kChartPreset);
    const std::string envelope = *write_performance_file(document, sample_insert(), kChartPreset);
    // Replaces the first match in a copy of the good envelope. The searched text must occur there,
    // because otherwise find gives npos and replace throws std::out_of_range.
    const auto with = [&](std::string_view from, std::string_view to) {
        std::string text = envelope;
        return text.replace(text.find(from), from.size(), to);
    };
    // This document is valid under its own bass preset, so the role is what makes the guitar
    // preset refuse it.
    const auto bass_document = [&] {
        Document bass = new_document_from_preset(preset_for(PartRole::Bass));
        return *serialize_document(bass, preset_for(PartRole::Bass));
    };
    struct Case {
        std::string_view name;
        std::string text;
        std::string_view message;
    };
    // The same fault can get a different message by where it sits: a document of another role is
    // "Invalid performance file" when bare but "Incompatible performance" inside an envelope. The
    // texts are owned strings because with() builds them at run time.
    const Case cases[] = {
        {"envelope version 1", with(R"({"version":2)", R"({"version":1)"), "Incompatible performance file"},
        {"envelope without insert", with(R"(,"insert":)", R"(,"other":)"), "Invalid performance file"},
        {"envelope with an extra key", with(R"({"version":2,)", R"({"version":2,"x":0,)"), "Invalid performance file"},
        {"bare document of another role", bass_document(), "Invalid performance file"},
        {"envelope holding another role", with(R"("role":"guitar")", R"("role":"bass")"), "Incompatible performance"},
        {"envelope with a region past the chart",
         with(R"("take":0})", R"("take":0,"variations":[{"beats":{"first":0,"end":17},"take":1}]})"),
         "Region outside the chart"},
        {"byte order mark", "\xEF\xBB\xBF" + document_text, "Invalid performance file"},
        {"uppercase uid", with("0123456789abcdef0123", "0123456789ABCDEF0123"), "Invalid processor data"},
        {"not JSON", "vantle", "Invalid performance file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_of(read_performance_file(c.text, kChartPreset)), c.message);
    }
}

TEST(PerformanceFile, InsertStatesAreCheckedOnWriting) {
    struct Case {
        std::string_view name;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*change)(InsertState&);
        bool valid;
    };
    // Digit 31 of the sample uid is already 'f', so writing 'F' changes only its case. \xC2\x80 is
    // U+0080, the first C1 control. "/x==" fails because 'x' is 49, binary 110001, and its low
    // four bits lie beyond the single decoded byte and must be zero; 'w' is 48 and leaves them
    // clear.
    const Case cases[] = {
        {"sample", [](InsertState&) {}, true},
        {"uppercase uid", [](InsertState& s) { s.uid[31] = 'F'; }, false},
        {"uid of 31 digits", [](InsertState& s) { s.uid.pop_back(); }, false},
        {"uid of 33 digits", [](InsertState& s) { s.uid += '0'; }, false},
        {"name of spaces", [](InsertState& s) { s.name = "   "; }, false},
        {"name of 256 bytes", [](InsertState& s) { s.name = std::string(256, 'n'); }, true},
        {"name of 257 bytes", [](InsertState& s) { s.name = std::string(257, 'n'); }, false},
        {"name with a C1 control", [](InsertState& s) { s.name = "a\xC2\x80"; }, false},
        {"vendor of 257 bytes", [](InsertState& s) { s.vendor = std::string(257, 'v'); }, false},
        {"vendor with a line feed", [](InsertState& s) { s.vendor = "a\nb"; }, false},
        {"empty vendor and states", [](InsertState& s) { s.vendor = s.component_base64 = s.controller_base64 = ""; }, true},
        {"Base64 without its padding", [](InsertState& s) { s.controller_base64 = "/w"; }, false},
        {"Base64 with trailing bits", [](InsertState& s) { s.controller_base64 = "/x=="; }, false},
    };
    const Document document = new_document_from_preset(kChartPreset);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InsertState insert = sample_insert();
        c.change(insert);
        // The predicate and the writer must agree on each case, so a state that passes the check
        // can also be saved.
        EXPECT_EQ(insert_state_valid(insert, kMaxInsertStateBase64), c.valid);
        auto file = write_performance_file(document, insert, kChartPreset);
        EXPECT_EQ(file.has_value(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(file.error().message, "Invalid processor data");
        }
    }
    InsertState limits = sample_insert();
    // The limit covers the two Base64 texts together, counted in encoded characters: 8 + 4 = 12
    // passes, and a limit of 11 does not.
    EXPECT_TRUE(insert_state_valid(limits, limits.component_base64.size() + limits.controller_base64.size()));
    EXPECT_FALSE(insert_state_valid(limits, limits.component_base64.size() + limits.controller_base64.size() - 1));
}

TEST(PerformanceFile, TheDrumsRoleTakesNoInsertState) {
    const chart::ChartPreset drums = preset_for(PartRole::Drums);
    const Document document = new_document_from_preset(drums);
    EXPECT_EQ(write_performance_file(document, sample_insert(), drums).error().message, "Invalid processor data");
    EXPECT_TRUE(write_performance_file(document, std::nullopt, drums).has_value());
    // The same envelope written for the guitar role, read by a drums program.
    Document as_guitar = document;
    // With the role switched, the document fits the guitar preset and can be written with an
    // insert.
    as_guitar.role = PartRole::Guitar;
    std::string file = *write_performance_file(as_guitar, sample_insert(), kChartPreset);
    // 15 is the length of "role":"guitar" with its quotes and colon. After the swap the document
    // suits the drums preset, so the insert is what remains to be refused.
    file.replace(file.find(R"("role":"guitar")"), 15, R"("role":"drums")");
    EXPECT_EQ(message_of(read_performance_file(file, drums)), "Invalid processor data");
}

TEST(PerformanceFile, WritingPassesTheDocumentsFaultsOn) {
    Document document = new_document_from_preset(kChartPreset);
    // The insert is valid here, so the message must come from the document's own version check.
    document.version = 3;
    EXPECT_EQ(write_performance_file(document, sample_insert(), kChartPreset).error().message,
              "Incompatible performance");
}

}  // namespace
}  // namespace player::session
