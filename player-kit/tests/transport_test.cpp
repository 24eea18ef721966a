// The transport strip under scripted input: the tempo drag with its kept unrounded value, the
// double-click reset, the arrow keys at the limits, the level knob's commit rule, the new-take
// button's mode rule, the peak ring and the take lever.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "dravo_studio/controls/controls.hpp"
#include "gui/interaction.hpp"
#include "panel_fixture.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/panel/transport.hpp"

namespace {

using gui::Color32;
using gui::Role;
using player::session::PartRole;
using player_kit::AppAction;
using player_kit::PlayerAction;
namespace pt = player_kit::panel_testing;

// Feeds scripted pointer and key input to the transport strip and checks two results: the values
// left in the part state and the actions reported. The fixture draws the strip each frame with the
// same view and part, so an edit made in one frame is what the next one shows, and each action
// that isn't empty joins a list whose tags the tests compare. Controls are found by accessibility
// label, or by an id built from the root id that the callback stores.
constexpr gui::Rect kStrip{{0, 0}, {1080, 96}};

struct Transport : ::testing::Test {
    gui::testing::UiHarness h;
    player_kit::PlayerView view = pt::view_of(PartRole::Keys, player_kit::testing::keys_with_pedal());
    player_kit::PartViewState part;
    std::vector<PlayerAction> actions;
    gui::Id root;

    void SetUp() override {
        pt::install_fonts(h);
        // Starts away from the preset's 112, so a reset to the preset can be told from a return to
        // the start.
        part.settings.bpm = 120;
        view.preset.bpm = 112;
        h.set_ui([this](gui::Ui& ui) {
            root = ui.id();
            PlayerAction action;
            player_kit::show_transport_strip(ui, kStrip, view, part, action);
            if (!action.none()) actions.push_back(action);
        });
        h.frame();
    }
    // Throws rather than return null, which ends the test at the missing label. The reference
    // lasts until the next frame rebuilds the tree; centre_of returns a copy that outlives it.
    const gui::AccessNode& node(Role role, std::string_view label) {
        const gui::AccessNode* n = h.a11y().find(role, label);
        if (!n) throw std::runtime_error("no node " + std::string(label));
        return *n;
    }
    gui::Vec2 centre_of(Role role, std::string_view label) { return node(role, label).rect.center(); }
    // Needs root, which SetUp's first frame stores. Two frames follow the request so that focus is
    // in place before keys are sent.
    void focus(std::string_view salt) {
        h.ctx().interaction().request_focus(player_kit::transport_control_id(root, salt));
        h.frame();
        h.frame();
    }
    std::vector<std::uint8_t> tags() const {
        std::vector<std::uint8_t> out;
        for (const auto& a : actions) out.push_back(a.tag);
        return out;
    }
    void click_at(gui::Vec2 p) {
        h.move(p.x, p.y).press().release();
        h.run_until_idle();
    }
};

// An upward drag gives about one BPM a point, so 300 points would take 120 to 420; the limit holds
// it at 220.
TEST_F(Transport, DraggingUpThreeHundredPointsStopsAt220) {
    const gui::Vec2 c = centre_of(Role::DragValue, "Tempo 120");
    h.move(c.x, c.y).press();
    h.frame();
    for (int i = 1; i <= 10; ++i) {
        h.move(c.x, c.y - 30.0f * float(i));
        h.frame();
    }
    h.release();
    h.run_until_idle();
    EXPECT_EQ(part.settings.bpm, 220);
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back().code(), AppAction::SettingsEdited);
    EXPECT_NE(h.a11y().find(Role::DragValue, "Tempo 220"), nullptr);
}

TEST_F(Transport, SmallSidewaysMovesAccumulate) {
    const gui::Vec2 c = centre_of(Role::DragValue, "Tempo 120");
    h.move(c.x, c.y).press();
    h.frame();
    h.move(c.x + 7.0f, c.y);  // the drag begins: 120 + 2.8
    h.frame();
    EXPECT_EQ(part.settings.bpm, 123);
    for (int i = 1; i <= 5; ++i) {  // each moves 0.4 BPM, which rounding alone would lose
        h.move(c.x + 7.0f + float(i), c.y);
        h.frame();
    }
    // 120 + 12 * 0.4 = 124.8, which rounds to 125. Adding 0.4 to the rounded 123 each time would
    // give 123.4 and fall back to 123.
    EXPECT_EQ(part.settings.bpm, 125);
    h.release();
    h.run_until_idle();
}

