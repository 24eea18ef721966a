/*
 * Checks the guitar and bass neck: its geometry, the note a press selects, the fret the score
 * sounds on a string, and painting. The geometry is built first from a rectangle and a StageFrame,
 * because the role, the score and the cursor decide the strings, the tuning and the fret count.
 * Hits are then resolved against both: over the board the nearest string and the fret count, and
 * over the body the score's chord shape or sounding note. Tests take their points from the
 * geometry, so a press keeps its meaning when sizes change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "gui/testing/ui_harness.hpp"
#include "panel_fixture.hpp"
#include "player_kit/stage/neck.hpp"
#include "player_kit/testing/score_fixtures.hpp"

namespace {

using player::parts::PreparedScore;
using player::session::PartRole;
using player_kit::NeckGeometry;
using player_kit::StageFrame;
using player_kit::StageNote;
namespace pt = player_kit::testing;

constexpr gui::Rect kNeck{{0, 0}, {600, 200}};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Without a score the frame holds a null pointer, which the neck must treat as having no shape, no
// frets and no sounding notes.
StageFrame frame_of(PartRole role, std::optional<PreparedScore> score = {}, double position = 0.0,
                    float effort = 0.5f) {
    StageFrame frame;
    frame.role = role;
    if (score) frame.score = std::make_shared<const PreparedScore>(std::move(*score));
    frame.position = position;
    frame.effort = effort;
    return frame;
}

// One note on the lowest bass string, open at 28. The cap of 99 keeps the key at 127 or below, so
// a large fret cannot wrap the eight-bit value; the fret itself is passed on uncapped.
PreparedScore bass_up_to_fret(int fret) {
    return pt::ScoreBuilder(PartRole::Bass, 1).note(0, 960, std::uint8_t(28 + std::min(fret, 99)), 90, 0, fret).build();
}

TEST(StageNeck, FretCountFollowsTheHighestPositionedNote) {
    struct Case {
        const char* what;
        std::optional<PreparedScore> score;
        int frets;
    };
    // The highest fret in the score is held between 12 and 24: 5 is raised to 12, 17 stays, and 30
    // is cut to 24.
    const Case cases[] = {{"no score", std::nullopt, 12},
                          {"fret 17", bass_up_to_fret(17), 17},
                          {"fret 30", bass_up_to_fret(30), 24},
                          {"fret 5", bass_up_to_fret(5), 12},
                          {"notes without frets", pt::keys_with_pedal(), 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build_neck_geometry(kNeck, frame_of(PartRole::Bass, c.score)).frets, c.frets);
    }
}

TEST(StageNeck, FretsFollowTheTwelfthRootOfTwo) {
    // With 24 frets, fret n lies at (1 - 2^(-n/12)) / (3/4) of the board. The board runs from 30
    // to 441, so fret 12 is at 30 + 411 × 2/3 = 304.
    const NeckGeometry g24 = build_neck_geometry(kNeck, frame_of(PartRole::Bass, bass_up_to_fret(24)));
    const float board = g24.board_end_x - g24.nut_x;
    EXPECT_FLOAT_EQ(g24.nut_x, 30.0f);
    EXPECT_FLOAT_EQ(g24.board_end_x, 0.735f * 600.0f);
    EXPECT_FLOAT_EQ(g24.fret_x(0), g24.nut_x);
    // Fret 12 halves the string; fret 24 quarters it: so 12 sits at (1/2)/(3/4) of the board.
    EXPECT_NEAR(g24.fret_x(12), g24.nut_x + board * 2.0f / 3.0f, 1e-3);
    EXPECT_NEAR(g24.fret_x(24), g24.board_end_x, 1e-3);
    const NeckGeometry g12 = build_neck_geometry(kNeck, frame_of(PartRole::Guitar));
    // The last fret of the neck ends the board whatever the count, so with 12 frets the spacing is
    // wider than with 24.
    EXPECT_NEAR(g12.fret_x(12), g12.board_end_x, 1e-3);
    // Wires close up toward the body.
    EXPECT_GT(g12.fret_x(1) - g12.fret_x(0), g12.fret_x(12) - g12.fret_x(11));
}

TEST(StageNeck, TuningsAndStringsLowestAtTheBottom) {
    const NeckGeometry guitar = build_neck_geometry(kNeck, frame_of(PartRole::Guitar));
    EXPECT_EQ(guitar.tuning, (std::array<std::uint8_t, 6>{40, 45, 50, 55, 59, 64}));
    EXPECT_EQ(guitar.strings, 6);
    // y grows downwards, so the lowest string has the largest y.
    EXPECT_GT(guitar.string_y(0), guitar.string_y(5));
    const NeckGeometry bass = build_neck_geometry(kNeck, frame_of(PartRole::Bass, pt::bass_with_frets()));
    EXPECT_EQ(bass.strings, 4);
    // The tuning array has room for six strings; only the first four mean anything on a bass, so
    // the rest are not compared.
    EXPECT_EQ((std::array<std::uint8_t, 4>{bass.tuning[0], bass.tuning[1], bass.tuning[2], bass.tuning[3]}),
              (std::array<std::uint8_t, 4>{28, 33, 38, 43}));
    // Band: min(0.68 × 200, 146) = 136, pitch 136 / 6.45, centred one point low.
    EXPECT_FLOAT_EQ(guitar.band, 136.0f);
    EXPECT_FLOAT_EQ(guitar.pitch, 136.0f / 6.45f);
    EXPECT_FLOAT_EQ(guitar.centre_y, 101.0f);
}

TEST(StageNeck, GuitarTuningComesFromTheChordShapeAtTheCursor) {
    auto score = pt::guitar_grips();
    // The lowest string is 38 instead of the standard 40, so the check below can tell the shape's
    // tuning from the default one.
    for (auto& grip : score.grips) grip.open_pitches = {38, 45, 50, 55, 59, 64};  // drop D
    const NeckGeometry g = build_neck_geometry(kNeck, frame_of(PartRole::Guitar, score, 1.0));
    EXPECT_EQ(g.tuning[0], 38);
    // A score without chord shapes falls back to the standard tuning, just as no score does.
    const NeckGeometry shapeless = build_neck_geometry(kNeck, frame_of(PartRole::Guitar, pt::keys_with_pedal(), 1.0));
    EXPECT_EQ(shapeless.tuning, player_kit::kStandardGuitarTuning);
    // A shape without open notes (all zero) is no tuning.
    const NeckGeometry unpitched = build_neck_geometry(kNeck, frame_of(PartRole::Guitar, pt::guitar_grips(), 1.0));
    EXPECT_EQ(unpitched.tuning, player_kit::kStandardGuitarTuning);
}

TEST(StageNeck, PressesSelectStringFretAndVelocity) {
    // Effort 0 makes the velocity depend on the pointer's x alone, so the far-left case can expect
    // the minimum of 36.
    const StageFrame guitar = frame_of(PartRole::Guitar, std::nullopt, 0.0, 0.0f);
    const NeckGeometry g = build_neck_geometry(kNeck, guitar);
    const float t = g.pitch;
    struct Case {
        const char* what;
        gui::Vec2 at;
        StageNote expected;
    };
    const float between_2_3 = (g.fret_x(2) + g.fret_x(3)) / 2;
    // Expected notes read has_note, hold time, key, string, velocity; a velocity of 0 means that
    // it is not compared. The key is the open note plus the fret: 64 + 3 = 67 between wires 2 and
    // 3, and 50 + 12 = 62 at the board's end. At or left of the nut the string is open, and
    // halfway between two strings the lower one wins. The reach past the outer strings is 0.51 of
    // the pitch of 21.09, about 10.8 points.
    const Case cases[] = {
        {"on the nut of the lowest string", {g.nut_x, g.string_y(0)}, {1, 740, 40, 0, 0}},
        {"far left, effort 0", {0.0f, g.string_y(0)}, {1, 740, 40, 0, 36}},
        {"midway between strings 0 and 1", {g.nut_x, (g.string_y(0) + g.string_y(1)) / 2}, {1, 740, 40, 0, 0}},
        {"just within reach below the lowest", {g.nut_x, g.string_y(0) + 0.5f * t}, {1, 740, 40, 0, 0}},
        {"beyond 0.51 below the lowest", {g.nut_x, g.string_y(0) + 0.52f * t}, {}},
        {"beyond 0.51 above the highest", {g.nut_x, g.string_y(5) - 0.52f * t}, {}},
        {"between wires 2 and 3 on the top string", {between_2_3, g.string_y(5)}, {1, 740, 67, 5, 0}},
        {"on the board's end", {g.board_end_x, g.string_y(2)}, {1, 740, 62, 2, 0}},
        {"over the body without a shape", {g.board_end_x + 5, g.string_y(2)}, {}},
        {"outside the stage", {-40.0f, 400.0f}, {}},
        {"a NaN pointer", {kNaN, g.string_y(0)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StageNote hit = player_kit::neck_hit(g, guitar, c.at);
        // Only a real hit has its velocity blanked; a miss is compared whole, so it must be an
        // empty note in each field.
        if (hit.has_note && c.expected.velocity == 0) hit.velocity = 0;  // velocities are checked below
        EXPECT_EQ(hit, c.expected);
    }
    EXPECT_EQ(player_kit::neck_velocity(g, 1.0f, kNeck.max.x), 126);
    EXPECT_EQ(player_kit::neck_velocity(g, 0.0f, kNeck.min.x), 36);
    EXPECT_EQ(player_kit::neck_velocity(g, kNaN, kNeck.min.x), 36);  // NaN effort counts as none
    // Effort and x far beyond their ranges are limited, so the velocity stays at 126 and does not
    // overflow.
    EXPECT_EQ(player_kit::neck_velocity(g, 7.0f, 1e9f), 126);
}

// Past the end of the board the x no longer picks a fret, so the score decides what a string
// plays.
TEST(StageNeck, OverTheBodyGuitarPlaysTheShapeAndBassTheTake) {
    // Bar 2 is the C shape: the low E is muted, the A string fretted at 3.
    const StageFrame guitar = frame_of(PartRole::Guitar, pt::guitar_grips(), 4.5);
    const NeckGeometry g = build_neck_geometry(kNeck, guitar);
    const float body = g.board_end_x + 40;
    EXPECT_FALSE(player_kit::neck_hit(g, guitar, {body, g.string_y(0)}).has_note);
    // Open A is 45, and fret 3 makes 48.
    EXPECT_EQ(player_kit::neck_hit(g, guitar, {body, g.string_y(1)}).note, 48);

    // Beat 0.5: the bass sounds fret 3 on the E string and nothing on the A string.
    const StageFrame bass = frame_of(PartRole::Bass, pt::bass_with_frets(), 0.5);
    const NeckGeometry b = build_neck_geometry(kNeck, bass);
    const StageNote fretted = player_kit::neck_hit(b, bass, {kNeck.max.x - 10, b.string_y(0)});
    // Open E is 28, and fret 3 makes 31. The velocity is copied from the hit itself, so this line
    // leaves it unchecked.
    EXPECT_EQ(fretted, (StageNote{1, 540, 31, 0, fretted.velocity}));
    // A bass string with nothing sounding plays its open note, 33, whereas a muted guitar string
    // gives no note at all.
    EXPECT_EQ(player_kit::neck_hit(b, bass, {kNeck.max.x - 10, b.string_y(1)}).note, 33);
    // The bass needs no score for this: the open string still answers, and full effort at the
    // right edge gives the highest velocity.
    EXPECT_EQ(player_kit::neck_hit(b, frame_of(PartRole::Bass, std::nullopt, 0.0, 1.0f), {kNeck.max.x, b.string_y(1)}).velocity, 126);
}

// The last argument is the string's open note. A string that is silent at the cursor and a string
// number the bass does not have both give an empty result.
TEST(StageNeck, SoundingFretsAndBadStrings) {
    const StageFrame bass = frame_of(PartRole::Bass, pt::bass_with_frets(), 1.5);
    EXPECT_EQ(player_kit::neck_sounding_fret(bass, 0, 28), (player_kit::NeckFret{true, 5}));
    EXPECT_EQ(player_kit::neck_sounding_fret(bass, 1, 33), player_kit::NeckFret{});
    EXPECT_EQ(player_kit::neck_sounding_fret(bass, 9, 28), player_kit::NeckFret{});
}

TEST(StageNeck, PaintsSanelyOnTinyOrOddStagesAndClearsTheSelection) {
    gui::testing::UiHarness h;
    player_kit::panel_testing::install_fonts(h);
    // A cursor far past any score and a NaN effort are combined with the odd rectangles, so bad
    // values from the frame and from the layout meet in one paint.
    const StageFrame frame = frame_of(PartRole::Guitar, pt::guitar_grips(), 1e300, kNaN);
    for (const gui::Rect rect : {gui::Rect{{0, 0}, {1, 1}}, gui::Rect{{10, 10}, {10, 10}}, kNeck}) {
        // The contact arrives with an old selection. The pointer at (0.5, 0.5) is inside the first
        // and third rectangles but outside the second, which is empty.
        player_kit::StageContact contact{.pressed = 1, .x = 0.5f, .y = 0.5f, .selected = {1, 740, 40, 0, 90}};
        h.run([&](gui::Ui& ui) { player_kit::paint_stage_neck(ui.painter(), rect, frame, contact); });
        EXPECT_TRUE(h.problems().empty());
        EXPECT_LE(contact.selected.velocity, 127);
        // Without a hit the whole selection must be empty, not just its flag, or the old key 40
        // and velocity 90 would remain behind a cleared has_note.
        if (!contact.selected.has_note) {
            EXPECT_EQ(contact.selected, StageNote{});
        }
    }
}

}  // namespace
