// The native catalog score's entries: the tempo window, the chart pulse, the controls lane that
// re-cuts the harmony at comping instructions, and the size guards every entry runs first.
#include <gtest/gtest.h>

#include <algorithm>

#include "arranger/services.hpp"
#include "planner_fixtures.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;
using style::BuiltinStyle;

// Refused cases compare against this text in full, so rewording the planner's message means
// changing it here too. Both edges of the window share it: 201 BPM over a 200 maximum, and 59 BPM
// under the 60 minimum.
const char kTempoWindow[] =
    "guitar song: native catalog planning tempo is outside the declared style/ALT ceiling; practice "
    "generation must use its explicit reference-clock policy";

// Edits its own copy of the ModernPop manifest, so the built-in one keeps its tempo window. The
// middle value is capped to stay within the maximum: 200 gives {60, 100, 200}, while 90 would give
// {60, 90, 90}.
style::StyleManifest pop_with_maximum(float maximum) {
    auto manifest = manifest_of(BuiltinStyle::ModernPop);
    manifest.tempo = {60.0f, std::min(100.0f, maximum), maximum};
    return manifest;
}

// Fixes the lane to none and the pulse kind to 2, the highest kind the entry accepts, which leaves
// the song, the manifest and the reading `m` to the caller.
std::expected<CapturedGuitarSource, GuitarPlanError> native(const sequencer::Song& song,
                                                            const style::StyleManifest& manifest,
                                                            std::uint8_t m) {
    return build_native_catalog_score(song, manifest, player_input(), m, std::nullopt, 0, 2);
}

// The expected ceiling is the smaller of the manifest's maximum and the limit of the reading. It
// is inclusive: a chart exactly on it still plans.
TEST(NativeCatalogScore, PlansUpToTheStyleAndAltTimeCeiling) {
    struct Case {
        float maximum;
        std::uint8_t m;
        float tempo;
        std::optional<float> ceiling;  // absent: refused with the tempo-window text
    };
    // With a 200 maximum, reading 2 stops at 160, so 160 plans and 161 is refused although the
    // style alone would allow it. Reading 1 leaves the style's maximum in charge at both 200 and
    // 320. The last row probes the lower edge, one BPM under the 60 that pop_with_maximum sets.
    const Case cases[] = {
        {200.0f, 0, 200.0f, 200.0f}, {200.0f, 0, 201.0f, std::nullopt},
        {200.0f, 2, 160.0f, 160.0f}, {200.0f, 2, 161.0f, std::nullopt},
        {200.0f, 1, 200.0f, 200.0f}, {320.0f, 1, 320.0f, 320.0f},
        {320.0f, 0, 59.0f, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximum << " m " << int(c.m) << " at " << c.tempo);
        const auto source = native(default_chart(1, c.tempo), pop_with_maximum(c.maximum), c.m);
        // An absent ceiling marks an expected refusal. The `continue` below keeps the remaining
        // checks from dereferencing a result that holds an error.
        if (!c.ceiling) {
            ASSERT_FALSE(source.has_value());
            EXPECT_EQ(source.error().message, kTempoWindow);
            continue;
        }
        ASSERT_TRUE(source.has_value()) << source.error().message;
        EXPECT_EQ(source->witness.planning_ceiling_bpm, *c.ceiling);
        EXPECT_EQ(source->setups.front().metric_interpretation, c.m);
        EXPECT_EQ(source->schema, 1u);
        EXPECT_EQ(source->policy_revision, 2u);
        expect_playable(*source, *c.ceiling);
    }
}

// A chart pulse source is recognised by schema 3 together with the setup's kind and pulse revision
// 1. Its metric interpretation must stay 0.
TEST(NativeCatalogScore, ChartPulseSourcesCarryTheirSetupKindAndRevision) {
    struct Case {
        std::uint8_t numerator;
        std::uint8_t denominator;
        std::uint8_t kind;
    };
    for (const Case c : {Case{7, 8, kSetupEvenEighths}, Case{12, 8, kSetupTriplet}}) {
        SCOPED_TRACE(testing::Message() << int(c.numerator) << "/" << int(c.denominator));
        const auto song = symbol_song({"C", "G", "Am", "F"}, 100.0f, c.numerator, c.denominator);
        const auto source = build_catalog_guitar_score(song, manifest_of(BuiltinStyle::ModernPop),
                                                       player_input(), 1, c.kind);
        ASSERT_TRUE(source.has_value()) << source.error().message;
        EXPECT_EQ(source->schema, 3u);
        EXPECT_EQ(source->setups.front().kind, c.kind);
        EXPECT_EQ(source->setups.front().pulse_revision, 1u);
        EXPECT_EQ(source->setups.front().metric_interpretation, 0);
        EXPECT_EQ(source->numerator, c.numerator);
        EXPECT_TRUE(source->instructions.empty());
        // The chart runs at 100 BPM, but the hand check is given the style's maximum, so the plan
        // is judged at the top of the style's window and not at the chart's own tempo.
        expect_playable(*source, manifest_of(BuiltinStyle::ModernPop).tempo.maximum_bpm);
    }
}

