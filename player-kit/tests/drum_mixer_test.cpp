// The drum mixer under scripted input: the fader's travel limits and readout, its double-click
// reset and key steps, the pan knob's diagonal drag and limits, the switches, and the pad's
// audition that edits nothing.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/testing/golden.hpp"
#include "panel_fixture.hpp"
#include "panel_render.hpp"
#include "player_kit/panel/drum_mixer.hpp"

namespace {

using gui::Role;
using player::session::PartRole;
using player_kit::AppAction;
using player_kit::PlayerAction;
namespace pt = player_kit::panel_testing;

constexpr gui::Rect kMixer{{0, 0}, {720, 260}};

// Runs the mixer on live settings that a test can also write directly; the next frame then shows
// the new values. The UI closure holds a pointer to the fixture.
struct DrumMixer : ::testing::Test {
    gui::testing::UiHarness h;
    player_kit::PlayerView view = pt::view_of(PartRole::Drums);
    player::session::Settings settings;
    std::vector<PlayerAction> actions;
    // Taken from the root Ui in each frame, because a fader's id is derived from it together with
    // the strip's name.
    gui::Id root;

    void SetUp() override {
        pt::install_fonts(h);
        // Starts bypassed so that tests can see an edit switch the bypass off.
        settings.sound.bypass = true;
        h.set_ui([this](gui::Ui& ui) {
            root = ui.id();
            PlayerAction action;
            player_kit::show_drum_mixer(ui, kMixer, view, settings, action);
            if (!action.none()) actions.push_back(action);
        });
        // Draws once so that the accessibility tree is filled before a test looks up a node.
        h.frame();
    }
    player::session::Channel& kick() { return settings.sound.kit.channels[0]; }
    // Throws when the node is missing, so the test fails with the label in its message instead of
    // dereferencing null.
    const gui::AccessNode& node(Role role, std::string_view label) {
        const gui::AccessNode* n = h.a11y().find(role, label);
        if (!n) throw std::runtime_error("no node " + std::string(label));
        return *n;
    }
    std::size_t edits() const {
        return std::size_t(std::count_if(actions.begin(), actions.end(),
                                         [](const PlayerAction& a) { return a.code() == AppAction::SettingsEdited; }));
    }
    // Positions are measured from the starting point, so the pointer travels step × frames in all.
    // Each move gets its own frame, because the pan knob rounds its value frame by frame.
    void drag(gui::Vec2 from, gui::Vec2 step, int frames) {
        h.move(from.x, from.y).press();
        h.frame();
        for (int i = 1; i <= frames; ++i) {
            h.move(from.x + step.x * float(i), from.y + step.y * float(i));
            h.frame();
        }
        h.release();
        h.run_until_idle();
    }
    // The second frame lets the requested focus settle before a test sends keys.
    void focus(gui::Id id) {
        h.ctx().interaction().request_focus(id);
        h.frame();
        h.frame();
    }
};

TEST_F(DrumMixer, FaderStopsAtTheEndsOfItsTravelAndShowsMinusInfinityAtTheBottom) {
    const gui::Rect fader = node(Role::Slider, "Kick \u00B7 Output").rect;
    // Eight steps of 40 make 320 points, more than the mixer's whole height of 260, so the drag
    // must run into the end stop from the centre.
    drag(fader.center(), {0, -40}, 8);
    EXPECT_EQ(kick().db, 12);
    EXPECT_FALSE(settings.sound.bypass);
    EXPECT_GE(edits(), 1u);
    EXPECT_EQ(node(Role::Slider, "Kick \u00B7 Output").info.value, 12.0);
    drag(fader.center(), {0, 40}, 8);
    EXPECT_EQ(kick().db, -60);
    EXPECT_EQ(player_kit::drum_level_text(kick().db), "\u2212\u221E");
    // Only the kick moved.
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(settings.sound.kit.channels[i], player::session::Channel{}) << i;
}

TEST(DrumLevelText, SignAlwaysShownAndMinusInfinityAtTheFloor) {
    // -59 is the last level shown as a number; -60 and anything below it read as minus infinity.
    const std::pair<int, const char*> cases[] = {
        {0, "+0 dB"}, {12, "+12 dB"}, {-7, "-7 dB"}, {-59, "-59 dB"}, {-60, "\u2212\u221E"}, {-100, "\u2212\u221E"}};
    for (const auto& [db, text] : cases) EXPECT_EQ(player_kit::drum_level_text(db), text) << db;
}

TEST_F(DrumMixer, DoubleClickReturnsToZeroWithOneEdit) {
    kick().db = -20;
    h.frame();
    const gui::Rect fader = node(Role::Slider, "Kick \u00B7 Output").rect;
    // The press lands on the fader's current level, so the first click of the two changes nothing.
    const float top = fader.min.y, travel_end = fader.max.y - 17.0f;
    const float length = travel_end - top - 24.0f, c = (top + travel_end) / 2.0f;
    // Levels span 72 dB, from -60 to 12, so -20 sits 40/72 of the way up, slightly above the
    // middle of the travel.
    const float y = c - (40.0f / 72.0f - 0.5f) * length;
    h.move(fader.center().x, y);
    h.press().release().run_until_idle();
    EXPECT_EQ(kick().db, -20);
    // A tenth of a second is short enough for the two clicks to count as a double-click.
    h.advance(0.1);
    h.press().release().run_until_idle();
    EXPECT_EQ(kick().db, 0);
    EXPECT_EQ(edits(), 1u);
    EXPECT_EQ(node(Role::Slider, "Kick \u00B7 Output").info.value, 0.0);
}

TEST_F(DrumMixer, KeyStepsStopAtTheLimitsAndShiftMovesNothing) {
    const gui::Id fader = player_kit::drum_fader_id(root, "Kick");
    kick().db = 11;
    focus(fader);
    struct Case {
        gui::Key key;
        gui::Modifiers mods;
        int expected;
    };
    // The steps run in order on one fader, each starting from the previous result. An arrow moves
    // 2 dB, so 11 + 2 stops at 12 and the next arrow down gives 10; a page moves 10 dB, from 10 to
    // 0.
    const Case cases[] = {
        {gui::Key::ArrowUp, {}, 12},     {gui::Key::ArrowUp, {}, 12},       {gui::Key::ArrowDown, {}, 10},
        {gui::Key::PageDown, {}, 0},     {gui::Key::ArrowDown, {.shift = true}, 0},
        {gui::Key::Home, {}, -60},       {gui::Key::End, {}, 12},
    };
    for (const Case& c : cases) {
        h.key(c.key, c.mods).run_until_idle();
        EXPECT_EQ(kick().db, c.expected) << int(c.key);
    }
}

TEST_F(DrumMixer, PanDiagonalAddsBothMovesAndStopsAtTheLimits) {
    const gui::Rect knob = node(Role::Slider, "Snare \u00B7 Pan").rect;
    auto& snare = settings.sound.kit.channels[1];
    // Each dragged frame adds round(pan + (dx − dy) × 1.35): 4 across is +5, 4 across and 4 up +11.
    drag(knob.center(), {4, 0}, 6);
    // The number of frames that moved the knob is read back from the result, since the start of a
    // drag may not count. The diagonal drag below must then lose just as many frames.
    const int frames = snare.pan / 5;
    ASSERT_GT(frames, 0);
    EXPECT_EQ(snare.pan, 5 * frames);
    snare.pan = 0;
    h.frame();
    drag(knob.center(), {4, -4}, 6);
    EXPECT_EQ(snare.pan, 11 * frames);
    // Here a frame adds 20 × 1.35 = 27, so twelve frames run well past 100, and twenty the other
    // way cover the 200 down to -100.
    drag(knob.center(), {10, -10}, 12);
    EXPECT_EQ(snare.pan, 100);
    drag(knob.center(), {-10, 10}, 20);
    EXPECT_EQ(snare.pan, -100);
    h.move(knob.center().x, knob.center().y).press().release().run_until_idle();
    h.advance(0.1);
    h.press().release().run_until_idle();
    EXPECT_EQ(snare.pan, 0);
}

TEST_F(DrumMixer, SwitchesToggleTheirFlagAndClearTheBypass) {
    h.click(node(Role::Checkbox, "Toms \u00B7 Mute"));
    EXPECT_TRUE(settings.sound.kit.channels[3].mute);
    EXPECT_FALSE(settings.sound.bypass);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].code(), AppAction::SettingsEdited);
    EXPECT_EQ(node(Role::Checkbox, "Toms \u00B7 Mute").info.selected, true);
    h.click(node(Role::Checkbox, "Crashes \u00B7 Solo"));
    EXPECT_TRUE(settings.sound.kit.channels[5].solo);
    h.click(node(Role::Checkbox, "Toms \u00B7 Mute"));
    EXPECT_FALSE(settings.sound.kit.channels[3].mute);
    // Each click is one edit, including the one that switches the mute off again.
    EXPECT_EQ(edits(), 3u);
}

