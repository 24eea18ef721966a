// The probe reply's exact bytes, its strict reader, and descriptors made from reply classes.
#include <gtest/gtest.h>

#include <random>

#include "vst3_host/discovery/probe_reply.hpp"

namespace {

using vst3_host::FactoryClass;
using vst3_host::PresetEntry;
using vst3_host::ProbeReply;
using vst3_host::PresetsReply;

constexpr const char* kUid = "4d72766b54736c79417564696f303031";

// Writes a reply into a fresh string. A failed write is recorded without ending the test, and
// whatever the string holds is returned for the caller's comparison. The overload is picked by the
// reply's type, so a test can pass either kind.
std::string written(const ProbeReply& reply) {
    std::string out;
    EXPECT_TRUE(vst3_host::write_probe_reply(reply, out));
    return out;
}

std::string written(const PresetsReply& reply) {
    std::string out;
    EXPECT_TRUE(vst3_host::write_presets_reply(reply, out));
    return out;
}

// Compares whole texts, so key order, the absence of white space and the escapes are all fixed. A
// missing product id is written as null and not left out.
TEST(ProbeReplyBytes, EnvelopesAndClasses) {
    EXPECT_EQ(written(ProbeReply{}), R"({"version":1,"result":{"Ok":[]}})");
    EXPECT_EQ(written(ProbeReply{1, std::unexpected("VST3 bundle not found at /x")}),
              R"({"version":1,"result":{"Err":"VST3 bundle not found at /x"}})");
    // The accented letter must come out as plain UTF-8 and not as an escape. That is why its part
    // of the expected text is an ordinary literal: a raw one would keep the backslash sequence as
    // typed.
    const FactoryClass plain{kUid, "Say \"hi\"\tnow", "Caf\u00e9", "", "Fx", std::nullopt};
    const FactoryClass ours{kUid, "\x01\x1f\b\f\n\r\\", "V", "1.0", "Instrument|Synth", "tessaly"};
    EXPECT_EQ(written(ProbeReply{1, std::vector{plain, ours}}),
              R"({"version":1,"result":{"Ok":[)"
              R"({"uid":"4d72766b54736c79417564696f303031","name":"Say \"hi\"\tnow",)"
              "\"vendor\":\"Caf\u00e9\",\"version\":\"\",\"sub_categories\":\"Fx\","
              R"("morvek_product_id":null},)"
              R"({"uid":"4d72766b54736c79417564696f303031","name":"\u0001\u001f\b\f\n\r\\",)"
              R"("vendor":"V","version":"1.0","sub_categories":"Instrument|Synth",)"
              R"("morvek_product_id":"tessaly"}]}})");
}

// An empty category is left out of the object, while a negative list id is written as it stands.
TEST(ProbeReplyBytes, PresetCatalogues) {
    // The second index is the largest 64-bit unsigned value. It must appear with every digit,
    // which a detour through a double would lose.
    const PresetsReply reply{1, vst3_host::PresetCatalog{{
                                    {"Warm", "", 0, -1, false},
                                    {"Mine", "user", 18446744073709551615u, 7, true},
                                }}};
    EXPECT_EQ(written(reply),
              R"({"version":1,"result":{"Ok":{"presets":[)"
              R"({"index":0,"listId":-1,"name":"Warm","isUser":false},)"
              R"({"index":18446744073709551615,"listId":7,"name":"Mine","category":"user",)"
              R"("isUser":true}]}}})");
    EXPECT_EQ(written(PresetsReply{1, std::unexpected("no")}),
              R"({"version":1,"result":{"Err":"no"}})");
}

// The byte FF cannot occur in UTF-8, so the reply cannot be written. The earlier content shows
// that a failed write leaves no half-finished envelope behind in the caller's string.
TEST(ProbeReplyBytes, ATextThatIsNotUtf8IsRefusedAndNothingAppended) {
    std::string out = "kept";
    const auto result =
        vst3_host::write_probe_reply(ProbeReply{1, std::unexpected("bad \xff")}, out);
    ASSERT_FALSE(result);
    EXPECT_EQ(out, "kept");
}

// Here the result comes before the version, the product id is absent and reads as no value, and a
// space, tab, carriage return and newline follow the object. The second reply shows that version 0
// is returned to the caller as read, not refused.
TEST(ProbeReplyReader, AcceptsAnyKeyOrderAMissingProductAndTrailingWhiteSpace) {
    const auto reply = vst3_host::read_probe_reply(
        R"({"result":{"Ok":[{"sub_categories":"Fx","uid":"u","name":"n","vendor":"v",)"
        "\"version\":\"\"}]},\"version\":1} \t\r\n");
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, (ProbeReply{1, std::vector{FactoryClass{"u", "n", "v", "", "Fx", {}}}}));
    const auto failure = vst3_host::read_probe_reply(R"({"version":0,"result":{"Err":"x"}})");
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, (ProbeReply{0, std::unexpected("x")}));
}

