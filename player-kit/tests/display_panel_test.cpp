// The display's header: the chart editor and its apply-or-range button, the note-detail switch,
// and what stands in for the roll without a score.
#include <cmath>

#include <gtest/gtest.h>

#include "display_fixture.hpp"
#include "player_kit/display/display_panel.hpp"
#include "player_kit/display/note_detail.hpp"
#include "player_kit/display/template_points.hpp"
#include "player_kit/theme/palettes.hpp"

namespace {

using namespace player_kit;
using display_testing::kBeat;
using display_testing::ScoreBuilder;
using gui::Key;
using player::session::PartRole;

// A display over (0, 0)–(900, 160): the editor spans x 110..654 of the header row y 12..38, the
// button x 670..835 and the note-detail switch x 840..877.
struct Display {
    gui::testing::UiHarness h;
    PlayerView view = display_testing::view_of(display_testing::shared(ScoreBuilder(PartRole::Guitar, display_testing::bars(16)), 16 * kBeat));
    PartViewState state;
    std::vector<PlayerAction> actions;

    Display() {
        display_testing::install_fonts(h);
        // The editor counts as edited while its text differs from the applied chart, so both start
        // out equal and each test makes its own edit.
        state.settings.chart = "G | D";
        state.chart_text = "G | D";
        h.set_ui([this](gui::Ui& ui) {
            gui::Ui panel = ui.child({{0, 0}, {900, 160}}, "display");
            // A fresh slot each frame means only a frame in which the panel wrote an action adds
            // to the list, so its size counts actions, not frames.
            PlayerAction slot;
            show_display_panel(panel, view, state, slot);
            if (!slot.none()) actions.push_back(slot);
        });
        h.run_until_idle();
    }
    // 25 is the middle of the header row, so header tests pass x alone. Running until idle lets
    // the click take effect before the next check.
    void click(float x, float y = 25) { h.move(x, y).press().release().run_until_idle(); }
    void type(const std::string& s) { h.key_down(Key::A).text(s).key_up(Key::A).run_until_idle(); }
    // Gives the first node with exactly this label, or null when there is none.
    const gui::AccessNode* node(std::string_view label) const {
        for (const auto& n : h.a11y().nodes)
            if (n.info.label == label) return &n;
        return nullptr;
    }
};

TEST(DisplayHeader, TheTargetLabelNamesTheBeatsAsTheUserCountsThem) {
    PlayerView view = display_testing::view_of(nullptr);
    PartViewState state;
    EXPECT_EQ(target_label(view, state), "Whole phrase");
    state.selection = {true, 0, 4};
    // The selection counts from 0 and excludes its end, so 0 to 4 reads as beats 1 to 4. The
    // literal is split because the hex escape would otherwise swallow the digit 4.
    EXPECT_EQ(target_label(view, state), "Selected beats   1\xE2\x80\x93" "4    \xC3\x97");
    // The selection is still set, so this also shows that an edit takes the label ahead of a
    // selection.
    state.chart_text = "Am";
    EXPECT_TRUE(chart_edited(state));
    EXPECT_EQ(target_label(view, state), "Play changes");
}

TEST(DisplayHeader, EnterThenFocusLossAppliesTheChartOnce) {
    Display d;
    // The click lands to the right of the short text, which puts the caret at its end, so the
    // typed text is appended.
    d.click(300);
    d.type(" | Em");
    EXPECT_EQ(d.state.chart_text, "G | D | Em");
    ASSERT_NE(d.node("Play changes"), nullptr) << "an edited chart offers to apply it";
    EXPECT_TRUE(d.actions.empty());
    d.h.key(Key::Enter).run_until_idle();
    // One more frame gives a second action, caused by the editor losing focus, the chance to show
    // up before the count is checked.
    d.h.frame();
    ASSERT_EQ(d.actions.size(), 1u);
    EXPECT_EQ(d.actions[0].code(), AppAction::ApplyChart);
}

// The editor's glyphs sample as their ink (textures count as white in the harness): the display's
// mint, or its amber while the edit differs, in either theme, over the frame's own dark fill.
TEST(DisplayHeader, TheChartIsMintAndAmberWhileEditedWhateverTheTheme) {
    const auto inks_along_the_chart = [](Display& d, gui::Color32 ink) {
        int n = 0;
        for (float x = 110; x < 654; x += 0.5f) {
            const auto s = d.h.sample({x, 25});
            // Samples run from 0 to 1 and inks from 0 to 255. A sample counts only when all three
            // channels are within 2 levels, so blended glyph edges drop out.
            n += std::abs(s.r * 255 - ink.r) < 2 && std::abs(s.g * 255 - ink.g) < 2 && std::abs(s.b * 255 - ink.b) < 2;
        }
        return n;
    };
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Display d;
        d.view.dark_theme = dark;
        apply_theme_palette(d.h.ctx(), dark);
        d.h.run_until_idle();
        EXPECT_GT(inks_along_the_chart(d, kDisplayMint), 4);
        EXPECT_EQ(inks_along_the_chart(d, kDisplayAmber), 0);
        // Only the edited text changes; the applied chart stays "G | D", which is what turns the
        // ink amber.
        d.state.chart_text = "G | D | Em";
        d.h.run_until_idle();
        EXPECT_GT(inks_along_the_chart(d, kDisplayAmber), 4);
        EXPECT_EQ(inks_along_the_chart(d, kDisplayMint), 0);
    }
}

