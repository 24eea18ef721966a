/*
 * Exercises a solver that gives each bass note a string, fret, hand position and pluck so that the
 * player has time to get from note to note. It edits the event list in place, dropping optional
 * notes, shortening a note to free the hand or moving one by octaves, and reports these changes in
 * its solution. Worked cases come first, for refusals, costs, dropping, release and octaves.
 * Random lines follow: one test demands the same answer as a plain reference search, the other has
 * a checker test each transition by itself.
 */
#include "arranger/accompaniment/playability/fretboard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "playability_fixtures.hpp"

namespace arranger {
namespace {

using testing_support::make_song;
using testing_support::note;

// Attack 30 ms, repeat 60, crossing 8 per string, shift 18 per fret, hand width 4 and leap 12. At
// 120 BPM and 960 ticks per quarter a millisecond is 1.92 ticks, so an attack takes 58 ticks, a
// repeat 116 and a shift of one position 35.
constexpr HandLimits kLimits{30, 60, 8, 18, 4, 12, PickingTechnique::Fingerstyle, false};

// The events come in by value because the solver rewrites the list it is given.
std::string solve_error(const HandLimits& limits, std::vector<FrettedEvent> events,
                        float ceiling = 120.0f, std::optional<PhraseRelease> release = {},
                        const sequencer::Song& song = make_song()) {
    auto result = solve_fretboard_reachability(limits, song, events, ceiling, release);
    return result ? std::string("ok") : result.error().message;
}

TEST(Fretboard, RefusesInvalidInputWithItsMessage) {
    const std::string limits_text =
        "invalid fretboard policy: hand width 1..=4, attack 1..=1000 ms, repeat 1..=2 attack "
        "periods, crossing 0..=250 ms, shift 1..=1000 ms/fret, leap 1..=24 semitones required";
    const std::string ceiling_text =
        "invalid fretboard policy: tempo ceiling must cover the song tempo and be at most 320 BPM";
    // Starts from valid limits and changes what the row is about, so the refusal can be traced to
    // that change.
    auto with = [](auto change) {
        HandLimits l = kLimits;
        change(l);
        return l;
    };
    auto pitched = [](std::uint8_t pitch) { return std::vector{note(0, 100, pitch)}; };
    auto technique = [](BassTechnique t) {
        auto e = note(0, 100, 40);
        e.technique = t;
        return std::vector{e};
    };
    std::vector<FrettedEvent> unpitched = {note(0, 100, 40)};
    unpitched[0].pitch.reset();
    struct Case {
        const char* name;
        HandLimits limits;
        std::vector<FrettedEvent> events;
        float ceiling;
        std::string expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Several rows break two rules to pin the order of checks: limits come before the ceiling, and
    // pitch before the timeline. The row with attack 0 also sets repeat to 0, so that repeat stays
    // within one to two attacks and the attack range is what fails. NaN is false in each ordered
    // comparison, so a check that only looks for "too low" or "too high" would let it through.
    const std::vector<Case> cases = {
        {"repeat above two attacks", with([](auto& l) { l.repeat_ms = 61; }), {}, 120, limits_text},
        {"repeat below attack", with([](auto& l) { l.repeat_ms = 29; }), {}, 120, limits_text},
        {"hand width 5", with([](auto& l) { l.hand_width = 5; }), {}, 120, limits_text},
        {"hand width 0", with([](auto& l) { l.hand_width = 0; }), {}, 120, limits_text},
        {"crossing 251", with([](auto& l) { l.crossing_ms = 251; }), {}, 120, limits_text},
        {"leap 25", with([](auto& l) { l.max_leap = 25; }), {}, 120, limits_text},
        {"attack 0", with([](auto& l) { l.attack_ms = 0; l.repeat_ms = 0; }), {}, 120, limits_text},
        {"shift 1001", with([](auto& l) { l.shift_ms_per_fret = 1001; }), {}, 120, limits_text},
        {"limits before song", with([](auto& l) { l.max_leap = 0; }), {}, 20, limits_text},
        {"crossing 0 is valid", with([](auto& l) { l.crossing_ms = 0; }), {}, 120, "ok"},
        {"ceiling 320.5", kLimits, {}, 320.5f, ceiling_text},
        {"ceiling NaN", kLimits, {}, nan, ceiling_text},
        {"ceiling below song tempo", kLimits, {}, 119.9f, ceiling_text},
        {"ceiling equal to song tempo", kLimits, {}, 120.0f, "ok"},
        {"ceiling 320", kLimits, {}, 320.0f, "ok"},
        {"pitch 27", kLimits, pitched(27), 120,
         "bass event 0 must be a pitched note in MIDI range 28..=55"},
        {"pitch 56", kLimits, pitched(56), 120,
         "bass event 0 must be a pitched note in MIDI range 28..=55"},
        {"unpitched", kLimits, unpitched, 120,
         "bass event 0 must be a pitched note in MIDI range 28..=55"},
        {"pitch 28", kLimits, pitched(28), 120, "ok"},
        {"pitch 55", kLimits, pitched(55), 120, "ok"},
        {"overlap", kLimits, {note(0, 500, 40), note(480, 100, 40)}, 120,
         "invalid fretboard timeline: event 1 must be nonempty, in bounds, ordered and monophonic"},
        {"empty note", kLimits, {note(0, 0, 40)}, 120,
         "invalid fretboard timeline: event 0 must be nonempty, in bounds, ordered and monophonic"},
        {"past the song", kLimits, {note(960 * 4 * 64 - 10, 11, 40)}, 120,
         "invalid fretboard timeline: event 0 must be nonempty, in bounds, ordered and monophonic"},
        {"length overflows", kLimits, {note(10, UINT64_MAX, 40)}, 120,
         "invalid fretboard timeline: event 0 must be nonempty, in bounds, ordered and monophonic"},
        {"touching notes", kLimits, {note(0, 480, 40), note(480, 100, 40)}, 120, "ok"},
        {"pitch before timeline", kLimits, {note(0, 0, 60)}, 120,
         "bass event 0 must be a pitched note in MIDI range 28..=55"},
        {"pick with fingers", kLimits, technique(BassTechnique::Pick), 120,
         "bass event 0 uses unsupported articulation Pick for Fingerstyle"},
        {"pick with a pick", with([](auto& l) { l.picking = PickingTechnique::AlternatePick; }),
         technique(BassTechnique::Pick), 120, "ok"},
        {"slap", kLimits, technique(BassTechnique::Slap), 120,
         "bass event 0 uses unsupported articulation Slap for Fingerstyle"},
        {"pop with a pick", with([](auto& l) { l.picking = PickingTechnique::AlternatePick; }),
         technique(BassTechnique::Pop), 120,
         "bass event 0 uses unsupported articulation Pop for AlternatePick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(solve_error(c.limits, c.events, c.ceiling), c.expected);
    }
    // A ceiling of 320 does not cover a tempo of 400 either, yet the song's own error is reported,
    // wrapped in the timeline text.
    auto bad_song = make_song();
    bad_song.tempo_bpm = 400.0f;
    EXPECT_EQ(solve_error(kLimits, {}, 320.0f, {}, bad_song),
              "invalid fretboard timeline: invalid song model: tempo 400 must be finite and in "
              "20..=320 BPM");
}

TEST(Fretboard, PhraseReleaseBoundsAreChecked) {
    const auto song = make_song();
    const std::string text =
        "invalid fretboard policy: phrase release must be 0..=1000 ms and retained gate 1..=100 "
        "percent";
    // Each pair has one value just outside its range. Both entry points must give the same text,
    // whether the policy comes as two numbers or as a PhraseRelease.
    for (auto [release, gate] : std::vector<std::pair<std::uint16_t, std::uint8_t>>{
             {1001, 50}, {32, 0}, {32, 101}}) {
        std::vector<FrettedEvent> events;
        auto result = solve_fretboard_with_phrase_release(kLimits, song, events, 120.0f, release, gate);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, text);
        EXPECT_EQ(solve_error(kLimits, {}, 120.0f, PhraseRelease{release, gate}), text);
    }
    std::vector<FrettedEvent> events;
    // The upper ends, 1000 ms and 100 percent, are still valid.
    EXPECT_TRUE(solve_fretboard_with_phrase_release(kLimits, song, events, 120.0f, 1000, 100));
}

TEST(Fretboard, EventCountLimitIs16384) {
    // The default song has room for 1024 notes at this spacing, so it is lengthened to keep the
    // timeline check from failing first.
    const auto song = make_song(120.0f, 16385 * 240);
    std::vector<FrettedEvent> events;
    // The pitches cycle through 28..39, and the widest step, from 39 back to 28, is 11 semitones.
    // The line stays playable and the count is the one thing that can fail.
    for (std::uint64_t i = 0; i < 16385; ++i) events.push_back(note(i * 240, 200, 28 + i % 12));
    EXPECT_EQ(solve_error(kLimits, events, 120.0f, {}, song), "fretboard input exceeds 16384 events");
    // With one event less the input is exactly at the limit, and the solver must place them all.
    events.pop_back();
    auto result = solve_fretboard_reachability(kLimits, song, events, 120.0f, {});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->placements.size(), 16384u);
}

TEST(Fretboard, EmptyInputGivesEmptySolution) {
    std::vector<FrettedEvent> events;
    auto result = solve_fretboard_reachability(kLimits, make_song(), events, 120.0f, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, FretboardSolution{});
    EXPECT_TRUE(events.empty());
}

TEST(Fretboard, ChoosesTheCheapestFingeringInTableOrder) {
    // E1, A1, G1. Staying on the E string with the hand at the second position costs 2 in all
    // (the first note's hand position; alternating fingers cost nothing), cheaper than crossing
    // to the open A string (5) or shifting the hand (20 per fret). The open E at hand position 2
    // has finger 0 + 1 - 2, wrapped to 255.
    std::vector<FrettedEvent> events = {note(0, 400, 28), note(480, 400, 33), note(960, 400, 31)};
    auto result = solve_fretboard_reachability(kLimits, make_song(), events, 120.0f, {});
    ASSERT_TRUE(result);
    // The candidate fields are fretted, finger, pluck, pitch, string, fret and hand position. A
    // hand at 2 covers frets 2..5, which takes in both fret 5 and fret 3, so it can stay still.
    // From position 1 it would reach no further than fret 4.
    const std::vector<FretboardPlacement> expected = {
        {0, 0, 0, {false, 255, 0, 28, 1, 0, 2}},
        {1, 1, 480, {true, 4, 1, 33, 1, 5, 2}},
        {2, 2, 960, {true, 2, 0, 31, 1, 3, 2}},
    };
    EXPECT_EQ(result->placements, expected);
    EXPECT_EQ(result->hand_shifts, 0u);
    EXPECT_TRUE(result->dropped.empty());
    // Under a pick the plucks are the two pick strokes; the last note takes the first entry of
    // its layer (stroke 2), reached from stroke 3.
    HandLimits pick = kLimits;
    // Pick strokes are numbered 2 and 3, apart from the fingers 0 and 1. Swapping between them is
    // free, while repeating one costs 2.
    pick.picking = PickingTechnique::AlternatePick;
    events = {note(0, 400, 28), note(480, 400, 33)};
    result = solve_fretboard_reachability(pick, make_song(), events, 120.0f, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->placements[0].candidate.pluck, 3);
    EXPECT_EQ(result->placements[1].candidate.pluck, 2);
}

TEST(Fretboard, NamesTheUnreachableRequiredNote) {
    // Event 5 follows event 4 by 20 ticks, less than any attack time.
    std::vector<FrettedEvent> events = {note(0, 400, 28),    note(480, 400, 33),
                                        note(960, 400, 38),  note(1440, 400, 33),
                                        note(1900, 10, 28),  note(1920, 100, 40)};
    // Kept for the comparison at the end, since a failed solve must leave the caller's list as it
    // was.
    const auto before = events;
    auto result = solve_fretboard_reachability(kLimits, make_song(), events, 120.0f, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "required bass event 5 at tick 1920 has no reachable fingering under this policy");
    EXPECT_EQ(result.error().debug_form(), "RequiredNoteUnreachable { index: 5, start_tick: 1920 }");
    EXPECT_EQ(events, before);  // nothing changes on failure
}

TEST(Fretboard, DropsUnreachableOptionalNotes) {
    // A passing tone 10 ticks after a root cannot be reached and is dropped.
    std::vector<FrettedEvent> events = {note(0, 5, 28), note(10, 100, 30, NoteRole::PassingTone, false),
                                        note(960, 100, 33)};
    auto result = solve_fretboard_reachability(kLimits, make_song(), events, 120.0f, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->dropped, std::vector<std::uint64_t>{1});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].start_tick, 960u);
    // source_index counts in the list as passed in and solved_index in the shortened one, so they
    // part after the first drop: 2 against 1.
    EXPECT_EQ(result->placements[1].source_index, 2u);
    EXPECT_EQ(result->placements[1].solved_index, 1u);

