/*
 * Composes whole drum parts for built-in and custom style engines and checks order, bounds,
 * playability, fills, humanizing and errors. Most tests go through compose, which passes every
 * chord of the song and a tempo ceiling of 320 to compose_drum_performance and unwraps the result.
 * Built-in styles are held to one hit per piece and tick and to two hands, while custom ones may
 * keep duplicates. Chart drums take a separate path, through humanize_chart_drums with a clock
 * built from the song.
 */
#include "arranger/accompaniment/performance/drum_performance.hpp"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>

#include "arranger/accompaniment/playability/enforcement.hpp"
#include "catalog_fixtures.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;
using style::BuiltinStyle;
using testing::chart_song;
using testing::engine_of;

// The composer takes chords as indexes into song.chords, so this lists 0 up to size - 1; a song
// without chords gives an empty list.
std::vector<std::size_t> all_chords(const sequencer::Song& song) {
    std::vector<std::size_t> indexes(song.chords.size());
    std::iota(indexes.begin(), indexes.end(), std::size_t{0});
    return indexes;
}

// Only the groove number differs between callers. The fill settings are fixed here, so a test that
// wants no fills has to turn them off through its options.
style::StyleEngine custom_engine(std::uint8_t groove) {
    style::StyleEngine engine;
    engine.drum_groove = groove;
    engine.drum_subdivision = 2;
    engine.drum_velocity_variation = 12;
    engine.fill_probability = 0.5f;
    engine.fill_density = 0.5f;
    return engine;
}

std::vector<DrumEvent> compose(const sequencer::Song& song, const style::StyleEngine& engine,
                               const GenerationOptions& options = default_generation_options()) {
    auto events = compose_drum_performance(song, all_chords(song), engine, options, 320.0f);
    // The check is non-fatal because a fatal one cannot be used in a function that returns a
    // value. On failure the message is reported and an empty part returned, which
    // expect_well_formed then rejects. The error is read only when the check fails.
    EXPECT_TRUE(events) << events.error().message;
    return events ? *events : std::vector<DrumEvent>{};
}

void expect_well_formed(const sequencer::Song& song, const std::vector<DrumEvent>& events) {
    // This ends only the helper, not the calling test, so a loop over styles goes on to its next
    // style.
    ASSERT_FALSE(events.empty());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const DrumEvent& e = events[i];
        EXPECT_LT(e.tick, song.length_ticks);
        EXPECT_GE(e.length, 1u);
        EXPECT_LE(e.tick + e.length, song.length_ticks);
        EXPECT_GE(e.velocity, 1);
        EXPECT_LE(e.velocity, 127);
        if (i > 0) {
            // Events are ordered by tick and then by piece. Equal neighbours are allowed, since a
            // custom part may hold the same hit twice.
            EXPECT_TRUE(events[i - 1].tick < e.tick ||
                        (events[i - 1].tick == e.tick && events[i - 1].piece <= e.piece));
        }
    }
}

TEST(DrumPerformance, BuiltInAndCustomStylesComposeOrderedParts) {
    const auto song = chart_song(4, 4, 16);
    for (BuiltinStyle s : {BuiltinStyle::ClassicRock, BuiltinStyle::Funk, BuiltinStyle::Swing,
                           BuiltinStyle::Bluegrass}) {
        SCOPED_TRACE(style::builtin_style_id(s));
        expect_well_formed(song, compose(song, engine_of(s)));
    }
    for (std::uint8_t groove = 0; groove < 10; ++groove) {
        SCOPED_TRACE(int{groove});
        expect_well_formed(song, compose(song, custom_engine(groove)));
        auto with_recipe = custom_engine(groove);
        // The second pass for each groove adds a phrase recipe, so motif hits must keep the same
        // order and bounds.
        with_recipe.phrase_recipe = 13;
        expect_well_formed(song, compose(song, with_recipe));
    }
}

