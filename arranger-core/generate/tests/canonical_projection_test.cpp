/*
 * Runs project_canonical_bass on a short written bass line and checks which notes it moves,
 * shortens or drops. The fixture turns the line into a source entry, maps that to played notes and
 * admits them into groups; a test then adds proposals or omissions and calls run. Results come
 * back two ways: the returned bool tells whether anything changed, and the witness slots inside
 * sources hold the resulting pitches and lengths. Edits to the song, sources or omissions
 * therefore have to come before run.
 */
#include "arranger/accompaniment/section_arrangement/bass_projection/canonical_projection.hpp"

#include <gtest/gtest.h>

#include "section_reachability_fixtures.hpp"

namespace arranger {
namespace {

using testing::Note;

// One source "a" played once as a single Finger group.
struct Projection {
    sequencer::Song song = testing::chart_song(4, 4, 2);
    SourceBassMap sources;
    std::vector<MappedBassNote> notes;
    std::vector<BassGroup> groups;
    WitnessProposals proposals;
    SourceNoteSet omitted;

    // The order is fixed: mapping reads the finished source entry, and group admission reads both
    // the mapped notes and that entry.
    explicit Projection(const std::vector<Note>& line, bool repairable = true) {
        sources["a"] = testing::source_entry(testing::bass_line(line), repairable);
        notes = *map_occurrence_source_bass(sources, testing::plays_of({"a"}, 1), true);
        groups = admit_bass_source_kind(notes, sources).groups;
    }

    // Without a length the proposal takes the one in source_events at the time of the call, so
    // edit the event first. Repeated calls for one index append rival proposals instead of
    // replacing the earlier one.
    void propose(std::uint64_t index, std::uint8_t pitch, std::uint64_t position,
                 std::optional<std::uint64_t> length = std::nullopt) {
        const FrettedEvent& written = sources["a"].source_events[index];
        proposals[{"a", index}].push_back(
            {"a", index, position, length.value_or(written.length), pitch});
    }

    std::expected<bool, GenerationError> run(bool free_register, std::uint64_t failure = 0,
                                             std::optional<ForcedRegister> forced = std::nullopt) {
        return project_canonical_bass(
            song, sources, {notes, groups, &proposals, &omitted, failure, free_register, forced});
    }

