/*
 * Checks the path from locale text to the language the interface uses. Tag parsing sits at the
 * bottom: the environment reader yields a list of tags, a filter picks the first allowed language
 * from it, and start-up weighs a stored selection against that list. The choice tests keep their
 * state in a harness context, so a saved selection has to be loaded before init_language runs if
 * it is to win. Tables of cases cover parsing and environment order, and random bytes check that
 * parsing copes with malformed text.
 */
#include <cstdint>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "dravo/i18n/language.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/i18n/system_languages.hpp"
#include "gui/testing/ui_harness.hpp"

namespace dravo {
namespace {

TEST(LocaleTag, MapsTagsToLanguages) {
    struct Case {
        std::string_view tag;
        Language expected;
    };
    // For Chinese a script subtag outranks the region: zh-HK is Traditional, yet zh-Hans-HK is
    // Simplified and zh-Hant-CN is Traditional. Another script gives None, as zh-Latn shows, but
    // zh-12ab contains digits and so does not count as a script. A malformed tail such as the one
    // in de_DE! rejects the whole tag.
    const Case cases[] = {
        {"en_US.UTF-8", Language::English},
        {"C", Language::English},
        {"POSIX", Language::English},
        {"C.UTF-8", Language::English},
        {"de_DE@euro", Language::German},
        {"  fr  ", Language::French},
        {"pt-BR", Language::Portuguese},
        {"zh", Language::SimplifiedChinese},
        {"zh-CN", Language::SimplifiedChinese},
        {"zh-SG", Language::SimplifiedChinese},
        {"zh-Hans-HK", Language::SimplifiedChinese},
        {"zh_TW", Language::TraditionalChinese},
        {"zh-HK", Language::TraditionalChinese},
        {"zh-MO", Language::TraditionalChinese},
        {"zh-Hant-CN", Language::TraditionalChinese},
        {"zh-yue-HK", Language::TraditionalChinese},
        {"zh-Latn", Language::None},
        {"zh-12ab", Language::SimplifiedChinese},
        {"sr-Latn", Language::None},
        {"eng", Language::None},
        {"en-", Language::None},
        {"", Language::None},
        {"ja_JP.eucJP", Language::Japanese},
        {"KO-kr", Language::Korean},
        {"es_419", Language::Spanish},
        {"ru_RU.KOI8-R", Language::Russian},
        {"de-toolongsubtag", Language::None},
        {"de_DE!", Language::None},
        {"de-a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q-r-s-t", Language::German},  // later subtags only checked
        {"zh-aaa-bbb-ccc-tw", Language::TraditionalChinese},  // three extended subtags skipped
        {"zh-aaa-bbb-ccc-ddd", Language::SimplifiedChinese},  // a fourth is the region: any other length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(parse_locale_tag(c.tag), c.expected);
    }
}

// Ten languages and None share the values 0 to 10, hence the bound. Beyond that the test asks just
// that parsing returns.
TEST(LocaleTag, AnyBytesGiveALanguageOrNone) {
    std::mt19937 rng(68);
    // The length 5 is spelled out because a plain literal would end at the embedded null and leave
    // only "de".
    std::vector<std::string> inputs = {std::string(65536, 'a'), std::string("de\0DE", 5), "\xff\xfe", "zh-\xe4\xb8\xad",
                                       std::string(65536, '-'), "zh-aaa-bbb-ccc-ddd-hk"};
    for (int i = 0; i < 2000; ++i) {
        std::string s(rng() % 40, '\0');
        // About one character in four comes from a 12-character set of tag letters and separators,
        // so that some strings get past the first checks; the rest are arbitrary bytes.
        for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? "zhen-_TWa@. "[rng() % 12] : rng());
        inputs.push_back(std::move(s));
    }
    for (const std::string& s : inputs) {
        const auto l = static_cast<unsigned>(parse_locale_tag(s));
        EXPECT_LE(l, 10u);
    }
}

// Both arrays follow the order of kAllLanguages, so a language added or moved there needs the same
// change here.
TEST(LanguageNames, CodesAndDisplayNames) {
    const char* codes[] = {"en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"};
    const char* names[] = {"English", "简体中文", "繁體中文", "日本語", "한국어", "Deutsch", "Français", "Español", "Português", "Русский"};
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
        EXPECT_EQ(language_code(kAllLanguages[i]), codes[i]);
        EXPECT_EQ(language_display_name(kAllLanguages[i]), names[i]);
        EXPECT_EQ(parse_locale_tag(codes[i]), kAllLanguages[i]);  // every code reads back
    }
    EXPECT_EQ(language_code(Language::None), "");
    EXPECT_EQ(language_from_byte(200), Language::None);
    EXPECT_EQ(or_english(Language::None), Language::English);
}