    // The same passing tone marked required is an anchor and fails the solve.
    events = {note(0, 5, 28), note(10, 100, 30, NoteRole::PassingTone, true), note(960, 100, 33)};
    EXPECT_EQ(solve_error(kLimits, events),
              "required bass event 1 at tick 10 has no reachable fingering under this policy");
}

TEST(Fretboard, AnchorRetriesWithoutTheOptionalNotesSinceThePreviousAnchor) {
    // The approach at 480 is reachable, but the root 20 ticks later is reachable only from the
    // first root: the approach is given up and the root retried from the first root.
    std::vector<FrettedEvent> events = {note(0, 100, 28), note(480, 10, 40, NoteRole::Approach, false),
                                        note(500, 100, 33)};
    auto result = solve_fretboard_reachability(kLimits, make_song(), events, 120.0f, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->dropped, std::vector<std::uint64_t>{1});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(*events[1].pitch, 33);
}

TEST(Fretboard, ReleasesAFrettedNoteEarlyOnlyWithinTheReleasePolicy) {
    // F1 (E string, first fret, hand at 1) to D#3 (G string, eighth fret, hand 5..8): a shift of
    // four positions = 72 ms = 139 ticks at 120 BPM and 960 ticks per quarter; the release window
    // of 32 ms is 61 ticks.
    HandLimits limits = kLimits;
    // The two notes are 22 semitones apart, so the usual limit of 12 would refuse them before
    // timing came into play.
    limits.max_leap = 24;
    const PhraseRelease release{32, 50};
    struct Case {
        const char* name;
        std::uint64_t length, next;  // first note's length, second note's start
        std::optional<PhraseRelease> release;
        std::optional<std::uint64_t> trim;  // none: unreachable
    };
    // The deficit is 139 less the silence between the notes. With length 200 and next onset 300
    // that is 139 - 100 = 39, below both the window of 61 and the half of the note that may go.
    // With length 80 and onset 160 it is 59, but only 40 may be cut. In the last row the silence
    // is exactly 139 and nothing is trimmed.
    const std::vector<Case> cases = {
        {"deficit 39 within both limits", 200, 300, release, 39},
        {"deficit 59 within half of 120", 120, 200, release, 59},
        {"deficit 59 above half of 80", 80, 160, release, std::nullopt},
        {"deficit 89 above the window", 200, 250, release, std::nullopt},
        {"no policy never shortens", 200, 300, std::nullopt, std::nullopt},
        {"enough time needs no release", 100, 239, release, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FrettedEvent> events = {note(0, c.length, 29), note(c.next, 100, 51)};
        auto result = solve_fretboard_reachability(limits, make_song(), events, 120.0f, c.release);
        // An empty trim means that no solution exists, while a trim of 0 means a solution without
        // shortening.
        if (!c.trim) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, FretboardErrorKind::RequiredNoteUnreachable);
            EXPECT_EQ(result.error().index, 1u);
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->hand_shifts, 1u);
        EXPECT_EQ(result->placements[1].candidate.hand_position, 5);
        if (*c.trim == 0) {
            EXPECT_TRUE(result->shortened.empty());
        } else {
            // The trim is listed under the first note, whose early release gives the second its
            // time.
            EXPECT_EQ(result->shortened,
                      (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, *c.trim}}));
        }
        EXPECT_EQ(events[0].length, c.length - *c.trim);
    }
}