    std::vector<std::optional<std::uint8_t>> pitches() const {
        std::vector<std::optional<std::uint8_t>> out;
        // An empty slot becomes nullopt, so an omitted note still holds its place in the compared
        // list.
        for (const auto& slot : sources.at("a").witness) {
            out.push_back(slot ? slot->pitch : std::nullopt);
        }
        return out;
    }
};

using Pitches = std::vector<std::optional<std::uint8_t>>;

// A rejected proposal is not an error: run still succeeds, returns false and leaves the line as it
// was. In the first case 40 moves up 12 to 52 while 47 stays, so the two notes move independently.
TEST(CanonicalProjection, DomainsKeepTheRegisterThePreservedAndTheFreeRegisterRules) {
    const std::vector<Note> line = {{40, NoteRole::Root, 0, 4}, {47, NoteRole::Fifth, 4, 4}};
    struct Case {
        const char* name;
        std::vector<Note> line;
        bool repairable;
        bool free_register;
        std::uint8_t proposed;  // for note 0
        bool changed;
        Pitches pitches;
    };
    // Both lines are built so that the proposal is a plain octave away (50 + 12 = 62, 30 - 12 =
    // 18), which leaves the register limit as the reason for refusal.
    const std::vector<Note> high = {{50, NoteRole::Root, 0, 4}, {47, NoteRole::Fifth, 4, 4}};
    const std::vector<Note> low = {{30, NoteRole::Root, 0, 4}, {35, NoteRole::Fifth, 4, 4}};
    const Case cases[] = {
        {"free register moves the cluster", line, true, true, 52, true, {52, 47}},
        {"fixed register keeps the current pitches", line, true, false, 52, false, {40, 47}},
        {"a preserved source stays at offset 0", line, false, true, 52, false, {40, 47}},
        {"62 lies above the bass register", high, true, true, 62, false, {50, 47}},
        {"18 lies below it", low, true, true, 18, false, {30, 35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Projection p(c.line, c.repairable);
        p.propose(0, c.proposed, 0);
        const auto result = p.run(c.free_register);
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(*result, c.changed);
        EXPECT_EQ(p.pitches(), c.pitches);
    }
}

TEST(CanonicalProjection, NearerProposalsOutrankFartherOnesAndBothOutrankTheCurrentOffset) {
    std::vector<Note> line;
    for (std::uint64_t i = 0; i < 6; ++i) {
        line.push_back(i % 2 == 0 ? Note{40, NoteRole::Root, i * 4, 4} : Note{45, NoteRole::Fifth, i * 4, 4});
    }
    // The first pass has just the far proposal, and 45 still drops to 33, so even a distant
    // proposal beats staying put. The second pass adds a rival at distance 0, which has to win
    // although it was appended later.
    for (const bool near : {false, true}) {
        SCOPED_TRACE(near);
        Projection p(line);
        p.propose(5, 33, 5);               // from a group five notes past the failure at 0
        if (near) p.propose(5, 52, 0);     // from the group that failed
        ASSERT_TRUE(p.run(true, 0).value());
        EXPECT_EQ(p.pitches()[5], near ? 52 : 33);
        EXPECT_EQ(p.pitches()[4], 40);
    }
}

TEST(CanonicalProjection, ForcedOffsetMovesItsWholeClusterOrNothing) {
    // An octave leap binds both notes into one cluster.
    struct Case {
        std::uint8_t low;
        std::uint64_t forced_note;
        std::int16_t offset;
        bool changed;
        Pitches pitches;
    };
    const Case cases[] = {
        {36, 0, 24, false, {36, 48}},  // the upper note would sound at 72
        {40, 1, -12, true, {28, 40}},
        {40, 0, 0, false, {40, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Projection p({{c.low, NoteRole::Octave, 0, 4},
                      {static_cast<std::uint8_t>(c.low + 12), NoteRole::Root, 4, 4}});
        // The forced register names one note, but the offset applies to its cluster: forcing note
        // 1 by -12 takes 40 and 52 to 28 and 40. An offset that does not fit, or one of 0, gives a
        // successful result of false.
        const auto result = p.run(true, 0, ForcedRegister{{"a", c.forced_note}, c.offset});
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.changed);
        EXPECT_EQ(p.pitches(), c.pitches);
    }
}

TEST(CanonicalProjection, ShorteningIsBoundByTheReleaseAndHalfTheWrittenLength) {
    // Written 100 ticks with a 30-tick release: 70 is the shortest a proposal may ask for.
    struct Case {
        std::uint64_t proposed;
        bool ok;
    };
    // Half of 100 is 50, so the release sets the limit here: 100 - 30 = 70. A proposal of 60 is
    // above half and is still refused, with an error instead of a silent skip.
    for (const Case c : {Case{60, false}, Case{70, true}, Case{100, true}}) {
        SCOPED_TRACE(c.proposed);
        Projection p({{40, NoteRole::Root, 0, 4}, {45, NoteRole::Fifth, 4, 4}, {40, NoteRole::Root, 8, 4}});
        p.song = testing::chart_song(4, 4, 2, 480);  // a release of 30 ticks at 120 BPM
        // The written event and the current witness get the same length, so a proposal of 100
        // finds nothing to rewrite and run returns false.
        p.sources["a"].source_events[2].length = 100;
        p.sources["a"].witness[2]->length = 100;
        // The proposed pitch equals the current one, so length is the one thing that can change.
        p.propose(2, 40, 2, c.proposed);
        const auto result = p.run(true);
        if (!c.ok) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().detail,
                      "source a note 2 would exceed its original active-clock gate budget");
            continue;
        }
        ASSERT_TRUE(result.has_value());
        // Rewriting nothing is no change, even though the contour holds.
        EXPECT_EQ(*result, c.proposed != 100);
        EXPECT_EQ(p.sources["a"].witness[2]->length, c.proposed);
    }
}

TEST(CanonicalProjection, OmitsOnlyWeakOffBeatNotesOfRepairableSources) {
    const std::vector<Note> line = {{36, NoteRole::Root, 0, 2},
                                    {38, NoteRole::PassingTone, 2, 2},
                                    {40, NoteRole::PassingTone, 4, 2},
                                    {43, NoteRole::Fifth, 6, 2}};
    struct Case {
        std::uint64_t index;
        bool repairable;
        const char* error;
    };
    const char* refused = "canonical repair attempted to omit a required or metrical bass attack";
    // Each refused case fails for a single reason. Note 2 is a passing tone but starts at 4, on a
    // beat; note 3 starts off the beat at 6 but is a fifth; the last case repeats the allowed note
    // 1 with a source that may not be repaired.
    const Case cases[] = {
        {1, true, nullptr},   // off the beat, weak
        {2, true, refused},   // on beat 2
        {3, true, refused},   // a fifth
        {1, false, refused},  // preserved
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Projection p(line, c.repairable);
        p.omitted = {{"a", c.index}};
        // The register is fixed here, which shows that an omission counts as a change without any
        // freedom to move pitches.
        const auto result = p.run(false);
        if (c.error != nullptr) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().detail, c.error);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_TRUE(*result);
        EXPECT_EQ(p.pitches(), (Pitches{36, std::nullopt, 40, 43}));
    }
}

}  // namespace
}  // namespace arranger
