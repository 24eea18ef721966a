// The style notch: its label from the scene's mood or the chosen style (and "Style" past the three
// scenes), and a press that opens the style menu under the notch's own popup id, whose first row
// follows the mood.
#include <vector>

#include <gtest/gtest.h>

#include "gui/popup.hpp"
#include "panel_fixture.hpp"
#include "player_kit/panel/style_notch.hpp"

namespace {

using player::session::PartRole;
namespace pt = player_kit::panel_testing;
namespace style = arranger::style;

TEST(StyleNotch, LabelFollowsTheSceneOrTheChosenStyle) {
    const player_kit::PlayerView view = pt::view_of(PartRole::Guitar);
    struct Case {
        std::uint8_t scene;
        std::optional<style::BuiltinStyle> chosen;
        std::string_view expected;
    };
    const std::string_view scene_one = player_kit::view_text(view, view.preset.scenes[1].style_id);
    const Case cases[] = {
        {1, std::nullopt, scene_one},
        {0, std::nullopt, "Classic Rock"},  // the mood's "rock" reads as its style, not the family
        {3, std::nullopt, "Style"},
        {3, style::BuiltinStyle::ModernPop, "Style"},
        {2, style::BuiltinStyle::ModernPop, "Modern Pop"},
        {2, style::builtin_style_from_index(21), "Swing"},  // the swing style's id is "jazz"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        player::session::Settings s;
        s.scene = c.scene;
        s.style = c.chosen;
        EXPECT_EQ(player_kit::style_notch_label(s, view), c.expected);
    }
}

TEST(StyleNotch, APressOpensTheStyleMenuUnderItsOwnPopup) {
    gui::testing::UiHarness h;
    pt::install_fonts(h);
    player_kit::PlayerView view = pt::view_of(PartRole::Guitar);
    player::session::Settings settings;
    settings.style = style::builtin_style_from_index(3);
    std::vector<player_kit::PlayerAction> actions;
    gui::Id notch;
    const gui::Rect rect{{40, 100}, {240, 124}};
    h.set_ui([&](gui::Ui& ui) {
        notch = player_kit::style_notch_id(ui);
        player_kit::PlayerAction slot;
        player_kit::show_style_notch(ui, rect, view, settings, slot);
        if (!slot.none()) actions.push_back(slot);
    });
    h.frame();
    h.move(140, 112).press().release();
    h.run_until_idle();
    ASSERT_TRUE(gui::is_popup_open(h.ctx(), player_kit::style_notch_popup_id(notch)));
    const gui::AccessNode* follow = h.a11y().find(gui::Role::Button, "Follow mood");
    ASSERT_NE(follow, nullptr);
    h.move(follow->rect.center().x, follow->rect.center().y).press().release();
    h.run_until_idle();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].code(), player_kit::AppAction::ChooseStyle);
    EXPECT_EQ(actions[0].payload[0], style::kNoBuiltinStyle);
    EXPECT_FALSE(gui::is_popup_open(h.ctx(), player_kit::style_notch_popup_id(notch)));
}

}  // namespace
