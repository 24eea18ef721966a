// The rhythm lane: tick positions, grouping of near notes into one glyph, the drum lines, the
// keys staff and its beams, and what the lane draws in its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "display_fixture.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "player_kit/display/keyboard.hpp"
#include "player_kit/display/rhythm.hpp"

namespace {

using namespace player_kit;
using display_testing::kBeat;
using display_testing::ScoreBuilder;
using gui::ShapeKind;
using gui::ShapeRecord;
using player::session::PartRole;

// 16 beats over 640 points: 40 points a beat, 24 ticks a point.
RhythmLane lane_over(player::parts::SharedScore score, gui::Rect rect = {{0, 0}, {640, 80}}) {
    // The page is fixed at beats 0 to 16 whatever the score's length, so a longer score has beats
    // that lie off the lane.
    return RhythmLane{std::move(score), rect, 0, 16 * kBeat, 0, {}};
}

// At 40 points a beat from a left edge of 100, beat 4 lands on 100 + 4 × 40 = 260. Beat 99 would
// land far outside and is held to the right edge, 740.
TEST(RhythmLane, TickToXClampsToThePageAndAnEmptyPageIsItsLeftEdge) {
    RhythmLane lane = lane_over(display_testing::shared(ScoreBuilder(PartRole::Bass, display_testing::bars(16)), 16 * kBeat), {{100, 0}, {740, 80}});
    EXPECT_FLOAT_EQ(tick_to_x(lane, 0), 100.0f);
    EXPECT_FLOAT_EQ(tick_to_x(lane, 4 * kBeat), 260.0f);
    EXPECT_FLOAT_EQ(tick_to_x(lane, 99 * kBeat), 740.0f);
    // With first and end equal there is no tick span to divide by, so the result must be the left
    // edge for a tick on the page start and for one before it.
    lane.first_tick = lane.end_tick = 5 * kBeat;
    EXPECT_FLOAT_EQ(tick_to_x(lane, 5 * kBeat), 100.0f);
    EXPECT_FLOAT_EQ(tick_to_x(lane, 0), 100.0f);
}

TEST(RhythmLane, NotesTenPointsApartShareAGlyphElevenDoNot) {
    // A note area of 29 points or more gives Q = 1, so the reach is 10.5 whatever the beat width.
    for (const float gap : {10.0f, 11.0f}) {
        SCOPED_TRACE(gap);
        // The first note sits at 960 / 24 = 40 points. A gap of 10 puts the second at tick 1200, x
        // 50; a gap of 11 puts it at tick 1224, x 51. Only the first is inside the reach of 10.5.
        const auto score = display_testing::shared(ScoreBuilder(PartRole::Bass, display_testing::bars(16))
                               .note(960, 1200, 40, 100)
                               .note(960 + std::uint64_t(gap * 24.0f), 2000, 43, 100), 16 * kBeat);
        const RhythmLane lane = lane_over(score);
        const GlyphMetrics m = glyph_metrics(lane, 30.0f, 78.0f);
        EXPECT_FLOAT_EQ(m.scale, 1.0f);
        EXPECT_FLOAT_EQ(m.unit, 40.0f);
        const auto groups = group_page_notes(lane, page_notes(*score, 0, 16 * kBeat), m);
        EXPECT_EQ(groups.size(), gap < 10.5f ? 1u : 2u);
    }
}

// The third note starts 10 ticks late, under half a point, so it joins the group. Velocities 90,
// 110, 110 tie at indexes 1 and 2, and expecting 2 means an equal velocity must replace the one
// found before.
TEST(RhythmLane, TheLoudestOfAGroupIsTheLaterOneOnEqualVelocities) {
    const auto score = display_testing::shared(ScoreBuilder(PartRole::Guitar, display_testing::bars(16))
                           .note(960, 1200, 40, 90, 0)
                           .note(960, 1200, 45, 110, 1)
                           .note(970, 1200, 50, 110, 2), 16 * kBeat);
    const RhythmLane lane = lane_over(score);
    const auto groups = group_page_notes(lane, page_notes(*score, 0, 16 * kBeat), glyph_metrics(lane, 30, 78));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].loudest, 2u);
}

