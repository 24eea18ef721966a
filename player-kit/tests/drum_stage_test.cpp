// The stage's glow searches (visible ends, the candidate bisection, the limit of 64, each variant)
// and the drum stage: strike notes and velocities, the last piece under the pointer, glow, the
// pulse screens' bar edges, hidden screens and empty steps.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/testing/golden.hpp"
#include "panel_fixture.hpp"
#include "panel_render.hpp"
#include "player_kit/stage/drums.hpp"
#include "player_kit/stage/event_search.hpp"

namespace {

using gui::Color32;
using gui::Rect;
using gui::Vec2;
using player::parts::PreparedScore;
using player::parts::ScoreNote;
using player::session::PartRole;
using player_kit::StageDrum;
using player_kit::GlowWindow;
using player_kit::StageFrame;
using player_kit::StageTouch;
using player_kit::testing::kFixtureBar;
using player_kit::testing::kFixtureTicksPerBeat;
using player_kit::testing::ScoreBuilder;
namespace pt = player_kit::panel_testing;

// Ticks in one beat, the unit for the note times below.
constexpr std::uint64_t C = kFixtureTicksPerBeat;
constexpr Rect kStage{{0, 0}, {1000, 300}};

// Builds a note with a fixed velocity of 100. The lift flag marks it as sustained, and release is
// an optional early stop that counts only for such a note while playing.
ScoreNote note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t lane = 0, bool lift = false,
               std::optional<std::uint64_t> release = std::nullopt) {
    ScoreNote n;
    n.start = start;
    n.end = end;
    n.key = key;
    n.velocity = 100;
    n.lane = lane;
    n.lift = lift ? 1 : 0;
    n.release = release;
    return n;
}

// The kit table seen through its lookups: each note belongs to at most one piece, a piece plays
// only notes it accepts, and the pulse screens show every piece's notes but the toms'.
TEST(DrumKitTable, PiecesShareNoNoteAndScreensShowAllButTheToms) {
    for (int note = 0; note < 128; ++note) {
        int owners = 0;
        for (const auto& row : player_kit::drum_pieces()) {
            if (!player_kit::drum_piece_accepts(row.piece, std::uint8_t(note))) continue;
            ++owners;
            const bool tom = row.piece == StageDrum::HighTom || row.piece == StageDrum::MidTom ||
                             row.piece == StageDrum::FloorTom;
            EXPECT_EQ(player_kit::drum_group_of(std::uint8_t(note)).has_value(), !tom) << note;
        }
        EXPECT_LE(owners, 1) << note;
        // A note that no piece accepts must not turn up on a pulse screen either.
        if (owners == 0) {
            EXPECT_FALSE(player_kit::drum_group_of(std::uint8_t(note)).has_value()) << note;
        }
    }
    for (const auto& row : player_kit::drum_pieces())
        for (const float d : {0.0f, 0.2f, 0.5f, 0.6f, 0.8f, 1.0f}) {
            EXPECT_TRUE(player_kit::drum_piece_accepts(row.piece, player_kit::drum_strike_note(row.piece, d)))
                << int(row.piece) << " at " << d;
            EXPECT_TRUE(player_kit::drum_piece_accepts(row.piece, row.note));
        }
}

