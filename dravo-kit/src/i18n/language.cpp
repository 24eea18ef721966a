#include "dravo/i18n/language.hpp"

#include <fmt/format.h>

#include <span>

#include "support/ascii.hpp"
#include "support/unicode_text.hpp"

namespace dravo {
namespace {

struct LanguageInfo {
    std::string_view code;
    std::string_view name;
};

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

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool all_letters(std::string_view s) {
    for (char c : s) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

// Subtags of a tag already lowered and with "_" turned into "-"; at most this many are looked
// at, which bounds the work on hostile input.
constexpr std::size_t kMaxSubtags = 16;

Language chinese(std::span<const std::string_view> subtags) {
    std::size_t i = 1;
    // Extended language subtags ("yue"), looking no further than the fourth subtag.
    while (i < subtags.size() && i < 4 && subtags[i].size() == 3 && all_letters(subtags[i])) ++i;
    if (i >= subtags.size()) return Language::SimplifiedChinese;
    const std::string_view s = subtags[i];
    if (s.size() == 2) {
        return (s == "tw" || s == "hk" || s == "mo") ? Language::TraditionalChinese : Language::SimplifiedChinese;
    }
    if (s.size() == 4) {
        if (s == "hans") return Language::SimplifiedChinese;
        if (s == "hant") return Language::TraditionalChinese;
        return all_letters(s) ? Language::None : Language::SimplifiedChinese;
    }
    return Language::SimplifiedChinese;
}

}  // namespace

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

Language parse_locale_tag(std::string_view text) {
    text = support::trim_unicode_space(text);
    if (auto cut = text.find_first_of(".@"); cut != std::string_view::npos) text = text.substr(0, cut);
    text = support::trim_unicode_space(text);
    if (support::equal_ignoring_ascii_case(text, "c") || support::equal_ignoring_ascii_case(text, "posix")) {
        return Language::English;
    }
    // A well-formed tag is at most kMaxSubtags subtags of at most 8 characters.
    if (text.empty() || text.size() > kMaxSubtags * 9) return Language::None;

    char lowered[kMaxSubtags * 9];
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i] == '_' ? '-' : support::ascii_lower(text[i]);
        lowered[i] = c;
    }
    const std::string_view tag(lowered, text.size());
    std::array<std::string_view, kMaxSubtags> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = tag.find('-', start);
        const std::string_view sub = tag.substr(start, dash == std::string_view::npos ? dash : dash - start);
        if (sub.empty() || sub.size() > 8 || count == kMaxSubtags) return Language::None;
        for (char c : sub) {
            if (!is_ascii_alnum(c)) return Language::None;
        }
        parts[count++] = sub;
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }

    const std::string_view first = parts[0];
    if (first.size() != 2) return Language::None;
    if (first == "zh") return chinese({parts.data(), count});
    struct Pair {
        std::string_view code;
        Language language;
    };
    static constexpr Pair kPlain[] = {{"en", Language::English}, {"ja", Language::Japanese},
                                      {"ko", Language::Korean},  {"de", Language::German},
                                      {"fr", Language::French},  {"es", Language::Spanish},
                                      {"pt", Language::Portuguese}, {"ru", Language::Russian}};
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
            return fmt::format("{}\u00A0%", value);
        default:
            return fmt::format("{}%", value);
    }
}

}  // namespace dravo
