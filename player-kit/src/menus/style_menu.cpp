/*
 * Builds and draws the two-level style menu: a follow row and the families first, then the styles
 * of one family in a popup with its own look. Both levels produce AppMenuEntry lists that
 * show_menu_entries draws, and a click puts a ChooseStyle action into the caller's slot. That
 * action carries a built-in style index, or kNoBuiltinStyle for the follow row. The family lists
 * come from scanning the built-in styles, so a new style shows up under its family without a
 * change here, provided kStyleMenuFamilies holds that family.
 */
#include "player_kit/menus/style_menu.hpp"

#include <memory>

#include "dravo/menu/menu_navigation.hpp"
#include "gui/style.hpp"
#include "player_kit/chrome/menu_button.hpp"

namespace player_kit {
namespace {

namespace style = arranger::style;

// Indexed by the enumerator value of StyleFamily, so the order must match the enum. A surplus key
// fails to compile, but a missing one would silently leave an empty string at the end.
constexpr std::array<std::string_view, style::kStyleFamilyCount> kFamilyKeys = {
    "rock",         "groupPop",     "jazz",         "blues",      "funk",
    "groupMetal",   "country",      "blues_soul",   "hip_hop_rnb", "electronic",
    "folk_country", "latin_reggae", "cinematic_traditional", "other",
};

// Menu width and look of a family's popup, from the popup's theme.
std::shared_ptr<const gui::Style> family_popup_style(const gui::Style& base, const dravo::Theme& theme) {
    // Works on a copy, so the base style stays as it was. apply_menu_popup_style must come first,
    // because the settings below override what it sets.
    auto s = std::make_shared<gui::Style>(base);
    dravo::apply_menu_popup_style(theme, *s);
    s->spacing.item_spacing = {8.0f, 4.0f};
    s->spacing.interact_size.y = 28.0f;
    s->visuals.menu_corner_radius = gui::CornerRadius::same(6.0f);
    s->visuals.window_corner_radius = gui::CornerRadius::same(6.0f);
    s->visuals.widgets.hovered.corner_radius = gui::CornerRadius::same(3.0f);
    s->visuals.window_fill = theme.surface_raised;
    s->visuals.window_stroke = gui::Stroke{1.0f, theme.border};
    s->visuals.widgets.hovered.weak_bg_fill = theme.accent_tint;
    return s;
}

}  // namespace

// A value beyond the table falls back to the last key, "other", instead of reading past the end.
std::string_view style_family_key(style::StyleFamily family) {
    const auto i = static_cast<std::size_t>(family);
    return i < kFamilyKeys.size() ? kFamilyKeys[i] : kFamilyKeys.back();
}

// Returns the translated label, not a key. "jazz" and "rock" are family keys too, so the styles of
// those names get separate texts; otherwise a family and a style inside it would read the same.
std::string_view style_label_key(const dravo::TextCatalog& catalogue, std::string_view style_id) {
    if (style_id == "jazz") return dravo::translate(catalogue, "swingJazz");
    if (style_id == "rock") return dravo::translate(catalogue, "classicRock");
    return dravo::translate(catalogue, style_id);
}

std::vector<AppMenuEntry> style_menu_entries(const AppMenuInputs& in) {
    std::vector<AppMenuEntry> out;
    AppMenuEntry follow;
    follow.row = dravo::new_menu_row(dravo::translate(in.catalogue, "autoStyle"));
    follow.row.icon = 93;
    // Ticked while no style is chosen; choosing the row sends kNoBuiltinStyle to return to that
    // state.
    follow.row.checked = !in.style.has_value();
    follow.action = style_action(style::kNoBuiltinStyle);
    out.push_back(follow);
    out.push_back(menu_separator());
    for (const style::StyleFamily family : kStyleMenuFamilies) {
        AppMenuEntry e;
        e.kind = MenuEntryKind::Submenu;
        e.row = dravo::new_menu_row(dravo::translate(in.catalogue, style_family_key(family)));
        e.submenu = SubmenuKind::StyleFamily;
        e.family = family;
        out.push_back(e);
    }
    return out;
}

// Keeps the styles of one family in index order. The loop index i goes into the action, not the
// position in this list: if a family holds styles 3 and 9, its second row sends 9.
std::vector<AppMenuEntry> style_family_entries(const AppMenuInputs& in, style::StyleFamily family) {
    std::vector<AppMenuEntry> out;
    for (std::uint8_t i = 0; i < style::kBuiltinStyleCount; ++i) {
        const style::BuiltinStyle s = style::builtin_style_from_index(i);
        if (style::builtin_style_family(s) != family) continue;
        AppMenuEntry e;
        e.row = dravo::new_menu_row(style_label_key(in.catalogue, style::builtin_style_id(s)));
        e.row.icon = 115;
        // in.style is optional, and an empty one equals no style, so no row is ticked while the
        // follow row is.
        e.row.checked = in.style == s;
        e.action = style_action(i);
        out.push_back(e);
    }
    return out;
}

void show_style_menu_rows(gui::Ui& menu, const AppMenuInputs& in, PlayerAction& slot) {
    const std::vector<AppMenuEntry> rows = style_menu_entries(in);
    show_menu_entries(menu, in, rows, slot);
}

// Adds keyboard navigation around the same rows that show_style_menu_rows draws without it.
void show_style_submenu(gui::Ui& menu, const dravo::MenuContext& mc, const AppMenuInputs& in, PlayerAction& slot) {
    dravo::keyboard_menu(menu, mc, [&](gui::Ui& rows) { show_style_menu_rows(rows, in, slot); });
}

void show_style_family_menu(gui::Ui& menu, const AppMenuInputs& in, style::StyleFamily family, PlayerAction& slot) {
    const std::vector<AppMenuEntry> rows = style_family_entries(in, family);
    show_menu_entries(menu, in, rows, slot);
}

void show_style_family_popup(gui::Ui& popup, const dravo::MenuContext& mc, const dravo::Theme& theme,
                             const AppMenuInputs& in, style::StyleFamily family, PlayerAction& slot) {
    // The style has to be set before the theme area opens, because the area is given popup.style()
    // and would otherwise get the old look.
    popup.set_style(family_popup_style(*popup.style(), theme));
    open_scoped_theme_area(popup, theme, popup.style(), [&](gui::Ui& area) {
        dravo::keyboard_menu(area, mc, [&](gui::Ui& rows) { show_style_family_menu(rows, in, family, slot); });
    });
}

}  // namespace player_kit
