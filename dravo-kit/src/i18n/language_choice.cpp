/*
 * Keeps two language entries in the context's memory: the active language, stored as temporary,
 * and the user's selection, stored as persistent. At start-up init_language settles the active one
 * from the saved selection, then the system's preferences, then English.
 */
#include "dravo/i18n/language_choice.hpp"

#include "dravo/i18n/system_languages.hpp"

namespace dravo {

gui::Id active_language_id() {
    static const gui::Id id = gui::Id::from("dravo.language.active");
    return id;
}

gui::Id language_selection_id() {
    static const gui::Id id = gui::Id::from("dravo.language.selection");
    return id;
}

// None means nothing was stored yet or the byte names no known language.
Language active_language(const gui::Context& ctx) {
    const std::uint8_t* stored = ctx.memory().find<std::uint8_t>(active_language_id());
    return stored ? language_from_byte(*stored) : Language::None;
}

// Written as std::uint8_t because active_language looks the entry up by that type.
void store_active_language(gui::Context& ctx, Language language) {
    ctx.memory().insert_temp(active_language_id(), static_cast<std::uint8_t>(language));
}

std::optional<std::string> read_language_selection(const gui::Context& ctx) {
    // An entry of another type under the same id is not a selection.
    return ctx.memory().get_persisted<std::string>(language_selection_id());
}

void store_language_selection(gui::Context& ctx, Language language) {
    // A language without a code could not be read back, so neither entry changes.
    if (language_code(language).empty()) return;
    ctx.memory().insert_persisted(language_selection_id(), std::string(language_code(language)));
    store_active_language(ctx, language);
}

// A selection that no longer parses counts as no selection. The result is not persisted, so
// without a selection the system's preferences are asked again at the next start.
void init_language(gui::Context& ctx, std::span<const std::string> preferred) {
    Language chosen = Language::None;
    if (auto selection = read_language_selection(ctx)) chosen = parse_locale_tag(*selection);
    if (chosen == Language::None) chosen = first_allowed_language(preferred, kAllLanguages);
    store_active_language(ctx, or_english(chosen));
}

void init_language(gui::Context& ctx) { init_language(ctx, system_preferred_ui_languages()); }

}  // namespace dravo
