// The menu button the application's menus are built from, and the scoped-theme area that gives
// a popup's content the menu look inside a differently themed panel.
//
//   auto r = app_menu_button(bar, "File", [&](gui::Ui& menu, const dravo::MenuContext& mc) {
//       show_file_menu(menu, mc, inputs, slot);
//   });
//   open_scoped_theme_area(ui, scoped, style, [&](gui::Ui& inner) { draw(inner); });
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dravo/menu/menu_bar.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/style.hpp"
#include "gui/ui.hpp"

namespace player_kit {

// The child area's tag and its id salt: the kit's current_theme finds the nearest one.
inline constexpr std::string_view kScopedThemeAreaSalt = "dravo-scoped-theme";

// Runs `content` in a new child area of `ui` tagged with the scoped theme (captured against
// `parent_style`) and returns what the content returns.
template <typename F>
auto open_scoped_theme_area(gui::Ui& ui, const dravo::Theme& scoped, std::shared_ptr<const gui::Style> parent_style,
                            F&& content) -> std::invoke_result_t<F, gui::Ui&> {
    gui::Ui area = ui.child(ui.available_rect(), kScopedThemeAreaSalt);
    area.set_tag<dravo::ScopedTheme>(dravo::kScopedThemeTag,
                                     std::make_shared<const dravo::ScopedTheme>(
                                         dravo::ScopedTheme{scoped, std::move(parent_style)}));
    const auto claim = [&] { ui.allocate_space(area.used_rect().size()); };
    if constexpr (std::is_void_v<std::invoke_result_t<F, gui::Ui&>>) {
        std::forward<F>(content)(area);
        claim();
    } else {
        auto out = std::forward<F>(content)(area);
        claim();
        return out;
    }
}

template <typename R>
struct AppMenuButtonResult {
    gui::Response response;
    std::optional<R> value;  // the content's result, when the popup was shown this frame
    bool shown = false;
};

template <>
struct AppMenuButtonResult<void> {
    gui::Response response;
    bool shown = false;
};

// A kit menu button: a top-level button opens its popup below (id: the button's with "popup");
// inside an open menu it is a submenu row with the kit's marker, opening beside (id: "submenu").
template <typename F>
auto app_menu_button(gui::Ui& ui, std::string_view label, F&& content)
    -> AppMenuButtonResult<std::invoke_result_t<F, gui::Ui&, const dravo::MenuContext&>> {
    using R = std::invoke_result_t<F, gui::Ui&, const dravo::MenuContext&>;
    if constexpr (std::is_void_v<R>) {
        const dravo::MenuButtonResult r = dravo::menu_button(ui, label, content);
        return {r.response, r.shown};
    } else {
        std::optional<R> value;
        const dravo::MenuButtonResult r = dravo::menu_button(
            ui, label, [&](gui::Ui& menu, const dravo::MenuContext& mc) { value = content(menu, mc); });
        return {r.response, std::move(value), r.shown};
    }
}

}  // namespace player_kit
