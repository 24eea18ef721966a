/*
 * Checks how a take's score is started, filled and finished. start_take_score pairs a song with an
 * accompaniment, append_keys_part adds the keyboard plan's notes, pedal and rests, and
 * finish_take_part shapes them with the controls of the section they fall in. The tests share
 * plan() and song(), a matching pair on a 960-tick clock whose sections differ in ring and
 * balance. Both are built anew on each call, so a test can alter its copy freely. Starting comes
 * first because the other two steps write into the score it returns.
 */
#include "player/parts/expression/take_part.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "arranger/comp/keys/harmony.hpp"
#include "score_fixtures.hpp"

namespace player::parts {
namespace {

using session::PartRole;

using testing::performance_range;

// Fills in the keys part alone, so a lookup for another part finds no entry. A nullopt leaves that
// control unset, which is different from setting it to 0.
arranger::SectionBandSettings keys_settings(std::optional<std::uint8_t> balance, std::optional<std::uint8_t> ring) {
    arranger::SectionBandSettings settings;
    settings.options.part_controls[arranger::kKeysPart].balance = balance;
    settings.options.part_controls[arranger::kKeysPart].ring = ring;
    return settings;
}

// Three one-bar sections: A without its own settings, B rings short, C rings just long enough.
arranger::Accompaniment plan() {
    arranger::Accompaniment p;
    // Four bars long although the sections cover three, so ticks from 11520 up to 15360 belong to
    // no section.
    p.length_ticks = 4 * 3840;
    p.ticks_per_quarter = 960;
    p.source_occurrences = {performance_range("A", 0, 3840), performance_range("B", 3840, 7680), performance_range("C", 7680, 11520)};
    // The ring values 137 and 138 sit on either side of the point where a pedal press is kept,
    // 137/255 = 0.537 against 138/255 = 0.541.
    p.section_settings["B"] = keys_settings(255, 137);
    p.section_settings["C"] = keys_settings(std::nullopt, 138);
    p.options.part_controls[arranger::kKeysPart].ring = 20;  // outside every section
    return p;
}

sequencer::Song song() {
    sequencer::Song s;
    // Length and resolution must equal those in plan(), or start_take_score refuses the pair.
    s.length_ticks = 4 * 3840;
    s.ticks_per_quarter = 960;
    sequencer::Chord c;
    c.symbol = "Am7";
    c.start_tick = 0;
    c.length_ticks = 3840;
    s.chords.push_back(c);
    c.symbol = "D9";
    c.start_tick = 3840;
    // Adding this length to the start at 3840 would wrap round to 3839, before the chord begins.
    // The expected span ends at UINT64_MAX instead.
    c.length_ticks = std::numeric_limits<std::uint64_t>::max();  // saturates
    s.chords.push_back(c);
    return s;
}

TEST(TakePart, StartsOnlyWhenTheSongAndAccompanimentClocksAgree) {
    const auto started = start_take_score(song(), plan(), PartRole::Keys);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->chords, (std::vector<ChordSpan>{{"Am7", 0, 3840}, {"D9", 3840, UINT64_MAX}}));
    EXPECT_EQ(started->length_ticks, 15360u);
    EXPECT_EQ(started->role, PartRole::Keys);

