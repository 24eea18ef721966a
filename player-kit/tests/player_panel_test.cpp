// The player panel's layout and keys: when the instrument area scrolls (and how wide its content
// then is), the header and band limits, the embedded status band, the sound page in place of the
// columns, and Space as play/stop unless a modifier is held or a text field has focus.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/single_line_edit.hpp"
#include "panel_fixture.hpp"
#include "player_kit/panel/gestures.hpp"
#include "player_kit/panel/player_panel.hpp"

namespace {

using gui::Rect;
using gui::Vec2;
using player::session::PartRole;
using player_kit::AppAction;
using player_kit::PlayerAction;
namespace pt = player_kit::panel_testing;

TEST(PlayerPanelLayout, NarrowOrShortAreasScrollWithTheMinimumContent) {
    struct Case {
        Vec2 available;
        bool embedded;
        bool scrolled;
        Vec2 content;
    };
    // The cases sit on both sides of each limit. At 745 wide nothing scrolls, but at 744 the
    // content jumps to 790. The height limit is 480, or 506 when embedded, which is 26 more for
    // the status band. Being too short also widens the content to 790, while a size above the
    // minimum is kept, as 1200 is. NaN counts as too small and gives the minimum on both axes.
    const Case cases[] = {
        {{744, 694}, false, true, {790, 694}},  {{745, 480}, false, false, {745, 480}},
        {{745, 505}, true, true, {790, 506}},   {{745, 506}, true, false, {745, 506}},
        {{1200, 300}, false, true, {1200, 480}}, {{NAN, NAN}, false, true, {790, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available.x << " x " << c.available.y << (c.embedded ? " embedded" : ""));
        const player_kit::InstrumentAreaLayout l = player_kit::instrument_area_layout(c.available, c.embedded);
        EXPECT_EQ(l.scrolled, c.scrolled);
        EXPECT_FLOAT_EQ(l.content.x, c.content.x);
        EXPECT_FLOAT_EQ(l.content.y, c.content.y);
    }
}

TEST(PlayerPanelLayout, HeaderAndBandKeepTheirLimits) {
    struct Case {
        float height, header, band;
    };
    // The values between the limits show the proportions: 93.6 is 0.156 of 600 and 189.2 is 0.473
    // of 400. The rest are clamped, the header to 79 to 101 and the band to 140 to 235. At 400 the
    // header would be 62.4, so it is raised to 79.
    for (const Case c : {Case{100, 79, 140}, Case{600, 93.6f, 235}, Case{400, 79, 189.2f}, Case{5000, 101, 235}}) {
        SCOPED_TRACE(c.height);
        EXPECT_NEAR(player_kit::player_header_height(c.height), c.header, 1e-3);
        EXPECT_NEAR(player_kit::contact_band_height(c.height), c.band, 1e-3);
    }
}

// Runs the instrument area with the real seams, except for four that are replaced by probes. The
// probes record the rectangles they are given and let a test open the sound page, while the
// columns stay real and appear in the accessibility tree. Each action that a frame returns adds
// its tag to tags.
struct PlayerPanel : ::testing::Test {
    gui::testing::UiHarness h;
    player_kit::PlayerView view = pt::view_of(PartRole::Drums, player_kit::testing::drum_beat());
    player_kit::PartViewState part;
    player_kit::PlayerPanelSeams seams = player_kit::player_panel_seams();
    std::vector<std::uint8_t> tags;
    Rect stage, phrase, band;
    // Counts mixer calls over the whole test and is not reset between frames.
    int pages = 0;
    bool page_open = false;
    bool with_text_field = false;
    std::string text;

    void SetUp() override {
        pt::install_fonts(h);
        part.settings = player::session::default_settings_from_preset(view.preset);
        // This probe insists on the drum role, so a test that switches to another role must
        // replace it.
        seams.stage = [this](gui::Ui&, Rect r, const player_kit::StageInputs& in, PlayerAction&) {
            stage = r;
            EXPECT_EQ(in.role, PartRole::Drums);
        };
        seams.phrase_display = [this](gui::Ui& ui, const player_kit::PlayerView&, player_kit::PartViewState&,
                                      PlayerAction&) { phrase = ui.max_rect(); };
        seams.sound_page_open = [this](const gui::Context&, PartRole) { return page_open; };
        seams.drum_mixer = [this](gui::Ui&, Rect r, const player_kit::PlayerView&, player::session::Settings&,
                                  PlayerAction&) {
            band = r;
            ++pages;
        };
        // The members are read afresh on each frame, so a test changes the view, settings, seams
        // or flags and then draws a frame to see the effect.
        h.set_ui([this](gui::Ui& ui) {
            if (with_text_field) gui::single_line_edit(ui, gui::Id::from("chart"), text);
            const PlayerAction a = player_kit::show_instrument_area(ui, view, part, seams);
            if (!a.none()) tags.push_back(a.tag);
        });
        // The first frame fills the recorded rectangles and the tree, so a test body can query
        // them at once.
        h.frame();
    }
};

TEST_F(PlayerPanel, ThePanelScrollsBelow745PointsWithContent790Wide) {
    h.input().screen_rect = {{0, 0}, {744, 694}};
    h.frame();
    // The right edge follows the content, not the screen: 790 - 26 = 764 lies beyond the 744-point
    // window. One point more of width stops the scrolling, and the edge falls back to 719.
    EXPECT_FLOAT_EQ(stage.max.x, 790.0f - 14.0f - 12.0f);
    h.input().screen_rect = {{0, 0}, {745, 694}};
    h.frame();
    EXPECT_FLOAT_EQ(stage.max.x, 745.0f - 14.0f - 12.0f);
}

TEST_F(PlayerPanel, EmbeddedLeavesTheBottom26PointsToTheStatusDisplay) {
    view.embedded = true;
    h.frame();
    // The area is 694 points high, so the phrase display ends at 667 when embedded and at 693
    // otherwise.
    EXPECT_FLOAT_EQ(phrase.max.y, 694.0f - 1.0f - 26.0f);
    view.embedded = false;
    h.frame();
    EXPECT_FLOAT_EQ(phrase.max.y, 694.0f - 1.0f);
}

TEST_F(PlayerPanel, TheBandSplitsIntoFourColumnsAtTheirFractions) {
    // The band keeps 14 points free on both sides, which leaves w = 1052. The fourth column then
    // starts at 14 + 0.765 × 1052 = 818.78, and "Natural" 11 points further in.
    const float x0 = 14.0f, w = 1080.0f - 28.0f;
    const gui::AccessNode* natural = h.a11y().find(gui::Role::RadioButton, "Natural");
    ASSERT_NE(natural, nullptr);
    EXPECT_NEAR(natural->rect.min.x, x0 + 0.765f * w + 11.0f, 1e-3);
    // Only the row's horizontal position is used, so the column is passed with a token height of
    // 1.
    const player_kit::PhrasingRow row = player_kit::phrasing_row({{x0 + 0.514f * w, 0}, {x0 + 0.765f * w, 1}}, 0);
    bool found = false;
    // The slider is found by its left edge, 14 points before gx, rather than by its label.
    for (const gui::AccessNode& n : h.a11y().nodes)
        if (n.info.role == gui::Role::Slider && std::abs(n.rect.min.x - (row.gx - 14.0f)) < 1e-3) found = true;
    EXPECT_TRUE(found) << "the balance row starts 3 points into the third column";
}

TEST_F(PlayerPanel, TheDrumMixerTakesTheWholeBandWithoutTheColumns) {
    // The slider must be there while the page is closed, or its absence further down would prove
    // nothing.
    EXPECT_NE(h.a11y().find(gui::Role::Slider, "Mood"), nullptr);
    page_open = true;
    h.frame();
    EXPECT_EQ(pages, 1);
    EXPECT_FLOAT_EQ(band.min.x, 14.0f);
    EXPECT_FLOAT_EQ(band.max.x, 1080.0f - 14.0f);
    EXPECT_EQ(h.a11y().find(gui::Role::Slider, "Mood"), nullptr);
    EXPECT_EQ(h.a11y().find(gui::Role::RadioButton, "Natural"), nullptr);
    // The mixer starts 8 points below the stage.
    EXPECT_NEAR(band.min.y, stage.max.y + 8.0f, 1e-3);
}

TEST_F(PlayerPanel, APressOnTheRealStageBecomesTheAuditionAction) {
    view = pt::view_of(PartRole::Keys, player_kit::testing::keys_with_pedal());
    part.settings = player::session::default_settings_from_preset(view.preset);
    // Fetched anew because SetUp replaced the stage in seams with a probe.
    const auto real = player_kit::player_panel_seams().stage;
    ASSERT_TRUE(real);
    // Still records the rectangle, but passes the call on to the real stage. The lambda refers to
    // the local real, so no frame may run after the test body ends.
    seams.stage = [&](gui::Ui& ui, Rect r, const player_kit::StageInputs& in, PlayerAction& slot) {
        stage = r;
        real(ui, r, in, slot);
    };
    h.frame();
    ASSERT_TRUE(stage.is_sane());
    // Drops what the layout frame may have written, so that only the press is counted.
    tags.clear();
    h.move(stage.center().x, stage.center().y).press();
    // Press and release fall in separate frames. A stage that sent its action for as long as the
    // button is held would leave more than one tag.
    h.frame();
    h.release().run_until_idle();
    EXPECT_EQ(tags, std::vector<std::uint8_t>{7}) << "one audition for one press";
}

TEST_F(PlayerPanel, SpacePlaysUnmodifiedWhateverControlHoldsFocusButATextField) {
    h.key(gui::Key::Space);
    h.run_until_idle();
    EXPECT_EQ(tags, std::vector<std::uint8_t>{13});
    tags.clear();
    h.key(gui::Key::Space, gui::Modifiers::shift_only());
    h.run_until_idle();
    EXPECT_TRUE(tags.empty());

    // A click on a label, the knob or the pad gives it focus; Space still plays and stops.
    struct Case {
        gui::Role role;
        const char* label;
    };
    for (const Case& c : {Case{gui::Role::RadioButton, "Lift"}, Case{gui::Role::Slider, "Mood"}}) {
        SCOPED_TRACE(c.label);
        const gui::AccessNode* node = h.a11y().find(c.role, c.label);
        ASSERT_NE(node, nullptr);
        h.click(*node);
        ASSERT_TRUE(h.ctx().interaction().focused().has_value()) << "the click gave the control focus";
        // The click may have written an action of its own; only what Space does is checked.
        tags.clear();
        h.key(gui::Key::Space);
        h.run_until_idle();
        EXPECT_EQ(tags, std::vector<std::uint8_t>{13});
    }

    // A focused text field types the space and keeps it.
    tags.clear();
    with_text_field = true;
    // The field is drawn once before it is given focus, using the same id as in the UI closure.
    h.frame();
    h.ctx().interaction().request_focus(gui::Id::from("chart"));
    h.frame();
    h.run_until_idle();
    ASSERT_EQ(h.ctx().interaction().focused(), gui::Id::from("chart"));
    // Key and character are separate events. The key shows that the play shortcut stays quiet, and
    // the character that the field receives its space.
    h.key_down(gui::Key::Space).text(" ").key_up(gui::Key::Space);
    h.run_until_idle();
    EXPECT_TRUE(tags.empty());
    EXPECT_EQ(text, " ");
}

TEST_F(PlayerPanel, OddSizesAndAMissingPointerPaintNothingUnsound) {
    // The first size is below both minimums, so the area scrolls; the second is far beyond the
    // point where the header and band stop growing.
    for (const Vec2 size : {Vec2{100, 100}, Vec2{8192, 8192}}) {
        SCOPED_TRACE(size.x);
        h.input().screen_rect = {{0, 0}, size};
        part.settings.density = NAN;
        part.settings.shaping.ring = NAN;
        part.settings.scene = 3;
        h.pointer_gone();
        h.frame();
        // The second frame draws again with the layout and widget state that the first one left
        // behind.
        h.frame();
        EXPECT_TRUE(h.problems().empty());
        EXPECT_TRUE(tags.empty());
    }
}

}  // namespace