TEST(DisplayHeader, EscapeOrAClickAwayLeavesTheChartUnapplied) {
    Display d;
    d.click(300);
    d.type("7");
    d.h.key(Key::Escape).run_until_idle();
    // A second's pause keeps the next click from pairing with the first as a double-click.
    d.h.advance(1.0);
    d.click(300);
    d.type("7");
    d.h.advance(1.0);
    d.click(500, 100);  // on the roll
    EXPECT_TRUE(chart_edited(d.state));
    // The click on the roll may cause other actions, so only applying the chart is ruled out.
    for (const auto& a : d.actions) EXPECT_NE(a.code(), AppAction::ApplyChart);
}

TEST(DisplayHeader, TheEditorKeepsAtMost2048CodePoints) {
    Display d;
    d.state.chart_text.clear();
    d.click(300);
    std::string many;
    // Each character takes three bytes in UTF-8, so a limit counted in bytes would cut the text
    // far shorter than 2048 characters.
    for (int i = 0; i < 2049; ++i) many += "\u7b80";
    d.type(many);
    std::string expected;
    for (int i = 0; i < 2048; ++i) expected += "\u7b80";
    EXPECT_EQ(d.state.chart_text, expected);
}

TEST(DisplayHeader, TheButtonAppliesAnEditOrClearsTheSelection) {
    Display d;
    d.state.selection = {true, 4, 8};
    d.h.run_until_idle();
    ASSERT_NE(d.node("Selected beats   5\u20138    \u00D7"), nullptr);
    d.click(752);
    ASSERT_EQ(d.actions.size(), 1u);
    // Clearing is sent as an action that carries an empty selection.
    EXPECT_EQ(display_testing::selection_of(d.actions[0]), BeatSelection{});
    d.state.chart_text = "Am";
    d.click(752);
    ASSERT_EQ(d.actions.size(), 2u);
    EXPECT_EQ(d.actions[1].code(), AppAction::ApplyChart);
}

TEST(DisplayHeader, TheSwitchTogglesNoteDetailAndNamesWhatItWillShow) {
    Display d;
    ASSERT_NE(d.node("Show individual notes"), nullptr);
    d.click(858);
    ASSERT_NE(d.node("Show chords and rhythm"), nullptr);
    d.click(858);
    EXPECT_NE(d.node("Show individual notes"), nullptr);
    // The switch works without sending the player any action.
    EXPECT_TRUE(d.actions.empty());
}

TEST(DisplayHeader, WithoutAScoreTheRollGivesWay) {
    struct Case {
        std::uint8_t mode;
        bool busy;
        std::string_view notice;
        std::string_view key;
    };
    // Mode 2 passes the status key through whether busy or not; mode 1 ignores it and chooses by
    // the busy flag.
    const Case cases[] = {{2, false, "thinking", "thinking"}, {2, true, "device", "device"},
                          {1, true, "idle", "thinking"}, {1, false, "idle", "silentPart"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        PlayerView view = display_testing::view_of(nullptr);
        view.surface_mode = c.mode;
        view.busy = c.busy;
        view.status_key = c.notice;
        EXPECT_EQ(roll_notice_key(view), c.key);
    }
    Display d;
    d.view.score = nullptr;
    d.view.surface_mode = 1;
    d.view.part_scope_name = "Verse";
    d.h.run_until_idle();
    EXPECT_TRUE(d.h.problems().empty());
    d.click(400, 100);
    EXPECT_TRUE(d.actions.empty());
}

}  // namespace

namespace {

TEST(TemplatePoints, AppendScaledByScaleAndZoomAfterWhatIsThere) {
    std::vector<gui::Vec2> points = {{1, 1}};
    const gui::Vec2 shape[] = {{0, 0}, {2, -1}, {-3, 4}};
    player_kit::place_template_points(points, shape, 2.0f, 1.5f, {10, 20}, 5.0f);
    // Each point is origin + shape × 2 × 1.5, with 5 more on y: (2, -1) becomes (10 + 6, 20 - 3 +
    // 5) = (16, 22). The point already there stays first and unscaled.
    const std::vector<gui::Vec2> expected = {{1, 1}, {10, 25}, {16, 22}, {1, 37}};
    EXPECT_EQ(points, expected);
}

}  // namespace
