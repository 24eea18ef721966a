// The user's preferred UI languages as the operating system states them, in preference order.
// On Linux: the LANGUAGE list (split at ":") followed by the locale (the first non-empty of
// LC_ALL, LC_MESSAGES, LANG); LANGUAGE counts only when that locale is neither "C" nor "POSIX".
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dravo/i18n/language.hpp"

namespace dravo {

// Reads one environment variable; null when it is unset.
using EnvironmentReader = std::function<const char*(const char* name)>;

std::vector<std::string> preferred_ui_languages(const EnvironmentReader& environment);
// The process environment's list.
std::vector<std::string> system_preferred_ui_languages();

// The first preferred language that maps to one of `allowed`, else None.
Language first_allowed_language(std::span<const std::string> preferred, std::span<const Language> allowed);
Language system_language(std::span<const Language> allowed);

}  // namespace dravo
