// The player panel as pixels through the CPU renderer, in German: the panel's own rectangle of a
// 1080 × 694 window (less the 44-point title bar and the 29-point status strip) and of a 1080 × 670
// editor (less the 28-point menu panel, with the status display along its bottom), per role, dark
// and light (TESSALY_UPDATE_GOLDENS=1 rewrites them; look at a rewritten image before committing).
#include <string>

#include <gtest/gtest.h>

#include "gui/testing/golden.hpp"
#include "panel_fixture.hpp"
#include "panel_render.hpp"
#include "player_kit/panel/player_panel.hpp"
#include "player_kit/theme/palettes.hpp"

namespace {

using gui::Vec2;
using player::session::PartRole;
namespace pt = player_kit::panel_testing;

gui::ColorImage render_panel(PartRole role, bool embedded, bool dark) {
    const Vec2 size{1080.0f, embedded ? 670.0f - 28.0f : 694.0f - 44.0f - 29.0f};
    gui::testing::UiHarness h;
    pt::install_fonts(h);
    player_kit::apply_theme_palette(h.ctx(), dark);
    player_kit::PlayerView view = pt::view_of(role, player_kit::testing::score_for_role(role));
    view.language = dravo::Language::German;
    view.catalogue = player_kit::app_catalogue(dravo::Language::German);
    view.embedded = embedded;
    view.dark_theme = dark;
    view.position_beats = 5.5;
    player_kit::PartViewState part;
    part.settings = player::session::default_settings_from_preset(view.preset);
    part.settings.hand = player::session::HandPosition::First;
    part.chart_text = part.settings.chart;
    return pt::render_frame(h, size, [&](gui::Ui& ui) { player_kit::show_player_panel(ui, {{0, 0}, size}, view, part); });
}

TEST(PlayerPanelGoldens, EachRoleStandaloneAndEmbeddedDarkAndLight) {
    const std::pair<PartRole, const char*> roles[] = {
        {PartRole::Keys, "keys"}, {PartRole::Bass, "bass"}, {PartRole::Drums, "drums"}, {PartRole::Guitar, "guitar"}};
    for (const auto& [role, name] : roles)
        for (const bool embedded : {false, true})
            for (const bool dark : {true, false}) {
                const std::string golden = std::string("player-panel-") + name + (embedded ? "-embedded" : "-window") +
                                           (dark ? "-dark" : "-light");
                SCOPED_TRACE(golden);
                gui::testing::expect_golden(render_panel(role, embedded, dark), golden);
            }
}

}  // namespace