TEST(RhythmLane, DrumGroupsChooseTheirLines) {
    struct Case {
        std::vector<std::uint8_t> keys;
        DrumGlyph glyph;
    };
    // The three flags stand for the cymbal, kick and snare lines in that order, and they combine:
    // 36 with 42 sets the first two. Keys follow General MIDI, where 36 is a bass drum, 38 a
    // snare, 42 a closed hi-hat, 45 a tom and 49 a crash.
    const Case cases[] = {
        {{45}, {false, false, true}},      // a tom alone sits on the snare line
        {{38}, {false, false, true}},
        {{36}, {false, true, false}},
        {{42}, {true, false, false}},
        {{36, 42}, {true, true, false}},
        {{38, 49}, {true, false, true}},
    };
    for (const Case& c : cases) {
        std::vector<player::parts::ScoreNote> group;
        for (const auto key : c.keys) {
            // Only the key is filled in, since the choice of lines is meant to rest on it alone.
            player::parts::ScoreNote n;
            n.key = key;
            group.push_back(n);
        }
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        EXPECT_EQ(drum_glyph(group), c.glyph);
    }
}

TEST(RhythmLane, ATomOnlyGroupDrawsOneHeadOnTheSnareLine) {
    gui::testing::UiHarness h;
    const auto score = display_testing::shared(ScoreBuilder(PartRole::Drums, display_testing::bars(16)).note(960, 1200, 45, 80), 16 * kBeat);
    const RhythmLane lane = lane_over(score);
    h.run([&](gui::Ui& ui) { show_rhythm_view(lane, ui.painter(), false); });
    // Heads are closed filled paths; the snare line is 6.55 Q above the baseline.
    const auto heads = display_testing::shapes_where(h, [](const ShapeRecord& s) {
        // Asking for more than three points keeps out the playhead's triangle, which is a filled
        // path too.
        return s.kind == ShapeKind::Path && s.closed && s.fill.a > 0 && s.points > 3;
    });
    ASSERT_EQ(heads.size(), 1u);
    // The area from 32 to 78 has to match the one the view lays out for a lane 80 points high, or
    // the baseline differs and the head seems misplaced.
    const GlyphMetrics m = glyph_metrics(lane, 32.0f, 78.0f);
    EXPECT_NEAR(heads[0].rect.center().y, m.baseline - 6.55f, 0.05f);
}

// The step is the height left for pitches divided by the semitones covered, with a floor of eight.
// Here 70 - 30 = 40 points less 22 leaves 18, and a range of one semitone gives 18 / 8 = 2.25.
// Without the floor, neighbouring pitches would spread over the whole area.
TEST(KeysStaff, ASingleSemitoneStillDividesByEight) {
    const NoteGroup g{0, 480, 20.0f, gui::Color32::black(), 60, 61, false};
    const KeyLayout l = build_key_layout(std::span(&g, 1), 30.0f, 70.0f, 640.0f, kBeat);
    EXPECT_FLOAT_EQ(l.scale, 1.0f);
    EXPECT_FLOAT_EQ(l.step, (40.0f - 22.0f) / 8.0f);
    // The range is taken over all groups together: lowest 48 from the first, highest 72 from the
    // second, so 24 semitones and a step of 0.75. Neither group alone spans more than 20.
    const NoteGroup wide[] = {{0, 480, 20.0f, {}, 48, 60, false}, {480, 480, 40.0f, {}, 52, 72, false}};
    EXPECT_FLOAT_EQ(build_key_layout(wide, 30.0f, 70.0f, 640.0f, kBeat).step, 18.0f / 24.0f);
}