TEST(DrumPerformance, BuiltInStylesAreNormalisedAndPlayable) {
    const auto song = chart_song(4, 4, 16);
    for (BuiltinStyle s : {BuiltinStyle::Funk, BuiltinStyle::DrumAndBass, BuiltinStyle::Salsa}) {
        SCOPED_TRACE(style::builtin_style_id(s));
        auto options = default_generation_options();
        options.humanize = 1.0f;
        auto events = compose(song, engine_of(s), options);
        std::map<std::uint64_t, int> hands;
        std::set<std::pair<std::uint64_t, P>> keys;
        for (const DrumEvent& e : events) {
            // The insert reports false when the tick and piece are already in the set, which is
            // how a duplicate shows up.
            EXPECT_TRUE(keys.insert({e.tick, e.piece}).second) << "one hit per piece and tick";
            // Kick and pedal hi-hat are played with the feet, so they do not count towards the two
            // hands allowed at a tick.
            if (e.piece != P::Kick && e.piece != P::PedalHiHat) ++hands[e.tick];
        }
        for (const DrumEvent& e : events) {
            if (e.piece == P::ClosedHiHat && !e.accent) {
                // An open hi-hat at the same tick excludes a closed one unless the closed one is
                // accented. The set must be complete first, hence the second loop.
                EXPECT_FALSE(keys.contains({e.tick, P::OpenHiHat})) << "choked";
            }
        }
        for (auto [tick, count] : hands) EXPECT_LE(count, 2) << tick;
        // Nothing left for the playability pass to take away.
        auto again = events;
        // The pass edits its vector, so it works on a copy. Counts equal to a default-constructed
        // record mean it found nothing to do.
        EXPECT_EQ(enforce_drum_playability(55, 70, song, again, 320.0f), (DrumPlayabilityCounts{}));
    }
}

TEST(DrumPerformance, CustomEventsAreNeverNormalised) {
    auto song = chart_song(4, 4, 4);
    // The chord is copied before it is pushed back, so the new id does not touch the original, and
    // growth of the vector cannot leave a dangling reference.
    auto twin = song.chords[0];
    twin.id = "twin";
    song.chords.push_back(twin);  // two chords over bar 0: the groove clocks it twice
    auto options = default_generation_options();
    // Without humanizing both kicks stay exactly on tick 0, and a fill level of 0 keeps fills out
    // of the count.
    options.humanize = 0.0f;
    options.fill_level = 0.0f;
    const auto events = compose(song, custom_engine(1), options);
    std::size_t kicks_on_zero = 0;
    for (const DrumEvent& e : events) kicks_on_zero += e.tick == 0 && e.piece == P::Kick ? 1 : 0;
    EXPECT_EQ(kicks_on_zero, 2u);
}

TEST(DrumPerformance, AnEmptyGrooveStillGetsSectionFills) {
    const auto song = chart_song(4, 4, 4);
    // An empty chord list gives the groove nothing to play on, so whatever comes back must be a
    // fill, starting within the last quarter note (960 ticks) of the song.
    auto events = compose_drum_performance(song, {}, custom_engine(1), default_generation_options(),
                                           320.0f);
    ASSERT_TRUE(events);
    ASSERT_FALSE(events->empty());
    for (const DrumEvent& e : *events) {
        EXPECT_TRUE(e.fill);
        EXPECT_GE(e.tick, song.length_ticks - 960);
    }
}

TEST(DrumPerformance, FillsStayInsideTheirSectionAfterHumanizing) {
    auto song = chart_song(4, 4, 8);
    // The boundary is at 4 * 3840 - 100 = 15260, off the bar line at 15360, so a fill that ran on
    // to the bar line would overrun its section by 100 ticks.
    song.sections = {{"A", "Verse", 0, 4 * 3840 - 100, 1.0f, 3},
                     {"B", "Chorus", 4 * 3840 - 100, 8 * 3840, 1.0f, 5}};
    auto options = default_generation_options();
    options.humanize = 1.0f;
    auto engine = custom_engine(2);
    engine.humanize_scale = 2.0f;
    // Eight seeds give eight different takes, so the check does not rest on one lucky draw.
    for (std::uint64_t take = 0; take < 8; ++take) {
        options.seed = kDefaultGenerationSeed + take;
        for (const DrumEvent& e : compose(song, engine, options)) {
            if (!e.fill) continue;
            const auto& section = e.section_id == "A" ? song.sections[0] : song.sections[1];
            EXPECT_LE(e.tick + e.length, section.end_tick);
        }
    }
}

TEST(DrumPerformance, SteadyTimingKeepsTicksButVelocitiesVary) {
    const auto song = chart_song(4, 4, 8);
    auto still = default_generation_options();
    still.humanize = 0.0f;
    auto steady = default_generation_options();
    steady.humanize = 1.0f;
    steady.steady_timing = true;
    for (const style::StyleEngine& engine : {engine_of(BuiltinStyle::Funk), custom_engine(2)}) {
        // The elements of the list are const, so the engine is copied before its variation is
        // raised. Both runs use the same copy and differ only in their options.
        auto engine_with_variation = engine;
        engine_with_variation.drum_velocity_variation = 16;
        const auto a = compose(song, engine_with_variation, still);
        const auto b = compose(song, engine_with_variation, steady);
        // The loop below indexes both parts by the size of the first, so unequal sizes have to
        // stop the test here.
        ASSERT_EQ(a.size(), b.size());
        bool velocity_moved = false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].tick, b[i].tick);
            EXPECT_EQ(a[i].piece, b[i].piece);
            // One differing velocity anywhere is enough; some hits may happen to come out equal.
            velocity_moved = velocity_moved || a[i].velocity != b[i].velocity;
        }
        EXPECT_TRUE(velocity_moved);
    }
}

