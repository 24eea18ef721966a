/*
 * Lists the user's preferred languages from environment variables and picks the first one a caller
 * allows. The environment comes in through a function, so the order of preference can be worked
 * out without touching the real process environment.
 */
#include "dravo/i18n/system_languages.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "support/ascii.hpp"

namespace dravo {
namespace {

// "C", "POSIX" and their encoding or modifier forms ("C.UTF-8") name the untranslated locale.
bool is_untranslated_locale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale.empty() || support::equal_ignoring_ascii_case(locale, "c") ||
           support::equal_ignoring_ascii_case(locale, "posix");
}

}  // namespace

// The first non-empty variable gives the locale. LANGUAGE "de:fr" with LANG "en_US.UTF-8" yields
// de, fr, en_US.UTF-8. The reader's strings must stay valid until this returns, since `locale` is
// used after the later call.
std::vector<std::string> preferred_ui_languages(const EnvironmentReader& environment) {
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    std::vector<std::string> out;
    const char* list = environment("LANGUAGE");
    // LANGUAGE counts only beside a translated locale; with "C" or no locale set it is ignored.
    if (list && *list && !is_untranslated_locale(locale)) {
        std::string_view rest = list;
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view item = rest.substr(0, colon);
            // Drops the empty items of lists such as "de::fr" or "de:".
            if (!item.empty()) out.emplace_back(item);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // The locale goes last, as the fallback to LANGUAGE. "C" is added too, and parse_locale_tag
    // reads it as English.
    if (!locale.empty()) out.emplace_back(locale);
    return out;
}

std::vector<std::string> system_preferred_ui_languages() {
    return preferred_ui_languages([](const char* name) { return std::getenv(name); });
}

// The user's order decides, not that of `allowed`; names that do not parse or are not allowed are
// passed over.
Language first_allowed_language(std::span<const std::string> preferred, std::span<const Language> allowed) {
    for (const std::string& name : preferred) {
        const Language l = parse_locale_tag(name);
        if (l != Language::None && std::find(allowed.begin(), allowed.end(), l) != allowed.end()) return l;
    }
    return Language::None;
}

Language system_language(std::span<const Language> allowed) {
    return first_allowed_language(system_preferred_ui_languages(), allowed);
}

}  // namespace dravo
