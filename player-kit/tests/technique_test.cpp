// The technique column: the bass lever dragged to and past the bottom row, a click on the chosen
// technique that changes nothing, the role's labels, and the fit rule that sends long labels to
// the caption band.
#include <vector>

#include <gtest/gtest.h>

#include "panel_fixture.hpp"
#include "player_kit/panel/technique.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace {

using gui::Rect;
using player::session::HandPosition;
using player::session::PartRole;
using player_kit::PlayerAction;
namespace pt = player_kit::panel_testing;

// Drives the technique panel in a headless harness, drawn into a fixed column of 240 by 235
// points. Each frame the fixture's UI callback hands the panel the shared view and settings plus
// an action slot; the panel writes the chosen hand position into the settings, and a filled slot
// has its tag appended to the list the tests compare. Tests change the view or settings, run a
// frame so that the accessibility tree catches up, and then send pointer input.
constexpr Rect kColumn{{0, 0}, {240, 235}};

struct Technique : ::testing::Test {
    gui::testing::UiHarness h;
    player_kit::PlayerView view = pt::view_of(PartRole::Bass);
    player::session::Settings settings;
    std::vector<std::uint8_t> tags;
    gui::Id root;

    void SetUp() override {
        pt::install_fonts(h);
        h.set_ui([this](gui::Ui& ui) {
            root = ui.id();
            // A new slot each frame, so one action is counted once and an idle frame adds nothing.
            PlayerAction slot;
            player_kit::show_technique_panel(ui, kColumn, view, settings, slot);
            if (!slot.none()) tags.push_back(slot.tag);
        });
        h.frame();
    }
};

TEST_F(Technique, BassShowsItsFourRowsAndTheLeverStopsAtTheBottomRow) {
    for (const char* label : {"Natural", "Lock to kick", "Muted", "Connected"})
        EXPECT_NE(h.a11y().find(gui::Role::RadioButton, label), nullptr) << label;
    // 11 + 0.162 * 218 + 3.5 is about 49.8; 218 is the column's 240 less 11 on both sides.
    const float slot_x = 11.0f + 0.162f * 218.0f + 3.5f;
    h.move(slot_x, 50.0f).press();
    h.frame();
    h.move(slot_x, 225.0f);
    h.frame();
    EXPECT_EQ(settings.hand, HandPosition::Third);
    // 400 is well below the column's bottom edge at 235, so the drag goes on outside the panel and
    // must neither move the hand nor write again.
    h.move(slot_x, 400.0f);
    h.frame();
    h.release();
    h.run_until_idle();
    EXPECT_EQ(settings.hand, HandPosition::Third);
    EXPECT_EQ(tags, std::vector<std::uint8_t>{0}) << "one write, when the row changed";
}

TEST_F(Technique, ClickingTheChosenTechniqueLeavesTheSlotAlone) {
    for (const PartRole role : {PartRole::Keys, PartRole::Bass, PartRole::Drums, PartRole::Guitar}) {
        SCOPED_TRACE(int(role));
        view.preset.role = role;
        // The previous role's pass ends on Natural, so the hand is set back to Second, which is
        // the row of keys[2].
        settings.hand = HandPosition::Second;
        h.frame();
        const auto keys = player_kit::technique_keys(role);
        const gui::AccessNode* chosen = h.a11y().find(gui::Role::RadioButton, player_kit::view_text(view, keys[2]));
        const gui::AccessNode* other = h.a11y().find(gui::Role::RadioButton, player_kit::view_text(view, keys[0]));
        ASSERT_NE(chosen, nullptr);
        ASSERT_NE(other, nullptr);
        // The nodes live until the next frame rebuilds the tree: keep where the other one was.
        const gui::Vec2 other_centre = other->rect.center();
        tags.clear();
        h.advance(1.0);
        h.move(chosen->rect.center().x, chosen->rect.center().y).press().release();
        h.run_until_idle();
        EXPECT_TRUE(tags.empty());
        // tags isn't cleared between the two clicks, so the single 0 checked at the end covers
        // both.
        h.advance(1.0);
        h.move(other_centre.x, other_centre.y).press().release();
        h.run_until_idle();
        EXPECT_EQ(settings.hand, HandPosition::Natural);
        EXPECT_EQ(tags, std::vector<std::uint8_t>{0});
    }
}

TEST_F(Technique, LongLabelsGoToTheCaptionBand) {
    const dravo::TextCatalog german = player_kit::app_catalogue(dravo::Language::German);
    h.run([&](gui::Ui& ui) {
        const std::array<std::string_view, 4> english{"Natural", "Soft touch", "Bounce", "Roll"};
        const std::array<std::string_view, 4> long_german{dravo::translate(german, "natural"),
                                                          dravo::translate(german, "soft"),
                                                          dravo::translate(german, "bounce"),
                                                          dravo::translate(german, "roll")};
        EXPECT_TRUE(player_kit::labels_fit(ui, english, 60.0f)) << "\"Soft touch\" breaks at its space";
        EXPECT_FALSE(player_kit::labels_fit(ui, long_german, 40.0f));
    });
    struct Case {
        std::string_view text, first, second;
    };
    for (const Case c : {Case{"Cross-stick", "Cross-", "stick"}, Case{"Soft touch", "Soft", "touch"}}) {
        const auto halves = player_kit::break_label(c.text);
        ASSERT_TRUE(halves);
        EXPECT_EQ(halves->first, c.first);
        EXPECT_EQ(halves->second, c.second);
    }
    // With no space or hyphen to break at, the result is empty; above, the hyphen stays with the
    // first half while the space is dropped.
    EXPECT_FALSE(player_kit::break_label("Backbeat"));
}

}  // namespace
