// Reading the test double's factory into descriptors, class ids as text, and the instrument and
// effect tests.
#include <gtest/gtest.h>

#include "scratch_dir.hpp"
#include "vst3_host/discovery/factory_inspection.hpp"
#include "vst3_host/model/class_identity.hpp"
#include "vst3_host/test_double/recorder.hpp"

namespace {

namespace fs = std::filesystem;
namespace recorder = vst3_host::test_double;
using vst3_host::HostErrorKind;
using vst3_host::PluginDescriptor;

const fs::path kBundle = TESSALY_TEST_DOUBLE_BUNDLE;
const fs::path kModule = kBundle / "Contents" / "x86_64-linux" / "TestDouble.so";
// The sixteen ASCII bytes of MrvkTslyAudio001 in memory order, two lower-case digits a byte: M is
// 4d, r is 72, and the closing 1 is 31.
constexpr const char* kOurUid = "4d72766b54736c79417564696f303031";

// Resets the recorder before applying the switches and loading, so the transcript a test reads
// afterwards describes this one inspection. Fields that a caller leaves out of the braces keep
// their default switch values.
std::expected<std::vector<PluginDescriptor>, vst3_host::HostError> inspect(
    const recorder::Switches& switches) {
    recorder::reset();
    recorder::set_switches(switches);
    return vst3_host::load_and_inspect_bundle(kBundle, kModule);
}

TEST(FactoryInspection, ReadsOurClassFromTheUnicodeRecord) {
    const auto found = inspect({});
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front(), (PluginDescriptor{kOurUid, "Test Double", "Morvek Test", "1.0.0",
                                                "Audio Module Class", "Instrument|Synth", kBundle,
                                                kModule, std::nullopt}));
    const auto transcript = recorder::transcript();
    EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "setHostContext"), 0);
    EXPECT_EQ(transcript.back(), "unload") << "inspection lets the module go";
}

TEST(FactoryInspection, TakesTheRichestRecordThatAnswers) {
    recorder::ClassSwitches basic_only{.vendor = "Class Vendor", .info2 = false,
                                       .unicode_info = false};
    recorder::ClassSwitches version2{.name = "Second", .vendor = "", .info2 = true,
                                     .unicode_info = false};
    recorder::ClassSwitches silent{.basic_info = false, .info2 = false, .unicode_info = false};
    recorder::ClassSwitches own_vendor{.name = "Fourth", .vendor = "Own Vendor"};
    // The third class answers with no record and is dropped without failing the others, so four
    // classes give three descriptors and index 2 holds the fourth class.
    const auto found = inspect({.classes = {basic_only, version2, silent, own_vendor}});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0].vendor, "Morvek Test") << "a basic record has only the factory vendor";
    EXPECT_EQ((*found)[0].version, "");
    EXPECT_EQ((*found)[0].sub_categories, "");
    EXPECT_EQ((*found)[1].name, "Second");
    EXPECT_EQ((*found)[1].vendor, "Morvek Test");
    EXPECT_EQ((*found)[1].sub_categories, "Instrument|Synth");
    EXPECT_EQ((*found)[2].vendor, "Own Vendor");
}

TEST(FactoryInspection, WithoutVersion2And3TheBasicRecordIsRead) {
    const auto found = inspect({.answers_factory2 = false, .answers_factory3 = false});
    ASSERT_TRUE(found && found->size() == 1u);
    EXPECT_EQ(found->front().version, "");
    EXPECT_EQ(found->front().sub_categories, "");
    // With just version 3 missing, the version 2 record still supplies the version, so the
    // fallback goes down one step at a time.
    const auto only2 = inspect({.answers_factory3 = false});
    ASSERT_TRUE(only2 && only2->size() == 1u);
    EXPECT_EQ(only2->front().version, "1.0.0");
}

TEST(FactoryInspection, AFailedFactoryInfoOnlyEmptiesTheFactoryVendor) {
    const auto found = inspect({.factory_info_answers = false});
    ASSERT_TRUE(found && found->size() == 1u);
    EXPECT_EQ(found->front().vendor, "");
}

TEST(FactoryInspection, KeepsOnlyTheExactAudioCategory) {
    recorder::ClassSwitches controller{.category = "Component Controller Class"};
    // This differs from the wanted category in case alone and is still dropped. Sub-categories, by
    // contrast, are matched without regard to case.
    recorder::ClassSwitches shouting{.category = "AUDIO MODULE CLASS"};
    recorder::ClassSwitches audio{.name = "Kept"};
    const auto found = inspect({.classes = {controller, audio, shouting}});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().name, "Kept");
}

TEST(FactoryInspection, FieldsWithoutNulOrValidUtf8AreTakenWhole) {
    // Sixty-four characters fill the name and vendor fields to the last unit, leaving no room for
    // a terminator, so the reader has to stop at the field's size.
    const std::string letters(64, 'q');
    recorder::ClassSwitches full{.name = letters, .unicode_info = false};
    recorder::ClassSwitches broken{.name = "Bad\xff" "Name", .unicode_info = false};
    recorder::ClassSwitches wide_full{.name = letters, .vendor = std::string(64, 'v')};
    const auto found = inspect({.classes = {full, broken, wide_full}});
    ASSERT_TRUE(found && found->size() == 3u);
    EXPECT_EQ((*found)[0].name, letters);
    // The single byte 0xFF cannot occur in UTF-8 and becomes U+FFFD, three bytes long, while the
    // letters around it survive.
    EXPECT_EQ((*found)[1].name, "Bad\xEF\xBF\xBDName");
    EXPECT_EQ((*found)[2].name, letters);
    EXPECT_EQ((*found)[2].vendor, std::string(64, 'v'));
}