TEST(Fretboard, OctaveShiftMovesANoteOnlyWhenAllowed) {
    // 28 -> 55 leaps 27 semitones, beyond a limit of 15; moved down an octave to 43 it leaps 15.
    HandLimits limits = kLimits;
    limits.max_leap = 15;
    std::vector<FrettedEvent> events = {note(0, 400, 28), note(960, 400, 55)};
    EXPECT_EQ(solve_error(limits, events),
              "required bass event 1 at tick 960 has no reachable fingering under this policy");
    limits.allow_octave_shift = true;
    // Pitch 31 is also within reach of 28, but it lies two octaves from the written note. Cost
    // grows with that distance, so 43 is chosen.
    auto result = solve_fretboard_reachability(limits, make_song(), events, 120.0f, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->repitched, std::vector<std::uint64_t>{1});
    EXPECT_EQ(*events[1].pitch, 43);
}

// ---- Property: random monophonic lines, every solution re-verified independently ----

struct Instance {
    HandLimits limits;
    std::optional<PhraseRelease> release;
    float ceiling;
    std::uint16_t tpq;
    std::vector<FrettedEvent> events;
};

Instance random_instance(std::mt19937_64& rng) {
    // The standard fixes the engine's output but not how this distribution maps it, so another
    // library may draw other lines from the same seed.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Instance in;
    auto& l = in.limits;
    l.attack_ms = static_cast<std::uint16_t>(pick(10, 50));
    // Drawn from the attack value, because repeat must lie between one and two attacks. All limits
    // stay in their valid ranges, so a refusal can only come from a note that is out of reach.
    l.repeat_ms = static_cast<std::uint16_t>(pick(l.attack_ms, 2 * l.attack_ms));
    l.crossing_ms = static_cast<std::uint16_t>(pick(0, 20));
    l.shift_ms_per_fret = static_cast<std::uint16_t>(pick(5, 40));
    l.hand_width = static_cast<std::uint8_t>(pick(1, 4));
    l.max_leap = static_cast<std::uint8_t>(pick(5, 24));
    l.picking = pick(0, 1) ? PickingTechnique::AlternatePick : PickingTechnique::Fingerstyle;
    l.allow_octave_shift = pick(0, 1) == 1;
    if (pick(0, 1)) {
        in.release = PhraseRelease{static_cast<std::uint16_t>(pick(0, 120)),
                                   static_cast<std::uint8_t>(pick(1, 100))};
    }
    // The tests use a song at 100 BPM, so the ceiling must not fall below 100.
    in.ceiling = static_cast<float>(pick(100, 240));
    in.tpq = pick(0, 1) ? 960 : 480;
    std::uint64_t cursor = 0;
    const int n = pick(1, 40);
    for (int i = 0; i < n; ++i) {
        const auto gap = static_cast<std::uint64_t>(pick(in.tpq / 8, in.tpq));
        // The length is at most the gap to the next onset, which keeps the line monophonic, and at
        // least 1, as empty notes are refused. Even 40 notes with gaps of 960 end by tick 38400,
        // well inside the song.
        auto e = note(cursor, static_cast<std::uint64_t>(pick(1, static_cast<int>(gap))),
                      static_cast<std::uint8_t>(pick(28, 55)), static_cast<NoteRole>(pick(0, 7)),
                      pick(0, 3) == 0);
        if (l.picking == PickingTechnique::AlternatePick && pick(0, 1)) e.technique = BassTechnique::Pick;
        // The attribute and label differ for each note, so an output event that picked up another
        // note's fields is noticed.
        e.attribute = static_cast<std::uint8_t>(i);
        e.chord_label = "c" + std::to_string(i);
        in.events.push_back(e);
        cursor += gap;
    }
    return in;
}

