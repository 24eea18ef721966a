// The indicator block: the lookups it makes in the score (chords, hands, damper, drum bar, grip
// window) and what it paints per role, read back from the shape log.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "panel_fixture.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/panel/indicators.hpp"

namespace {

using gui::Color32;
using gui::ShapeKind;
using player::session::PartRole;
using player_kit::testing::kFixtureBar;
using player_kit::testing::kFixtureTicksPerBeat;
using player_kit::testing::kMuted;
using player_kit::testing::ScoreBuilder;
namespace pt = player_kit::panel_testing;

constexpr gui::Rect kBlock{{100, 20}, {260, 82}};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Paints one block for the view and returns its shape log. Tests compare such logs whole or pick
// shapes out by kind.
std::vector<gui::ShapeRecord> block_shapes(const player_kit::PlayerView& view) {
    return pt::shapes_of([&](gui::Ui& ui) { player_kit::show_indicator_block(ui, kBlock, view); });
}

// Keeps the paint order, which the tests rely on when they take texts[0] for the chord and
// texts[1] for what is painted after it.
std::vector<gui::ShapeRecord> only(const std::vector<gui::ShapeRecord>& shapes, ShapeKind kind) {
    std::vector<gui::ShapeRecord> out;
    for (const auto& s : shapes)
        if (s.kind == kind) out.push_back(s);
    return out;
}

TEST(IndicatorLookups, PositionWrapsIntoTheLoopAndRefusesNaN) {
    const auto score = player_kit::testing::keys_with_pedal();  // 16 beats
    struct Case {
        double beats;
        std::uint64_t tick;
    };
    // The loop is 16 × 960 = 15360 ticks long. Beat 17.25 wraps to 1.25, tick 1200, and beat −1
    // wraps to 15, tick 14400. NaN and infinity have no place in the loop and give tick 0.
    const Case cases[] = {{0.0, 0},     {1.5, 1440},  {16.0, 0},     {17.25, 1200},
                          {-1.0, 14400}, {kNaN, 0},   {-kNaN, 0},    {std::numeric_limits<double>::infinity(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beats);
        EXPECT_EQ(player_kit::score_tick_at(score, c.beats), c.tick);
    }
}

TEST(IndicatorLookups, AChordEndsAtItsEndTick) {
    const auto score = ScoreBuilder(PartRole::Keys, 4)
                           .chord("C", 0, 960)
                           .chord("F", 960, 1920)
                           .chord("G", 2880, 3840)
                           .build();
    // Chords cover start up to but not including end: tick 959 is still C, while 960 is F alone.
    // The gap from 1920 to 2880, the tick where G ends and a score with no chords all give the
    // dash.
    EXPECT_EQ(player_kit::chord_label_at(score, 959), "C");
    EXPECT_EQ(player_kit::chord_label_at(score, 960), "F");
    EXPECT_EQ(player_kit::chord_label_at(score, 1920), "\u2014");
    EXPECT_EQ(player_kit::chord_label_at(score, 3000), "G");
    EXPECT_EQ(player_kit::chord_label_at(score, 3840), "\u2014");
    EXPECT_EQ(player_kit::chord_label_at(ScoreBuilder(PartRole::Keys, 1).build(), 0), "\u2014");
}

// Builds a new index for each question, which is fine for a short score; the test with many notes
// builds one and keeps it.
bool hand_sounds_at(const player::parts::PreparedScore& score, std::uint8_t hand, std::uint64_t tick) {
    return player_kit::hand_sounds_at(player_kit::build_hand_index(score), score, hand, tick);
}

TEST(IndicatorLookups, HandsAndDamperFollowTheNotesAndTheLastPedalChange) {
    const auto score = player_kit::testing::keys_with_pedal();
    const std::uint64_t beat = kFixtureTicksPerBeat;
    EXPECT_TRUE(hand_sounds_at(score, 0, 0));
    EXPECT_TRUE(hand_sounds_at(score, 1, beat / 2));
    EXPECT_FALSE(hand_sounds_at(score, 1, beat));  // the right hand rests on beat 2
    // The last tick of the bar still belongs to the left hand's note, as the end tick is the first
    // silent one.
    EXPECT_TRUE(hand_sounds_at(score, 0, kFixtureBar - 1));
    EXPECT_TRUE(player_kit::damper_down_at(score, 0));  // a change at the tick itself counts
    // The state is that of the latest change at or before the tick: down at 0, still down at 2879,
    // up from 2880, and down again with the next bar.
    EXPECT_TRUE(player_kit::damper_down_at(score, 3 * beat - 1));
    EXPECT_FALSE(player_kit::damper_down_at(score, 3 * beat));
    EXPECT_TRUE(player_kit::damper_down_at(score, kFixtureBar));
}

// A hand holding one note over the whole loop while the other plays 100,000 short ones: the
// index answers like a scan of every note.
TEST(IndicatorLookups, HandSearchAgreesWithAScanOverManyNotesAndALongOne) {
    auto dense = player_kit::testing::dense_keys(100'000);
    ScoreBuilder b(PartRole::Keys, std::uint32_t(dense.length_ticks / kFixtureBar));
    // Hand 0 gets a single note from tick 100 to the end of the loop. Late in the loop its start
    // lies far behind the tick, with thousands of the other hand's notes between, so a search that
    // looks only at notes starting near the tick would miss it.
    b.note(100, dense.length_ticks, 30, 80, 0);
    for (const auto& n : dense.notes)
        if (n.lane == 1) b.note(n.start, n.end - 100, n.key, n.velocity, 1);
    const auto score = b.build();
    const player_kit::HandIndex index = player_kit::build_hand_index(score);
    // The plain reference answer: walk all notes and test start ≤ tick < end for the hand asked
    // about.
    auto scan = [&](std::uint8_t hand, std::uint64_t tick) {
        for (const auto& n : score.notes)
            if (n.lane == hand && n.start <= tick && tick < n.end) return true;
        return false;
    };
    // A step of 9973 is ten beats and 373 ticks, so the samples land at shifting offsets within
    // the beat and not on the same spot each time.
    for (std::uint64_t tick = 0; tick < score.length_ticks; tick += 9973)
        for (std::uint8_t hand = 0; hand < 2; ++hand) {
            SCOPED_TRACE(tick);
            EXPECT_EQ(player_kit::hand_sounds_at(index, score, hand, tick), scan(hand, tick));
        }
    // One tick before the long note starts.
    EXPECT_FALSE(player_kit::hand_sounds_at(index, score, 0, 99));
    // The score has notes for hands 0 and 1 only; another hand number has to answer false.
    EXPECT_FALSE(player_kit::hand_sounds_at(index, score, 2, 500));
}

TEST(IndicatorLookups, AnEarlyDrumNoteCountsForTheStepItAnticipates) {
    const std::uint64_t beat = kFixtureTicksPerBeat;
    // A step is 3840 / 16 = 240 ticks. A note up to 106 ticks ahead of a step counts for that
    // step: the one at 854 goes to step 4, which begins at 960. One tick earlier than that margin,
    // it stays in the step before.
    const std::uint64_t early = beat / 9;  // 106
    const auto score = ScoreBuilder(PartRole::Drums, 2)
                           .note(0, 100, 36, 100, 36)
                           .note(beat - early, beat, 38, 90, 38)        // counts for beat 2
                           .note(beat + 10, beat + 50, 42, 127, 42)     // the same step, louder
                           .note(kFixtureBar - early, kFixtureBar, 42, 70, 42)  // next bar's step 0
                           .note(kFixtureBar - early - 1, kFixtureBar, 46, 50, 46)  // the last step
                           .build();
    const player_kit::DrumBar first = player_kit::drum_bar_at(score, 10);
    EXPECT_EQ(first.steps[0], 100);
    // Two notes fall on this step, with velocities 90 and 127; the louder one is kept, whatever
    // their order.
    EXPECT_EQ(first.steps[4], 127);
    // This note starts at 3733, 107 ticks before the bar line, and so just misses the next bar.
    EXPECT_EQ(first.steps[15], 50);
    EXPECT_EQ(first.current, 0u);
    // The tick lies 2880 + 480 = 3360 into the second bar, and 3360 / 240 = 14.
    const player_kit::DrumBar second = player_kit::drum_bar_at(score, kFixtureBar + beat * 3 + beat / 2);
    // The note starts at 3734, still inside the first bar, yet it is shown in the second.
    EXPECT_EQ(second.steps[0], 70);
    EXPECT_EQ(second.current, 14u);
    int notes = 0;
    // Steps without a note hold no value, so this counts filled steps. One is expected: the
    // anticipated note must not bring others over from the first bar.
    for (const auto& s : second.steps) notes += s.has_value();
    EXPECT_EQ(notes, 1);
}

TEST(IndicatorLookups, GripWindowStartsAtTheLowestFretOnlyAboveTheFourth) {
    struct Case {
        std::array<int, 6> frets;
        player_kit::FretWindow window;
    };
    // Each window is the first fret and the number of rows. Open and muted strings are left out of
    // the lowest fret. A grip that reaches no higher than fret 4 starts at 1; otherwise it starts
    // at its lowest fretted note. Four rows are the minimum, and a wider grip gets more: frets 8
    // to 13 need 13 − 8 + 1 = 6.
    const Case cases[] = {
        {{kMuted, 5, 7, 7, 7, 5}, {5, 4}},
        {{3, 2, 0, 0, 0, 3}, {1, 4}},
        {{kMuted, kMuted, 0, 2, 3, 4}, {1, 4}},
        {{0, 0, 0, 0, 0, 0}, {1, 4}},
        {{kMuted, kMuted, kMuted, kMuted, kMuted, kMuted}, {1, 4}},
        {{8, 10, 10, 9, 13, 8}, {8, 6}},
        {{0, 0, 0, 0, 0, 12}, {12, 4}},
    };
    for (const Case& c : cases) {
        const auto score = ScoreBuilder(PartRole::Guitar, 1).grip(0, 960, c.frets).build();
        EXPECT_EQ(player_kit::grip_fret_window(score.grips[0]), c.window);
    }
}

TEST(IndicatorBlock, WithoutAScoreOnlyTheFrameIsDrawn) {
    // The expected frame is painted by hand with the same drawing calls. The logs are compared as
    // whole lists, so an extra shape, a missing one or a different order fails.
    const auto frame_only = pt::shapes_of([](gui::Ui& ui) {
        const gui::Painter p = ui.painter().with_clip_rect(kBlock.expand(3.0f));
        dravo_studio::paint_inset_well(p, kBlock, Color32::from_rgb(0x17, 0x18, 0x1A));
        const std::array<dravo_studio::GradientStop, 3> stops{
            {{0.0f, Color32::white_alpha(28)}, {0.31f, Color32::transparent()}, {0.98f, Color32::black_alpha(86)}}};
        dravo_studio::paint_gradient_rect(p, kBlock.shrink(1.0f), false, stops);
    });
    // Bass is left out because its block is the level meter and has no such frame.
    for (const PartRole role : {PartRole::Keys, PartRole::Drums, PartRole::Guitar})
        EXPECT_EQ(block_shapes(pt::view_of(role)), frame_only);
}

TEST(IndicatorBlock, BassIsOnlyTheMeterAndUnlitWithoutADevice) {
    for (const bool unavailable : {false, true}) {
        player_kit::PlayerView view = pt::view_of(PartRole::Bass, player_kit::testing::bass_with_frets());
        // The peak stays at 0.7 in both rounds, so only the device flag can turn the meter off.
        view.output_peak = 0.7f;
        view.device_failed = unavailable;
        const auto meter = pt::shapes_of([&](gui::Ui& ui) {
            dravo_studio::paint_level_meter(ui.painter().with_clip_rect(kBlock.expand(3.0f)), kBlock, 0.7f,
                                            !unavailable);
        });
        EXPECT_EQ(block_shapes(view), meter);
    }
}

TEST(IndicatorBlock, KeysShowTheChordHandsAndAPressedDamper) {
    player_kit::PlayerView view = pt::view_of(PartRole::Keys, player_kit::testing::keys_with_pedal());
    // Beat 0.5 is tick 480: the damper is down and both hands sound, which makes this log the full
    // picture for the comparison below.
    view.position_beats = 0.5;
    const auto down = block_shapes(view);
    const auto texts = only(down, ShapeKind::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].fill, player_kit::kMint);
    EXPECT_EQ(texts[0].points, 1u);  // "C"
    EXPECT_EQ(texts[1].fill, player_kit::kAmber);
    ASSERT_EQ(only(down, ShapeKind::LineSegment).size(), 1u);  // the pedal's underline

    view.position_beats = 3.5;  // pedal up, the right hand resting
    const auto up = block_shapes(view);
    // A raised pedal keeps its text and changes only the colour; the underline is what disappears.
    EXPECT_EQ(only(up, ShapeKind::Text)[1].fill, Color32::from_rgb(0xB8, 0xAD, 0x9D));
    EXPECT_TRUE(only(up, ShapeKind::LineSegment).empty());
    EXPECT_LT(only(up, ShapeKind::Circle).size(), only(down, ShapeKind::Circle).size());  // one lamp out
}

TEST(IndicatorBlock, GuitarDiagramOfAFifthFretGripPrintsItsFret) {
    player_kit::PlayerView view = pt::view_of(PartRole::Guitar, player_kit::testing::guitar_grips());
    view.position_beats = 8.5;  // the D at frets 5 to 7
    const auto shapes = block_shapes(view);
    int frets = 0, thick = 0;
    for (const auto& s : only(shapes, ShapeKind::LineSegment)) {
        // Fret lines are horizontal and have no height, so this skips the strings. Five lines
        // enclose four rows.
        if (s.rect.height() != 0.0f) continue;
        ++frets;
        // A line of width 2 is the nut, which belongs only to a window that starts at fret 1.
        thick += s.stroke.width == 2.0f;
    }
    EXPECT_EQ(frets, 5);  // four rows
    EXPECT_EQ(thick, 0);
    const auto texts = only(shapes, ShapeKind::Text);
    ASSERT_EQ(texts.size(), 2u);  // "D" and "5"
    EXPECT_EQ(texts[1].fill, player_kit::kCream);
    EXPECT_EQ(texts[1].points, 1u);

    view.position_beats = 0.5;  // the open G: the nut, no fret number
    const auto open = block_shapes(view);
    thick = 0;
    for (const auto& s : only(open, ShapeKind::LineSegment)) thick += s.stroke.width == 2.0f;
    EXPECT_EQ(thick, 1);
    // Only the chord name is left, since the nut already tells where the window starts.
    EXPECT_EQ(only(open, ShapeKind::Text).size(), 1u);
}

TEST(IndicatorBlock, DrumLevelBarsFollowThePeakEvenWithoutADevice) {
    player_kit::PlayerView view = pt::view_of(PartRole::Drums, player_kit::testing::drum_beat());
    // Stays set for all the peaks below: unlike the bass meter, these bars light up without a
    // device.
    view.device_failed = true;
    // Repaints the block at the given peak and counts its lit segments. The height of 2.5 picks
    // the segments out from the other rectangles, and the two colours tell lit ones from unlit.
    auto lit_segments = [&](float peak) {
        view.output_peak = peak;
        int lit = 0;
        for (const auto& s : only(block_shapes(view), ShapeKind::Rect))
            if (std::abs(s.rect.height() - 2.5f) < 1e-3f && (s.fill == player_kit::kAmber || s.fill == view.accent)) ++lit;
        return lit;
    };
    EXPECT_EQ(lit_segments(0.0f), 0);
    // Both sides full: 2 × 9 segments.
    EXPECT_EQ(lit_segments(1.0f), 18);
    EXPECT_EQ(lit_segments(0.25f), 10);  // √0.25 × 9 = 4.5: segments 0 to 4 on each side
    // A NaN peak must light nothing.
    EXPECT_EQ(lit_segments(float(kNaN)), 0);
}

TEST(IndicatorBlock, BadInputsDrawWithoutFaults) {
    const std::string long_label(200, 'm');
    // One label is far too wide for the block, the other mixes Chinese characters, Latin letters
    // and a sharp sign.
    for (const std::string& label : {long_label, std::string("\u4E03\u548C\u5F26 Cmaj7\u266F11")}) {
        auto score = ScoreBuilder(PartRole::Guitar, 1).chord(label, 0, 3840).build();
        for (const PartRole role : {PartRole::Keys, PartRole::Guitar, PartRole::Drums}) {
            // The score's role has to follow the view's, so the same chord is put through each
            // kind of block.
            score.role = role;
            player_kit::PlayerView view = pt::view_of(role, score);
            // A NaN position reads as tick 0, where the chord is active, so the awkward label
            // really is laid out.
            view.position_beats = kNaN;
            view.output_peak = float(kNaN);
            // A new harness for each case, so a reported problem belongs to the label and role at
            // hand.
            gui::testing::UiHarness h;
            pt::install_fonts(h);
            h.run([&](gui::Ui& ui) { player_kit::show_indicator_block(ui, kBlock, view); });
            EXPECT_TRUE(h.problems().empty());
            // Text may be logged without being drawn; a shape of another kind must have been
            // drawn.
            for (const auto& s : h.log().shapes()) EXPECT_TRUE(s.drawn || s.kind == ShapeKind::Text);
        }
    }
}

}  // namespace