TEST(KeysStaff, TwoEighthsOfABeatShareABeamUnlessAThirdGroupFollowsInTheBeat) {
    struct Case {
        const char* name;
        std::vector<NoteGroup> groups;
        bool beamed;
    };
    const auto eighth = [](std::uint64_t start, float x, std::uint8_t pitch) {
        // A length of 400 ticks is under half a beat (480), which is what makes a group eligible
        // for a flag or a beam.
        return NoteGroup{start, 400, x, gui::Color32::black(), pitch, pitch, false};
    };
    // The first group must start on or near a beat: 960 and 1000 pass, 480 does not. A third group
    // at 1700 falls inside the beat that ends at 1920 and breaks the pair, while 1900 is near
    // enough to 1920 to count as the next beat. Groups 12 points apart are too close for a beam;
    // 30 points are enough.
    const Case cases[] = {
        {"pair", {eighth(960, 10, 60), eighth(1440, 40, 64)}, true},
        {"pair near the beat", {eighth(1000, 10, 60), eighth(1400, 40, 64)}, true},
        {"third in the beat", {eighth(960, 10, 60), eighth(1440, 40, 64), eighth(1700, 60, 62)}, false},
        {"third on the next beat", {eighth(960, 10, 60), eighth(1440, 40, 64), eighth(1900, 60, 62)}, true},
        {"off-beat pair", {eighth(480, 10, 60), eighth(960, 40, 64)}, false},
        {"too close", {eighth(960, 10, 60), eighth(1440, 22, 64)}, false},
        {"quarter", {NoteGroup{960, 960, 10, {}, 60, 60, false}, eighth(1440, 40, 64)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyLayout l = build_key_layout(c.groups, 30.0f, 70.0f, 640.0f, kBeat);
        const auto plans = plan_key_chords(c.groups, l);
        ASSERT_EQ(plans.size(), c.groups.size());
        EXPECT_EQ(plans[0].beam_to_next, c.beamed);
        // A beam replaces the flag, so a short group has one or the other. The quarter, 960 ticks
        // long, gets neither.
        EXPECT_EQ(plans[0].flag, !c.beamed && c.groups[0].longest < kBeat / 2);
        if (c.beamed) {
            // The lower stem rises to at most 3 points below the higher one.
            const float a = key_stem_top(l, c.groups[0]);
            const float b = key_stem_top(l, c.groups[1]);
            // Y grows downwards, so the smaller value is the higher stem. It keeps its place, and
            // only the lower stem is lengthened to meet the slope limit: a difference of 2 points
            // stays, one of 9 becomes 3.
            EXPECT_FLOAT_EQ(std::min(plans[0].stem_top, plans[1].stem_top), std::min(a, b));
            EXPECT_FLOAT_EQ(std::abs(plans[0].stem_top - plans[1].stem_top), std::min(std::abs(a - b), 3.0f));
            EXPECT_FALSE(plans[1].flag);
        }
    }
}

TEST(RhythmLane, AZeroWidthSelectionDrawsNothing) {
    const gui::Color32 wash = dravo_studio::at_opacity(gui::Color32::from_rgb(0xFF, 0xA3, 0x30), 0.37f);
    struct Case {
        BeatSelection selection;
        std::size_t washes;
    };
    // The fields are active, first beat and end beat, the end being exclusive. 3..3 is empty by
    // itself, 20..23 becomes empty once held to the page, and the last row has beats but is not
    // active.
    const Case cases[] = {{{true, 2, 4}, 1}, {{true, 3, 3}, 0}, {{true, 20, 23}, 0}, {{false, 2, 4}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.selection.first << ".." << c.selection.end);
        gui::testing::UiHarness h;
        // The score has 32 beats, so beats 20 to 23 exist in it and are missing only from this
        // lane, which ends at 16.
        RhythmLane lane = lane_over(display_testing::shared(ScoreBuilder(PartRole::Guitar, display_testing::bars(32)), 32 * kBeat));
        lane.selection = c.selection;
        h.run([&](gui::Ui& ui) { show_rhythm_view(lane, ui.painter(), false); });
        EXPECT_EQ(display_testing::shapes_where(h, display_testing::filled_with(wash)).size(), c.washes);
    }
}

TEST(RhythmLane, APageWithoutChordsStillDrawsBeatsNotesAndPlayhead) {
    gui::testing::UiHarness h;
    const auto score = display_testing::shared(ScoreBuilder(PartRole::Bass, display_testing::bars(16)).note(960, 1400, 40, 100).note(3 * 960, 4000, 43, 30), 16 * kBeat);
    // The low height matters because a bass lane with room for tablature draws no stems, and the
    // stem checks below would find nothing.
    RhythmLane lane = lane_over(score, {{0, 0}, {640, 48}});  // too low for the tablature
    // Tick 1000 lies inside the first note (960 to 1400) and before the second (2880 to 4000), so
    // exactly one of them is sounding.
    lane.cursor_tick = 1000;
    h.run([&](gui::Ui& ui) { show_rhythm_view(lane, ui.painter(), true); });
    EXPECT_TRUE(h.problems().empty());
    // Beat marks are picked out by their colour and their height of exactly 4 points; the page has
    // one for each of its 16 beats.
    const auto lines = display_testing::shapes_where(h, [](const ShapeRecord& s) {
        return s.kind == ShapeKind::LineSegment && s.stroke.color == kRhythmRule && s.rect.height() == 4.0f;
    });
    EXPECT_EQ(lines.size(), 16u);
    // The sounding note's stem is red; the quiet one is ink faded by its velocity.
    const auto stems = display_testing::shapes_where(h, [](const ShapeRecord& s) {
        return s.kind == ShapeKind::LineSegment && s.stroke.width == 1.3f;
    });
    ASSERT_EQ(stems.size(), 2u);
    EXPECT_EQ(stems[0].stroke.color, kRhythmRed);
    // Velocity 30 gives 30 / 205 + 0.38, an opacity of about 0.53, so even a very quiet note stays
    // readable.
    EXPECT_EQ(stems[1].stroke.color, dravo_studio::at_opacity(kRhythmInk, 30.0f / 205.0f + 0.38f));
    const auto playhead = display_testing::shapes_where(h, [](const ShapeRecord& s) {
        return s.kind == ShapeKind::Path && s.points == 3 && s.fill == kRhythmRed;
    });
    EXPECT_EQ(playhead.size(), 1u);
}

TEST(RhythmLane, BassChoosesTablatureWhenItFitsAndGlyphsWhenItFails) {
    struct Case {
        const char* name;
        int fret;
        std::uint8_t string;
        bool tab;
    };
    // One note that tablature cannot show turns the whole lane back to glyphs: fret 25 is out of
    // range, and string 7 has no line among the four drawn.
    const Case cases[] = {{"fretted", 5, 1, true}, {"fret 25", 25, 1, false}, {"string 7", 5, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::testing::UiHarness h;
        display_testing::install_fonts(h);
        const auto score = display_testing::shared(ScoreBuilder(PartRole::Bass, display_testing::bars(16)).note(960, 1400, 45, 100, c.string, c.fret), 16 * kBeat);
        const RhythmLane lane = lane_over(score, {{0, 0}, {640, 90}});
        h.run([&](gui::Ui& ui) { show_rhythm_view(lane, ui.painter(), false); });
        const auto strings = display_testing::shapes_where(
            h, [](const ShapeRecord& s) { return s.kind == ShapeKind::LineSegment && s.stroke.width == 0.75f; });
        const auto stems = display_testing::shapes_where(
            h, [](const ShapeRecord& s) { return s.kind == ShapeKind::LineSegment && s.stroke.width == 1.3f; });
        // The two notations exclude each other. String lines (width 0.75) and stems (width 1.3)
        // are both counted, so a lane drawing both, or neither, fails.
        EXPECT_EQ(strings.size(), c.tab ? 4u : 0u);
        EXPECT_EQ(stems.size(), c.tab ? 0u : 1u);
    }
}

TEST(RhythmLane, BadLabelsAndHugeTicksDrawSoundFrames) {
    gui::testing::UiHarness h;
    display_testing::install_fonts(h);
    const std::string long_label(2048, 'C');
    // The labels are one far wider than its beat, one that is not valid UTF-8 and one outside the
    // Latin letters. The frame must come out without a reported problem for all three.
    const auto score = display_testing::shared(ScoreBuilder(PartRole::Keys, display_testing::bars(16))
                           .chord(long_label, 0, 960)
                           .chord("\xff\xfe", 960, 1920)
                           .chord("\u7b80\u5355", 1920, 16 * 960)
                           .note(0, 100, 60, 127), 16 * kBeat);
    RhythmLane lane = lane_over(score);
    // The largest tick value would overflow if anything were added to it, and it lies far beyond
    // the page, so it has to be held to the page before it becomes a coordinate.
    lane.cursor_tick = std::numeric_limits<std::uint64_t>::max();
    h.run([&](gui::Ui& ui) { show_rhythm_view(lane, ui.painter(), true); });
    EXPECT_TRUE(h.problems().empty());
    for (const ShapeRecord& s : h.log().shapes()) EXPECT_TRUE(std::isfinite(s.rect.min.x) && std::isfinite(s.rect.max.y));
}

}  // namespace
