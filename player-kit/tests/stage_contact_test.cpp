/*
 * Drives the stage's input handling frame by frame through a UI harness and checks which audition
 * each frame returns. The fixture's callback runs the stage handler and appends its result to a
 * list; step() runs a frame and hands back the newest entry. Tests steer it by changing the shared
 * StageFrame, the focus flag, the pointer, the keys and the clock between steps. The order
 * matters: the stage needs a frame to register before a press, and a requested focus takes effect
 * only after the frame that asked for it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "gui/interaction.hpp"
#include "gui/testing/ui_harness.hpp"
#include "panel_fixture.hpp"
#include "player_kit/stage/contact.hpp"
#include "player_kit/stage/drums.hpp"
#include "player_kit/stage/keyboard.hpp"
#include "player_kit/stage/stage_lookups.hpp"
#include "player_kit/text/app_catalogue.hpp"
#include "player_kit/testing/score_fixtures.hpp"

namespace {

using player::session::PartRole;
using player::stream::AuditionNote;
using player_kit::StageFrame;
namespace pt = player_kit::testing;

// Starts at (20, 20) so that a pointer at (5, 5) is still in the window but off the stage.
constexpr gui::Rect kStage{{20, 20}, {890, 180}};

// A stage in a harness; each frame records the audition it returned and whether an Enter press
// was still there for other widgets afterwards.
class StageContact : public ::testing::Test {
protected:
    // The callback reads the members through this on each run, so a test can switch role, score or
    // focus between frames without installing a new UI.
    StageContact() : catalog_(player_kit::app_catalogue(dravo::Language::English)) {
        player_kit::panel_testing::install_fonts(h_);
        frame_.role = PartRole::Keys;
        h_.set_ui([this](gui::Ui& ui) {
            id_ = ui.id().with("player-contact");
            // Focus is requested from inside the frame because id_ comes from the live Ui. It
            // holds from the next frame on.
            if (focus_) ui.ctx().interaction().request_focus(id_);
            const auto event = player_kit::show_stage_action(ui, kStage, frame_, catalog_, id_);
            heard_.push_back(event ? std::optional(player_kit::stage_audition_note(*event)) : std::nullopt);
            // Read after the stage has run, so it is false when the stage consumed the press and
            // true when the stage let it pass.
            enter_left_ = ui.ctx().interaction().key_pressed(gui::Key::Enter);
        });
    }

    // Relies on the frame running the callback, which appends an entry even when nothing sounded;
    // an empty optional therefore means silence.
    std::optional<AuditionNote> step() {
        h_.frame();
        return heard_.back();
    }
    // Takes the index of a white key, counted from the left: 0 is note 36 and 1 is note 38.
    gui::Vec2 on_key(int white) const {
        // The keyboard is drawn one point inside the stage; aim low on the key, clear of black keys.
        const auto g = player_kit::build_keyboard_geometry(kStage.shrink(1.0f));
        return {g.white_key(white).center().x, g.keys_bottom - 4};
    }

    gui::testing::UiHarness h_;
    dravo::TextCatalog catalog_;
    StageFrame frame_;
    gui::Id id_;
    bool focus_ = false;
    bool enter_left_ = false;
    std::vector<std::optional<AuditionNote>> heard_;
};

// Walks through hover, press, hold, a small move, a glide to the next key, release and a second
// press. Only the press, the change of key and the second press may sound.
TEST_F(StageContact, OneSoundPerPressAndPerNewKeyInAGlide) {
    const gui::Vec2 c = on_key(0), d = on_key(1);
    h_.move(c.x, c.y);
    EXPECT_FALSE(step()) << "hovering sounds nothing";
    h_.press();
    const auto first = step();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->key, 36);
    EXPECT_EQ(first->string, 0);
    EXPECT_EQ(first->duration_ms, 620);
    EXPECT_FALSE(step()) << "holding still";
    // Two points stay within the same white key, so the note under the pointer does not change.
    h_.move(c.x + 2, c.y);
    EXPECT_FALSE(step()) << "moving within the key";
    h_.move(d.x, d.y);
    const auto glide = step();
    ASSERT_TRUE(glide);
    EXPECT_EQ(glide->key, 38);
    EXPECT_FALSE(step());
    h_.release();
    EXPECT_FALSE(step());
    // The pointer still rests on the second key, so this shows that a release forgets the last
    // note; otherwise the repeat would be taken for holding still.
    h_.press();
    const auto again = step();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->key, 38) << "a new press on the same key sounds again";
}

TEST_F(StageContact, StrikeFadesOverAFifthOfASecondOnTheInputClock) {
    const gui::Vec2 c = on_key(4);
    h_.move(c.x, c.y);
    step();  // the stage registers before it can take a press
    // Setting the clock just before the press makes 10.0 the moment of the strike, from which the
    // cases below are measured.
    h_.set_time(10.0);
    h_.press();
    ASSERT_TRUE(step());
    struct Case {
        double at;
        float strike;
    };
    // The level falls linearly over 0.18 s: at 10.09 half of it has passed, so 1 - 0.09/0.18 =
    // 0.5. It stays at 0 afterwards, while the sounding note is still remembered.
    for (const Case k : {Case{10.0, 1.0f}, Case{10.09, 0.5f}, Case{10.18, 0.0f}, Case{12.0, 0.0f}}) {
        SCOPED_TRACE(k.at);
        const player_kit::StageContact seen = player_kit::recall_stage_contact(h_.ctx(), id_, k.at);
        EXPECT_NEAR(seen.strike, k.strike, 1e-5);
        EXPECT_EQ(seen.sounding.note, 43);
        EXPECT_EQ(seen.sounding.hold_ms, 620);
    }
    // Contacts are remembered per id, so an id that took no press reads as an empty contact.
    EXPECT_EQ(player_kit::recall_stage_contact(h_.ctx(), id_.with(1u), 10.0), player_kit::StageContact{});
    EXPECT_EQ(player_kit::stage_strike_level(std::numeric_limits<double>::quiet_NaN()), 0.0f);
}

// With focus, Enter stands in for the pointer and plays the score's note at the cursor instead of
// a note chosen by position.
TEST_F(StageContact, EnterWithFocusPlaysTheTakesNoteAtTheCursor) {
    frame_.score = std::make_shared<const player::parts::PreparedScore>(pt::keys_with_pedal());
    frame_.position = 0.5;
    const auto* sounding = player_kit::find_bench_event(frame_);
    ASSERT_NE(sounding, nullptr);
    focus_ = true;
    // This frame only hands over the focus; an Enter sent in the same frame would come too early.
    step();  // focus moves at the end of the pass
    focus_ = false;
    h_.key(gui::Key::Enter);
    const auto heard = step();
    ASSERT_TRUE(heard);
    // Key, lane and velocity come from the score's note, and the duration is 500 instead of the
    // 620 of a tapped key.
    EXPECT_EQ(*heard, (AuditionNote{500, sounding->key, sounding->lane, sounding->velocity}));
    EXPECT_FALSE(enter_left_) << "the press is consumed";
    EXPECT_FALSE(step()) << "nothing without a new press";

    h_.key(gui::Key::Enter, gui::Modifiers::shift_only());
    EXPECT_FALSE(step()) << "a modified Enter is left alone";
}

// Each half removes one condition: first a score without focus, then focus without a score.
TEST_F(StageContact, EnterWithoutFocusOrWithoutATakeDoesNothing) {
    frame_.score = std::make_shared<const player::parts::PreparedScore>(pt::keys_with_pedal());
    h_.key(gui::Key::Enter);
    EXPECT_FALSE(step());
    EXPECT_TRUE(enter_left_) << "left to other widgets";

    frame_.score = nullptr;
    focus_ = true;
    step();
    h_.key(gui::Key::Enter);
    EXPECT_FALSE(step());
}

// The strike point comes from the same shrunk rectangle that the handler draws in, so it falls on
// the snare's centre.
TEST_F(StageContact, DrumsStrikeThroughTheKitPainter) {
    frame_.role = PartRole::Drums;
    const auto snare = player_kit::drum_piece_geometry(kStage.shrink(1.0f), player_kit::StageDrum::Snare);
    h_.move(snare.centre.x, snare.centre.y);
    step();
    h_.press();
    const auto heard = step();
    ASSERT_TRUE(heard);
    EXPECT_GT(heard->duration_ms, 0);
    EXPECT_FALSE(step());
}

TEST_F(StageContact, APointerOutsideSoundsNothingAndAGuitarStagePlaysItsNeck) {
    h_.move(5, 5).press();
    EXPECT_FALSE(step());
    frame_.role = PartRole::Guitar;
    // The button is let go and the pointer brought onto the stage for one frame first, so that the
    // next press begins on the neck and not outside.
    h_.release().move(400, 100);
    step();
    h_.press();
    const auto neck = step();
    ASSERT_TRUE(neck);
    // 740 is the guitar neck's hold time; the keyboard's is 620, so the value shows that the new
    // role took effect.
    EXPECT_EQ(neck->duration_ms, 740);
    EXPECT_TRUE(h_.problems().empty());
}

}  // namespace