TEST(GlowSearch, VisibleEndsWhilePlayingAndStopped) {
    struct Case {
        const char* name;
        ScoreNote n;
        bool playing;
        std::uint64_t now;
        bool glowing;
    };
    // The minimum glow is a fifth of a beat, so even a hit of 10 ticks can be seen.
    const std::uint64_t glow = C / 5;
    // A plain note is lit until the later of its end and start + minimum glow. A sustained note
    // while playing is lit until the earlier of its end and its early stop, with no minimum. Once
    // stopped, the plain rule holds for both. The end itself is excluded: an end of 1000 is lit at
    // 999 and dark at 1000.
    const Case cases[] = {
        {"short hit stays lit for the minimum glow", note(0, 10, 36), true, glow - 1, true},
        {"and goes dark at start + minimum glow", note(0, 10, 36), true, glow, false},
        {"a long note shows to its end", note(0, 1000, 60), true, 999, true},
        {"and not at its end", note(0, 1000, 60), true, 1000, false},
        {"sustained, playing: the early stop counts", note(0, 1000, 60, 0, true, 500), true, 500, false},
        {"sustained, playing: before the early stop", note(0, 1000, 60, 0, true, 500), true, 499, true},
        {"sustained, playing: a stop after the end is ignored", note(0, 1000, 60, 0, true, 1500), true, 1000, false},
        {"sustained, playing: no minimum glow", note(0, 10, 60, 0, true), true, 10, false},
        {"sustained, stopped: the minimum glow again", note(0, 10, 60, 0, true, 5), false, 100, true},
        {"stopped: an early stop of a plain note is ignored", note(0, 1000, 60, 0, false, 500), false, 700, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(player_kit::note_glowing(c.n, {c.now, glow, 64, c.playing}), c.glowing);
    }
}

TEST(GlowSearch, CandidatesReachAheadOnlyWhileStopped) {
    PreparedScore score;
    score.ticks_per_quarter = C;
    // The notes are in order of start, which the bisection relies on. The last two straddle the
    // reach from tick 1000: one exactly a fifth of a beat ahead, the other one tick beyond it.
    score.notes = {note(0, 100, 36), note(1000, 1100, 38), note(1000 + C / 5, 1300, 42), note(1000 + C / 5 + 1, 1400, 46)};
    const auto count = [&](std::uint64_t now, bool playing) {
        return player_kit::glow_candidates(score, {now, C / 5, 64, playing}).size();
    };
    // While playing, only notes that have already started are candidates, so tick 999 misses the
    // note at 1000 and tick 1000 includes it.
    EXPECT_EQ(count(999, true), 1u);
    EXPECT_EQ(count(1000, true), 2u);
    EXPECT_EQ(count(1000, false), 3u);  // a fifth of a beat ahead, not a tick more
    // Without saturation the sum of position and reach would wrap round to a small tick and leave
    // out later notes.
    EXPECT_EQ(count(std::numeric_limits<std::uint64_t>::max(), false), 4u);  // the reach saturates

    // Stopped just before a note starts, it is already found.
    const GlowWindow w{1000 - 10, C / 5, 64, false};
    const ScoreNote* found = player_kit::latest_glowing_event_for_note(player_kit::glow_candidates(score, w), w, 38);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->start, 1000u);
}

TEST(GlowSearch, EachVariantFindsTheNewestMatchWithinTheLimit) {
    // All three overlap at tick 100, so the start alone decides which is newest. They differ in
    // key, lane and sustain, which gives each variant something to choose by.
    std::vector<ScoreNote> notes{note(0, 5000, 40, 2), note(10, 5000, 41, 1, true), note(20, 5000, 38, 3)};
    const GlowWindow w{100, C / 5, 64, true};
    EXPECT_EQ(player_kit::latest_glowing_event(notes, w)->key, 38);
    EXPECT_EQ(player_kit::latest_glowing_event_for_note(notes, w, 40)->key, 40);
    // The hand is matched against the note's lane, so hand 1 finds the middle note although a
    // newer one is glowing.
    EXPECT_EQ(player_kit::latest_glowing_event_by_hand(notes, w, 1)->key, 41);
    EXPECT_EQ(player_kit::latest_glowing_unsustained_event(notes, w)->key, 38);
    EXPECT_EQ(player_kit::latest_glowing_event_for_piece(notes, w, StageDrum::Snare)->key, 38);
    EXPECT_EQ(player_kit::latest_glowing_event_for_piece(notes, w, StageDrum::Kick), nullptr);
    EXPECT_EQ(player_kit::latest_glowing_event_for_note(notes, w, 41)->start, 10u);

    // Sixty-four newer non-matching notes hide an older match; sixty-three do not.
    for (const std::size_t newer : {63u, 64u}) {
        std::vector<ScoreNote> crowd{note(0, 5000, 36)};
        // Starts from 1 to at most 64 all lie before tick 100 and the ends far after it, so the
        // whole crowd is glowing and only the limit can hide the kick.
        for (std::size_t i = 0; i < newer; ++i) crowd.push_back(note(1 + i, 5000, 42));
        const ScoreNote* kick = player_kit::latest_glowing_event_for_piece(crowd, w, StageDrum::Kick);
        EXPECT_EQ(kick != nullptr, newer == 63) << newer;
    }
    EXPECT_EQ(player_kit::latest_glowing_event({}, w), nullptr);
}