// Pitches of the open E, A, D and G strings. With twelve frets they span 28..=55, which is the
// range the solver accepts.
constexpr std::array<int, 4> kOpenStrings = {28, 33, 38, 43};

// Checks a solution against the rules from scratch; returns the first broken rule.
std::string check_solution(const Instance& in, const FretboardSolution& s,
                           const std::vector<FrettedEvent>& out) {
    const HandLimits& l = in.limits;
    // Works in the tempo ceiling, not the song's own tempo, as the solver does.
    auto ticks = [&](double ms) { return testing_support::ticks_up(ms, in.ceiling, in.tpq); };
    if (s.placements.size() != out.size()) return "one placement per solved note";
    // Starts with the dropped notes, and each placed note is added below. A failed insert means a
    // note was used twice or both dropped and placed, and the final size shows whether one was
    // forgotten.
    std::set<std::uint64_t> seen(s.dropped.begin(), s.dropped.end());
    if (!std::is_sorted(s.dropped.begin(), s.dropped.end())) return "dropped ascending";
    for (auto d : s.dropped) {
        if (!is_optional_note(in.events[d])) return "only optional notes are dropped";
    }
    std::uint64_t shifts = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const auto& p = s.placements[k];
        const auto& c = p.candidate;
        const FrettedEvent& src = in.events[p.source_index];
        if (!seen.insert(p.source_index).second) return "each note placed or dropped once";
        if (k > 0 && p.source_index <= s.placements[k - 1].source_index) return "note order kept";
        if (p.solved_index != k || p.start_tick != out[k].start_tick) return "placement indices";
        // The candidate is a real fingering of the solved pitch.
        if (c.string < 1 || c.string > 4 || c.fret > 12) return "string and fret on the board";
        // The pitch has to match three ways: string plus fret, the candidate's own field and the
        // edited event.
        if (kOpenStrings[c.string - 1] + c.fret != c.pitch || out[k].pitch != c.pitch) {
            return "candidate sounds the solved pitch";
        }
        if (c.pitch < 28 || c.pitch > 55) return "pitch in bass range";
        if (c.fretted != (c.fret != 0)) return "fretted flag";
        if (c.hand_position < 1 || c.hand_position > 12) return "hand position 1..=12";
        // With width 4 a hand at 5 covers frets 5..8. Open strings are exempt because no finger
        // holds them down.
        if (c.fretted && (c.fret < c.hand_position || c.fret > c.hand_position + l.hand_width - 1)) {
            return "fret under the hand";
        }
        // Compared as an 8-bit value because an open string under a high hand goes below zero: 0 +
        // 1 - 2 gives 255.
        if (c.finger != static_cast<std::uint8_t>(c.fret + 1 - c.hand_position)) return "finger";
        const int first_pluck = l.picking == PickingTechnique::AlternatePick ? 2 : 0;
        if (c.pluck != first_pluck && c.pluck != first_pluck + 1) return "pluck of the technique";
        // Only pitch and length may change, each as the solution reports.
        FrettedEvent same = out[k];
        same.pitch = src.pitch;
        same.length = src.length;
        if (same != src) return "other fields unchanged";
        const bool repitched = out[k].pitch != src.pitch;
        if (repitched != (std::count(s.repitched.begin(), s.repitched.end(), p.source_index) == 1)) {
            return "re-pitched list";
        }
        if (repitched && (!l.allow_octave_shift || (*out[k].pitch - *src.pitch) % 12 != 0)) {
            return "pitch moves only by octaves, only when allowed";
        }
        // If the output were longer than the source, this unsigned difference would wrap to a huge
        // value and still end in a broken rule below.
        const std::uint64_t trim = src.length - out[k].length;
        const auto listed = std::find_if(s.shortened.begin(), s.shortened.end(),
                                         [&](auto& x) { return x.first == p.source_index; });
        if ((trim > 0) != (listed != s.shortened.end()) || (trim > 0 && listed->second != trim)) {
            return "shortened list";
        }
        if (out[k].length > src.length) return "never lengthened";
        if (trim > 0) {
            if (!in.release) return "no shortening without a release policy";
            // The window rounds down while required times round up, so rounding never gives the
            // player time that is not there. At 120 BPM 32 ms is 61.44 ticks and counts as 61.
            const auto window = static_cast<std::uint64_t>(
                std::floor(double(in.release->release_ms) * in.ceiling * in.tpq / 60000.0));
            if (trim > window) return "release window";
            // Multiplying instead of dividing keeps the test exact. A note of 120 ticks with a
            // gate of 50 percent must keep 60 ticks, as 60 x 100 = 50 x 120.
            if (out[k].length * 100 < std::uint64_t(in.release->retained_gate_percent) * src.length) {
                return "retained gate";
            }
        }
        if (k == 0) continue;
        // Transition from the previous placed note.
        const auto& pa = s.placements[k - 1].candidate;
        const FrettedEvent& prev_src = in.events[s.placements[k - 1].source_index];
        const FrettedEvent& prev = out[k - 1];
        // The leap as it will sound, after octave moves. The leap as written is d further down.
        const int e = int(c.pitch) - int(pa.pitch);
        if (std::abs(e) > l.max_leap) return "leap";
        const int crossed = std::abs(int(c.string) - int(pa.string));
        // Plucking twice with the same finger or stroke takes the longer repeat time. Crossing is
        // added before the conversion so that the sum is rounded once: 30 + 8 ms at 120 BPM is
        // 72.96 ticks, hence 73.
        const double base = pa.pluck == c.pluck ? l.repeat_ms : l.attack_ms;
        const std::uint64_t gap = out[k].start_tick - prev.start_tick;
        if (gap < ticks(base + double(l.crossing_ms) * crossed)) return "attack time";
        const std::uint64_t shift =
            ticks(double(l.shift_ms_per_fret) * std::abs(int(c.hand_position) - int(pa.hand_position)));
        // A fretted note holds the hand until its end, already shortened here if it was trimmed.
        // An open string lets the hand go at the onset.
        const std::uint64_t free_at = pa.fretted ? prev.start_tick + prev.length : prev.start_tick;
        if (out[k].start_tick - free_at < shift) return "shift time";
        // These limits on melodic motion apply only under a release policy. They compare the
        // sounding leap with the written one, so that an octave move cannot spoil the line.
        if (in.release) {
            const int d = int(*src.pitch) - int(*prev_src.pitch);
            if (prev_src.role == NoteRole::Approach && std::abs(e) > 2) return "approach resolves";
            // A written step of up to 7 semitones beside a passing tone must not grow beyond 7.
            const bool passing = prev_src.role == NoteRole::PassingTone || src.role == NoteRole::PassingTone;
            if (passing && std::abs(d) <= 7 && std::abs(e) > 7) return "passing motion bounded";
            const bool octave = prev_src.role == NoteRole::Octave || src.role == NoteRole::Octave;
            // A written octave must keep its direction as well as its size, hence e against d
            // without absolute values.
            if (octave && std::abs(d) == 12 && e != d) return "written octave kept";
        }
        shifts += pa.hand_position != c.hand_position;
    }
    // Together with the failed inserts above, an equal size means each note was accounted for
    // exactly once.
    if (seen.size() != in.events.size()) return "every note placed or dropped";
    if (shifts != s.hand_shifts) return "hand shift count";
    return "";
}

