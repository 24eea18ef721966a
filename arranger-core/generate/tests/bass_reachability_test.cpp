/*
 * Checks whether a written bass line can be played by hand up to a chosen planning tempo.
 * Admission first settles whether the instrument is physical, whether the tempo is in range and
 * which picking applies, then searches for fretboard placements. It takes the line by reference
 * and may remove notes from it, so the tests copy the line beforehand and compare. Results refer
 * to notes by their index in the written line, which differs from the index in the returned line
 * once a note has been dropped. The solver and the contour check are also called directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "arranger/accompaniment/generate/catalog_reachability/admission.hpp"
#include "catalog_fixtures.hpp"

namespace arranger {
namespace {

using testing::chart_song;

constexpr const char* kTempoRefusal =
    "catalog Finger bass (Fingerstyle) is not reachable: maximum planning tempo must cover the "
    "active clock and be at most 320 BPM";

// Quarter notes a beat apart, in the reach of one hand.
std::vector<BassEvent> quarter_line(std::initializer_list<int> pitches,
                                    BassTechnique technique = BassTechnique::Finger) {
    std::vector<BassEvent> line;
    std::uint64_t tick = 0;
    for (const int p : pitches) {
        BassEvent e;
        e.chord_label = "c0";
        e.source_label = "A";
        e.start_tick = tick;
        e.length = 900;
        e.pitch = static_cast<std::uint8_t>(p);
        // Roles matter to the search, which may drop a passing tone or an approach to make the
        // line playable. A test that needs other roles overwrites these afterwards.
        e.role = line.empty() ? NoteRole::Root : NoteRole::PassingTone;
        e.technique = technique;
        e.velocity = 96;
        line.push_back(e);
        tick += 960;
    }
    return line;
}

TEST(CatalogBassReachability, SynthIsAdmittedWithoutASearch) {
    const sequencer::Song song = chart_song(4, 4, 2);
    auto line = quarter_line({36, 70});  // out of any bass's range, never looked at
    const auto before = line;
    // The NaN tempo would be refused for a physical bass, so this also shows that the kind of bass
    // is decided before the tempo is looked at.
    const auto result = check_catalog_bass_reachability(song, BassKind::Synth, line,
                                                        std::numeric_limits<float>::quiet_NaN(), {});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<NotPhysical>(*result));
    EXPECT_EQ(line, before);
}

TEST(CatalogBassReachability, PlanningTempoMustCoverTheSongAndStayAtMost320) {
    const sequencer::Song song = chart_song(4, 4, 2);  // 120 BPM
    struct Case {
        float tempo;
        bool admitted;
    };
    // Both bounds are inclusive: 120, the song's own tempo, and 320 pass, while 119.5 and 320.5
    // fail. NaN is neither below nor above a bound, so a check that looks just for values outside
    // the range would admit it.
    const Case cases[] = {{320.5f, false},
                          {std::numeric_limits<float>::quiet_NaN(), false},
                          {std::numeric_limits<float>::infinity(), false},
                          {119.5f, false},
                          {120.0f, true},
                          {320.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo);
        auto line = quarter_line({36, 38, 40, 41});
        const auto before = line;
        const auto result = check_catalog_bass_reachability(song, BassKind::Finger, line, c.tempo, {});
        if (c.admitted) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_TRUE(std::holds_alternative<BassAdmission>(*result));
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, BassAdmissionErrorKind::CatalogUnreachable);
            EXPECT_EQ(result.error().message, kTempoRefusal);
            // A refusal must leave the caller's line as it was, so that it can be used again with
            // another tempo.
            EXPECT_EQ(line, before);
        }
    }
}

TEST(CatalogBassReachability, FingerBassIsAlternatePickedOnlyWhenEveryNoteIsPicked) {
    const sequencer::Song song = chart_song(4, 4, 2);
    auto picked = quarter_line({36, 38, 40}, BassTechnique::Pick);
    const auto all = check_catalog_bass_reachability(song, BassKind::Finger, picked, 200.0f, {});
    ASSERT_TRUE(all.has_value()) << all.error().message;
    const auto& admission = std::get<BassAdmission>(*all);
    EXPECT_EQ(admission.limits.picking, PickingTechnique::AlternatePick);
    EXPECT_FALSE(admission.limits.allow_octave_shift);  // whatever the player limits said

    auto mixed = quarter_line({36, 38, 40});
    mixed[1].technique = BassTechnique::Pick;
    const auto before = mixed;
    const auto one = check_catalog_bass_reachability(song, BassKind::Finger, mixed, 200.0f, {});
    ASSERT_FALSE(one.has_value());
    EXPECT_EQ(one.error().message,
              "finger bass mixes sampled finger and pick attacks; an explicit technique-change "
              "policy is required");
    EXPECT_EQ(mixed, before);
}

TEST(CatalogBassReachability, ReferenceMayDifferOnlyInDurations) {
    const sequencer::Song song = chart_song(4, 4, 2);
    auto line = quarter_line({36, 38, 40, 41, 43});
    auto reference = line;
    for (auto& e : reference) e.length = 480;
    // Admission may rewrite the line it is given, so it works on a copy here and `line` remains
    // the written score for the two refusals below.
    auto admitted = line;
    EXPECT_TRUE(admit_catalog_bass_reachability(song, BassKind::Finger, admitted, reference, 200.0f, {})
                    .has_value());

    reference[3].velocity = 80;
    const auto changed =
        admit_catalog_bass_reachability(song, BassKind::Finger, line, reference, 200.0f, {});
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().message,
              "maximum-tempo bass reference changes the written score at input event 3");
    // Cutting the reference to two events also removes the changed velocity at index 3. The first
    // difference is now the missing event 2, and that index is reported.
    reference.resize(2);
    const auto shorter =
        admit_catalog_bass_reachability(song, BassKind::Finger, line, reference, 200.0f, {});
    ASSERT_FALSE(shorter.has_value());
    EXPECT_EQ(shorter.error().index, 2u);
}

TEST(CatalogBassReachability, AdmittedLinePointsEveryPlacementAtItsWrittenNote) {
    const sequencer::Song song = chart_song(4, 4, 2);
    auto line = quarter_line({36, 38, 40, 41, 43, 45, 47, 48});
    const auto written = line;
    const auto result = check_catalog_bass_reachability(song, BassKind::Acoustic, line, 160.0f, {});
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto& solution = std::get<BassAdmission>(*result).solution;
    ASSERT_EQ(solution.placements.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        // source_index points into the written line and solved_index into the returned one. With
        // nothing dropped the two agree for all eight notes.
        EXPECT_EQ(solution.placements[i].source_index, i);
        EXPECT_EQ(solution.placements[i].solved_index, i);
        EXPECT_EQ(line[i].pitch, written[i].pitch);
        EXPECT_EQ(line[i].technique, written[i].technique);
    }
    EXPECT_TRUE(solution.dropped.empty());
}

TEST(CatalogBassReachability, PassingToneLostAtTheCeilingIsReportedByItsWrittenIndex) {
    const sequencer::Song song = chart_song(4, 4, 2);  // 120 BPM
    auto line = quarter_line({36, 40, 43, 45});
    // 100 ticks after note 1: a 30 ms attack fits at 120 BPM (58 ticks), not at 320 (154).
    BassEvent rushed = line[1];
    // The copy keeps the PassingTone role and is the note that can be given up. It starts at tick
    // 960 + 100 = 1060, and note 1 is cut to 90 ticks so that it ends before that. Inserting at
    // index 2 keeps the line in start order.
    rushed.start_tick = line[1].start_tick + 100;
    rushed.length = 90;
    rushed.pitch = 41;
    line[1].length = 90;
    line.insert(line.begin() + 2, rushed);
    const auto written = line;
    const auto result = check_catalog_bass_reachability(song, BassKind::Finger, line, 320.0f, {});
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto& solution = std::get<BassAdmission>(*result).solution;
    EXPECT_EQ(solution.dropped, std::vector<std::uint64_t>{2});
    ASSERT_EQ(line.size(), written.size() - 1);
    // Written index 2 is gone, so the sources skip it while the solved indices stay contiguous:
    // the third placement has source 3 and solved index 2.
    const std::vector<std::uint64_t> sources{0, 1, 3, 4};
    for (std::size_t i = 0; i < line.size(); ++i) {
        EXPECT_EQ(solution.placements[i].source_index, sources[i]);
        EXPECT_EQ(solution.placements[i].solved_index, i);
        EXPECT_EQ(line[i].start_tick, written[sources[i]].start_tick);
    }
}

TEST(CatalogBassReachability, ReleasePolicyOfNothingStillHoldsApproachesToASemitoneOrTwo) {
    const sequencer::Song song = chart_song(4, 4, 2);
    // The approach at index 3 leaps a fourth into its target.
    auto line = quarter_line({36, 38, 40, 41, 36});
    // With every other note a root, the approach is the one note the phrase rule can act on. It
    // moves from 41 to 36, five semitones where two are allowed.
    for (auto& e : line) e.role = NoteRole::Root;
    line[3].role = NoteRole::Approach;
    const HandLimits limits = PlayerBassLimits{}.electric;

    auto absent = line;
    // No policy at all differs from a policy that releases nothing: without one the leap is
    // accepted and the line comes back unchanged.
    const auto free = solve_fretboard_reachability(limits, song, absent, 120.0f, std::nullopt);
    ASSERT_TRUE(free.has_value()) << free.error().message;
    EXPECT_EQ(absent, line);
    EXPECT_TRUE(free->dropped.empty());

    // 0 ms and 100 % release nothing, yet the phrase rules apply.
    auto present = line;
    const auto ruled = solve_fretboard_reachability(limits, song, present, 120.0f, PhraseRelease{0, 100});
    ASSERT_TRUE(ruled.has_value()) << ruled.error().message;
    EXPECT_EQ(ruled->dropped, std::vector<std::uint64_t>{3});
    EXPECT_TRUE(ruled->shortened.empty());

    // Admission keeps the leap through the strict search, which the contour refuses; the
    // release-aware search then drops the approach and names it by its written index.
    auto admitted_line = line;
    const auto admitted = check_catalog_bass_reachability(song, BassKind::Finger, admitted_line, 120.0f, {});
    ASSERT_TRUE(admitted.has_value()) << admitted.error().message;
    EXPECT_EQ(std::get<BassAdmission>(*admitted).solution.dropped, std::vector<std::uint64_t>{3});
    EXPECT_EQ(admitted_line.size(), 4u);
}

TEST(BassContour, NamesTheFirstRuleARepitchBreaks) {
    struct Case {
        const char* what;
        NoteRole first_role;
        int written_first, written_second, realized_first, realized_second;
        const char* message;  // empty: kept
    };
    // The rules look at the interval between notes 3 and 4 after repitching. An approach may
    // change sides: 35 to 36 is one semitone and passes, though 37 was written above the target,
    // while 43 to 36 is 7 and fails. The passing step grows from 3 semitones to 55 - 40 = 15, and
    // the folded octave shrinks from 12 to 0.
    const Case cases[] = {
        {"approach moved a fifth away", NoteRole::Approach, 37, 36, 43, 36,
         "catalog bass contour 3->4 must retain an approach resolving within two semitones, "
         "proposed interval is 7; exact-register retry: None"},
        {"approach still a step away", NoteRole::Approach, 37, 36, 35, 36, ""},
        {"passing step stretched past a fifth", NoteRole::PassingTone, 40, 43, 40, 55,
         "catalog bass contour 3->4 must retain the bounded written passing motion, proposed "
         "interval is 15; exact-register retry: None"},
        {"octave folded to a unison", NoteRole::Octave, 36, 48, 36, 36,
         "catalog bass contour 3->4 must retain the written octave interval, proposed interval is "
         "0; exact-register retry: None"},
        {"octave kept", NoteRole::Octave, 36, 48, 36, 48, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto written = quarter_line({36, 38, 40, c.written_first, c.written_second});
        for (auto& e : written) e.role = NoteRole::Root;
        written[3].role = c.first_role;
        auto realized = written;
        realized[3].pitch = static_cast<std::uint8_t>(c.realized_first);
        realized[4].pitch = static_cast<std::uint8_t>(c.realized_second);
        std::vector<FretboardPlacement> placements(5);
        // Maps each realized note to the written note with the same index, as if nothing had been
        // dropped, so a failure can come from the pitches alone.
        for (std::size_t i = 0; i < 5; ++i) placements[i].source_index = placements[i].solved_index = i;
        const auto result = check_bass_contour(written, realized, placements);
        if (*c.message == '\0') {
            EXPECT_TRUE(result.has_value()) << result.error().message;
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.message);
        }
    }
}

}  // namespace
}  // namespace arranger