TEST(GlowSearch, StageLookupConvertsThePosition) {
    StageFrame frame;
    EXPECT_EQ(player_kit::stage_event_for_piece(frame, StageDrum::Kick), nullptr);  // no score
    frame.score = std::make_shared<const PreparedScore>(player_kit::testing::drum_beat(1));
    frame.playing = true;
    // A negative or NaN position counts as the start of the score, so the kick at tick 0 is found.
    for (const double bad : {-3.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        frame.position = bad;
        const ScoreNote* at_zero = player_kit::stage_event_for_piece(frame, StageDrum::Kick);
        ASSERT_NE(at_zero, nullptr);
        EXPECT_EQ(at_zero->start, 0u);
    }
    // Positions are in beats and are turned into ticks before the search, so 1.0 is tick C.
    frame.position = 1.0;  // the second beat's kick
    EXPECT_EQ(player_kit::stage_event_for_piece(frame, StageDrum::Kick)->start, C);
    frame.position = 1.3;  // 0.3 of a beat on: the kick has gone dark, the hats not yet lit
    EXPECT_EQ(player_kit::stage_event_for_piece(frame, StageDrum::Kick), nullptr);
    EXPECT_EQ(player_kit::stage_event_for_piece(frame, StageDrum::HiHat), nullptr);
    frame.playing = false;
    // The hat starts at beat 1.5, and the reach from 1.35 extends to 1.55.
    frame.position = 1.35;  // stopped: the hat a fifth of a beat ahead is shown
    EXPECT_EQ(player_kit::stage_event_for_piece(frame, StageDrum::HiHat)->start, C + C / 2);
    // Converting a double this large straight to an integer tick would be undefined behaviour, so
    // it has to be limited first.
    frame.position = 1e30;  // far past the score: the tick saturates and nothing glows
    EXPECT_EQ(player_kit::stage_event_for_piece(frame, StageDrum::Kick), nullptr);
}

// Paints the stage with a touch and reads back what the painter wrote into it. Tests set frame
// first, since every strike uses its score, position and effort.
struct DrumStage : ::testing::Test {
    gui::testing::UiHarness h;
    StageFrame frame;
    void SetUp() override { pt::install_fonts(h); }
    // Each strike starts from a fresh touch, so no hit or note carries over from the previous one.
    StageTouch strike(Vec2 at, Rect stage = kStage) {
        StageTouch touch{.pointer_down = true, .pointer = at};
        h.run([&](gui::Ui& ui) { player_kit::paint_drum_stage(ui.painter(), stage, frame, touch); });
        return touch;
    }
    // Gives a point at a fraction of the piece's radius from its centre. Because y grows
    // downwards, an angle of a quarter turn points straight down.
    Vec2 at(StageDrum piece, float distance, float angle = 0.0f) const {
        const auto g = player_kit::drum_piece_geometry(kStage, piece);
        return {g.centre.x + distance * g.r * std::cos(angle), g.centre.y + distance * g.r * std::sin(angle)};
    }
};

TEST_F(DrumStage, StrikeNotesAndVelocitiesByDistanceAndEffort) {
    struct Case {
        StageDrum piece;
        float distance;
        float effort;
        std::uint8_t note;
        std::uint8_t velocity;
        std::uint16_t duration;
    };
    // Velocity follows 70 + 56 × effort - 34 × distance, rounded: the ride at 0.1 and 0.5 gives 70
    // + 28 - 3.4 = 94.6, so 95. A NaN effort counts as 0. The snare changes to its rim note and
    // the ride to its bell near the edge and the centre, and the ride rings for 1300 ms instead of
    // 350.
    const Case cases[] = {
        {StageDrum::Snare, 0.0f, 0.0f, 38, 70, 350},   {StageDrum::Snare, 1.0f, 0.0f, 37, 36, 350},
        {StageDrum::Snare, 0.0f, 1.0f, 38, 126, 350},  {StageDrum::Snare, 1.0f, 1.0f, 37, 92, 350},
        {StageDrum::Snare, 0.75f, 0.0f, 38, 45, 350},  {StageDrum::Ride, 0.1f, 0.5f, 53, 95, 1300},
        {StageDrum::Ride, 0.5f, 0.5f, 51, 81, 1300},   {StageDrum::Kick, 0.5f, 0.5f, 36, 81, 350},
        {StageDrum::HighTom, 0.0f, 0.5f, 50, 98, 350}, {StageDrum::FloorTom, 0.0f, std::nanf(""), 45, 70, 350},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.piece) * 1000 + int(c.distance * 100));
        frame.effort = c.effort;
        // Straight down from the centre the piece is the only one under the pointer.
        const StageTouch t = strike(at(c.piece, c.distance, 1.5708f));
        EXPECT_EQ(t.hit, 1);
        EXPECT_EQ(t.note, c.note);
        EXPECT_EQ(t.velocity, c.velocity);
        EXPECT_EQ(t.duration_ms, c.duration);
        EXPECT_EQ(t.string, 0);
    }
    EXPECT_EQ(strike({500, 1}).hit, 0);  // between the pieces
    // The pointer is over the snare but not pressed, which must not count as a strike.
    StageTouch up{.pointer_down = false, .pointer = at(StageDrum::Snare, 0.0f)};
    h.run([&](gui::Ui& ui) { player_kit::paint_drum_stage(ui.painter(), kStage, frame, up); });
    EXPECT_EQ(up.hit, 0);
}