// The solver written plainly from its definition, without the pruning the real one uses: every
// candidate of a note scans every entry of the previous layer in table order.
std::expected<FretboardSolution, std::uint64_t> reference_solve(const Instance& in,
                                                                std::vector<FrettedEvent>& events) {
    const HandLimits& l = in.limits;
    auto up = [&](double ms) { return testing_support::ticks_up(ms, in.ceiling, in.tpq); };
    // Without a policy the window is 0 and the share to keep is 100 percent, so the shared code
    // below cannot trim anything.
    const std::uint64_t window =
        in.release ? static_cast<std::uint64_t>(std::floor(double(in.release->release_ms) *
                                                           in.ceiling * in.tpq / 60000.0))
                   : 0;
    const std::uint64_t percent = in.release ? in.release->retained_gate_percent : 100;
    std::vector<FretboardCandidate> table;
    const int first_pluck = l.picking == PickingTechnique::AlternatePick ? 2 : 0;
    // The nesting of these loops sets the table order, which decides between equal costs. Changing
    // it would give other fingerings of the same cost and break the exact comparison.
    for (int string = 1; string <= 4; ++string) {
        for (int fret = 0; fret <= 12; ++fret) {
            for (int hand = 1; hand <= 12; ++hand) {
                if (fret != 0 && (fret < hand || fret > hand + l.hand_width - 1)) continue;
                for (int pluck = first_pluck; pluck < first_pluck + 2; ++pluck) {
                    table.push_back({fret != 0, std::uint8_t(fret + 1 - hand), std::uint8_t(pluck),
                                     std::uint8_t(kOpenStrings[string - 1] + fret),
                                     std::uint8_t(string), std::uint8_t(fret), std::uint8_t(hand)});
                }
            }
        }
    }
    // cost is the total of the cheapest path up to this candidate, pred the index of its
    // predecessor in the previous layer, and trim the ticks to cut from the previous note to make
    // the step possible.
    struct E {
        std::uint64_t cost, trim, pred;
        FretboardCandidate cand;
    };
    // The candidates kept for one placed note. source is its index in the input, needed because
    // dropped notes have no layer.
    struct L {
        std::uint64_t source;
        std::vector<E> entries;
    };
    auto layer_of = [&](std::size_t i, const L* prev) {
        L layer{i, {}};
        const auto& cur = events[i];
        for (const auto& b : table) {
            // Candidates in another octave have the same remainder, and the next line lets them in
            // only when octave moves are allowed.
            if (b.pitch % 12 != *cur.pitch % 12) continue;
            if (!l.allow_octave_shift && b.pitch != *cur.pitch) continue;
            // One octave costs 120000, while the rest of a step costs at most 20 x 11 + 5 x 3 + 2
            // + 1 = 238. A note is therefore moved when it must be, not to save hand movement.
            const std::uint64_t disp = 10000 * std::uint64_t(std::abs(int(b.pitch) - int(*cur.pitch)));
            if (!prev) {
                // With nothing before it, the first note pays for its hand position, which favours
                // low positions.
                layer.entries.push_back({disp + b.hand_position, 0, 0, b});
                continue;
            }
            const auto& p = events[prev->source];
            std::optional<E> best;
            for (std::uint64_t k = 0; k < prev->entries.size(); ++k) {
                const auto& a = prev->entries[k].cand;
                const int e = int(b.pitch) - int(a.pitch), d = int(*cur.pitch) - int(*p.pitch);
                if (in.release) {
                    if (p.role == NoteRole::Approach && std::abs(e) > 2) continue;
                    if ((p.role == NoteRole::PassingTone || cur.role == NoteRole::PassingTone) &&
                        std::abs(d) <= 7 && std::abs(e) > 7) continue;
                    if ((p.role == NoteRole::Octave || cur.role == NoteRole::Octave) &&
                        std::abs(d) == 12 && e != d) continue;
                }
                if (std::abs(e) > l.max_leap) continue;
                const int ds = std::abs(int(b.string) - int(a.string));
                const int dh = std::abs(int(b.hand_position) - int(a.hand_position));
                const std::uint64_t gap = cur.start_tick - p.start_tick;
                if (gap < up((a.pluck == b.pluck ? l.repeat_ms : l.attack_ms) + double(l.crossing_ms) * ds)) continue;
                const std::uint64_t shift = up(double(l.shift_ms_per_fret) * dh);
                // For a fretted note this is the silence after it. The subtraction relies on notes
                // that do not overlap, as it would otherwise wrap.
                const std::uint64_t avail = a.fretted ? cur.start_tick - p.start_tick - p.length : gap;
                const std::uint64_t deficit = shift > avail ? shift - avail : 0;
                // Ending an open note sooner does not free the hand any earlier, so a shortfall
                // here cannot be repaired.
                if (!a.fretted && deficit > 0) continue;
                // The part to keep is rounded up: 50 percent of 81 ticks is 41, so at most 40 may
                // be cut.
                if (deficit > window || deficit > p.length - (percent * p.length + 99) / 100) continue;
                // A position costs 20, a string 5, a repeated pluck 2 and a trim 1, whatever its
                // size.
                const std::uint64_t total = prev->entries[k].cost + 20 * dh + 5 * ds +
                                            (a.pluck == b.pluck ? 2 : 0) + (deficit > 0) + disp;
                // Strictly less, so the first predecessor in table order wins a tie.
                if (!best || total < best->cost) best = E{total, deficit, k, b};
            }
            if (best) layer.entries.push_back(*best);
        }
        return layer;
    };
    std::vector<L> layers;
    FretboardSolution s;
    // mark is the number of layers up to and including the last required note. Layers from there
    // on belong to optional notes and may still be given up.
    std::size_t mark = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        L layer = layer_of(i, layers.empty() ? nullptr : &layers.back());
        if (layer.entries.empty()) {
            if (is_optional_note(events[i])) {
                s.dropped.push_back(i);
                // No layer is added, so the next note is measured from the last one that was kept.
                continue;
            }
            // A required note is stuck. The optional notes since the last anchor are dropped and
            // the note is tried once more from that anchor, or as a first note if there is none.
            for (std::size_t k = mark; k < layers.size(); ++k) s.dropped.push_back(layers[k].source);
            layers.resize(mark);
            layer = layer_of(i, mark == 0 ? nullptr : &layers[mark - 1]);
            // Even the anchor cannot reach this note, so its index is returned and the events stay
            // unedited.
            if (layer.entries.empty()) return std::unexpected(i);
        }
        layers.push_back(layer);
        if (!is_optional_note(events[i])) mark = layers.size();
    }
    // Notes given up at an anchor are added after later ones that were dropped at once. If note 2
    // had no fingering and note 1 is given up at note 3, the list reads 2, 1 before sorting.
    std::sort(s.dropped.begin(), s.dropped.end());
    std::vector<std::uint64_t> path(layers.size());
    if (!layers.empty()) {
        std::uint64_t at = 0;
        for (std::uint64_t k = 0; k < layers.back().entries.size(); ++k) {
            if (layers.back().entries[k].cost < layers.back().entries[at].cost) at = k;
        }
        // Walks back from the cheapest last entry. at is read as an index into layer k, then
        // replaced by that entry's predecessor for layer k - 1.
        for (std::size_t k = layers.size(); k-- > 0;) {
            path[k] = at;
            at = layers[k].entries[at].pred;
        }
    }
    std::vector<FrettedEvent> solved;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        auto n = events[layers[k].source];
        // The trim sits on the following note's entry because it depends on that step, but it
        // shortens this note.
        if (k + 1 < layers.size() && layers[k + 1].entries[path[k + 1]].trim > 0) {
            n.length -= layers[k + 1].entries[path[k + 1]].trim;
            s.shortened.emplace_back(layers[k].source, layers[k + 1].entries[path[k + 1]].trim);
        }
        const auto& c = layers[k].entries[path[k]].cand;
        if (n.pitch != c.pitch) {
            s.repitched.push_back(layers[k].source);
            n.pitch = c.pitch;
        }
        // Must run before this placement is appended, while back() is still the previous one.
        if (k > 0 && s.placements.back().candidate.hand_position != c.hand_position) ++s.hand_shifts;
        s.placements.push_back({layers[k].source, k, n.start_tick, c});
        solved.push_back(n);
    }
    // Replaced only after success, matching the solver's promise to leave the list alone on
    // failure.
    events = solved;
    return s;
}