TEST(DrumPerformance, ChartDrumsAreHumanizedOnTheirClockAndOrdered) {
    auto song = chart_song(4, 4, 2);
    song.sections = {{"A", "Verse", 0, 3840, 1.0f, 3}, {"B", "Chorus", 3840, 7680, 1.0f, 5}};
    auto clock = build_catalog_clock(song);
    ASSERT_TRUE(clock);
    DrumEvent late;
    late.tick = 4000;
    late.piece = P::Snare;
    DrumEvent fill;
    fill.tick = 3800;
    fill.length = 500;  // past its section's end
    fill.fill = true;
    fill.piece = P::HighTom;
    DrumEvent plain = fill;
    plain.fill = false;
    plain.piece = P::LowTom;
    // The input is out of order on purpose: the sort has to move the hit at 4000 last and, at tick
    // 3800, put the low tom before the high tom.
    std::vector<DrumEvent> events{late, fill, plain};
    auto options = default_generation_options();
    options.humanize = 0.0f;
    humanize_chart_drums(song, custom_engine(1), options, events, *clock);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].tick, 3800u);
    EXPECT_EQ(events[0].piece, P::LowTom);
    EXPECT_EQ(events[0].length, 500u);  // only fills end with their section
    EXPECT_EQ(events[1].piece, P::HighTom);
    // The fill starts at 3800 and section A ends at 3840, so its 500 ticks are cut to 40.
    EXPECT_EQ(events[1].length, 40u);
    EXPECT_EQ(events[2].tick, 4000u);
    EXPECT_EQ(events[2].velocity, late.velocity);
}

TEST(DrumPerformance, VelocityTagsUseThePlainGeneralMidiNote) {
    // The list follows the order of the DrumPiece values, as the loop casts the index to a piece;
    // reordering the enum would break it. For the kick the tag is 0x4452554D ^ 36 = 0x44525569.
    const std::uint64_t notes[] = {36, 38, 42, 46, 44, 51, 49, 45, 47, 50};
    for (std::size_t p = 0; p < 10; ++p)
        EXPECT_EQ(drum_velocity_tag(static_cast<P>(p)), 0x4452554Du ^ notes[p]);
}

TEST(DrumPerformance, FailuresKeepTheirOwnKind) {
    // A song far longer than the groove's budget, in one chord.
    sequencer::Song long_song = chart_song(4, 4, 1, 24);
    // A tempo equal to the ceiling of 320 passes the tempo check, so it is the length that makes
    // this song fail. Song, section and chord are all stretched to the same end.
    long_song.tempo_bpm = 320.0f;
    long_song.length_ticks = 0x0FFFFFFF;
    long_song.sections[0].end_tick = long_song.length_ticks;
    long_song.chords[0].length_ticks = long_song.length_ticks;
    auto custom = compose_drum_performance(long_song, all_chords(long_song), custom_engine(1),
                                           default_generation_options(), 320.0f);
    ASSERT_FALSE(custom);
    EXPECT_EQ(custom.error().kind, GenerationErrorKind::Drum);
    EXPECT_EQ(custom.error().message, "invalid drum input: groove exceeds its 1000000-step budget");

    auto builtin = compose_drum_performance(long_song, all_chords(long_song),
                                            engine_of(BuiltinStyle::ClassicRock),
                                            default_generation_options(), 320.0f);
    ASSERT_FALSE(builtin);
    EXPECT_EQ(builtin.error().kind, GenerationErrorKind::InvalidOptions);
    // A search that may only match at position 0 is a prefix test; the rest of the message is left
    // open.
    EXPECT_EQ(builtin.error().message.rfind("invalid generation options: ", 0), 0u);

    const auto song = chart_song(4, 4, 4);
    auto slow = compose_drum_performance(song, all_chords(song), engine_of(BuiltinStyle::Funk),
                                         default_generation_options(), 100.0f);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().message,
              "invalid generation options: playability tempo ceiling must cover the song tempo "
              "and be at most 320 BPM");
    // Custom styles are not checked for playability here.
    EXPECT_TRUE(compose_drum_performance(song, all_chords(song), custom_engine(1),
                                         default_generation_options(), 100.0f));
}

}  // namespace
}  // namespace arranger
