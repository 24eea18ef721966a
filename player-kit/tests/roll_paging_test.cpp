// The score roll: which page shows (stored, following the playhead, brought to a new selection),
// the page arrows, choosing beats by click and drag, jumping outside mode 2, and the piano roll's
// note geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "display_fixture.hpp"
#include "player_kit/display/note_detail.hpp"
#include "player_kit/display/score_roll.hpp"

namespace {

using namespace player_kit;
using display_testing::kBeat;
using display_testing::ScoreBuilder;
using gui::ShapeKind;
using gui::ShapeRecord;
using player::session::PartRole;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(RollPage, PagesFollowStoredPagePlayheadAndNewSelections) {
    const BeatSelection none{};
    const BeatSelection late{true, 20, 23};
    const BeatSelection early{true, 3, 5};
    // The expected page lists the page shown, the last page, whether there are several pages, and
    // the selection to remember as seen. That last field is empty when nothing new is to be
    // remembered, which differs from remembering that no selection is active.
    struct Case {
        const char* name;
        RollPageInput in;
        RollPage out;
    };
    const auto input = [](std::uint32_t beats) {
        RollPageInput in;
        in.beats = beats;
        return in;
    };
    std::vector<Case> cases;
    cases.push_back({"16 beats: one page", input(16), {0, 0, false, {}}});
    {
        // Beats 0 to 16 fill page 0 and the seventeenth opens page 1, so a stored page of 5 is
        // held to 1. This happens when a stored page outlives a longer score.
        RollPageInput in = input(17);
        in.stored_page = 5;
        cases.push_back({"stored page held to the last", in, {1, 1, true, none}});
    }
    {
        // While playing, the position decides and the stored page 2 is ignored. In mode 2 beat
        // 40.5 of 33 wraps to 7.5, page 0; in mode 1 it stays at the end, and the last beat is on
        // page 2.
        RollPageInput in = input(33);
        in.stored_page = 2;
        in.playing = true;
        in.position_beats = 40.5;
        cases.push_back({"playing wraps in mode 2", in, {0, 2, true, {}}});
        in.surface_mode = 1;
        cases.push_back({"playing holds at the end elsewhere", in, {2, 2, true, {}}});
        in.position_beats = std::nan("");
        cases.push_back({"NaN position is beat 0", in, {0, 2, true, {}}});
    }
    {
        // The input is changed step by step, so each row inherits what the rows before it set.
        // Beat 20 is on page 20 / 16 = 1 and beat 3 on page 0. A jump happens only when the
        // pending selection differs from the last one seen.
        RollPageInput in = input(40);
        in.pending = late;
        cases.push_back({"first selection seen", in, {1, 2, true, late}});
        in.last_seen = late;
        cases.push_back({"same selection again", in, {0, 2, true, {}}});
        in.pending = early;
        in.stored_page = 1;
        cases.push_back({"another selection", in, {0, 2, true, early}});
        // Clearing keeps the page but is remembered, so choosing the same beats again afterwards
        // counts as new and jumps, as the next row checks.
        in.pending = none;
        cases.push_back({"selection cleared", in, {1, 2, true, none}});
        in.last_seen = none;
        in.pending = late;
        in.stored_page = 0;
        cases.push_back({"a selection after a cleared one", in, {1, 2, true, late}});
        // The input is otherwise that of the row before, which jumps. While the pointer is held
        // the page stays and nothing is remembered, so the jump is still due after the release and
        // the page does not move under a drag.
        in.pointer_held = true;
        cases.push_back({"not while the pointer is held", in, {0, 2, true, {}}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_roll_page(c.in), c.out);
    }
}

TEST(RollPage, BeatsAndCursorOfAPage) {
    // The second page holds only beat 16, so its span ends at the score's end and not 16 beats on.
    const auto score = display_testing::built(ScoreBuilder(PartRole::Keys, display_testing::bars(17)), 17 * kBeat);
    EXPECT_EQ(score_beats(score), 17u);
    EXPECT_EQ(roll_page_span(score, 1), (RollSpan{16, 17, 16 * kBeat, 17 * kBeat}));
    // A partial beat counts as a whole one, so a single tick still makes one beat, but the span's
    // end tick stays at the score's real length.
    const auto one_tick = display_testing::built(ScoreBuilder(PartRole::Keys, display_testing::bars(1)), 1);
    EXPECT_EQ(score_beats(one_tick), 1u);
    EXPECT_EQ(roll_page_span(one_tick, 0), (RollSpan{0, 1, 0, 1}));
    const auto huge = display_testing::built(ScoreBuilder(PartRole::Keys, display_testing::bars(70000)), 70000 * kBeat);
    // The beat count stops at 65535, the largest 16-bit value, instead of wrapping 70000 round to
    // 4464.
    EXPECT_EQ(score_beats(huge), 65535u);

    // This page gives each beat 640 / 16 = 40 points from x = 100. X 139 is still beat 16 and x
    // 140 is beat 17, so a beat owns its left edge and not its right one.
    const RollSpan page{16, 32, 16 * kBeat, 32 * kBeat};
    EXPECT_EQ(roll_beat_at(page, 100, 640, 50), 16u);   // left of the page
    EXPECT_EQ(roll_beat_at(page, 100, 640, 139), 16u);
    EXPECT_EQ(roll_beat_at(page, 100, 640, 140), 17u);
    EXPECT_EQ(roll_beat_at(page, 100, 640, 900), 31u);  // right of it
    // NaN fails ordinary comparisons and has no defined integer value, so it needs a fixed answer:
    // the first beat of the page.
    EXPECT_EQ(roll_beat_at(page, 100, 640, kNan), 16u);

    // In mode 2 position 17.5 wraps to half a beat, tick 480. In mode 1 it is held to the last
    // tick, 17 × 960 - 1 = 16319, which still lies inside the score.
    EXPECT_EQ(roll_cursor_tick(score, 17.5, 2), kBeat / 2);
    EXPECT_EQ(roll_cursor_tick(score, 17.5, 1), 17 * kBeat - 1);
    // A negative position becomes 0 even in mode 2; it does not wrap back from the end.
    EXPECT_EQ(roll_cursor_tick(score, -3.0, 2), 0u);
    EXPECT_EQ(roll_cursor_tick(score, std::nan(""), 2), 0u);
    // A double this large must be limited before it is converted, because converting an
    // out-of-range value to an integer is undefined in C++.
    EXPECT_EQ(roll_cursor_tick(score, 1e300, 1), 17 * kBeat - 1);
}

// A roll at (100, 100)–(740, 180) in a harness; tag 9 actions are fed back as the model does.
struct Roll {
    gui::testing::UiHarness h;
    PlayerView view;
    BeatSelection selection;
    std::vector<PlayerAction> actions;
    bool detail = false;

    explicit Roll(std::uint32_t beats) : view(display_testing::view_of(display_testing::shared(ScoreBuilder(PartRole::Guitar, display_testing::bars(beats)), beats * kBeat))) {
        // The same function runs for every frame of the harness, so changes a test makes to view
        // or selection take effect at the next frame.
        h.set_ui([this](gui::Ui& ui) {
            if (detail && read_note_detail(ui, view) != 1) store_note_detail(ui, view, false);
            PlayerAction slot;
            show_score_roll(ui, {{100, 100}, {740, 180}}, view, *view.score, pack_selection(selection), slot);
            if (slot.none()) return;
            actions.push_back(slot);
            // Feeding the selection back closes the loop: the roll only reports an action, and the
            // next frame gets the packed result as its input.
            if (slot.code() == AppAction::SetSelection) selection = display_testing::selection_of(slot);
        });
        h.frame();
    }
    // The page is kept in the interface's memory under the score's length, and the result is empty
    // when no page has been stored.
    std::optional<std::uint16_t> page() { return read_roll_page(h.ctx().memory(), view.score->length_ticks); }
    // The default y of 140 is the middle of the roll, which also lies on the arrows, so x alone
    // chooses between a beat and an arrow.
    void click(float x, float y = 140) { h.move(x, y).press().release().run_until_idle(); }
};

TEST(ScoreRoll, SixteenBeatsHaveNoArrowsSeventeenHaveTwoPages) {
    Roll sixteen(16);
    // A single page stores nothing, so there is no value at all here, not page 0.
    EXPECT_FALSE(sixteen.page());
    const auto chevrons = display_testing::shapes_where(sixteen.h, [](const ShapeRecord& s) {
        return s.kind == ShapeKind::LineSegment && s.stroke.width == 1.8f;
    });
    EXPECT_TRUE(chevrons.empty());

    Roll seventeen(17);
    EXPECT_EQ(seventeen.page(), 0);
    seventeen.click(729);  // the right arrow
    EXPECT_EQ(seventeen.page(), 1);
    seventeen.click(729);  // disabled on the last page
    EXPECT_EQ(seventeen.page(), 1);
    const gui::Color32 dim = gui::Color32::from_rgba_premultiplied(0x3B, 0x37, 0x30, 61);
    // A chevron is two line segments; x above 700 leaves only the right one, whose dim colour
    // shows it is disabled on the last page.
    const auto right = display_testing::shapes_where(seventeen.h, [](const ShapeRecord& s) {
        return s.kind == ShapeKind::LineSegment && s.stroke.width == 1.8f && s.rect.min.x > 700;
    });
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[0].stroke.color, dim);
    int arrows = 0;
    for (const auto& node : seventeen.h.a11y().nodes) {
        if (node.info.label != "Next bars" && node.info.label != "Previous bars") continue;
        ++arrows;
        // On the last page only "Previous bars" may be enabled, so accessibility has to agree with
        // the drawn colour.
        EXPECT_EQ(node.info.enabled, node.info.label == "Previous bars");
    }
    EXPECT_EQ(arrows, 2);
    seventeen.click(111);  // the left arrow
    EXPECT_EQ(seventeen.page(), 0);
    // Turning pages is the roll's own affair: it changes stored memory and sends the model no
    // action.
    EXPECT_TRUE(seventeen.actions.empty());
}

TEST(ScoreRoll, WhilePlayingThePageFollowsThePlayheadAndArrowsRest) {
    Roll roll(40);
    roll.view.live = true;
    // Beat 17.25 is on page 1, which covers beats 16 to 32. The clicks on both arrows below must
    // leave it there, or the page would fight the playhead.
    roll.view.position_beats = 17.25;
    roll.h.frame();
    EXPECT_EQ(roll.page(), 1);
    roll.click(111);
    roll.click(729);
    EXPECT_EQ(roll.page(), 1);
    const auto arrows = display_testing::shapes_where(roll.h, [](const ShapeRecord& s) {
        return s.kind == ShapeKind::LineSegment && s.stroke.width == 1.8f;
    });
    ASSERT_EQ(arrows.size(), 4u);
    // Two chevrons of two segments make the four lines, and none may have the cream of a usable
    // arrow.
    for (const auto& a : arrows) EXPECT_NE(a.stroke.color, kDisplayCream);
    // 75 - 40 = 35, and 35 / 16 gives page 2.
    roll.view.position_beats = 40.0 + 35.0;  // wraps to beat 35
    roll.h.frame();
    EXPECT_EQ(roll.page(), 2);
}

TEST(ScoreRoll, ASelectionSeenAgainLeavesThePageAnotherJumpsToIt) {
    Roll roll(40);
    roll.selection = {true, 20, 23};
    roll.h.frame();
    EXPECT_EQ(roll.page(), 1);
    roll.click(111);  // back to page 0 by hand
    roll.h.frame();
    EXPECT_EQ(roll.page(), 0);
    roll.selection = {true, 3, 5};
    roll.h.frame();
    EXPECT_EQ(roll.page(), 0);
    // Only the latest selection is remembered, so 20..23 counts as new again after 3..5 and the
    // roll jumps to it a second time.
    roll.selection = {true, 20, 23};
    roll.h.frame();
    EXPECT_EQ(roll.page(), 1);
}

TEST(ScoreRoll, DragsSelectTheSameBeatsEitherWayAndClicksSelectOrClear) {
    // 16 beats over 640 points: beat b spans 100 + 40 b .. 140 + 40 b.
    Roll roll(16);
    // X 310 is beat (310 - 100) / 40 = 5 and x 190 is beat 2. Both end beats are included, so the
    // exclusive end is 6, and the backward drag must give the same range as the forward one.
    roll.h.move(310, 140).press().move(250, 140).move(190, 140).release().run_until_idle();
    EXPECT_EQ(roll.selection, (BeatSelection{true, 2, 6}));
    roll.selection = {};
    roll.h.move(190, 140).press().move(250, 140).move(310, 140).release().run_until_idle();
    EXPECT_EQ(roll.selection, (BeatSelection{true, 2, 6}));

    // A second passes between gestures so that the next press is not joined to the previous one as
    // a double click.
    roll.h.advance(1.0);
    roll.click(235);
    EXPECT_EQ(roll.selection, (BeatSelection{true, 3, 4}));
    roll.h.advance(1.0);
    // Two quick clicks on the selected beat 3 must end with no selection, whatever the first of
    // them does by itself.
    roll.h.move(235, 140).press().release().press().release().run_until_idle();
    EXPECT_EQ(roll.selection, BeatSelection{});
    EXPECT_EQ(roll.actions.back().code(), AppAction::SetSelection);

    roll.h.advance(1.0);
    // X 475 is beat 9, outside the selection 1..2, so a secondary click clears wherever it lands.
    roll.h.move(475, 140).press(gui::PointerButton::Secondary).release(gui::PointerButton::Secondary);
    roll.selection = {true, 1, 2};
    roll.h.run_until_idle();
    EXPECT_EQ(roll.selection, BeatSelection{});
}

TEST(ScoreRoll, OutsideModeTwoAClickJumpsAndSelectsNothing) {
    Roll roll(16);
    roll.view.surface_mode = 1;
    roll.h.frame();
    roll.click(420);  // half way
    // Exactly one action means the click did not send a selection beside the jump.
    ASSERT_EQ(roll.actions.size(), 1u);
    EXPECT_EQ(roll.actions[0].tag, 8);
    std::uint64_t tick = 0;
    // The tick is stored in payload bytes 6 to 13, lowest byte first. X 420 is half of the 640
    // points, so half of 16 beats: 8 × 960 = 7680.
    for (std::size_t i = 0; i < 8; ++i) tick |= std::uint64_t{roll.actions[0].payload[6 + i]} << (8 * i);
    EXPECT_EQ(tick, 8 * kBeat);
}

TEST(NoteDetail, ShortNotesKeepTwoPointsAndEqualPitchesShareTheTopRow) {
    gui::testing::UiHarness h;
    const auto score = display_testing::shared(ScoreBuilder(PartRole::Keys, display_testing::bars(16)).note(960, 970, 60, 100).note(2 * 960, 3 * 960, 60, 100), 16 * kBeat);
    PlayerView view = display_testing::view_of(score);
    h.run([&](gui::Ui& ui) {
        store_note_detail(ui, view, false);
        PlayerAction slot;
        show_score_roll(ui, {{100, 100}, {740, 180}}, view, *score, 0, slot);
    });
    const auto bars = display_testing::shapes_where(h, [](const ShapeRecord& s) {
        return s.kind == ShapeKind::Rect && std::abs(s.rect.height() - 3.6f) < 1e-4f;
    });
    ASSERT_EQ(bars.size(), 2u);
    // Ten ticks would be 10 / 24, about 0.4 points, and are widened to 2. A whole beat is 40
    // points less 1, which leaves a gap before the next note.
    EXPECT_FLOAT_EQ(bars[0].rect.width(), 2.0f);
    EXPECT_FLOAT_EQ(bars[1].rect.width(), 39.0f);
    // F = top + clamp(0.38 × 80, 18, 27) = 127; the one pitch sits at F + 5.5.
    EXPECT_FLOAT_EQ(bars[0].rect.center().y, 127.0f + 5.5f);
}

TEST(NoteDetail, ANewTakeBringsItsOwnPitchRange) {
    gui::testing::UiHarness h;
    PlayerView view = display_testing::view_of(display_testing::shared(ScoreBuilder(PartRole::Keys, display_testing::bars(16)).note(0, 960, 60, 100), 16 * kBeat));
    // Redraws with whatever score the view holds and returns the centre of the first bar, which is
    // pitch 60 in both takes; -1 means no bar was found.
    const auto bar_y = [&] {
        h.run([&](gui::Ui& ui) {
            if (read_note_detail(ui, view) != 1) store_note_detail(ui, view, false);
            PlayerAction slot;
            show_score_roll(ui, {{100, 100}, {740, 180}}, view, *view.score, 0, slot);
        });
        const auto bars = display_testing::shapes_where(h, [](const ShapeRecord& s) {
            return s.kind == ShapeKind::Rect && std::abs(s.rect.height() - 3.6f) < 1e-4f;
        });
        return bars.empty() ? -1.0f : bars[0].rect.center().y;
    };
    EXPECT_FLOAT_EQ(bar_y(), 127.0f + 5.5f);
    // Pitch 60 of 40..80 sits half way down the rows: (180 - 2 - 130 - 5) / 40 per semitone.
    view.score = display_testing::shared(ScoreBuilder(PartRole::Keys, display_testing::bars(16)).note(0, 960, 60, 100).note(960, 1920, 40, 100).note(960, 1920, 80, 100), 16 * kBeat);
    // The top row belongs to the highest pitch, 80, so 60 lies 20 semitones below it: 20 × 43 / 40
    // = 21.5 points under 132.5, at 154. Both takes have the same length, so a range kept by
    // length alone would leave the bar at the top.
    EXPECT_FLOAT_EQ(bar_y(), 20.0f * 43.0f / 40.0f + 127.0f + 5.5f);
    EXPECT_EQ(score_pitch_range(*view.score), (PitchRange{40, 80}));
    // A score without notes still gives a range whose ends are equal, so low never exceeds high.
    EXPECT_EQ(score_pitch_range(display_testing::built(ScoreBuilder(PartRole::Keys, display_testing::bars(16)), 16 * kBeat)), (PitchRange{127, 127}));
}

TEST(NoteDetail, TheFlagReadsAbsentOffOn) {
    gui::testing::UiHarness h;
    const PlayerView view = display_testing::view_of(nullptr);
    std::vector<std::uint8_t> seen;
    for (int i = 0; i < 3; ++i)
        h.run([&](gui::Ui& ui) {
            seen.push_back(read_note_detail(ui, view));
            // Storing false makes the flag read 1 and storing true makes it read 0, so the
            // argument is the state being left. The run goes from 2 (nothing stored) to 1 and then
            // 0, which also shows that the value lasts between frames.
            store_note_detail(ui, view, seen.back() == 1);
        });
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{2, 1, 0}));
}

}  // namespace

