#include "arranger/accompaniment/section_arrangement/repair_search/common_witness.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "section_reachability_fixtures.hpp"

namespace arranger {
namespace {

using style::BassSourceKind;
using testing::Note;

TEST(RepairGroups, StretchesOfRepairableNotesKeepTheirNearestFixedSeams) {
    // r: repairable; s and q: preserved. Single preserved notes stay inside a stretch; two or
    // more in a row split it and mark their sources as preserved.
    SourceBassMap sources;
    sources["r"].repairable = true;
    sources["s"].repairable = false;
    sources["q"].repairable = false;
    const char* order[] = {"s", "r", "s", "r", "q", "q", "r", "q", "q"};
    std::vector<MappedBassNote> notes;
    for (const char* id : order) notes.push_back({id, notes.size(), {}});
    const std::vector<BassGroup> groups = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, BassSourceKind::Pick},
        {{4, 5}, BassSourceKind::Finger},  // nothing to repair
    };
    std::set<std::string> preserved;
    EXPECT_EQ(build_repair_groups(groups, notes, sources, preserved),
              (std::vector<BassGroup>{{{0, 1, 2, 3, 4}, BassSourceKind::Pick},
                                      {{5, 6, 7}, BassSourceKind::Pick}}));
    EXPECT_EQ(preserved, (std::set<std::string>{"q"}));

    // A leading run only lends its last note.
    preserved.clear();
    EXPECT_EQ(build_repair_groups(std::vector<BassGroup>{{{4, 5, 6}, BassSourceKind::Finger}},
                                  notes, sources, preserved),
              (std::vector<BassGroup>{{{5, 6}, BassSourceKind::Finger}}));
    EXPECT_EQ(preserved, (std::set<std::string>{"q"}));
}

FrettedEvent at_tick(std::uint8_t pitch, NoteRole role, std::uint64_t start, std::uint64_t length) {
    FrettedEvent e = testing::bass_note({pitch, role, 0, 0});
    e.start_tick = start;
    e.length = length;
    return e;
}

struct Search {
    sequencer::Song song;
    std::vector<sequencer::PerformanceRange> occurrences;
    SourceBassMap sources;

    Search(std::size_t plays, float tempo)
        : song(testing::performed_song(plays, 1, tempo)),
          occurrences(testing::plays_of(std::vector<std::string>(plays, "a"), 1)) {}

    std::expected<CommonWitness, GenerationError> run(bool maximum_clock) {
        return search_common_bass_witness(song, occurrences, true, sources, maximum_clock);
    }
};

const std::vector<Note> kLine = {{36, NoteRole::Root, 0, 4},
                                 {38, NoteRole::PassingTone, 4, 4},
                                 {40, NoteRole::Third, 8, 4},
                                 {43, NoteRole::Fifth, 12, 4}};

TEST(CommonWitnessSearch, AdmittedWitnessSucceedsOnItsFirstState) {
    for (const bool repairable : {true, false}) {
        SCOPED_TRACE(repairable);
        Search s(3, 120.0f);
        s.sources["a"] = testing::source_entry(testing::bass_line(kLine), repairable);
        const SourceBassMap before = s.sources;
        const auto found = s.run(true);
        ASSERT_TRUE(found.has_value()) << found.error().message;
        EXPECT_TRUE(found->messages.empty());
        EXPECT_EQ(s.sources, before);
        // Every mapped note has its fingering, unless no group needed proving.
        EXPECT_EQ(found->positions.size(), repairable ? 12u : 0u);
    }
}

TEST(CommonWitnessSearch, WitnessThatTurnsAWrittenOctaveFailsTheContour) {
    Search s(1, 120.0f);
    s.sources["a"] = testing::source_entry(
        testing::bass_line({{36, NoteRole::Octave, 0, 4}, {48, NoteRole::Root, 4, 4}}));
    s.sources["a"].witness[0]->pitch = 48;
    s.sources["a"].witness[1]->pitch = 36;
    const auto found = s.run(true);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind, GenerationErrorKind::InvalidOptions);
    EXPECT_EQ(found.error().detail, "common source bass witness changes the original musical contour");
}