TEST(FormatPercent, NoBreakSpaceWhereTheLanguageWritesOne) {
    EXPECT_EQ(format_percent(Language::French, 42), "42\u00A0%");
    EXPECT_EQ(format_percent(Language::German, 0), "0\u00A0%");
    EXPECT_EQ(format_percent(Language::Spanish, 100), "100\u00A0%");
    // The largest 32-bit unsigned value, which would print as -1 if it passed through a signed
    // int.
    EXPECT_EQ(format_percent(Language::Russian, 4294967295u), "4294967295\u00A0%");
    EXPECT_EQ(format_percent(Language::Japanese, 42), "42%");
    EXPECT_EQ(format_percent(Language::English, 7), "7%");
    EXPECT_EQ(format_percent(Language::None, 7), "7%");
}

TEST(SystemLanguages, LinuxEnvironmentOrder) {
    struct Case {
        std::map<std::string, std::string> env;
        Language expected;
    };
    // LANGUAGE is a colon-separated list that beats LANG, but only once a locale other than C or
    // POSIX is set. In the fourth case "xx", the empty entry and "it" are passed over before pt_BR
    // matches.
    const Case cases[] = {
        {{{"LANGUAGE", "fr:de"}, {"LANG", "de_DE"}}, Language::French},
        {{{"LC_ALL", "C"}, {"LANGUAGE", "de"}}, Language::English},
        {{}, Language::None},
        {{{"LANGUAGE", "xx::it:pt_BR"}, {"LANG", "de_DE.UTF-8"}}, Language::Portuguese},
        {{{"LANGUAGE", "de"}}, Language::None},  // no locale set means the C locale
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "ko_KR"}}, Language::Japanese},
        {{{"LANG", "POSIX"}, {"LANGUAGE", "ru"}}, Language::English},
    };
    for (const Case& c : cases) {
        // A map stands in for the process environment. Unset names give nullptr, which keeps them
        // apart from names set to an empty string, such as LC_ALL in the sixth case.
        const auto list = preferred_ui_languages([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(first_allowed_language(list, kAllLanguages), c.expected);
    }
    const std::string german[] = {"de_DE"};
    const Language only_french[] = {Language::French};
    // With no allowed match the result is None; the fallback to English is left to the caller.
    EXPECT_EQ(first_allowed_language(german, only_french), Language::None);
}

TEST(LanguageChoice, SelectionBeatsTheSystemAndSurvivesTheSettingsText) {
    const std::vector<std::string> german = {"de_DE.UTF-8"};
    std::string saved;
    {
        gui::testing::UiHarness h;
        EXPECT_EQ(active_language(h.ctx()), Language::None);
        init_language(h.ctx(), german);
        EXPECT_EQ(active_language(h.ctx()), Language::German);
        EXPECT_FALSE(read_language_selection(h.ctx()).has_value());  // start-up writes no selection
        store_language_selection(h.ctx(), Language::Japanese);
        EXPECT_EQ(active_language(h.ctx()), Language::Japanese);
        EXPECT_EQ(read_language_selection(h.ctx()), "ja");
        saved = h.ctx().save_settings();
    }
    // A second harness plays the restarted program: nothing carries over except the saved text.
    gui::testing::UiHarness h;
    h.ctx().load_settings(saved);
    EXPECT_EQ(read_language_selection(h.ctx()), "ja");
    init_language(h.ctx(), german);
    // German here would mean that the restored selection was ignored.
    EXPECT_EQ(active_language(h.ctx()), Language::Japanese);
}

TEST(LanguageChoice, UnusableSelectionsCountAsNone) {
    const std::vector<std::string> german = {"de"};
    {
        gui::testing::UiHarness h;  // a selection naming no language
        h.ctx().memory().insert_persisted(language_selection_id(), std::string("tlh"));
        init_language(h.ctx(), german);
        EXPECT_EQ(active_language(h.ctx()), Language::German);
    }
    {
        gui::testing::UiHarness h;  // a selection stored as a number is not text
        h.ctx().memory().insert_persisted(language_selection_id(), std::int32_t{5});
        EXPECT_FALSE(read_language_selection(h.ctx()).has_value());
        // With neither a usable selection nor a system language, start-up settles on English.
        init_language(h.ctx(), {});
        EXPECT_EQ(active_language(h.ctx()), Language::English);
    }
    {
        gui::testing::UiHarness h;
        store_language_selection(h.ctx(), Language::None);
        EXPECT_FALSE(read_language_selection(h.ctx()).has_value());
        EXPECT_EQ(active_language(h.ctx()), Language::None);
        // The active language is kept as a byte in temporary memory, so a value outside the known
        // range must read back as None.
        h.ctx().memory().insert_temp(active_language_id(), std::uint8_t{77});
        EXPECT_EQ(active_language(h.ctx()), Language::None);
    }
}

}  // namespace
}  // namespace dravo