TEST_F(Transport, DoubleClickRestoresThePresetTempoOverAKeptDragValue) {
    const gui::Vec2 c = centre_of(Role::DragValue, "Tempo 120");
    h.move(c.x, c.y).press();
    h.frame();
    // 30.3 points make 150.3, which the settings hold as 150, so the kept drag value differs from
    // the whole tempo.
    h.move(c.x, c.y - 30.3f);
    h.frame();
    h.release();
    h.run_until_idle();
    ASSERT_EQ(part.settings.bpm, 150);
    const gui::Id tempo = player_kit::transport_control_id(root, "tempo");
    ASSERT_NE(h.ctx().memory().find<float>(player_kit::drag_tempo_id(tempo)), nullptr);
    actions.clear();
    h.advance(1.0);
    h.move(c.x, c.y).press().release().press().release();
    h.run_until_idle();
    EXPECT_EQ(part.settings.bpm, 112);
    EXPECT_EQ(tags(), std::vector<std::uint8_t>{0});
}

// A tempo key reports an edit even when the limit leaves the value as it was: 40 stays 40 and
// still writes tag 0. The level knob stays silent at its limit.
TEST_F(Transport, ArrowKeysAtTheLimitsStillWriteTheTempo) {
    struct Case {
        std::uint16_t bpm;
        gui::Key key;
        std::uint16_t expected;
    };
    const Case cases[] = {{40, gui::Key::ArrowDown, 40}, {220, gui::Key::ArrowUp, 220}, {100, gui::Key::ArrowUp, 101}};
    for (const Case& c : cases) {
        part.settings.bpm = c.bpm;
        focus("tempo");
        actions.clear();
        h.key(c.key);
        h.run_until_idle();
        EXPECT_EQ(part.settings.bpm, c.expected);
        EXPECT_EQ(tags(), std::vector<std::uint8_t>{0});
    }
}

// From 0.85 the reset lands on the same value and commits nothing; from 0.4 it lands on 0.85 and
// writes one tag 12.
TEST_F(Transport, LevelDoubleClickCommitsOnlyAChange) {
    for (const float start : {0.85f, 0.4f}) {
        SCOPED_TRACE(start);
        part.level = start;
        actions.clear();
        h.advance(1.0);
        h.frame();
        const gui::Vec2 c = centre_of(Role::Slider, "Output");
        h.move(c.x, c.y).press().release().press().release();
        h.run_until_idle();
        EXPECT_EQ(part.level, 0.85f);
        EXPECT_EQ(tags(), start == 0.85f ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>{12});
    }
}

TEST_F(Transport, LevelKeysAndANaNLevel) {
    part.level = 1.0f;
    focus("gain");
    h.key(gui::Key::ArrowUp);
    h.run_until_idle();
    EXPECT_EQ(part.level, 1.0f);
    EXPECT_TRUE(actions.empty());  // held at the limit: nothing changed
    // The knob still has focus from above. Drawing a NaN reports nothing, but the arrow key
    // replaces it with 0 and commits.
    part.level = std::numeric_limits<float>::quiet_NaN();
    h.frame();
    EXPECT_TRUE(actions.empty());  // an untouched NaN is left for the model
    h.key(gui::Key::ArrowDown);
    h.run_until_idle();
    EXPECT_EQ(part.level, 0.0f);
    EXPECT_EQ(tags(), std::vector<std::uint8_t>{12});
}

TEST_F(Transport, NewTakeIsInertInModeZero) {
    view.surface_mode = 0;
    h.frame();
    EXPECT_FALSE(node(Role::Button, "New take").info.enabled);
    // The click lands on the disabled button, which shows that mode 0 blocks the action and not
    // just the look.
    click_at(centre_of(Role::Button, "New take"));
    EXPECT_TRUE(actions.empty());
    view.surface_mode = 2;
    h.frame();
    EXPECT_TRUE(node(Role::Button, "New take").info.enabled);
    click_at(centre_of(Role::Button, "New take"));
    EXPECT_EQ(tags(), std::vector<std::uint8_t>{11});
}