TEST(CommonWitnessSearch, GivesUpWhenNoStateIsLeftWithTheLastReason) {
    // A required grace note 10 ms before the next attack: no witness in any register plays it,
    // while the search keeps finding other registers and omissions of the passing tones to try.
    Search s(1, 120.0f);
    const std::vector<FrettedEvent> line = {
        at_tick(40, NoteRole::Root, 0, 240),           at_tick(38, NoteRole::PassingTone, 240, 240),
        at_tick(41, NoteRole::PassingTone, 480, 240),
        at_tick(43, NoteRole::PassingTone, 720, 240),  at_tick(45, NoteRole::Root, 960, 240),
        at_tick(44, NoteRole::PassingTone, 1200, 240), at_tick(43, NoteRole::PassingTone, 1440, 240),
        at_tick(41, NoteRole::PassingTone, 1680, 200),
        at_tick(42, NoteRole::Root, 1900, 20),         at_tick(40, NoteRole::Root, 1920, 960),
        at_tick(42, NoteRole::Fifth, 2880, 960)};
    s.sources["a"] = testing::source_entry(line);
    const auto found = s.run(true);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind, GenerationErrorKind::IncompatibleLock);
    // The registers and omissions worth trying run out before the state limit does.
    const std::regex expected(
        "source-canonical bass admission has no common witness after ([0-9]+) states \\(limit 128, "
        "frontier 32\\); Finger at mapped note [0-9]+: catalog Finger bass \\(Fingerstyle\\) is not "
        "reachable: required bass event [0-9]+ at tick 1920 has no reachable fingering under this "
        "policy; .*\\*a:9@1920 .*");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(found.error().detail, match, expected)) << found.error().detail;
    EXPECT_LE(std::stoi(match[1].str()), 128);

    // The same search again takes the same states to the same end.
    Search again(1, 120.0f);
    again.sources["a"] = testing::source_entry(line);
    EXPECT_EQ(again.run(true), found);
}

// Eighths of a sampled finger source alternating fingered roots and picked passing tones (each
// note its own one-hand run, free to move an octave either way), then a required grace note
// 20 ticks before a root, which no register makes playable.
std::vector<FrettedEvent> unsolvable_line() {
    std::vector<FrettedEvent> line;
    for (std::uint64_t i = 0; i < 12; ++i) {
        const bool picked = i % 2 == 1;
        FrettedEvent e = at_tick(static_cast<std::uint8_t>(40 + (i * 5) % 4),
                                 picked ? NoteRole::PassingTone : NoteRole::Root, i * 480, 400);
        e.technique = picked ? BassTechnique::Pick : BassTechnique::Finger;
        line.push_back(e);
    }
    line.push_back(at_tick(41, NoteRole::Root, 12 * 480 - 20, 20));
    line.push_back(at_tick(42, NoteRole::Root, 12 * 480, 400));
    line.push_back(at_tick(40, NoteRole::Root, 13 * 480, 400));
    line.back().technique = BassTechnique::Pick;
    return line;
}

TEST(CommonWitnessSearch, GivesUpAfter128StatesWithTheLastReason) {
    Search s(1, 120.0f);
    s.song = testing::performed_song(1, 2, 120.0f);
    s.occurrences = testing::plays_of({"a"}, 2);
    s.sources["a"] = testing::source_entry(unsolvable_line(), true, BassSourceKind::Finger, true);
    const auto found = s.run(true);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind, GenerationErrorKind::IncompatibleLock);
    const std::string prefix =
        "source-canonical bass admission has no common witness after 128 states (limit 128, "
        "frontier 32); ";
    const std::string reason =
        "Finger at mapped note 12: catalog Finger bass (Fingerstyle) is not reachable: required "
        "bass event 2 at tick 5760 has no reachable fingering under this policy; ";
    EXPECT_TRUE(found.error().detail.starts_with(prefix + reason)) << found.error().detail;
    EXPECT_NE(found.error().detail.find("; *a:13@5760 Some(42)->"), std::string::npos);
    EXPECT_EQ(found.error().message, "locked accompaniment is incompatible: " + found.error().detail);
}

}  // namespace
}  // namespace arranger