// The reader refuses unknown, repeated and missing fields, wrong types, two outcomes at once, a
// leading byte order mark, cut-off text and anything but white space after the object. Version 256
// is one more than the 8-bit field can hold.
TEST(ProbeReplyReader, RefusesEverythingElseWithTheReadersMessage) {
    // A null message means that only the refusal and the presence of a position are checked. The
    // other messages are matched as a part of the error text.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"version":1,"result":{"Ok":[]},"extra":1})",
         "unknown field `extra`, expected `version` or `result` at line 1 column 40"},
        {R"({"version":1,"result":{"Ok":[{"uid":"u","name":"n","vendor":"v","version":"",)"
         R"("sub_categories":"","morvek_product_id":null,"seventh":1}]}})",
         nullptr},
        {R"({"version":1,"version":1,"result":{"Ok":[]}})", "duplicate field `version`"},
        {R"({"version":1})", "missing field `result`"},
        {R"({"version":256,"result":{"Ok":[]}})", nullptr},
        {R"({"version":1,"result":"Ok"})", nullptr},
        {R"({"version":1,"result":{"Ok":[],"Err":"x"}})", nullptr},
        {R"({"version":1,"result":{"Fine":[]}})", nullptr},
        {R"({"version":1,"result":{"Err":5}})", nullptr},
        {R"({"version":1,"result":{"Ok":[{"uid":"u"}]}})", "missing field `name`"},
        {R"({"version":1,"result":{"Ok":[]}} {})", "trailing characters"},
        {"\xEF\xBB\xBF{\"version\":1,\"result\":{\"Ok\":[]}}", nullptr},
        {R"({"version":1,"result":{"Ok":[)", "EOF while parsing a list"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& c : cases) {
        const auto reply = vst3_host::read_probe_reply(c.text);
        ASSERT_FALSE(reply) << c.text;
        if (c.message) {
            EXPECT_NE(reply.error().message.find(c.message), std::string::npos)
                << reply.error().message;
        }
        // Applies to every case, empty input included: each error must say where reading stopped.
        EXPECT_NE(reply.error().message.find(" at line "), std::string::npos);
    }
}

// Spaces around the UID and mixed case are accepted when it is checked, yet the descriptor keeps
// the text exactly as received. The category is not part of a reply class and is filled in by the
// conversion.
TEST(ReplyDescriptors, KeepTheUidAsReceivedAndTheGivenPaths) {
    const std::string spaced = " 4D72766b54736C79417564696f303031 ";
    const auto descriptor = vst3_host::descriptor_from_factory_class(
        {spaced, "n", "v", "1", "Fx", "tessaly"}, "/b/P.vst3", "/b/P.vst3/Contents/x86_64-linux/P.so");
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(*descriptor, (vst3_host::PluginDescriptor{spaced, "n", "v", "1", "Audio Module Class",
                                                        "Fx", "/b/P.vst3",
                                                        "/b/P.vst3/Contents/x86_64-linux/P.so",
                                                        "tessaly"}));
    // Only the UID has to be well formed: an empty name, vendor, version and sub-category all
    // pass, and a missing product id stays missing.
    const auto without = vst3_host::descriptor_from_factory_class({kUid, "", "", "", "", {}}, "/b", "/m");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->product_id, std::nullopt);
    // The first text has 31 digits, one too few; the second has 32 characters but ends in a letter
    // that is not hexadecimal. The error repeats the refused text.
    for (const std::string bad : {"4d72766b54736c79417564696f30303", "4d72766b54736c79417564696f30303g"}) {
        const auto refused = vst3_host::descriptor_from_factory_class({bad, "", "", "", "", {}}, "/b", "/m");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), vst3_host::HostError::invalid_uid(bad));
    }
    // Converting back drops the category and both paths and returns the original class, including
    // the spaces in its UID.
    EXPECT_EQ(vst3_host::to_factory_class(*descriptor),
              (FactoryClass{spaced, "n", "v", "1", "Fx", "tessaly"}));
}

// Texts of every kind the writer must carry: controls, quotes, non-ASCII, astral characters.
std::string random_text(std::mt19937& random) {
    // Each piece is complete, valid UTF-8, so any sequence of them is valid too. Random single
    // bytes would not do, because the writer refuses malformed text. The guitar character lies
    // beyond U+FFFF and takes four bytes.
    static const std::string kPieces[] = {"a", "Z", " ", "\"", "\\", "\t", "\x01", "\x1f", "\x7f",
                                          "\u00e9", "\u20ac", "\U0001F3B8", "|", "/"};
    std::string text;
    // Gives 0 to 11 pieces, so empty texts turn up as well.
    const auto length = random() % 12;
    for (unsigned i = 0; i < length; ++i) text += kPieces[random() % std::size(kPieces)];
    return text;
}

// Writes and reads back 200 replies from a fixed seed, so a failing round can be repeated.
TEST(ProbeReplyRoundTrip, RandomClassesReadBackEqual) {
    std::mt19937 random(53);
    for (int round = 0; round < 200; ++round) {
        // Between 0 and 5 classes, so the empty list is covered too.
        std::vector<FactoryClass> classes(random() % 6);
        for (auto& entry : classes) {
            // The elements of a braced list are evaluated from left to right, so the draws are
            // assigned to the fields in a fixed order.
            entry = {random_text(random), random_text(random), random_text(random),
                     random_text(random), random_text(random), std::nullopt};
            // A product id that is present may still be an empty text, which must read back as
            // present and not as missing.
            if (random() % 2) entry.morvek_product_id = random_text(random);
        }
        // About one reply in eight is an error, with a version anywhere from 0 to 255. The others
        // carry the classes under version 1.
        const ProbeReply reply = random() % 8 == 0
                                     ? ProbeReply{static_cast<std::uint8_t>(random()),
                                                  std::unexpected(random_text(random))}
                                     : ProbeReply{1, classes};
        const auto back = vst3_host::read_probe_reply(written(reply));
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, reply);
    }
}

}  // namespace