    // Each change receives both the song and the accompaniment, because some cases must alter the
    // two together.
    struct Case {
        std::string_view name;
        void (*change)(sequencer::Song&, arranger::Accompaniment&);
    };
    // The first two cases make the clocks disagree. The empty loop and zero resolution change both
    // sides alike, so comparing them is not enough and the values themselves must be checked. NaN
    // is neither below nor equal to 0, so it needs a test that a plain sign check would not give.
    const Case cases[] = {
        {"lengths differ", [](sequencer::Song& s, arranger::Accompaniment&) { s.length_ticks += 1; }},
        {"resolutions differ", [](sequencer::Song& s, arranger::Accompaniment&) { s.ticks_per_quarter = 480; }},
        {"empty loop", [](sequencer::Song& s, arranger::Accompaniment& p) { s.length_ticks = p.length_ticks = 0; }},
        {"zero resolution", [](sequencer::Song& s, arranger::Accompaniment& p) { s.ticks_per_quarter = p.ticks_per_quarter = 0; }},
        {"zero tempo", [](sequencer::Song&, arranger::Accompaniment& p) { p.tempo_bpm = 0; }},
        {"negative tempo", [](sequencer::Song&, arranger::Accompaniment& p) { p.tempo_bpm = -90; }},
        {"NaN tempo", [](sequencer::Song&, arranger::Accompaniment& p) { p.tempo_bpm = std::nanf(""); }},
        {"infinite tempo", [](sequencer::Song&, arranger::Accompaniment& p) { p.tempo_bpm = INFINITY; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case keep one change from carrying over into the next.
        sequencer::Song s = song();
        arranger::Accompaniment p = plan();
        c.change(s, p);
        const auto refused = start_take_score(s, p, PartRole::Keys);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), (PartGenerationError{PartGenerationErrorKind::ClocksMismatch,
                                                        "Score and chart clocks do not match"}));
    }
}

TEST(TakePart, FindsTheSectionOfATickAndFallsBackToThePlansControls) {
    struct Case {
        std::uint64_t tick;
        std::optional<std::uint8_t> ring;
    };
    // The ticks sit on the section edges. A range includes its start and excludes its end, so 3839
    // is still A and 3840 is B, while 11520, the end of C, is outside. A has no settings of its
    // own, so it gets the plan's 20, just like the uncovered last bar.
    const Case cases[] = {{0, 20}, {3839, 20}, {3840, 137}, {7679, 137}, {7680, 138}, {11520, 20}, {15000, 20}};
    arranger::Accompaniment keyboard_sections = plan();
    // The second variant keeps its ranges in the keyboard plan and has none at the top level, so
    // the lookup must find the sections there and give the same answers.
    keyboard_sections.keyboard.emplace().occurrences = keyboard_sections.source_occurrences;
    keyboard_sections.source_occurrences.clear();
    for (const arranger::Accompaniment& p : {plan(), keyboard_sections}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.tick);
            EXPECT_EQ(section_part_controls(p, c.tick, PartRole::Keys).ring, c.ring);
            EXPECT_EQ(section_part_controls(p, c.tick, PartRole::Bass).ring, std::nullopt) << "another part's entry";
        }
    }
}

TEST(TakePart, FinishingDropsShortRingingPedalsAndShapesNotesBySection) {
    const arranger::Accompaniment p = plan();
    auto score = start_take_score(song(), p, PartRole::Keys);
    ASSERT_TRUE(score.has_value());
    // Notes are 1000 ticks long, so the shortening factor can be read straight from the resulting
    // length: 0.327 gives 327.
    const auto keys_note = [](std::uint64_t start, std::uint8_t lane) {
        ScoreNote n;
        n.start = start;
        n.end = start + 1000;
        n.key = 60;
        n.lane = lane;
        n.velocity = 100;
        return n;
    };
    // One note for each of the sections A, B and C, matched below by one pedal press in each. The
    // stray NoteOn at tick 0 stands for an event left over from before finishing.
    score->notes = {keys_note(0, 1), keys_note(4000, 1), keys_note(8000, 0)};
    score->events = {{ScoreEventKind::PedalDown, 0, 100},  {ScoreEventKind::PedalUp, 0, 200},
                     {ScoreEventKind::PedalDown, 0, 4000}, {ScoreEventKind::PedalUp, 0, 4500},
                     {ScoreEventKind::PedalDown, 0, 8000}, {ScoreEventKind::PedalUp, 0, 8500},
                     {ScoreEventKind::NoteOn, 0, 0}};
    ASSERT_TRUE(finish_take_part(p, *score).has_value());
    // A: ring 20/255 from the plan's own controls drops the press; B: 137 drops it; C: 138 keeps it.
    EXPECT_EQ(score->pedal, (std::vector<PedalChange>{{200, 0}, {4500, 0}, {8000, 1}, {8500, 0}}));
    ASSERT_EQ(score->notes.size(), 3u);
    // A: K 0, ring 20/255: 1000 × (0.0784 × 0.73 + 0.27) = 327.3.
    EXPECT_EQ(score->notes[0].velocity, 100);
    // The fraction of a tick is dropped, so 327.3 becomes 327.
    EXPECT_EQ(score->notes[0].end, 327u);
    // B: K 1 on the right hand is +19; ring 137/255: 1000 × (0.5373 × 0.73 + 0.27) = 662.2.
    EXPECT_EQ(score->notes[1].velocity, 119);
    // Just the length is scaled; the start stays at 4000, so the note ends at 4662.
    EXPECT_EQ(score->notes[1].end, 4000u + 662u);
    // C: balance absent (0.5), ring 138/255: 1000 × (0.5412 × 0.73 + 0.27) = 665.1.
    EXPECT_EQ(score->notes[2].velocity, 100);
    // An absent balance acts as the midpoint and leaves the velocity at 100, while the section's
    // own ring still shortens the note.
    EXPECT_EQ(score->notes[2].end, 8000u + 665u);
    // Four pedal events remain after two presses are dropped, and three notes give an on and an
    // off each. The leftover NoteOn is not among them, or there would be eleven: finishing
    // rebuilds the note events from the notes.
    EXPECT_EQ(score->events.size(), 4u + 6u);
}

