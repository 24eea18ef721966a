/*
 * Checks the validators for style manifests, engines and locale tags, along with the legacy-timbre
 * test and the duplicate-locale lookup, down to the exact error text. Most tests start from a
 * known good value, change one thing through a callback and compare the outcome. The largest one
 * works the other way round: it carries a single broken manifest through a list of repairs, so
 * there the order of the rows matters. In the other tables each row stands alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "arranger/style/manifest.hpp"

namespace arranger::style {
namespace {

using Kind = StyleRegistryErrorKind;
using sequencer::TimeSignature;

// NaN makes every ordered comparison false, so a range test written as "below minimum or above
// maximum" would let it through. The tests use it to prove that the finite check is really made.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Overrides with one field set (designated initializers would leave g++ 12 warning about the
// fields they omit).
StyleMetadataOverride with_display_name(std::string text) {
    StyleMetadataOverride o;
    o.display_name = std::move(text);
    return o;
}
StyleMetadataOverride with_description(std::string text) {
    StyleMetadataOverride o;
    o.description = std::move(text);
    return o;
}
StyleMetadataOverride with_genre(std::string text) {
    StyleMetadataOverride o;
    o.genre = std::move(text);
    return o;
}
StyleMetadataOverride with_tags(std::vector<std::string> tags) {
    StyleMetadataOverride o;
    o.tags = std::move(tags);
    return o;
}

// The baseline must pass validation untouched, since the tests blame a failure on the change they
// made to it. Schema version 2 matters here: schema 1 accepts only the legacy timbre, so a timbre
// tuned freely needs the later version.
StyleManifest valid_manifest() {
    StyleManifest m{.id = *new_style_id("test-style"),
                    .metadata = {.display_name = "Test",
                                 .description = "A style for tests.",
                                 .genre = "Rock",
                                 .tags = {"one", "two"},
                                 .default_locale = "en",
                                 .localizations = {}},
                    .supported_time_signatures = {{4, 4}, {3, 4}},
                    .engine = {},
                    .timbre = {},
                    .schema_version = 2,
                    .recipe_revision = 3,
                    .tempo = {60.0f, 120.0f, 180.0f},
                    .family = StyleFamily::Rock};
    m.metadata.localizations.emplace("zh-CN", with_display_name("测试"));
    m.timbre.bass_brightness = 0.7f;
    return m;
}

// The message of an InvalidManifest error holds the whole rendered text, prefix included, so
// expected strings are built with the same prefix.
std::string invalid(std::string detail) { return "invalid style manifest: " + detail; }

// Starts from a manifest that breaks every rule, and repairs one rule at a time: each repair must
// uncover the next check, proving both the texts and the order of the checks.
TEST(ValidateStyleManifest, ReportsEveryFailureInCheckOrder) {
    StyleManifest m = valid_manifest();
    m.recipe_revision = 0;
    // A catalog recipe needs revision 4 or later and no phrase recipe. Both conditions are broken
    // and share one message, so that message is expected twice: once after the revision becomes 3,
    // and again after it becomes 4 while the phrase recipe is still set.
    m.engine.catalog_recipe = BuiltinStyle::ModernPop;
    m.engine.phrase_recipe = 5;
    m.schema_version = 3;
    // new_style_id would refuse "Pop", so the unchecked constructor is the way to get a bad id
    // into a manifest and reach the validator's own id check.
    m.id = StyleId::unchecked("Pop");
    m.metadata.display_name = "   ";
    m.metadata.description = std::string(2049, 'd');
    m.metadata.genre = "\t";
    m.metadata.tags = std::vector<std::string>(17, "tag");
    m.metadata.default_locale = "en_US";
    // Adds the keys "xa" to "xq", 17 distinct ones, beside the "zh-CN" entry already there. The
    // map then holds 18 locales, above the limit of 16.
    for (char c = 'a'; c < 'a' + 17; ++c) {
        m.metadata.localizations.emplace(std::string("x") + c, with_genre("g"));
    }
    // Two faults in one field. NaN trips the range check first; once the minimum becomes 100, the
    // values 100, 130, 120 are in range but out of order, because the preferred tempo exceeds the
    // maximum.
    m.tempo = {kNaN, 130.0f, 120.0f};
    m.supported_time_signatures = {};
    m.engine.bass_subdivision = 0;
    // Several of these values lie just past their limit, such as 0.46 against 0.45 or 65 against
    // 64. Many of the repairs then move the value exactly onto the limit, which shows that the
    // limit itself is allowed.
    m.engine.swing = 0.46f;
    m.engine.groove_feel = rhythm::Feel{rhythm::FeelKind::Swing, 3.5f};
    m.engine.bass_intensity = 1.3f;
    m.engine.drum_intensity = -0.1f;
    m.engine.bass_octave_chance = 1.5f;
    m.engine.fill_probability = kNaN;
    m.engine.fill_density = 2.0f;
    m.engine.humanize_scale = 2.5f;
    m.engine.drum_velocity_variation = 65;
    m.timbre.schema_version = 2;
    m.timbre.drums_noise = std::numeric_limits<float>::infinity();

    struct Step {
        // The kind and message are what the validator must report before repair runs. The repair
        // then removes that failure and may plant the next one in the same field.
        Kind kind;
        std::string message;
        std::function<void(StyleManifest&)> repair;
    };
    // Where a field has several checks, its repair swaps one fault for the next. The display name
    // goes from blank to 129 bytes to "Pop", which covers the blank check, the length check and
    // the accepted value in turn. Moving a row therefore breaks the rows after it.
    const Step steps[] = {
        {Kind::InvalidManifest, invalid("recipeRevision must be nonzero"),
         [](auto& m) { m.recipe_revision = 3; }},
        {Kind::InvalidManifest,
         invalid("catalogRecipe requires recipeRevision >= 4 and cannot coexist with phraseRecipe"),
         [](auto& m) { m.recipe_revision = 4; }},
        {Kind::InvalidManifest,
         invalid("catalogRecipe requires recipeRevision >= 4 and cannot coexist with phraseRecipe"),
         [](auto& m) { m.engine.phrase_recipe.reset(); }},
        {Kind::UnsupportedSchemaVersion,
         "unsupported style manifest schema version 3; maximum supported is 2",
         [](auto& m) { m.schema_version = 1; }},
        {Kind::InvalidStyleId,
         "invalid style id `Pop`; use 1..=64 UTF-8 bytes of lowercase ASCII letters, digits, '.', "
         "'_' or '-'",
         [](auto& m) { m.id = *new_style_id("pop"); }},
        {Kind::InvalidManifest, invalid("metadata.displayName cannot be blank"),
         [](auto& m) { m.metadata.display_name = std::string(129, 'n'); }},
        {Kind::InvalidManifest, invalid("metadata.displayName cannot exceed 128 UTF-8 bytes"),
         [](auto& m) { m.metadata.display_name = "Pop"; }},
        {Kind::InvalidManifest, invalid("metadata.description cannot exceed 2048 UTF-8 bytes"),
         [](auto& m) { m.metadata.description = "  "; }},
        {Kind::InvalidManifest, invalid("metadata.genre cannot be blank"),
         [](auto& m) { m.metadata.genre = std::string(97, 'g'); }},
        {Kind::InvalidManifest, invalid("metadata.genre cannot exceed 96 UTF-8 bytes"),
         [](auto& m) { m.metadata.genre = "Pop"; }},
        {Kind::InvalidManifest, invalid("metadata.tags cannot contain more than 16 values"),
         [](auto& m) { m.metadata.tags = {"fine", " "}; }},
        {Kind::InvalidManifest, invalid("metadata.tags[] cannot be blank"),
         [](auto& m) { m.metadata.tags = {"fine", std::string(65, 't')}; }},
        {Kind::InvalidManifest, invalid("metadata.tags[] cannot exceed 64 UTF-8 bytes"),
         [](auto& m) { m.metadata.tags = {}; }},
        {Kind::InvalidManifest,
         invalid("metadata.defaultLocale must be a 2..=35-byte BCP-47-style locale tag"),
         [](auto& m) { m.metadata.default_locale = "en"; }},
        {Kind::InvalidManifest, invalid("metadata.localizations cannot contain more than 16 locales"),
         [](auto& m) {
             // Replaces the whole map, so the count is fine again and the one-letter key "e" is
             // the next thing to fail.
             m.metadata.localizations = {{"e", with_genre("g")}};
         }},
        {Kind::InvalidManifest,
         invalid("metadata.localizations locale must be a 2..=35-byte BCP-47-style locale tag"),
         [](auto& m) {
             // "EN" is a well-formed tag, but it equals the default locale "en" once ASCII case is
             // ignored, so it reaches the next check and fails there.
             m.metadata.localizations = {{"EN", with_genre("g")}};
         }},
        {Kind::InvalidManifest,
         invalid("metadata.localizations.EN duplicates metadata.defaultLocale; put canonical copy "
                 "in the base metadata fields"),
         [](auto& m) {
             // "ZH-cn" sorts first by bytes, so the later key "zh-CN" is the duplicate.
             m.metadata.localizations = {{"zh-CN", with_genre("g")},
                                         {"ZH-cn", with_genre("g")}};
         }},
        {Kind::InvalidManifest, invalid("metadata.localizations contains duplicate locale `zh-CN`"),
         [](auto& m) { m.metadata.localizations = {{"zh-CN", StyleMetadataOverride{}}}; }},
        {Kind::InvalidManifest,
         invalid("metadata.localizations.zh-CN must override at least one metadata field"),
         [](auto& m) {
             // Tags alone are enough to make an override count as non-empty, which clears the last
             // localization check and exposes the tempo.
             m.metadata.localizations = {{"zh-CN", with_tags({"ok"})}};
         }},
        {Kind::InvalidManifest, invalid("tempo values must be finite and in 20..=320 BPM"),
         [](auto& m) { m.tempo.minimum_bpm = 100.0f; }},
        {Kind::InvalidManifest, invalid("tempo must satisfy minimumBpm <= preferredBpm <= maximumBpm"),
         [](auto& m) { m.tempo.maximum_bpm = 140.0f; }},
        {Kind::InvalidManifest, invalid("supportedTimeSignatures must contain at least one meter"),
         [](auto& m) {
             // All 17 entries are the same meter, so the list is both too long and full of
             // duplicates. Expecting the length message proves that the count is checked first.
             m.supported_time_signatures.assign(17, TimeSignature{4, 4});
         }},
        {Kind::InvalidManifest, invalid("supportedTimeSignatures cannot contain more than 16 meters"),
         [](auto& m) {
             // The duplicate 4/4 comes before the invalid 33/4, yet the invalid meter must be
             // reported. A loop that tested validity and duplication together, entry by entry,
             // would stop at the second 4/4 and fail this step.
             m.supported_time_signatures = {{4, 4}, {4, 4}, {33, 4}};
         }},
        {Kind::InvalidManifest,
         invalid("supportedTimeSignatures contains an invalid meter: invalid song model: "
                 "time-signature numerator 33 must be in 1..=32"),
         [](auto& m) {
             // The two 4/4 entries are not neighbours, so comparing only adjacent meters would
             // miss the duplicate.
             m.supported_time_signatures = {{4, 4}, {3, 4}, {4, 4}};
         }},
        {Kind::InvalidManifest, invalid("supportedTimeSignatures contains a duplicate meter"),
         [](auto& m) { m.supported_time_signatures = {{4, 4}, {3, 4}}; }},
        {Kind::InvalidManifest, invalid("engine subdivisions must be in 1..=8"),
         [](auto& m) { m.engine.bass_subdivision = 8; }},
        {Kind::InvalidManifest, invalid("engine.swing must be finite and in 0..=0.45"),
         [](auto& m) { m.engine.swing = 0.45f; }},
        {Kind::InvalidManifest, invalid("engine.grooveFeel: swing ratio must be finite and in 1..=3"),
         [](auto& m) { m.engine.groove_feel->ratio = 3.0f; }},
        {Kind::InvalidManifest, invalid("engine.bassIntensity must be finite and in 0..=1.25"),
         [](auto& m) { m.engine.bass_intensity = 1.25f; }},
        {Kind::InvalidManifest, invalid("engine.drumIntensity must be finite and in 0..=1.25"),
         [](auto& m) { m.engine.drum_intensity = 0.0f; }},
        {Kind::InvalidManifest, invalid("engine.bassOctaveChance must be finite and in 0..=1"),
         [](auto& m) { m.engine.bass_octave_chance = 1.0f; }},
        {Kind::InvalidManifest, invalid("engine.fillProbability must be finite and in 0..=1"),
         [](auto& m) { m.engine.fill_probability = 0.5f; }},
        {Kind::InvalidManifest, invalid("engine.fillDensity must be finite and in 0..=1"),
         [](auto& m) { m.engine.fill_density = 0.5f; }},
        {Kind::InvalidManifest, invalid("engine.humanizeScale must be finite and in 0..=2"),
         [](auto& m) { m.engine.humanize_scale = 2.0f; }},
        {Kind::InvalidManifest, invalid("engine velocity variation must be in 0..=64"),
         [](auto& m) { m.engine.drum_velocity_variation = 64; }},
        {Kind::InvalidManifest, invalid("schema-v1 manifests cannot define a non-legacy timbre profile"),
         [](auto& m) { m.schema_version = 2; }},
        {Kind::UnsupportedTimbreSchemaVersion,
         "unsupported style timbre schema version 2; maximum supported is 1",
         [](auto& m) {
             // Bounds are checked only after the timbre's schema version passes. From here each
             // repair settles one timbre field and breaks the next, so the steps also fix the
             // order in which the fields are examined. Noise needs no planting, as it has been
             // infinite since the start.
             m.timbre.schema_version = 1;
             m.timbre.bass_brightness = 1.01f;
         }},
        {Kind::InvalidManifest, invalid("timbre.bass.brightness must be finite and in 0..=1"),
         [](auto& m) {
             // Exactly 1.0 must pass here, and 0.0 must pass for the sustain in the next step, so
             // both ends of the range are covered.
             m.timbre.bass_brightness = 1.0f;
             m.timbre.bass_sustain = -0.01f;
         }},
        {Kind::InvalidManifest, invalid("timbre.bass.sustain must be finite and in 0..=1"),
         [](auto& m) {
             m.timbre.bass_sustain = 0.0f;
             m.timbre.drums_brightness = kNaN;
         }},
        {Kind::InvalidManifest, invalid("timbre.drums.brightness must be finite and in 0..=1"),
         [](auto& m) {
             m.timbre.drums_brightness = 0.3f;
             m.timbre.drums_body = 2.0f;
         }},
        {Kind::InvalidManifest, invalid("timbre.drums.body must be finite and in 0..=1"),
         [](auto& m) {
             m.timbre.drums_body = 0.3f;
             m.timbre.drums_decay = -1.0f;
         }},
        {Kind::InvalidManifest, invalid("timbre.drums.decay must be finite and in 0..=1"),
         [](auto& m) { m.timbre.drums_decay = 0.3f; }},
        {Kind::InvalidManifest, invalid("timbre.drums.noise must be finite and in 0..=1"),
         [](auto& m) { m.timbre.drums_noise = 0.3f; }},
    };
    // One manifest is carried through the whole loop. If a step finds no error, ASSERT ends the
    // test, since there is no error to read and the later expectations would no longer match the
    // state of the manifest.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.message);
        const auto result = validate_style_manifest(m);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, step.kind);
        EXPECT_EQ(result.error().message, step.message);
        step.repair(m);
    }
    // With the last repair made, nothing may be left to report. A check that no step covers would
    // show up here if the starting manifest broke it.
    EXPECT_TRUE(validate_style_manifest(m).has_value());
}

TEST(ValidateStyleManifest, CountsLengthsInBytesAndBlanksByUnicodeSpace) {
    struct Case {
        const char* what;
        std::function<void(StyleManifest&)> change;
        std::string error;  // empty: valid
    };
    // 43 characters of three bytes each make 129 bytes, one over the display name limit of 128. A
    // validator that counted characters would see 43 and accept it.
    std::string han_129;  // 43 three-byte characters
    for (int i = 0; i < 43; ++i) han_129 += "\xE9\x9F\xB3";
    // A description may be empty, while a display name, genre or tag may not be blank. The bytes
    // E3 80 80 encode U+3000, the ideographic space, so trimming ASCII spaces alone would not find
    // that name blank. Spaces around visible text are accepted.
    const Case cases[] = {
        {"description of 2048 bytes", [](auto& m) { m.metadata.description.assign(2048, 'd'); }, ""},
        {"empty description", [](auto& m) { m.metadata.description.clear(); }, ""},
        {"display name of 128 bytes", [](auto& m) { m.metadata.display_name.assign(128, 'n'); }, ""},
        {"display name of 43 characters in 129 bytes",
         [&](auto& m) { m.metadata.display_name = han_129; },
         invalid("metadata.displayName cannot exceed 128 UTF-8 bytes")},
        {"display name of ideographic spaces",
         [](auto& m) { m.metadata.display_name = "\xE3\x80\x80\xE3\x80\x80"; },
         invalid("metadata.displayName cannot be blank")},
        {"display name with surrounding spaces", [](auto& m) { m.metadata.display_name = " Pop "; },
         ""},
        {"sixteen tags", [](auto& m) { m.metadata.tags.assign(16, "t"); }, ""},
        {"tag of 64 bytes", [](auto& m) { m.metadata.tags = {std::string(64, 't')}; }, ""},
        {"sixteen meters",
         [](auto& m) {
             m.supported_time_signatures.clear();
             // The meters run from 1/4 to 16/4. They have to differ, because sixteen copies of one
             // meter would satisfy the count but fail the duplicate check.
             for (std::uint8_t n = 1; n <= 16; ++n) m.supported_time_signatures.push_back({n, 4});
         },
         ""},
        {"meter with denominator 12",
         [](auto& m) { m.supported_time_signatures = {{4, 12}}; },
         invalid("supportedTimeSignatures contains an invalid meter: invalid song model: "
                 "time-signature denominator 12 must be a power of two in 1..=32")},
        {"override holding only tags",
         [](auto& m) {
             m.metadata.localizations = {{"pt-BR", with_tags({"a"})}};
         },
         ""},
        {"override with a blank genre",
         [](auto& m) {
             // Errors in an override carry the locale key in their path, here "zh-Hant-TW", so
             // that the author of a manifest can tell which translation is wrong.
             m.metadata.localizations = {{"zh-Hant-TW", with_genre(" ")}};
         },
         invalid("metadata.localizations.zh-Hant-TW.genre cannot be blank")},
        {"override with a long description",
         [](auto& m) {
             // Overrides obey the same limits as the base metadata: 2048 bytes for a description,
             // 128 for a display name and 16 for the number of tags.
             m.metadata.localizations = {
                 {"fr", with_description(std::string(2049, 'd'))}};
         },
         invalid("metadata.localizations.fr.description cannot exceed 2048 UTF-8 bytes")},
        {"override with a long display name",
         [](auto& m) {
             m.metadata.localizations = {
                 {"fr", with_display_name(std::string(129, 'd'))}};
         },
         invalid("metadata.localizations.fr.displayName cannot exceed 128 UTF-8 bytes")},
        {"override with seventeen tags",
         [](auto& m) {
             m.metadata.localizations = {
                 {"fr", with_tags(std::vector<std::string>(17, "t"))}};
         },
         invalid("metadata.localizations.fr.tags cannot contain more than 16 values")},
        {"override with a blank tag",
         [](auto& m) {
             // An empty tag counts as blank, just like one made of spaces, and it is found even
             // though the tag before it is fine.
             m.metadata.localizations = {{"fr", with_tags({"a", ""})}};
         },
         invalid("metadata.localizations.fr.tags[] cannot be blank")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh manifest, so the change made by one row cannot hide or cause a
        // failure in the next.
        StyleManifest m = valid_manifest();
        c.change(m);
        const auto result = validate_style_manifest(m);
        if (c.error.empty()) {
            // The streamed part is evaluated only when the expectation fails, so error() is read
            // only if there is an error.
            EXPECT_TRUE(result.has_value()) << result.error().message;
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.error);
        }
    }
}

TEST(ValidateStyleEngine, ChecksBassAndDrumValuesAlike) {
    struct Case {
        const char* what;
        std::function<void(StyleEngine&)> change;
        std::string error;
    };
    // Bass and drums share one message for subdivisions and one for velocity variation, so the
    // text cannot tell which side was tested. The repair list covers bass subdivision 0 and drum
    // variation 65; the rows here add drum subdivision 9 and bass variation 65, so that neither
    // side can be left out unnoticed.
    const Case cases[] = {
        {"drum subdivision 9", [](auto& e) { e.drum_subdivision = 9; },
         invalid("engine subdivisions must be in 1..=8")},
        {"bass subdivision 0", [](auto& e) { e.bass_subdivision = 0; },
         invalid("engine subdivisions must be in 1..=8")},
        {"bass velocity variation 65", [](auto& e) { e.bass_velocity_variation = 65; },
         invalid("engine velocity variation must be in 0..=64")},
        {"infinite swing", [](auto& e) { e.swing = std::numeric_limits<float>::infinity(); },
         invalid("engine.swing must be finite and in 0..=0.45")},
        {"negative humanize", [](auto& e) { e.humanize_scale = -0.0001f; },
         invalid("engine.humanizeScale must be finite and in 0..=2")},
        {"NaN swing ratio", [](auto& e) { e.groove_feel = rhythm::Feel{rhythm::FeelKind::Swing, kNaN}; },
         invalid("engine.grooveFeel: swing ratio must be finite and in 1..=3")},
        {"swing ratio below 1",
         [](auto& e) { e.groove_feel = rhythm::Feel{rhythm::FeelKind::Swing, 0.99f}; },
         invalid("engine.grooveFeel: swing ratio must be finite and in 1..=3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A default engine is valid, as the last line of this test confirms, so each failure comes
        // from the single change made to it.
        StyleEngine engine;
        c.change(engine);
        const auto result = validate_style_engine(engine);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.error);
    }
    EXPECT_TRUE(validate_style_engine(StyleEngine{}).has_value());
}

TEST(LocaleTag, AcceptsBcp47StyleTagsOnly) {
    struct Case {
        std::string tag;
        bool valid;
    };
    // The first subtag must consist of letters, which is why "123" fails while "abcdefgh-1" passes
    // with a digit later on. A subtag may have at most 8 characters and may not be empty, so a
    // leading or trailing '-' is refused. The long tag adds up to 3 + 8 + 1 + 8 + 1 + 8 + 6 = 35
    // bytes; one more digit makes 36.
    const Case cases[] = {
        {"en", true},
        {"zh-CN", true},
        {"pt-BR", true},
        {"zh-Hant-TW", true},
        {"abcdefgh-1", true},
        // 35 bytes, the longest tag.
        {"en-" + std::string(8, '1') + "-" + std::string(8, '2') + "-" + std::string(8, '3') +
             "-12345",
         true},
        {"e", false},
        {"en_US", false},
        {"123", false},
        {"en-", false},
        {"-en", false},
        {"abcdefghi", false},
        {"en-123456789", false},
        {"", false},
        // 36 bytes although every subtag is well formed.
        {"en-" + std::string(8, '1') + "-" + std::string(8, '2') + "-" + std::string(8, '3') +
             "-123456",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(is_locale_tag(c.tag), c.valid);
    }
}

TEST(StyleTimbre, OnlyTheExactLegacyTimbreIsLegacy) {
    EXPECT_TRUE(is_legacy_timbre(legacy_timbre()));
    struct Case {
        const char* what;
        std::function<void(StyleTimbre&)> change;
    };
    // Each row alters one field and leaves the rest legacy, so a comparison that skipped that
    // field would wrongly return true. The source kind, kit code and schema version count as much
    // as the numeric levels do.
    const Case cases[] = {
        {"bright bass", [](auto& t) { t.bass_brightness = 0.6f; }},
        {"NaN noise", [](auto& t) { t.drums_noise = kNaN; }},
        {"pick bass", [](auto& t) { t.bass_source_kind = BassSourceKind::Pick; }},
        {"kit 1", [](auto& t) { t.drum_kit_code = 1; }},
        {"schema 2", [](auto& t) { t.schema_version = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StyleTimbre timbre = legacy_timbre();
        c.change(timbre);
        EXPECT_FALSE(is_legacy_timbre(timbre));
    }
}

TEST(ValidateStyleManifest, SchemaOneAcceptsTheLegacyTimbreAndSchemaTwoAnyInBounds) {
    StyleManifest m = valid_manifest();
    m.schema_version = 1;
    // The baseline's own timbre is replaced, because under schema 1 anything but the legacy timbre
    // is rejected.
    m.timbre = legacy_timbre();
    EXPECT_TRUE(validate_style_manifest(m).has_value());
    m.schema_version = 2;
    // A bass brightness of 0.6 is in range but not legacy, as the table in the test above shows.
    // It is accepted here because the schema version was raised first.
    m.timbre.bass_brightness = 0.6f;
    EXPECT_TRUE(validate_style_manifest(m).has_value());
}

TEST(ValidateStyleManifest, AcceptsBoundaryEngineAndTempoValues) {
    StyleManifest m = valid_manifest();
    // Equal values meet minimum <= preferred <= maximum, and 20 is the lowest tempo allowed, so
    // this passes only if both the order and the range comparisons are inclusive.
    m.tempo = {20.0f, 20.0f, 20.0f};
    m.engine.swing = 0.45f;
    m.engine.groove_feel = rhythm::Feel{rhythm::FeelKind::Swing, 1.0f};
    m.engine.bass_velocity_variation = 64;
    EXPECT_TRUE(validate_style_manifest(m).has_value());
    // The ratio of a Triplet or Straight feel is never read.
    m.engine.groove_feel = rhythm::Feel{rhythm::FeelKind::Triplet, kNaN};
    EXPECT_TRUE(validate_style_manifest(m).has_value());
    // The values are still in ascending order, so only the lower bound can be at fault: 19.9 is
    // below 20. The Triplet feel with its NaN ratio stays in place and does not affect the result.
    m.tempo = {19.9f, 20.0f, 20.0f};
    EXPECT_EQ(validate_style_manifest(m).error().message,
              invalid("tempo values must be finite and in 20..=320 BPM"));
}

TEST(HasEarlierDuplicateLocale, ComparesEarlierKeysIgnoringAsciiCase) {
    // Indices follow the map's byte order, in which uppercase letters sort before lowercase ones:
    // "EN-gb" is 0, "en-GB" is 1, "fr" is 2 and "zh-CN" is 3.
    const std::map<std::string, StyleMetadataOverride> map{
        {"EN-gb", {}}, {"en-GB", {}}, {"fr", {}}, {"zh-CN", {}}};
    // Only keys before the index are compared, so the first of two matching locales is not a
    // duplicate and the second one is. This way a pair is reported once, under its later key.
    EXPECT_FALSE(has_earlier_duplicate_locale(map, 0));
    EXPECT_TRUE(has_earlier_duplicate_locale(map, 1));
    EXPECT_FALSE(has_earlier_duplicate_locale(map, 2));
    EXPECT_FALSE(has_earlier_duplicate_locale(map, 3));
    // An index past the four entries yields false.
    EXPECT_FALSE(has_earlier_duplicate_locale(map, 9));
}

}  // namespace
}  // namespace arranger::style
