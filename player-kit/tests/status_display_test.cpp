// The plug-in's status display: the lamp's colour rule (a fault wins over busy), the position
// text's separators, bars of four beats and the host's own status text.
#include <gtest/gtest.h>

#include "panel_fixture.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/panel/status_display.hpp"

namespace {

using player::session::PartRole;
namespace pt = player_kit::panel_testing;

// The length is derived from the fixture's own tick resolution, so a beat count means the same
// whatever that resolution is. 48 beats, for example, make 12 bars of four.
player::parts::PreparedScore score_of_beats(std::uint64_t beats) {
    player::parts::PreparedScore score = player_kit::testing::keys_with_pedal();
    score.length_ticks = beats * score.ticks_per_quarter;
    return score;
}

TEST(StatusDisplay, FaultsLightTheLampRedEvenWhenBusy) {
    struct Case {
        const char* notice;
        bool busy;
        gui::Color32 lamp;
    };
    const gui::Color32 red = gui::Color32::from_rgb(0xFF, 0x88, 0x6D);
    // "failed" and "device" are paired with busy on, which proves that busy cannot turn a fault
    // amber. "thinking" with busy on gives amber, and "idle" without it gives mint.
    const Case cases[] = {{"failed", true, red},          {"invalid", false, red},       {"device", true, red},
                          {"thinking", true, player_kit::kAmber}, {"idle", false, player_kit::kMint}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        player_kit::PlayerView view = pt::view_of(PartRole::Keys);
        view.status_key = c.notice;
        view.busy = c.busy;
        EXPECT_EQ(player_kit::status_lamp_colour(view), c.lamp);
    }
}

TEST(StatusDisplay, PositionTextCountsBarsOfFourBeats) {
    struct Case {
        double position;
        std::uint64_t beats;
        bool follow;
        const char* text;
    };
    // The current bar is the position divided by four, rounded down, plus one: 13.5 gives 3 + 1 =
    // 04. The total rounds up, so 50 beats count as 13 bars. A position before the start, such as
    // -3, shows bar 01.
    const Case cases[] = {
        {13.5, 48, false, "Performance    \u00B7    04  /  12"},
        {0.0, 50, false, "Performance    \u00B7    01  /  13"},
        {-3.0, 48, true, "Follow host    \u00B7    01  /  12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        player_kit::PlayerView view = pt::view_of(PartRole::Drums, score_of_beats(c.beats));
        view.position_beats = c.position;
        view.follow_host = c.follow;
        EXPECT_EQ(player_kit::status_position_text(view), c.text);
    }
    // Without a score there are no bars to count, so the text falls back to "Preparing" until a
    // host status supplies its own words.
    player_kit::PlayerView none = pt::view_of(PartRole::Drums);
    EXPECT_EQ(player_kit::status_position_text(none), "Preparing");
    none.host_status = player_kit::HostStatus{"Funk", "Waiting for the host"};
    EXPECT_EQ(player_kit::status_position_text(none), "Waiting for the host");
}

TEST(StatusDisplay, PaintsNothingOutOfBoundsForAnyRect) {
    // The narrow and the empty rectangle are the edge cases: the display must cope with 10 points
    // of width and with no area at all.
    for (const gui::Rect r : {gui::Rect{{0, 0}, {1080, 26}}, gui::Rect{{0, 0}, {10, 26}}, gui::Rect{{5, 5}, {0, 0}}}) {
        gui::testing::UiHarness h;
        pt::install_fonts(h);
        h.run([&](gui::Ui& ui) { player_kit::show_status_display(ui, r, pt::view_of(PartRole::Guitar)); });
        EXPECT_TRUE(h.problems().empty());
    }
}

}  // namespace