TEST(Fretboard, PrunedSearchFindsExactlyThePlainSearchsAnswer) {
    std::mt19937_64 rng(99);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        Instance in = random_instance(rng);
        const auto song = make_song(100.0f, 960 * 4 * 64, in.tpq);
        std::vector<FrettedEvent> events = in.events, expected_events = in.events;
        // Both searches get the same problem and a list of their own. Equal cost is not enough:
        // placements, drops, trims and edited events must all match, so the order in which ties
        // are broken is tested as well.
        auto result = solve_fretboard_reachability(in.limits, song, events, in.ceiling, in.release);
        auto expected = reference_solve(in, expected_events);
        ASSERT_EQ(result.has_value(), expected.has_value());
        if (!expected) {
            // Both must also give up at the same note.
            EXPECT_EQ(result.error().index, expected.error());
            continue;
        }
        EXPECT_EQ(*result, *expected);
        EXPECT_EQ(events, expected_events);
    }
}

TEST(Fretboard, RandomLinesSolveWithinEveryTransitionRule) {
    std::mt19937_64 rng(20260101);
    // These count lines, not notes: a line with three dropped notes adds 1 to dropped.
    int solved = 0, dropped = 0, repitched = 0, shortened = 0;
    for (int trial = 0; trial < 600; ++trial) {
        Instance in = random_instance(rng);
        const auto song = make_song(100.0f, 960 * 4 * 64, in.tpq);
        std::vector<FrettedEvent> events = in.events;
        auto result = solve_fretboard_reachability(in.limits, song, events, in.ceiling, in.release);
        SCOPED_TRACE(trial);
        if (!result) {
            // The input is valid by construction, so any other kind of error would mean a valid
            // line was refused.
            ASSERT_EQ(result.error().kind, FretboardErrorKind::RequiredNoteUnreachable)
                << result.error().message;
            // An optional note can always be dropped, so it must not be the reason for a failure.
            ASSERT_FALSE(is_optional_note(in.events[result.error().index]));
            ASSERT_EQ(events, in.events);
            continue;
        }
        ++solved;
        dropped += !result->dropped.empty();
        repitched += !result->repitched.empty();
        shortened += !result->shortened.empty();
        // The checker returns the name of the first broken rule, which then shows up in the
        // failure text. An empty string means it found none.
        ASSERT_EQ(check_solution(in, *result, events), "");
    }
    // The generator reaches every road of the solver, not only the easy one.
    EXPECT_GT(solved, 150);
    EXPECT_GT(dropped, 10);
    EXPECT_GT(repitched, 10);
    EXPECT_GT(shortened, 5);
}

}  // namespace
}  // namespace arranger