TEST_F(DrumStage, OverlappingPiecesTheLastInTableOrderWins) {
    // On a stage this tall the hi-hat and the crash overlap; the crash comes later in the table.
    const Rect stage{{0, 0}, {1000, 347}};
    const auto hat = player_kit::drum_piece_geometry(stage, StageDrum::HiHat);
    const auto crash = player_kit::drum_piece_geometry(stage, StageDrum::Crash);
    const Vec2 d{crash.centre.x - hat.centre.x, crash.centre.y - hat.centre.y};
    const float apart = std::hypot(d.x, d.y);
    // If the two circles did not overlap, the point below would prove nothing about which piece
    // wins.
    ASSERT_LT(apart, hat.r + crash.r);
    // Measured from the hat's centre, the lens runs from apart - crash.r to hat.r. With radii 50
    // and 40 and centres 80 apart that is 40 to 50, so the middle is 45 and f is 45 / 80.
    const float f = (apart + hat.r - crash.r) / 2.0f / apart;  // the middle of the lens they share
    const Vec2 between{hat.centre.x + f * d.x, hat.centre.y + f * d.y};
    const StageTouch t = strike(between, stage);
    EXPECT_EQ(t.note, 49);
    EXPECT_EQ(t.duration_ms, 1300);
}

TEST_F(DrumStage, APlayingNoteLightsItsPieceAndTheExternalGlowAddsToIt) {
    frame.score = std::make_shared<const PreparedScore>(player_kit::testing::drum_beat(1));
    frame.playing = true;
    frame.accent = Color32::from_rgb(10, 200, 120);
    const auto kick = player_kit::drum_piece_geometry(kStage, StageDrum::Kick);
    // Recognises a lit piece by its stroked circle: the glow colour together with a radius of 0.86
    // of the piece's own, which tells it from the rings of other pieces.
    const auto lit_rings = [&](Color32 colour, float radius) {
        return pt::shapes_where(h, [&](const gui::ShapeRecord& s) {
            return s.kind == gui::ShapeKind::Circle && s.stroke.color == colour &&
                   std::abs(s.rect.width() / 2.0f - radius) < 0.01f;
        }).size();
    };
    StageTouch touch;
    // Just after the first kick, well within its minimum glow of 0.2 of a beat.
    frame.position = 0.05;
    h.run([&](gui::Ui& ui) { player_kit::paint_drum_stage(ui.painter(), kStage, frame, touch); });
    EXPECT_EQ(lit_rings(frame.accent, 0.86f * kick.r), 1u);
    frame.position = 0.3;  // dark: the kick has ended and its minimum glow passed
    h.run([&](gui::Ui& ui) { player_kit::paint_drum_stage(ui.painter(), kStage, frame, touch); });
    EXPECT_EQ(lit_rings(frame.accent, 0.86f * kick.r), 0u);
    // An audition of the ride lights the ride in the cymbal colour, whatever the score does.
    touch.glow_present = true;
    // 59 is not a note that striking the ride produces in the tests above, yet the ride accepts it
    // and lights.
    touch.glow_note = 59;
    touch.glow_level = 0.5f;
    const auto ride = player_kit::drum_piece_geometry(kStage, StageDrum::Ride);
    h.run([&](gui::Ui& ui) { player_kit::paint_drum_stage(ui.painter(), kStage, frame, touch); });
    EXPECT_EQ(lit_rings(player_kit::kCymbalLit, 0.86f * ride.r), 1u);
    // The position is still 0.3, so the kick must stay dark while the ride glows.
    EXPECT_EQ(lit_rings(frame.accent, 0.86f * kick.r), 0u);
    EXPECT_TRUE(h.problems().empty());
}