TEST(FactoryInspection, ClassCountsUpTo4096AreRead) {
    const auto found = inspect({.class_count = 4096});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 4096u);
    EXPECT_EQ(found->back().name, "Class 4095");
    // The generated ids share twelve leading bytes and end in the class index, high byte first:
    // the last index is 4095, which is 00000fff.
    EXPECT_EQ(found->back().uid, "4d72766b54736c7941756469" "00000fff");
    // 4097 is the first count over the limit, and negative counts must be refused before they
    // could serve as a size or loop bound.
    for (const std::int32_t count : {4097, -1, INT32_MIN}) {
        const auto refused = inspect({.class_count = count});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), vst3_host::HostError::unsupported_class_count(count));
        EXPECT_EQ(refused.error().message,
                  "VST3 factory reported an unsupported class count of " + std::to_string(count));
    }
}

class InspectionOfACopy : public ScratchDir {};

TEST_F(InspectionOfACopy, CarriesTheBundlesProductId) {
    // The product id comes from this JSON file under the bundle path. The module path still points
    // into the real test double, which works because the two paths are separate arguments.
    file("P.vst3/Contents/Resources/build.json",
         R"({"schema":"morvek.vst3-bundle.v1","product":"tessaly"})");
    recorder::reset();
    recorder::set_switches({});
    const auto found = vst3_host::load_and_inspect_bundle(root() / "P.vst3", kModule);
    ASSERT_TRUE(found && found->size() == 1u);
    EXPECT_EQ(found->front().product_id, "tessaly");
    EXPECT_EQ(found->front().bundle_path, root() / "P.vst3");
    EXPECT_EQ(found->front().module_path, kModule);
}

TEST(FactoryInspection, LoadFailuresComeBackUnchanged) {
    const auto refused = inspect({.module_entry_result = false});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HostErrorKind::LibraryLoad);
}

TEST(ClassUidText, FormatsBytesInMemoryOrder) {
    EXPECT_EQ(vst3_host::format_uid_text({}), std::string(32, '0'));
    // The first byte is written first, in lower case and with its leading zero kept: 0x0A gives
    // 0a, not a.
    EXPECT_TRUE(vst3_host::format_uid_text({0x0A, 0xFF}).starts_with("0aff"));
    EXPECT_EQ(vst3_host::format_uid_text(vst3_host::class_id_from_bytes("MrvkTslyAudio001")),
              kOurUid);
}

TEST(ClassUidText, ParsesTrimmedDigitsOfEitherCase) {
    const auto expected = vst3_host::class_id_from_bytes("MrvkTslyAudio001");
    // The third text starts with U+2003, an em space, so trimming covers Unicode white space as
    // well as ASCII. Its literal is split because the digit 4 would otherwise extend the last hex
    // escape.
    for (const std::string& text : {std::string(kOurUid), std::string("  4D72766B54736C79417564696F303031\n"),
                                   std::string("\xE2\x80\x83" "4d72766b54736c79417564696f303031\t")})
        EXPECT_EQ(vst3_host::parse_uid_text(text), expected) << text;
}

TEST(ClassUidText, RefusesOtherShapesNamingTheTextAsGiven) {
    // In turn: 31 digits, 33 digits, hyphens, braces, a g in the last place, nothing, and a space
    // inside. Trimming works on the ends alone, so the inner space is not skipped.
    const char* cases[] = {
        "4d72766b54736c79417564696f30303",    "4d72766b54736c79417564696f3030311",
        "4d72766b-54736c79-417564696f303031", "{4d72766b54736c79417564696f303031}",
        " 4d72766b54736c79417564696f30303g ", "",
        "4d72766b54736c7941756469 6f303031",
    };
    for (const char* text : cases) {
        const auto parsed = vst3_host::parse_uid_text(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, std::string("invalid VST3 UID string: ") + text);
    }
}

TEST(TextFields, StopAtTheFirstNulAndReplaceBrokenSequences) {
    const char eight[8] = {'a', 'b', '\0', 'c', 'd', 'e', 'f', 'g'};
    EXPECT_EQ(vst3_host::text_from_char8(eight), "ab");
    // 0xD83C and 0xDFB8 pair up into U+1F3B8. The lone low half 0xDC00 and the high half 0xD800 at
    // the end each become U+FFFD, and the latter must not make the reader look past the array for
    // a partner.
    const char16_t wide[6] = {u'\u00E9', 0xD83C, 0xDFB8, 0xDC00, u'x', 0xD800};
    EXPECT_EQ(vst3_host::text_from_char16(wide), "\u00E9\U0001F3B8\uFFFDx\uFFFD");
}

TEST(ClassKinds, InstrumentAndEffectFollowTheSubCategories) {
    // Effect does not simply mean "not an instrument": a class is an effect if it names Fx or if
    // it lacks Instrument, so Instrument|Fx is both and an empty text is an effect.
    const struct {
        const char* sub_categories;
        bool instrument;
        bool effect;
    } cases[] = {
        {"Instrument|Synth", true, false}, {"Fx|Delay", false, true},
        {"fX", false, true},               {"Instrument|Fx", true, true},
        {"", false, true},                 {"Analyzer", false, true},
        {"INSTRUMENT", true, false},
    };
    for (const auto& c : cases) {
        PluginDescriptor descriptor;
        descriptor.sub_categories = c.sub_categories;
        EXPECT_EQ(vst3_host::is_instrument_class(descriptor), c.instrument) << c.sub_categories;
        EXPECT_EQ(vst3_host::is_effect_class(descriptor), c.effect) << c.sub_categories;
    }
}

}  // namespace
