/*
 * Shows the current style as a small recessed button and opens the style menu beneath it. The
 * label comes from the explicit style in the settings or, failing that, from the preset's scene. A
 * click toggles the popup, whose state lives in the context under an id derived from the button's.
 * The settings are just read here; a pick in the menu leaves through the action slot.
 */
#include "player_kit/panel/style_notch.hpp"

#include <array>

#include "arranger/style/builtin_styles.hpp"
#include "dravo/fonts/studio_label.hpp"
#include "dravo/menu/menu_navigation.hpp"
#include "dravo/menu/menu_row.hpp"
#include "dravo/theme/theme.hpp"
#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/interaction.hpp"
#include "gui/popup.hpp"
#include "player_kit/menus/style_menu.hpp"
#include "player_kit/panel/descriptions.hpp"

namespace player_kit {
namespace {

using gui::Color32;
using gui::Rect;

constexpr Color32 kNotchWell = Color32::from_rgb(0x0E, 0x1B, 0x19);

// Fills in the inputs taken from this view and these settings; the others keep their defaults.
AppMenuInputs notch_menu_inputs(const PlayerView& view, const player::session::Settings& settings) {
    AppMenuInputs in;
    in.catalogue = view.catalogue;
    in.style = settings.style;
    in.embedded = view.embedded;
    in.live = view.live;
    return in;
}

void paint_notch(const gui::Painter& p, Rect r, Color32 accent) {
    dravo_studio::paint_inset_well(p, r, kNotchWell);
    const float mid = r.center().y;
    // Pairs of distance from the left edge and height, each bar centred on the middle line.
    const std::array<std::pair<float, float>, 3> bars{{{10.0f, 4.0f}, {13.0f, 11.0f}, {16.0f, 7.0f}}};
    for (const auto& [dx, h] : bars)
        p.line_segment({r.min.x + dx, mid - h / 2.0f}, {r.min.x + dx, mid + h / 2.0f}, {1.5f, accent});
    const std::array<gui::Vec2, 3> chevron{{{r.max.x - 19.0f, mid - 2.0f}, {r.max.x - 14.0f, mid + 2.0f},
                                            {r.max.x - 9.0f, mid - 2.0f}}};
    p.path(chevron, false, Color32::transparent(), {1.6f, accent});
}

}  // namespace

// Gives the style id, not a translated name. A scene above 2 yields nothing even if a style is
// set, and that test has to come first because scene is then used as an index. A style in the
// settings overrides the one of the preset's scene.
std::optional<std::string_view> style_display_name(const player::session::Settings& settings, const PlayerView& view) {
    if (settings.scene > 2) return std::nullopt;
    if (!settings.style) return view.preset.scenes[settings.scene].style_id;
    return arranger::style::builtin_style_id(*settings.style);
}

std::string_view style_notch_label(const player::session::Settings& settings, const PlayerView& view) {
    const std::optional<std::string_view> id = style_display_name(settings, view);
    return id ? style_label_key(view.catalogue, *id) : view_text(view, "notch");
}

gui::Id style_notch_id(const gui::Ui& ui) { return ui.id().with("style-drawer"); }

void show_style_notch(gui::Ui& ui, Rect rect, const PlayerView& view, player::session::Settings& settings,
                      PlayerAction& slot) {
    if (!rect.is_sane()) return;
    gui::Context& ctx = ui.ctx();
    gui::InteractionHub& hub = ctx.interaction();
    const Color32 accent = Color32::from_rgb(view.accent.r, view.accent.g, view.accent.b);
    const std::string_view label = style_notch_label(settings, view);
    const gui::Id id = style_notch_id(ui);
    const gui::Id popup = style_notch_popup_id(id);
    // With no style to name, the facts carry an empty text instead of the "notch" label painted on
    // the button.
    const ControlFacts facts{.texts = {style_display_name(settings, view) ? label : std::string_view{}}};
    const gui::Response r = interact_control(ui, rect, id, gui::Sense::click_only(), PlayerControl::StyleNotch, facts);

    // The clip reaches 2 beyond the notch to leave room for the focus outline.
    const gui::Painter p = ui.painter().with_clip_rect(rect.expand(2.0f));
    paint_notch(p, rect, accent);
    // The inset of 23 on both sides keeps the label clear of the bars, which end near 16, and of
    // the chevron, which starts 19 from the right.
    const Rect text{{rect.min.x + 23.0f, rect.min.y}, {rect.max.x - 23.0f, rect.max.y}};
    if (text.is_sane())
        dravo_studio::paint_fitted_label(p, text, label, dravo::studio_label_font(ui, "barlow", label, 13.0f, false),
                                         accent);
    if (r.has_focus) dravo_studio::paint_focus_outline(p, rect, r, accent);
    if (r.hovered) hub.set_cursor(gui::CursorIcon::PointingHand);
    hub.show_hover_text(r, view_text(view, "styleTip"));
    publish_description(ui, r, PlayerControl::StyleNotch, view.catalogue, facts);

    // A menu button of its own look: the popup under the notch holds the style menu's rows.
    const bool clicked = r.fake_primary_click || (r.clicked_primary() && hub.pointer().button_clicked(gui::PointerButton::Primary));
    // A click without the pointer asks for focus on the first row, so that the keyboard can go on
    // from there. It is written before the popup is toggled, so the request is in place when the
    // rows are first run.
    if (r.fake_primary_click) dravo::write_menu_navigation(ctx, popup, dravo::kFocusFirst);
    gui::PopupOptions options = dravo::menu_item_interact(ctx, r, popup, gui::PopupCloseBehavior::CloseOnClickOutside);
    if (clicked) gui::toggle_popup(ctx, popup);
    // Read after the toggle, so an opening click shows the menu in this same frame and a closing
    // one ends here.
    if (!gui::is_popup_open(ctx, popup)) return;
    const dravo::Theme theme = dravo::current_theme(ui);
    gui::Ui styled = ui.child(ui.max_rect(), "style-notch-popup");
    // The menu look goes into a copy of the style set on a child ui. Changing the shared style
    // directly would restyle whatever else uses it.
    auto style = std::make_shared<gui::Style>(*ui.style());
    dravo::apply_menu_popup_style(theme, *style);
    styled.set_style(std::move(style));
    // The menu's minimum width covers its contents, so the margin is added for both sides.
    options.width = dravo::menu_min_width(ctx, popup) + 2.0f * styled.style()->spacing.menu_margin;
    const dravo::MenuContext mc{id, popup, gui::Id{}, gui::Id{}};
    const AppMenuInputs in = notch_menu_inputs(view, settings);
    gui::popup_below(styled, popup, r.rect, options, [&](gui::Ui& body) {
        dravo::run_menu_popup_content(body, dravo::kSwitchNone, nullptr, theme, mc,
                                      [&](gui::Ui& menu, const dravo::MenuContext& c) { show_style_submenu(menu, c, in, slot); });
    });
}

}  // namespace player_kit
