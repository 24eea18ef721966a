// The status strip: its status word (first match wins), its text and bar counter (four beats a
// bar), the retry button that reconnects in the same frame without drawing the instrument area,
// and the plug-in, which has no strip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "app_fixture.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/app/app_actions.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/chrome/status_strip.hpp"
#include "player_kit/testing/score_fixtures.hpp"
#include "player_kit/text/app_catalogue.hpp"

namespace player_kit {
namespace {

PlayerView english_view() {
    // Only the catalogue is set. The tests rely on the defaults of the other fields: they yield
    // "Electric guitar" and "Ready", and there is no score until a test adds one.
    PlayerView v;
    v.catalogue = app_catalogue(dravo::Language::English);
    return v;
}

TEST(StatusStrip, BarCounterCountsFourBeatsABar) {
    struct Case {
        double position;
        std::uint64_t beats;
        const char* text;
    };
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // 7.99 / 4 rounds down to 1, so it is still bar 02, while 8.0 starts bar 03. Nine beats need a
    // third bar. Negative and NaN positions show bar 01. The current bar is not held to the total:
    // an empty score reads 01 of 00, and 1e30 stops at 4294967296, which is 2^32 and needs more
    // than 32 bits.
    const Case cases[] = {
        {0.0, 16, "01  /  04"},
        {7.99, 16, "02  /  04"},
        {8.0, 16, "03  /  04"},
        {0.0, 9, "01  /  03"},
        {-3.0, 4, "01  /  01"},
        {kNaN, 4, "01  /  01"},
        {0.0, 0, "01  /  00"},
        {65534.5, 65535, "16384  /  16384"},
        {1e30, 8, "4294967296  /  02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PlayerView v = english_view();
        v.score = testing::empty_score(c.beats * testing::kFixtureTicksPerBeat);
        v.position_beats = c.position;
        EXPECT_EQ(bar_counter_text(v), std::optional<std::string>(c.text));
    }
    // A missing score gives no counter at all, unlike a score of zero length, which still gives
    // "01  /  00".
    PlayerView none = english_view();
    EXPECT_EQ(bar_counter_text(none), std::nullopt);
}

TEST(StatusStrip, TextJoinsInstrumentAndStatusOrTheDeviceFailure) {
    PlayerView v = english_view();
    EXPECT_EQ(status_strip_text(v), "Electric guitar  \u00B7  Ready");
    v.status_key = "live";
    EXPECT_EQ(status_strip_text(v), "Electric guitar  \u00B7  Playing");
    // The status key is still "live" here, so the failure text must replace both the instrument
    // and the status word.
    v.device_failed = true;
    EXPECT_EQ(status_strip_text(v), "Audio unavailable  \u00B7  Reconnect");
}

// The UI callback captures this, so a fixture has to stay where it was built. Changes a test makes
// to the view show up in the next frame.
struct StripFixture {
    gui::testing::UiHarness h;
    PlayerView view = english_view();
    PartViewState state;
    // Counts the frames that drew the instrument area; the tests compare it before and after a
    // frame to see whether the area was skipped.
    int area_calls = 0;
    StatusStripResult last;

    StripFixture() {
        view.score = testing::empty_score(16 * testing::kFixtureTicksPerBeat);
        h.set_ui([this](gui::Ui& ui) {
            last = show_status_strip(ui, view, state, [this](gui::Ui&, const PlayerView&, PartViewState&) {
                ++area_calls;
                return PlayerAction{};
            });
        });
        // The first frame fills the accessibility tree and the last result, so a new fixture
        // starts with one area call.
        h.frame();
    }
    // Gives null when the tree has no such label, which the tests also use to prove that a text is
    // absent.
    const gui::AccessNode* label(std::string_view text) const { return h.a11y().find(gui::Role::Label, text); }
};

TEST(StatusStrip, ShowsTheStatusAndTheBarsAlongTheBottom) {
    StripFixture f;
    const gui::AccessNode* status = f.label("Electric guitar  \u00B7  Ready");
    ASSERT_NE(status, nullptr);
    EXPECT_NE(f.label("01  /  04"), nullptr);
    // The label's top edge may lie at most 29 points above the bottom of the screen.
    EXPECT_GE(status->rect.min.y, gui::testing::UiHarness::kScreenSize.y - 29.0f);
    EXPECT_EQ(f.h.a11y().find(gui::Role::Button, "Reconnect"), nullptr);
    EXPECT_EQ(f.area_calls, 1);
    EXPECT_EQ(f.last.offer, StatusOffer::Nothing);
}

TEST(StatusStrip, RetryReconnectsInTheSameFrameAndSkipsTheInstrumentArea) {
    testing_support::Fixture app;
    StripFixture f;
    f.view.device_failed = true;
    // The button exists only once a frame has been built with the failure set, and its rectangle
    // is needed to aim the pointer.
    f.h.frame();
    EXPECT_NE(f.label("Audio unavailable  \u00B7  Reconnect"), nullptr);
    const gui::AccessNode* retry = f.h.a11y().find(gui::Role::Button, "Reconnect");
    ASSERT_NE(retry, nullptr);
    f.h.move(retry->rect.center().x, retry->rect.center().y);
    f.h.frame();
    f.h.press().release();
    int before = f.area_calls;
    f.h.frame();
    while (f.last.offer != StatusOffer::Retry && f.area_calls - before < 4) {
        before = f.area_calls;
        f.h.frame();
    }
    ASSERT_EQ(f.last.offer, StatusOffer::Retry);
    // The count was taken just ahead of the frame that returned the retry, so equality speaks for
    // that frame alone.
    EXPECT_EQ(f.area_calls, before);  // not drawn in the retry's frame
    // The dispatcher hands the reconnect to the application object in that frame.
    const PlayerAction offered = status_offer_action(f.last);
    EXPECT_EQ(dispatch_frame_action(*app.model, ActionFrame{}, true, false, offered),
              make_action(AppAction::Reconnect));
    // The device is still marked as failed, yet the area is drawn again: the click causes the
    // skip, not the failure.
    f.h.frame();
    EXPECT_EQ(f.area_calls, before + 1);
}

TEST(StatusStrip, ThePluginHasNoStripButKeepsItsInstrumentArea) {
    StripFixture f;
    // The same failure shows a retry button in the standalone strip, so its absence here comes
    // from the embedded flag.
    f.view.embedded = true;
    f.view.device_failed = true;
    const int before = f.area_calls;
    f.h.frame();
    EXPECT_EQ(f.label("Audio unavailable  \u00B7  Reconnect"), nullptr);
    EXPECT_EQ(f.h.a11y().find(gui::Role::Button, "Reconnect"), nullptr);
    EXPECT_EQ(f.area_calls, before + 1);
}

TEST(StatusStrip, AnAreaChoiceIsOffered) {
    gui::testing::UiHarness h;
    PlayerView v = english_view();
    PartViewState state;
    StatusStripResult r;
    h.run([&](gui::Ui& ui) {
        // An action returned by the area callback must come out as the strip's offer, while a
        // default result turns into an empty action.
        r = show_status_strip(ui, v, state, [](gui::Ui&, const PlayerView&, PartViewState&) {
            return make_action(AppAction::NewTake);
        });
    });
    EXPECT_EQ(r.offer, StatusOffer::Action);
    EXPECT_EQ(status_offer_action(r), make_action(AppAction::NewTake));
    EXPECT_EQ(status_offer_action(StatusStripResult{}), PlayerAction{});
}

}  // namespace
}  // namespace player_kit