namespace {

TEST(ScoreRoll, OddScoresAndPositionsDrawSoundFramesInBothViews) {
    struct Case {
        const char* name;
        player::parts::SharedScore score;
        double position;
    };
    // The rows cover a score shorter than a beat, one beyond the 65535-beat limit with the
    // position beyond it too, a pitch range of zero, no notes with a label that is not valid
    // UTF-8, and positions that are NaN or negative.
    const Case cases[] = {
        {"one tick", display_testing::shared(ScoreBuilder(PartRole::Keys, display_testing::bars(1)).note(0, 1, 60, 100), 1), 0.5},
        {"70,000 beats", display_testing::shared(ScoreBuilder(PartRole::Bass, display_testing::bars(70000)).note(0, 960, 40, 90, 0, 3), 70000 * kBeat), 69999.5},
        {"equal pitches", display_testing::shared(ScoreBuilder(PartRole::Drums, display_testing::bars(20)).note(0, 100, 38, 100).note(960, 1060, 38, 100), 20 * kBeat), 1.0},
        {"no notes", display_testing::shared(ScoreBuilder(PartRole::Guitar, display_testing::bars(20)).chord("\xC3\x28", 0, 960), 20 * kBeat), 1.0},
        {"NaN position", display_testing::shared(ScoreBuilder(PartRole::Keys, display_testing::bars(20)).note(0, 100, 60, 100), 20 * kBeat), std::nan("")},
        {"negative position", display_testing::shared(ScoreBuilder(PartRole::Keys, display_testing::bars(20)).note(0, 100, 60, 100), 20 * kBeat), -4.0},
    };
    for (const Case& c : cases)
        for (const std::uint8_t mode : {1, 2})
            for (const bool detail : {false, true}) {
                SCOPED_TRACE(::testing::Message() << c.name << " mode " << int(mode) << " detail " << detail);
                gui::testing::UiHarness h;
                PlayerView view = display_testing::view_of(c.score);
                view.surface_mode = mode;
                // Playing makes the position choose the page, so the odd positions reach the page
                // choice as well as the cursor.
                view.live = true;
                view.position_beats = c.position;
                h.run([&](gui::Ui& ui) {
                    if (detail) store_note_detail(ui, view, false);
                    PlayerAction slot;
                    show_score_roll(ui, {{100, 100}, {740, 180}}, view, *c.score, 0, slot);
                });
                EXPECT_TRUE(h.problems().empty());
                // Whatever reaches the screen stays inside the roll.
                for (const ShapeRecord& s : h.log().shapes())
                    if (s.drawn) {
                        // A shape may be larger than the roll as long as its clip cuts it, so the
                        // visible part is what counts. The limits allow one point beyond the edges
                        // at 100 and 740.
                        const gui::Rect shown = s.rect.intersect(s.clip);
                        EXPECT_GE(shown.min.x, 99.0f);
                        EXPECT_LE(shown.max.x, 741.0f);
                        EXPECT_TRUE(std::isfinite(s.rect.min.y) && std::isfinite(s.rect.max.y));
                    }
            }
}

}  // namespace