TEST_F(Transport, PlayAndLeverWriteTheirActions) {
    click_at(centre_of(Role::Button, "Play"));
    part.take = 1;
    click_at(centre_of(Role::Checkbox, "Compare takes"));
    // A fatal check, because the next line indexes the second action. The extra parentheses keep
    // the macro from splitting the list at its comma.
    ASSERT_EQ(tags(), (std::vector<std::uint8_t>{13, 16}));
    // The action carries the take to go to: take 1 was set, so the lever asks for 0.
    EXPECT_EQ(actions[1].payload[0], 0);
    view.live = true;
    h.frame();
    EXPECT_NE(h.a11y().find(Role::Button, "Stop"), nullptr);
}

TEST_F(Transport, PeakRingStaysDarkWithoutADevice) {
    auto dark_dots = [&] {
        h.frame();
        int n = 0;
        for (const auto& s : h.log().shapes())
            if (s.kind == gui::ShapeKind::Circle && s.fill == Color32::from_rgb(0x14, 0x24, 0x26)) ++n;
        return n;
    };
    view.output_peak = 1.0f;
    EXPECT_EQ(dark_dots(), 1);  // the last dot needs a root above one
    view.device_failed = true;
    // All 17 are dark although the peak is still 1, so a failed device outranks the peak; the flag
    // is cleared before the small and NaN peaks are tried.
    EXPECT_EQ(dark_dots(), 17);
    view.device_failed = false;
    view.output_peak = 0.0003f;
    EXPECT_EQ(dark_dots(), 17);
    view.output_peak = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(dark_dots(), 17);
}

TEST_F(Transport, TakeBPointsTheLeverDownAndLightsTheBottomLabel) {
    part.take = 1;
    h.frame();
    const gui::Rect lever = node(Role::Checkbox, "Compare takes").rect;
    // Paints a lone lever in the down position at the same centre, then looks for its shapes as
    // one unbroken run in the strip's frame. Kind, rectangle, fill and stroke must all agree.
    const auto down = pt::shapes_of([&](gui::Ui& ui) {
        dravo_studio::paint_toggle_lever(ui.painter(), lever.center(), false, false);
    });
    const auto& shapes = h.log().shapes();
    auto same_geometry = [](const gui::ShapeRecord& a, const gui::ShapeRecord& b) {
        return a.kind == b.kind && a.rect == b.rect && a.fill == b.fill && a.stroke == b.stroke;
    };
    EXPECT_NE(std::search(shapes.begin(), shapes.end(), down.begin(), down.end(), same_geometry), shapes.end());
    std::vector<Color32> label_colours;  // "A" then "B", the one-byte texts inside the lever column
    for (const auto& s : shapes)
        if (s.kind == gui::ShapeKind::Text && s.points == 1 && lever.contains(s.rect.center()))
            label_colours.push_back(s.fill);
    EXPECT_EQ(label_colours, (std::vector<Color32>{player_kit::kCream, player_kit::kAmber}));
}

TEST_F(Transport, FollowingTheHostShowsItsTempoAndTogglesTheLink) {
    view.follow_host = true;
    view.host_tempo = 97.256f;
    h.frame();
    EXPECT_EQ(h.a11y().find(Role::DragValue, "Tempo 120"), nullptr);
    const gui::Vec2 link = centre_of(Role::Button, "Follow host   97.26 BPM");
    click_at(link);
    EXPECT_EQ(tags(), std::vector<std::uint8_t>{27});
    // The click reports the toggle and leaves the player's own tempo alone.
    EXPECT_EQ(part.settings.bpm, 120);
    view.host_tempo = std::numeric_limits<float>::quiet_NaN();
    h.frame();
    EXPECT_TRUE(h.problems().empty());
}

TEST_F(Transport, EveryPressOfAFastRunOfArrowsIsAStep) {
    part.settings.bpm = 138;
    focus("tempo");
    // 60 presses are queued before a frame runs: 138 - 60 = 78. Below, one press and four repeats
    // add 5 to reach 83.
    for (int i = 0; i < 60; ++i) h.key(gui::Key::ArrowDown);
    h.run_until_idle(400);
    EXPECT_EQ(part.settings.bpm, 78);
    for (int i = 0; i < 5; ++i) h.key_down(gui::Key::ArrowUp, {}, i > 0);
    h.key_up(gui::Key::ArrowUp);
    h.run_until_idle(400);
    EXPECT_EQ(part.settings.bpm, 83) << "a held key's repeats count too";
}

}  // namespace
