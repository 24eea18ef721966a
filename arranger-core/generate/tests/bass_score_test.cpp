/*
 * Checks how bass events are sorted, connected and placed on a song, and that the built-in styles
 * give a playable catalog line. The first tests feed hand-built events from note() into a single
 * step, so the expected result can be worked out by hand; the ordering, tail and placement calls
 * change the event list in place. The last test runs composing and finishing in that order, the
 * output of one being the input of the next. The tail lengths rest on the chart's 120 BPM and 960
 * ticks per quarter, which is 1920 ticks a second, so another tempo in the fixture would shift
 * them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/style/builtin_manifests.hpp"
#include "bass_fixtures.hpp"
#include "catalog_fixtures.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;
using testing::chart_song;
using testing::engine_of;

// An empty pitch makes the event a rest. The defaults are a plain finger-played root, so a test
// spells out technique and role only where they matter.
BassEvent note(std::uint64_t start, std::uint64_t length, std::optional<std::uint8_t> pitch,
               BassTechnique technique = BassTechnique::Finger, NoteRole role = NoteRole::Root) {
    BassEvent e;
    e.start_tick = start;
    e.length = length;
    e.pitch = pitch;
    e.technique = technique;
    e.role = role;
    return e;
}

TEST(BassScoreOrder, LowestPitchFirstAndARestBeforeANoteOnOneTick) {
    // The input is shuffled on purpose. The start tick sorts first, so both notes at 0 come before
    // the three at 10, where the rest precedes 33 and 33 precedes 40. The two notes at 0 share
    // start and pitch and differ only in technique, which shows whether the sort is stable.
    std::vector<BassEvent> events{note(10, 5, 40), note(0, 5, 45), note(10, 5, std::nullopt),
                                  note(10, 5, 33), note(0, 5, 45, BassTechnique::Pick)};
    order_bass_events(events);
    const std::vector<std::optional<std::uint8_t>> pitches{45, 45, std::nullopt, 33, 40};
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].pitch, pitches[i]) << i;
    EXPECT_EQ(events[0].technique, BassTechnique::Finger);  // equal keys keep their order
    EXPECT_EQ(events[1].technique, BassTechnique::Pick);
}

TEST(NearestPitchCandidate, SkipsAbsentCandidatesAndKeepsTheEarlierOnATie) {
    using P = std::optional<std::uint8_t>;
    // Both 42 and 38 lie 2 away from 40, so list order decides and 42 wins although it is the
    // higher pitch.
    const std::vector<P> tie{std::nullopt, P{42}, P{38}};
    EXPECT_EQ(nearest_pitch_candidate(40, tie), 42);
    const std::vector<P> near{P{50}, std::nullopt, P{41}};
    EXPECT_EQ(nearest_pitch_candidate(40, near), 41);
    // With no candidate present the answer is empty, not the reference pitch.
    const std::vector<P> none{std::nullopt, std::nullopt};
    EXPECT_EQ(nearest_pitch_candidate(40, none), std::nullopt);
}

TEST(ConnectBassTails, LegatoAndSustainRunOnToJustBeforeTheNextOnset) {
    const sequencer::Song song = chart_song(4, 4, 2);  // 120 BPM, 960 ticks per quarter
    struct Case {
        const char* what;
        BassTechnique technique;
        float intensity;
        std::uint64_t next_start;
        std::optional<std::uint8_t> next_pitch;
        NoteRole next_role;
        // Length of the first event after the call; 100 is its starting length and means that no
        // tail was added.
        std::uint64_t expected_length;
    };
    // A tail ends a short gap before the next onset. At 1920 ticks a second, 8 ms is 15.36 ticks,
    // rounded to 15, so the note from 0 grows to 960 - 15 = 945. Lower intensity widens the legato
    // gap. In the last case the next note starts at 3850, past the bar line at 3840.
    const Case cases[] = {
        {"legato at full intensity: 8 ms is 15 ticks", BassTechnique::Legato, 1.0f, 960, 43,
         NoteRole::Root, 945},
        {"sustain: 4 ms is 8 ticks", BassTechnique::Sustain, 1.0f, 960, 43, NoteRole::Root, 952},
        {"legato at intensity 0: 12 ms is 23 ticks", BassTechnique::Legato, 0.0f, 960, 43,
         NoteRole::Root, 937},
        {"finger notes keep their length", BassTechnique::Finger, 1.0f, 960, 43, NoteRole::Root, 100},
        {"no tail into a ghost note", BassTechnique::Legato, 1.0f, 960, 43, NoteRole::GhostNote, 100},
        {"no tail into a rest", BassTechnique::Legato, 1.0f, 960, std::nullopt, NoteRole::Root, 100},
        {"no tail into the next chord", BassTechnique::Legato, 1.0f, 3840 + 10, 43, NoteRole::Root,
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GenerationOptions options;
        options.intensity = c.intensity;
        std::vector<BassEvent> events{note(0, 100, 40, c.technique),
                                      note(c.next_start, 100, c.next_pitch, BassTechnique::Finger,
                                           c.next_role)};
        connect_bass_tails(song, options, events);
        EXPECT_EQ(events[0].length, c.expected_length);
    }
    // A note already past the next onset stops there.
    std::vector<BassEvent> overlapping{note(0, 2000, 40, BassTechnique::Legato), note(960, 100, 43)};
    // The cut lands on the onset itself, 960, with no gap left before it, unlike the lengthened
    // tails above.
    connect_bass_tails(song, {}, overlapping);
    EXPECT_EQ(overlapping[0].length, 960u);
}

TEST(PlaceBassEvents, TrimsOverlapsOnlyForStylesThatPhraseTheirOwnLine) {
    const sequencer::Song song = chart_song(4, 4, 2);
    GenerationOptions options;
    // Without random or groove shifts the starts stay put, so the lengths below can be compared
    // exactly.
    options.humanize = 0;
    options.steady_timing = true;
    const auto placed = [&](const style::StyleEngine& engine) {
        std::vector<BassEvent> events{note(0, 1500, 40), note(960, 500, 43)};
        place_bass_events(song, engine, options, events);
        return events;
    };
    style::StyleEngine custom = engine_of(BuiltinStyle::ModernPop);
    // With both recipes cleared, the next two checks differ only in bass_feel, so that value alone
    // decides whether the 540 ticks of overlap (1500 - 960) are cut.
    custom.catalog_recipe.reset();
    custom.phrase_recipe.reset();
    custom.bass_feel = 1;
    EXPECT_EQ(placed(custom)[0].length, 1500u);
    custom.bass_feel = 7;  // jazz walking phrases its own line
    EXPECT_EQ(placed(custom)[0].length, 960u);
    EXPECT_EQ(placed(engine_of(BuiltinStyle::ModernPop))[0].length, 960u);
}

TEST(CatalogBassScore, EveryStyleAndDensityIsPlayableAndRepeatable) {
    const sequencer::Song song = chart_song(4, 4, 16);
    for (const BuiltinStyle s : style::all_builtin_styles())
        for (std::uint8_t density = 0; density <= 2; ++density) {
            SCOPED_TRACE(::testing::Message() << "style " << int(s) << " density " << int(density));
            GenerationOptions options;
            options.bass_density = density;
            const style::StyleEngine engine = engine_of(s);
            const auto score = [&] {
                auto line = compose_catalog_bass_score(song, engine, options);
                // These are EXPECT checks because a fatal assertion cannot be used in a lambda
                // that returns a value. The value_or fallbacks let a failed step go on with an
                // empty line, so the failure is reported without reading a missing result.
                EXPECT_TRUE(line.has_value());
                auto done = finish_catalog_bass_score(song, engine, options, song.tempo_bpm,
                                                      line.value_or(std::vector<BassEvent>{}));
                EXPECT_TRUE(done.has_value()) << done.error().message;
                return done.value_or(std::vector<BassEvent>{});
            };
            const auto events = score();
            testing::expect_playable_bass_line(events, song.length_ticks);
            // Calling score() again composes and finishes the line from scratch, so equality shows
            // that the same song, engine and options give the same events.
            EXPECT_EQ(events, score());
        }
}

}  // namespace
}  // namespace arranger
