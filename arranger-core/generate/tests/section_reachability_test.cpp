#include "arranger/accompaniment/section_arrangement/reachability/section_reachability.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "arranger/accompaniment/section_arrangement/reachability/maximum_clock.hpp"
#include "section_reachability_fixtures.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using style::BassSourceKind;
using testing::Note;

FrettedEvent at_tick(std::uint8_t pitch, NoteRole role, std::uint64_t start, std::uint64_t length) {
    FrettedEvent e = testing::bass_note({pitch, role, 0, 0});
    e.start_tick = start;
    e.length = length;
    return e;
}

// One bar of eighths with passing tones and approaches; the 32nd passing tone at 1320 is too
// quick for one hand at 260 BPM (29 ms between attacks) but not at 90.
std::vector<FrettedEvent> practice_line() {
    return {at_tick(36, NoteRole::Root, 0, 480),          at_tick(38, NoteRole::PassingTone, 480, 480),
            at_tick(40, NoteRole::Third, 960, 360),       at_tick(41, NoteRole::PassingTone, 1320, 120),
            at_tick(43, NoteRole::Fifth, 1440, 480),      at_tick(45, NoteRole::PassingTone, 1920, 480),
            at_tick(44, NoteRole::Approach, 2400, 480),   at_tick(43, NoteRole::Fifth, 2880, 480),
            at_tick(37, NoteRole::Approach, 3360, 480)};
}

struct Arrangement {
    sequencer::Song song;
    std::vector<sequencer::PerformanceRange> occurrences;
    SectionPlans plans;
    MaximumClockBass at_maximum;
    float maximum_tempo = 0.0f;

    std::expected<SectionReachability, GenerationError> resolve() {
        return resolve_section_reachability(song, occurrences, true, plans, at_maximum, maximum_tempo);
    }
};

Arrangement practice_arrangement() {
    Arrangement a;
    a.song = testing::performed_song(3, 1, 90.0f);
    a.occurrences = testing::plays_of({"A", "A", "A"}, 1);
    a.plans["A"] = testing::catalog_plan(practice_line(), 260.0f);
    a.at_maximum["A"] = practice_line();
    a.maximum_tempo = maximum_clock_tempo(a.plans, a.song.tempo_bpm);
    return a;
}

TEST(SectionReachability, PracticeFixtureFindsOneWitness) {
    Arrangement a = practice_arrangement();
    EXPECT_EQ(a.maximum_tempo, 260.0f);
    const auto resolved = a.resolve();
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
    EXPECT_EQ(resolved->messages,
              std::vector<std::string>{
                  "Bass source A: omitted 1 weak source ornaments (first indices [3]) for a common "
                  "linked-copy fingering; required arrivals remain present."});
}

TEST(SectionReachability, MaximumClockBassMayOnlyShortenTheWrittenNotes) {
    struct Case {
        const char* name;
        void (*edit)(Arrangement&);
        const char* error;  // nullptr: resolved
    };
    const Case cases[] = {
        {"shortened", [](Arrangement& a) { a.at_maximum["A"][3].length = 60; }, nullptr},
        {"moved a tick", [](Arrangement& a) { a.at_maximum["A"][3].start_tick += 1; },
         "source A: maximum clock changes written note 3"},
        {"repitched", [](Arrangement& a) { a.at_maximum["A"][5].pitch = 46; },
         "source A: maximum clock changes written note 5"},
        {"a note fewer", [](Arrangement& a) { a.at_maximum["A"].pop_back(); },
         "source A: reference changes note count"},
        {"missing", [](Arrangement& a) { a.at_maximum.clear(); },
         "missing maximum-clock source reference"},
        {"unknown occurrence", [](Arrangement& a) { a.occurrences[1].section_id = "B"; },
         "occurrence has no source bass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrangement a = practice_arrangement();
        c.edit(a);
        const auto resolved = a.resolve();
        if (c.error == nullptr) {
            EXPECT_TRUE(resolved.has_value()) << resolved.error().message;
            continue;
        }
        ASSERT_FALSE(resolved.has_value());
        EXPECT_EQ(resolved.error().kind, GenerationErrorKind::InvalidOptions);
        EXPECT_EQ(resolved.error().detail, c.error);
    }
}

TEST(SectionReachability, KeyedBassEventsKeepTheirOrder) {
    EXPECT_TRUE(take_keyed_bass_events({}).empty());
    std::vector<MappedBassNote> items = {{"b", 3, at_tick(40, NoteRole::Root, 0, 10)},
                                         {"a", 7, at_tick(30, NoteRole::Root, 0, 20)}};
    const std::vector<BassEvent> events = take_keyed_bass_events(std::move(items));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].pitch, 40);
    EXPECT_EQ(events[1].pitch, 30);
}

}  // namespace
}  // namespace arranger
