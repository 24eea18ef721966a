/*
 * Converts between languages and their codes, names, stored numbers and locale tags, and formats
 * percentages by language. A tag is trimmed, cut before its encoding or modifier, split into
 * lowered subtags and matched on the first one. Chinese alone looks further, to tell Simplified
 * from Traditional. Input that matches nothing gives Language::None.
 */
#include "dravo/i18n/language.hpp"

#include <fmt/format.h>


#include "support/ascii.hpp"
#include "support/unicode_text.hpp"

namespace dravo {
namespace {

struct LanguageInfo {
    std::string_view code;
    std::string_view name;
};

// Indexed by the numeric value of Language, so rows must stay in the order of its enumerators.
constexpr std::array<LanguageInfo, kLanguageCount> kInfo = {{
    {"en", "English"},
    {"zh-CN", "简体中文"},
    {"zh-Hant", "繁體中文"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"de", "Deutsch"},
    {"fr", "Français"},
    {"es", "Español"},
    {"pt", "Português"},
    {"ru", "Русский"},
}};

// Knows lower case only, as does all_letters; split_subtags lowers each character before it tests
// or stores it.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool all_letters(std::string_view s) {
    for (char c : s) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

// Only the first subtags decide; later ones are checked for form but not kept.
constexpr std::size_t kKeptSubtags = 5;

// Holds the subtags in fixed buffers, without allocation. Read only indexes below kept(), since
// `count` may be larger than the arrays.
struct Subtags {
    std::array<std::array<char, 8>, kKeptSubtags> text{};
    std::array<std::size_t, kKeptSubtags> size{};
    std::size_t count = 0;  // all subtags, kept or not

    std::string_view operator[](std::size_t i) const { return {text[i].data(), size[i]}; }
    std::size_t kept() const { return count < kKeptSubtags ? count : kKeptSubtags; }
};

// The first subtag after any extended ones decides alone. "zh-yue-hant-hk" skips "yue" and gives
// Traditional at "hant"; "zh-hans-tw" gives Simplified, as the region is never reached.
Language chinese(const Subtags& subtags) {
    std::size_t i = 1;
    // Extended language subtags ("yue"), looking no further than the fourth subtag.
    while (i < subtags.kept() && i < 4 && subtags[i].size() == 3 && all_letters(subtags[i])) ++i;
    if (i >= subtags.kept()) return Language::SimplifiedChinese;
    const std::string_view s = subtags[i];
    if (s.size() == 2) {
        return (s == "tw" || s == "hk" || s == "mo") ? Language::TraditionalChinese : Language::SimplifiedChinese;
    }
    if (s.size() == 4) {
        if (s == "hans") return Language::SimplifiedChinese;
        if (s == "hant") return Language::TraditionalChinese;
        // Another script, such as "latn", is not one of the two offered, so it gives None. Four
        // characters with a digit are no script and keep the Simplified default.
        return all_letters(s) ? Language::None : Language::SimplifiedChinese;
    }
    return Language::SimplifiedChinese;
}

// Splits at "-" and "_" into lowered subtags of 1 to 8 ASCII letters or digits; false when a
// subtag breaks that form.
bool split_subtags(std::string_view tag, Subtags& out) {
    std::size_t start = 0;
    while (true) {
        const std::size_t end = tag.find_first_of("-_", start);
        const std::string_view sub = tag.substr(start, end == std::string_view::npos ? end : end - start);
        // Empty subtags come from a leading, doubled or trailing separator.
        if (sub.empty() || sub.size() > 8) return false;
        // Counts every subtag, while the writes below stop at kKeptSubtags to stay inside the
        // arrays.
        const std::size_t n = out.count++;
        for (std::size_t i = 0; i < sub.size(); ++i) {
            const char c = support::ascii_lower(sub[i]);
            if (!is_ascii_alnum(c)) return false;
            if (n < kKeptSubtags) out.text[n][i] = c;
        }
        if (n < kKeptSubtags) out.size[n] = sub.size();
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace

// For numbers read back from storage: one outside the known range becomes None instead of an
// invalid enumerator.
Language language_from_byte(std::uint8_t value) {
    return value < kLanguageCount ? static_cast<Language>(value) : Language::None;
}

std::string_view language_code(Language language) {
    const auto i = static_cast<std::size_t>(language);
    return i < kLanguageCount ? kInfo[i].code : std::string_view{};
}

std::string_view language_display_name(Language language) {
    const auto i = static_cast<std::size_t>(language);
    return i < kLanguageCount ? kInfo[i].name : std::string_view{};
}

// Example: " de_DE.UTF-8 " is trimmed, cut to "de_DE" and split into "de" and "de", which gives
// German.
Language parse_locale_tag(std::string_view text) {
    text = support::trim_unicode_space(text);
    if (auto cut = text.find_first_of(".@"); cut != std::string_view::npos) text = text.substr(0, cut);
    // The cut can expose new trailing space, as in "en .UTF-8", which would fail the subtag check.
    text = support::trim_unicode_space(text);
    if (support::equal_ignoring_ascii_case(text, "c") || support::equal_ignoring_ascii_case(text, "posix")) {
        return Language::English;
    }
    Subtags parts;
    if (text.empty() || !split_subtags(text, parts)) return Language::None;

    const std::string_view first = parts[0];
    if (first.size() != 2) return Language::None;
    if (first == "zh") return chinese(parts);
    struct Pair {
        std::string_view code;
        Language language;
    };
    static constexpr Pair kPlain[] = {{"en", Language::English}, {"ja", Language::Japanese},
                                      {"ko", Language::Korean},  {"de", Language::German},
                                      {"fr", Language::French},  {"es", Language::Spanish},
                                      {"pt", Language::Portuguese}, {"ru", Language::Russian}};
    // The region plays no part here: "pt-BR" and "pt-PT" both give Portuguese.
    for (const Pair& p : kPlain) {
        if (p.code == first) return p.language;
    }
    return Language::None;
}

std::string format_percent(Language language, std::uint32_t value) {
    switch (language) {
        case Language::German:
        case Language::French:
        case Language::Spanish:
        case Language::Russian:
            // The no-break space keeps number and sign on one line: 12 gives "12 %" here and "12%"
            // in the default case.
            return fmt::format("{}\u00A0%", value);
        default:
            return fmt::format("{}%", value);
    }
}

}  // namespace dravo