TEST(NativeCatalogScore, SilenceOnlyChartsNeedNoLane) {
    auto song = default_chart(1, 100.0f);
    // At 3840 ticks a bar, 7680 to 11520 is exactly the third bar.
    song.playback_instructions = {comping(7680, 11520, sequencer::Silence{})};
    const auto& manifest = manifest_of(BuiltinStyle::ModernPop);
    for (const std::uint8_t kind : {kSetupEvenEighths, kSetupNoPulse}) {
        const auto source = build_catalog_guitar_score(song, manifest, player_input(), 1, kind);
        ASSERT_TRUE(source.has_value()) << source.error().message;
        // A Silence alone leaves the no-pulse source at schema 1. With a projected lane the same
        // kind becomes schema 2, as ControlledSourcesCarryTheAuthoredChordIds expects, while a
        // chart pulse source is schema 3 either way.
        EXPECT_EQ(source->schema, kind == kSetupNoPulse ? 1u : 3u);
        EXPECT_TRUE(source->instructions.empty());
        EXPECT_EQ(source->rest_ranges, (std::vector<RestControlRange>{{7680, 11520, kRestSilence}}));
        for (const auto& note : source->notes) {
            // The rest is half-open: a note may end exactly at 7680 and the next may start exactly
            // at 11520, but none may reach into the range between.
            EXPECT_TRUE(note.end_tick <= 7680 || note.onset_tick >= 11520) << note.onset_tick;
        }
    }
}

// Two bars, C then G (ids c0 and c1), with the given comping instructions.
sequencer::Song controlled(std::vector<sequencer::PlaybackInstruction> instructions,
                           std::vector<std::string> symbols = {"C", "G"}) {
    // Each symbol fills one 3840-tick bar, so c0 covers 0 to 3840 and c1 covers 3840 to 7680. The
    // instruction ticks in the cases below are chosen against these two ranges.
    auto song = symbol_song(symbols, 100.0f);
    song.playback_instructions = std::move(instructions);
    return song;
}

// One projected chord as a half-open tick range plus the id of the authored chord behind it. The
// defaulted equality lets a whole lane be compared with a literal list.
struct Entry {
    std::uint64_t start;
    std::uint64_t end;
    std::string authored;
    bool operator==(const Entry&) const = default;
};

// Turns each start and length into a start and end, and resolves the projected id through the
// lane's map. `at` throws on an id the map lacks, so a hole in the map fails the test.
std::vector<Entry> entries(const ControlLane& lane) {
    std::vector<Entry> out;
    for (std::size_t i = 0; i < lane.song.chords.size(); ++i) {
        const auto& chord = lane.song.chords[i];
        // Projected ids are numbered by position from 0. A fatal ASSERT cannot be used here,
        // because it returns without a value and this function returns a vector.
        EXPECT_EQ(chord.id, "guitar-control-" + std::to_string(i));
        out.push_back({chord.start_tick, chord.start_tick + chord.length_ticks, lane.authored_ids.at(chord.id)});
    }
    return out;
}

