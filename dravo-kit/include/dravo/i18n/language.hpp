// The ten UI languages, their codes and names, reading a locale tag, and whole-number percentages
// as each language writes them.
//
//   dravo::Language lang = dravo::parse_locale_tag("de_DE.UTF-8");   // German
//   std::string p = dravo::format_percent(lang, 42);                 // "42\u00A0%"
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dravo {

enum class Language : std::uint8_t {
    English = 0,
    SimplifiedChinese = 1,
    TraditionalChinese = 2,
    Japanese = 3,
    Korean = 4,
    German = 5,
    French = 6,
    Spanish = 7,
    Portuguese = 8,
    Russian = 9,
    None = 10,  // nothing stored, or a tag that names no supported language; reads as English
};

inline constexpr std::size_t kLanguageCount = 10;
inline constexpr std::array<Language, kLanguageCount> kAllLanguages = {
    Language::English, Language::SimplifiedChinese, Language::TraditionalChinese, Language::Japanese,
    Language::Korean,  Language::German,            Language::French,             Language::Spanish,
    Language::Portuguese, Language::Russian};

// The byte as a language; anything above 9 is None.
Language language_from_byte(std::uint8_t value);
// None becomes English; every other language stays.
constexpr Language or_english(Language l) { return l == Language::None ? Language::English : l; }

// "en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"; empty for None.
std::string_view language_code(Language language);
// Each language's name in that language ("Deutsch"); empty for None.
std::string_view language_display_name(Language language);

// A locale tag ("de_DE.UTF-8", "zh-Hant-HK", "C") as a language, or None.
Language parse_locale_tag(std::string_view text);

// The decimal digits of `value` and "%", with a no-break space between them in German, French,
// Spanish and Russian.
std::string format_percent(Language language, std::uint32_t value);

}  // namespace dravo