TEST(PulseBar, BarEdgesFollowTheNinthOfABeatRule) {
    // A note up to a ninth of a beat before a bar line counts as the new bar's first step; one
    // tick earlier and it belongs to the old bar.
    const std::uint64_t early = C / 9;
    const PreparedScore score = ScoreBuilder(PartRole::Drums, 3)
                                    .note(kFixtureBar - early - 1, kFixtureBar, 38, 50, 38)  // too early: last bar
                                    .note(kFixtureBar - early, kFixtureBar + 10, 36, 60, 36)  // anticipates step 0
                                    .note(kFixtureBar + C, kFixtureBar + C + 10, 42, 70, 42)
                                    .note(kFixtureBar + C, kFixtureBar + C + 10, 46, 90, 46)   // louder, same step
                                    .note(kFixtureBar + 2 * C, kFixtureBar + 2 * C + 10, 45, 99, 45)  // a tom: no screen
                                    .note(2 * kFixtureBar - early, 2 * kFixtureBar + 10, 40, 80, 40)  // next bar's
                                    .build();
    // Position 5.3 lies in the second bar, beats 4 to 8. The steps are indexed by screen and then
    // by quarter of a beat, sixteen to a bar.
    const player_kit::PulseBar bar = player_kit::pulse_bar_at(&score, 5.3);
    EXPECT_EQ(bar.current, 5u);  // floor(4 × (5.3 mod 4))
    ASSERT_NE(bar.steps[1][0], nullptr);
    EXPECT_EQ(bar.steps[1][0]->key, 36);
    EXPECT_EQ(bar.steps[0][0], nullptr);  // the early snare stays in the first bar
    ASSERT_NE(bar.steps[2][4], nullptr);
    // Both hats fall on beat 1 of the bar, which is step 4. A step holds one note, and the louder,
    // 90 against 70, takes it.
    EXPECT_EQ(bar.steps[2][4]->key, 46);
    int shown = 0;
    for (const auto& group : bar.steps)
        for (const auto* n : group) shown += n != nullptr;
    EXPECT_EQ(shown, 2);  // the tom and the next bar's snare are not shown

    // Seen from the first bar, the early snare lies just over a ninth of a beat before the bar
    // line, so it lands in the last step, 15.
    const player_kit::PulseBar first = player_kit::pulse_bar_at(&score, 0.0);
    ASSERT_NE(first.steps[0][15], nullptr);
    EXPECT_EQ(first.steps[0][15]->key, 38);
    // -2.5 mod 4 is taken as 1.5, and 4 × 1.5 gives step 6.
    EXPECT_EQ(player_kit::pulse_bar_at(&score, -2.5).current, 6u);  // the remainder taken as non-negative
    // With neither a score nor a usable position the bar is still valid and starts at step 0.
    EXPECT_EQ(player_kit::pulse_bar_at(nullptr, std::nan("")).current, 0u);
}

TEST_F(DrumStage, ScreensNeedSeventyFourPointsAndEmptyStepsWriteNoHit) {
    // Returns the number of shapes drawn, so 0 means the screens were left out altogether.
    const auto screen_windows = [&](float free_width) {
        StageTouch touch;
        h.run([&](gui::Ui& ui) { player_kit::paint_pulse_screens(ui.painter(), kStage, frame, touch, free_width); });
        return h.log().shapes().size();
    };
    // Side space s = (1000 − free) / 2 and width min(s − 26, 220): 74 points at free = 800.
    EXPECT_EQ(screen_windows(800.5f), 0u);
    EXPECT_GT(screen_windows(800.0f), 0u);

    frame.score = std::make_shared<const PreparedScore>(
        ScoreBuilder(PartRole::Drums, 1).note(C, C + 10, 38, 64, 5).build());
    frame.accent = Color32::from_rgb(10, 200, 120);
    // Screen 0 (snare) with free width 600: s = 200, w = 174, centred at x = 102; e = 0.382 × 208.
    const float s = 200.0f, w = 174.0f, e = 0.382f * 208.0f;
    // This repeats the painter's layout so that the touch lands in a chosen step. The left edge is
    // 102 - 87 = 15 and a step is (174 - 14) / 16 = 10 wide, so the middle of step 3 is at x = 15
    // + 7 + 35 = 57.
    const float left = 0.51f * s - w / 2.0f;
    const float step_w = (w - 14.0f) / 16.0f;
    const float y = kStage.center().y - 0.56f * e + e / 2.0f - 10.0f;
    const auto touch_step = [&](int step) {
        StageTouch touch{.pointer_down = true, .pointer = {left + 7.0f + (float(step) + 0.5f) * step_w, y}};
        h.run([&](gui::Ui& ui) { player_kit::paint_pulse_screens(ui.painter(), kStage, frame, touch, 600.0f); });
        return touch;
    };
    // The touched step is filled with the accent at a fifth of its strength, which is how the test
    // finds it among the other rectangles.
    const Color32 highlight = dravo_studio::linear_times(frame.accent, 0.2f);
    const auto highlighted = [&] {
        return pt::shapes_where(h, [&](const gui::ShapeRecord& r) {
            return r.kind == gui::ShapeKind::Rect && r.fill == highlight;
        }).size();
    };
    // Step 3 holds no note: it lights up under the pointer but must not report a hit.
    const StageTouch empty = touch_step(3);
    EXPECT_EQ(empty.hit, 0);
    EXPECT_EQ(highlighted(), 1u);
    // The score's note is on beat 1, which is step 4. The touch takes its key, velocity and string
    // from that note, not from the pointer's distance or the effort.
    const StageTouch struck = touch_step(4);
    EXPECT_EQ(struck.hit, 1);
    EXPECT_EQ(struck.note, 38);
    EXPECT_EQ(struck.string, 5);
    EXPECT_EQ(struck.velocity, 64);
    EXPECT_EQ(struck.duration_ms, 320);
}