// Follows one hand-made section through the projection: the hand number becomes the lane, a damper
// interval becomes a press and a release, and a rest becomes a Silence event.
TEST(TakePart, KeysFollowTheKeyboardProjectionWithHandsAsLanesAndDampersAsPedal) {
    arranger::Accompaniment p = plan();
    arranger::KeyboardPart& keyboard = p.keyboard.emplace();
    keyboard.length_ticks = p.length_ticks;
    sequencer::PerformanceRange verse = performance_range("A", 0, 3840);
    verse.source_end = 3840;
    keyboard.occurrences = {verse};
    arranger::KeyboardSectionPart& part = keyboard.sections["A"];
    part.length_ticks = 3840;
    // The projection admits only grips its harmony offers: take the first for C.
    const auto grips = arranger::keyboard_grip_candidates("C");
    // The emptiness check guards the call to front() below. The grip is a reference into this
    // list, so the list has to stay alive until the part is filled in.
    ASSERT_TRUE(grips.has_value() && !grips->empty());
    const arranger::KeyboardGrip& grip = grips->front();
    // The C chord covers ticks 0 to 1920 and so holds both notes. The N.C. entry has an empty grip
    // and the same 3000 to 3100 span as the rest, which gives that rest something to bind to.
    part.chords = {{"C", grip, 0, 1920}, {"N.C.", {}, 3000, 3100}};
    // The keys come from the chosen grip's two ends, so both belong to the chord that is sounding.
    // The last number is the hand, 0 and then 1.
    part.performance.notes = {{0, 960, grip.front(), 90, 0}, {960, 1920, grip.back(), 80, 1}};
    part.performance.dampers = {{0, 1800}};
    part.performance.silences = {{3000, 3100}};
    auto score = start_take_score(song(), p, PartRole::Keys);
    ASSERT_TRUE(score.has_value());
    const auto appended = append_keys_part(p, *score);
    ASSERT_TRUE(appended.has_value()) << appended.error().message;
    ASSERT_EQ(score->notes.size(), 2u);
    EXPECT_EQ(std::tuple(score->notes[1].start, score->notes[1].end, score->notes[1].key, score->notes[1].velocity,
                         score->notes[1].lane),
              std::tuple(960u, 1920u, grip.back(), std::uint8_t{80}, std::uint8_t{1}));
    // The damper yields two events, at 0 and 1800. The rest yields one, at its start; its end at
    // 3100 leaves no event.
    EXPECT_EQ(score->events, (std::vector<ScoreEvent>{{ScoreEventKind::PedalDown, 0, 0},
                                                      {ScoreEventKind::PedalUp, 0, 1800},
                                                      {ScoreEventKind::Silence, 0, 3000}}));
}

// Two different failures reach the caller: no keyboard plan at all, and a plan whose note cannot
// be tied to a chord. They carry different error kinds, so a caller can tell them apart without
// reading the text.
TEST(TakePart, KeysWithoutAPlayableKeyboardPlanAreRefusedWithTheProjectionsOwnText) {
    auto score = start_take_score(song(), plan(), PartRole::Keys);
    ASSERT_TRUE(score.has_value());
    const auto refused = append_keys_part(plan(), *score);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              (PartGenerationError{PartGenerationErrorKind::NoKeyboard, "No keyboard in this performance"}));

    // Apart from its chord list, which is left empty, this keyboard has a length, a range and a
    // section, so the refusal is about the note and not about a missing keyboard.
    arranger::Accompaniment unbound = plan();
    arranger::KeyboardPart& keyboard = unbound.keyboard.emplace();
    keyboard.length_ticks = unbound.length_ticks;
    keyboard.occurrences = {performance_range("A", 0, 3840)};
    keyboard.sections["A"].length_ticks = 3840;
    keyboard.sections["A"].performance.notes = {{0, 960, 60, 90, 0}};  // no written chord holds it
    const auto projected = append_keys_part(unbound, *score);
    ASSERT_FALSE(projected.has_value());
    EXPECT_EQ(projected.error(),
              (PartGenerationError{PartGenerationErrorKind::Keyboard, "Unbound keyboard note or rest."}));
    // The same score went through both refusals and must still be empty, so a caller never has to
    // undo a half-finished append.
    EXPECT_TRUE(score->notes.empty() && score->events.empty()) << "nothing appended on failure";
}

}  // namespace
}  // namespace player::parts