TEST_F(DrumMixer, APadAuditionsItsDrumAndEditsNothing) {
    // The whole settings are compared afterwards, so the audition must also leave the bypass
    // switched on.
    const auto before = settings;
    h.click(node(Role::Button, "Hi-hat \u00B7 Tap or glide across the instrument to audition without recording."));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].code(), AppAction::Audition);
    std::uint64_t packed = 0;
    // The first eight payload bytes hold the packed note with its lowest byte first.
    for (std::size_t i = 0; i < 8; ++i) packed |= std::uint64_t{actions[0].payload[i]} << (8 * i);
    EXPECT_EQ(player::stream::unpack_audition_note(packed), (player::stream::AuditionNote{350, 42, 0, 95}));
    EXPECT_TRUE(settings == before);
}

TEST_F(DrumMixer, OutOfRangeLevelsAreShownAsTheyAreUntilEdited) {
    // Both values lie beyond what the controls can reach, -60 for the fader and 100 for the pan.
    // Drawing them must neither write a clamped value back nor report an edit.
    kick().db = -100;
    settings.sound.kit.channels[4].pan = 127;
    h.run_until_idle();
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(kick().db, -100);
    EXPECT_TRUE(h.problems().empty());
}

TEST(DrumMixerGolden, SixStripsWithLevelsPansAndSwitches) {
    gui::testing::UiHarness h;
    pt::install_fonts(h);
    player_kit::PlayerView view = pt::view_of(PartRole::Drums);
    player::session::Settings settings;
    auto& ch = settings.sound.kit.channels;
    ch[0].db = 6;
    ch[1].solo = true;
    ch[1].pan = -35;
    ch[2].mute = true;
    ch[2].db = -12;
    // The strips include both ends of the fader's travel and the pan's right limit, where a
    // drawing error at the edges would show.
    ch[3].db = -60;
    ch[4].pan = 100;
    ch[5].db = 12;
    const gui::ColorImage image = pt::render_frame(h, kMixer.max, [&](gui::Ui& ui) {
        PlayerAction action;
        player_kit::show_drum_mixer(ui, kMixer, view, settings, action);
    });
    gui::testing::expect_golden(image, "drum-mixer");
}

}  // namespace
