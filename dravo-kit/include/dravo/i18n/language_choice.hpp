// The active UI language and the user's remembered choice, both kept in the context's memory:
// "dravo.language.active" (one byte, temporary) and "dravo.language.selection" (the chosen
// language's code, persisted with the UI memory).
//
//   dravo::init_language(ctx);                                   // first thing at start-up
//   dravo::Language lang = dravo::or_english(dravo::active_language(ctx));
//   dravo::store_language_selection(ctx, dravo::Language::German); // from the language menu
#pragma once

#include <optional>
#include <span>
#include <string>

#include "dravo/i18n/language.hpp"
#include "gui/context.hpp"

namespace dravo {

gui::Id active_language_id();
gui::Id language_selection_id();

// The stored active language, or None when nothing (or no language) is stored.
Language active_language(const gui::Context& ctx);
void store_active_language(gui::Context& ctx, Language language);

// The persisted selection, when one is stored as text.
std::optional<std::string> read_language_selection(const gui::Context& ctx);
// Remembers `language` (English to Russian) as the user's choice and makes it active; None is
// not a choice and changes nothing.
void store_language_selection(gui::Context& ctx, Language language);

// The start-up choice: the stored selection when it names a language, else the first of
// `preferred` (the system's UI languages) that does, else English. The selection itself is not
// written.
void init_language(gui::Context& ctx, std::span<const std::string> preferred);
// The same with the operating system's preferred languages.
void init_language(gui::Context& ctx);

}  // namespace dravo