TEST_F(DrumStage, TenThousandsOfEventsAndBadFramesDrawSoundGeometry) {
    ScoreBuilder b(PartRole::Drums, 1000);
    // A note every 38 ticks, with keys running through 35 to 59, gives the search a long score in
    // which many pieces take part.
    for (std::uint64_t i = 0; i < 100000; ++i) b.note(i * 38, i * 38 + 30, std::uint8_t(35 + i % 25), 90, 0);
    frame.score = std::make_shared<const PreparedScore>(b.build());
    frame.playing = true;
    // Ordinary positions are mixed with NaN, a negative one and one far beyond any tick. The
    // effort is NaN as well, and the pressed pointer sends it through the strike path.
    for (const double position : {0.0, 1234.56, std::nan(""), -1.0, 1e300}) {
        frame.position = position;
        frame.effort = std::nanf("");
        StageTouch touch{.pointer_down = true, .pointer = {500, 200}};
        h.run([&](gui::Ui& ui) { player_kit::paint_drum_stage(ui.painter(), kStage, frame, touch); });
        EXPECT_TRUE(h.problems().empty()) << position;
    }
    StageTouch touch;
    // An empty stage gives every piece a size of zero, and the geometry must still come out
    // without problems.
    h.run([&](gui::Ui& ui) { player_kit::paint_drum_stage(ui.painter(), {{0, 0}, {0, 0}}, frame, touch); });
    EXPECT_TRUE(h.problems().empty());
}

}  // namespace

namespace {

TEST(DrumStageGolden, PlayingWithGlowATouchAndThePulseScreens) {
    gui::testing::UiHarness h;
    pt::install_fonts(h);
    StageFrame frame;
    // The labels are in the order of the pulse screens: group 0 is the snare and group 1 the kick,
    // as in the bar test above.
    frame.group_labels = {"Snare", "Kick", "Hi-hat", "Cymbals"};
    frame.score = std::make_shared<const PreparedScore>(player_kit::testing::drum_beat(2));
    // Just after the kick on the second beat, so the picture contains a piece lit by the score.
    frame.position = 1.02;
    frame.playing = true;
    frame.effort = 0.6f;
    const Rect stage{{0, 0}, {1080, 250}};
    const auto snare = player_kit::drum_piece_geometry(stage, StageDrum::Snare);
    const gui::ColorImage image = pt::render_frame(h, stage.max, [&](gui::Ui& ui) {
        // The touch is made anew inside the callback, so each call starts from the same input. It
        // strikes the snare while the separate glow lights the ride through note 51, which puts
        // three kinds of highlight into one picture.
        StageTouch touch{.pointer_down = true, .pointer = snare.centre};
        touch.glow_present = true;
        touch.glow_note = 51;
        touch.glow_level = 0.8f;
        player_kit::paint_drum_stage(ui.painter(), stage, frame, touch);
    });
    gui::testing::expect_golden(image, "drum-stage-playing");
}

}  // namespace