TEST(ControlLane, StrikesOpenEntriesAndHoldsCarryTheChordOn) {
    using sequencer::Hold;
    using sequencer::Shot;
    using sequencer::Silence;
    using sequencer::SuppressAttacks;
    struct Case {
        const char* name;
        std::vector<sequencer::PlaybackInstruction> instructions;
        std::vector<Entry> expected;
    };
    // The shot at 1920 opens a second c0 entry that runs to the chord's end at 3840, not to the
    // shot's own end at 2880. In the hold chain, the continuation at 3840 extends the c0 entry
    // across the bar line to 5760, so c1 only gets 5760 to 7680. In the last case c0 is carried
    // through the suppressed change at 3840 up to 4800, the silence leaves a gap, and c1 enters at
    // 6720.
    const std::vector<Case> cases = {
        {"shot mid-chord splits it",
         {comping(1920, 2880, Shot{})},
         {{0, 1920, "c0"}, {1920, 3840, "c0"}, {3840, 7680, "c1"}}},
        {"a hold chain is not struck again at a chord change",
         {comping(1920, 3840, Hold{true}), comping(3840, 5760, Hold{false})},
         {{0, 1920, "c0"}, {1920, 5760, "c0"}, {5760, 7680, "c1"}}},
        {"suppressed attacks carry the chord, silence sounds nothing",
         {comping(2880, 4800, SuppressAttacks{}), comping(4800, 6720, Silence{})},
         {{0, 4800, "c0"}, {6720, 7680, "c1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lane = project_control_lane(controlled(c.instructions));
        ASSERT_TRUE(lane.has_value()) << lane.error().message;
        EXPECT_EQ(entries(*lane), c.expected);
        // Each instruction keeps its own span, silences included, even where two of them merge
        // into one entry as the hold chain does.
        EXPECT_EQ(lane->spans.size(), c.instructions.size());
        // Strikes and holds are already expressed as entries, so only silences may remain as
        // instructions in the projected song. An empty list also passes, which is what the first
        // two cases rely on.
        EXPECT_TRUE(std::all_of(lane->song.playback_instructions.begin(), lane->song.playback_instructions.end(),
                                [](const auto& i) { return std::holds_alternative<Silence>(i.kind); }));
    }
}

TEST(ControlLane, RefusesStrikesWithoutHarmonyAndOrphanContinuations) {
    using sequencer::Hold;
    using sequencer::Shot;
    // The remaining chord covers 0 to 1920 and the shot starts at 1920, the first tick without
    // harmony. This shows that a chord's end is exclusive when a strike looks for its chord.
    auto gap = controlled({comping(1920, 2880, Shot{})});
    gap.chords.pop_back();
    gap.chords.front().length_ticks = 1920;
    struct Case {
        const char* name;
        sequencer::Song song;
        const char* message;
    };
    const Case cases[] = {
        {"continuation first", controlled({comping(0, 1920, Hold{false})}),
         "guitar control: a hold continuation requires its contiguous captured guitar strike; a "
         "clipped source cannot manufacture one"},
        {"shot over N.C.", controlled({comping(3840, 4800, Shot{})}, {"C", "N.C."}),
         "guitar control: a guitar strike over N.C. must be authored as Silence, not an invented chord"},
        {"shot without a chord", gap, "guitar control: a guitar strike needs concrete harmony at its exact start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lane = project_control_lane(c.song);
        ASSERT_FALSE(lane.has_value());
        EXPECT_EQ(lane.error().kind, GuitarPlanErrorKind::Control);
        EXPECT_EQ(lane.error().message, c.message);
        // The catalog entry projects the lane first and returns its refusal unchanged.
        const auto source = build_catalog_guitar_score(c.song, manifest_of(BuiltinStyle::ModernPop),
                                                       player_input(), 1, kSetupEvenEighths);
        ASSERT_FALSE(source.has_value());
        EXPECT_EQ(source.error(), lane.error());
    }
}

TEST(ControlLane, HoldsAtMost4096Entries) {
    const auto shots = [](std::uint64_t count) {
        // Three bars give 11520 ticks. The 4097th shot starts at tick 8192, which would already
        // lie past the end of a two-bar song.
        auto song = symbol_song({"C", "C", "C"}, 100.0f);
        // A single chord stretched over the whole song gives every shot harmony and adds no
        // entries at bar lines. The first shot shares tick 0 with the chord's start, so 4096 shots
        // make 4096 entries and not 4097.
        song.chords.resize(1);
        song.chords.front().length_ticks = song.length_ticks;
        for (std::uint64_t k = 0; k < count; ++k) {
            song.playback_instructions.push_back(comping(2 * k, 2 * k + 1, sequencer::Shot{}));
        }
        return project_control_lane(song);
    };
    const auto full = shots(4096);
    ASSERT_TRUE(full.has_value()) << full.error().message;
    EXPECT_EQ(full->song.chords.size(), 4096u);
    const auto over = shots(4097);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, "guitar bounded preparation: controlled harmonic projection capacity");
}

TEST(ControlLane, ControlledSourcesCarryTheAuthoredChordIds) {
    auto song = default_chart(1, 100.0f);
    // The shot splits the first bar, the two holds form one chain over the whole second bar, and
    // the silence takes the second half of the third.
    song.playback_instructions = {comping(1920, 2880, sequencer::Shot{}),
                                  comping(3840, 5760, sequencer::Hold{true}),
                                  comping(5760, 7680, sequencer::Hold{false}),
                                  comping(9600, 11520, sequencer::Silence{})};
    const auto& manifest = manifest_of(BuiltinStyle::ModernPop);
    const auto lane = project_control_lane(song);
    ASSERT_TRUE(lane.has_value()) << lane.error().message;
    for (const std::uint8_t kind : {kSetupEvenEighths, kSetupNoPulse}) {
        SCOPED_TRACE(int(kind));
        // The native entry needs the projected song and its lane passed together, since the lane's
        // map resolves that song's chord ids. The catalog entry takes the authored song and
        // projects it itself.
        const auto source = kind == kSetupNoPulse
                                ? build_native_catalog_score(lane->song, manifest, player_input(), 0, *lane, 9, kind)
                                : build_catalog_guitar_score(song, manifest, player_input(), 1, kind);
        ASSERT_TRUE(source.has_value()) << source.error().message;
        EXPECT_EQ(source->schema, kind == kSetupNoPulse ? 2u : 3u);
        EXPECT_EQ(source->instructions.size(), 4u);
        // Labels must name chords of the authored song. A projected id such as guitar-control-1
        // showing up in a voicing or role yield would fail here.
        const auto authored = [&](const std::string& id) {
            return std::any_of(song.chords.begin(), song.chords.end(), [&](const auto& c) { return c.id == id; });
        };
        for (const auto& v : source->voicings) EXPECT_TRUE(authored(v.label)) << v.label;
        for (const auto& n : source->notes) EXPECT_EQ(n.label, source->voicings[n.voicing].label);
        for (const auto& y : source->witness.role_yields) EXPECT_TRUE(authored(y.label)) << y.label;
        // The Shot strikes at its start; the Hold strikes once and nothing sounds in the silence.
        const auto struck_at = [&](std::uint64_t tick) {
            return std::any_of(source->gestures.begin(), source->gestures.end(),
                               [&](const auto& g) { return g.first_onset_tick == tick; });
        };
        EXPECT_TRUE(struck_at(1920));
        EXPECT_TRUE(struck_at(3840));
        for (const auto& g : source->gestures) {
            // The lower bound is strict because the hold's own strike falls on 3840. The
            // continuation at 5760 must not strike again. The silence below includes its first
            // tick, so its bound is not strict.
            EXPECT_FALSE(g.first_onset_tick > 3840 && g.first_onset_tick < 7680) << g.first_onset_tick;
            EXPECT_FALSE(g.first_onset_tick >= 9600 && g.first_onset_tick < 11520) << g.first_onset_tick;
        }
        expect_playable(*source, manifest.tempo.maximum_bpm);
        const auto again = kind == kSetupNoPulse
                               ? build_native_catalog_score(lane->song, manifest, player_input(), 0, *lane, 9, kind)
                               : build_catalog_guitar_score(song, manifest, player_input(), 1, kind);
        EXPECT_EQ(again, source);
    }
}

TEST(ControlLane, AProjectedIdMissingFromTheMapIsABrokenInvariant) {
    auto song = default_chart(1, 100.0f);
    song.playback_instructions = {comping(1920, 2880, sequencer::Shot{})};
    auto lane = project_control_lane(song);
    ASSERT_TRUE(lane.has_value()) << lane.error().message;
    // The shot at 1920 splits c0, so entry 1 exists and is needed when labels are resolved. Its
    // absence throws instead of coming back as a GuitarPlanError, because a caller's song cannot
    // cause it.
    lane->authored_ids.erase("guitar-control-1");
    EXPECT_THROW((void)build_native_catalog_score(lane->song, manifest_of(BuiltinStyle::ModernPop),
                                                  player_input(), 0, *lane, 0, kSetupNoPulse),
                 support::InternalError);
}

TEST(PlannerEntries, RefuseSongsPastTheirCollectionCapacity) {
    const auto& manifest = manifest_of(BuiltinStyle::ModernPop);
    auto chords = default_chart(1, 100.0f);
    // The copies all repeat the first chord's id and ticks, yet the capacity text is expected, so
    // the size check has to run before anything that would object to the duplicates.
    chords.chords.resize(65537, chords.chords.front());
    auto meters = default_chart(1, 100.0f);
    meters.meter_points.resize(4097);
    for (const auto* song : {&chords, &meters}) {
        const std::expected<CapturedGuitarSource, GuitarPlanError> results[] = {
            build_strum_plan(*song, manifest, player_input()),
            build_native_catalog_score(*song, manifest, player_input(), 0, std::nullopt, 0, 2),
            build_catalog_guitar_score(*song, manifest, player_input(), 1, kSetupEvenEighths),
        };
        for (const auto& result : results) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, "guitar bounded preparation: song input collection capacity");
        }
    }
}

TEST(PlannerEntries, RefuseAnUnknownReadingOrPulse) {
    const auto song = default_chart(1, 100.0f);
    const auto& manifest = manifest_of(BuiltinStyle::ModernPop);
    // Readings run from 0 to 2 here, so 3 is the first value out of range. The next check keeps
    // the reading valid and puts the pulse kind one past its range instead.
    EXPECT_EQ(native(song, manifest, 3).error().message, "guitar options: metric interpretation must be in 0..=2");
    EXPECT_EQ(build_native_catalog_score(song, manifest, player_input(), 0, std::nullopt, 1, 3).error().message,
              "guitar options: chart pulse kind must be in 0..=2");
}

}  // namespace
}  // namespace arranger
