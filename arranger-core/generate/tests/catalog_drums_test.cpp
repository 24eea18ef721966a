/*
 * Checks the drum scores that catalog composition writes for a song, a style and a density, along
 * with the normalisation that settles hits falling together. One broad test holds each built-in
 * style to the same event rules, and the others pin single behaviours such as answers, bells,
 * ghosts and limits. They go through the drums helper, which can switch swing off so that a step
 * maps to an exact tick: 120 ticks a step and 3840 a bar in 4/4. The last test calls the
 * normaliser directly on hand-made hits.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "arranger/accompaniment/generate/catalog_composition/call_answer.hpp"
#include "arranger/accompaniment/generate/catalog_composition/score.hpp"
#include "catalog_fixtures.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;
using style::BuiltinStyle;
using testing::chart_song;
using testing::engine_of;

// Switching swing off clears the groove feel, which tests need when they compare exact ticks. A
// failed composition is recorded and gives an empty list, so the caller's loops still run.
std::vector<DrumEvent> drums(BuiltinStyle s, const sequencer::Song& song,
                             const GenerationOptions& options, bool swing = true) {
    auto engine = engine_of(s);
    if (!swing) engine.groove_feel.reset();
    auto events = compose_catalog_drum_score(song, engine, options);
    EXPECT_TRUE(events.has_value());
    return events ? *events : std::vector<DrumEvent>{};
}

TEST(CatalogDrums, EveryStyleDensityAndMeterKeepsTheEventRules) {
    const std::pair<std::uint8_t, std::uint8_t> meters[] = {{4, 4}, {6, 8}, {7, 8}};
    for (auto [num, den] : meters) {
        const auto song = chart_song(num, den, 16);
        for (BuiltinStyle s : style::all_builtin_styles())
            for (std::uint8_t density : {0, 1, 2}) {
                SCOPED_TRACE(::testing::Message() << int(num) << "/" << int(den) << " style "
                                                  << int(s) << " density " << int(density));
                GenerationOptions options;
                options.drums_density = density;
                options.drums_hand = density == 2 ? 1 : 0;
                const auto events = drums(s, song, options);
                std::map<std::uint64_t, std::set<P>> pieces;
                std::map<std::uint64_t, int> hands;
                std::uint64_t previous = 0;
                for (const auto& e : events) {
                    // Velocity keeps to the MIDI note-on range, where 0 would mean note off.
                    // Length is at least 1, and the hit has to end by the end of the song.
                    EXPECT_GE(e.velocity, 1);
                    EXPECT_LE(e.velocity, 127);
                    EXPECT_GE(e.length, 1u);
                    EXPECT_LE(e.tick + e.length, song.length_ticks);
                    EXPECT_GE(e.tick, previous);
                    previous = e.tick;
                    EXPECT_FALSE(e.fill);
                    // The insert reports false when the piece is already in the set for this tick,
                    // which exposes a doubled hit.
                    EXPECT_TRUE(pieces[e.tick].insert(e.piece).second) << "piece twice at " << e.tick;
                    // Kick and pedal hi-hat are played by the feet. Everything else competes for
                    // two hands, so at most two such hits may share a tick.
                    if (e.piece != P::Kick && e.piece != P::PedalHiHat) {
                        EXPECT_LE(++hands[e.tick], 2);
                    }
                    EXPECT_EQ(e.section_role, 3);
                }
                // An open and a closed hi-hat may share a tick just when the closed one is
                // accented; a plain closed hit should have been choked.
                for (const auto& [tick, set] : pieces)
                    if (set.contains(P::OpenHiHat) && set.contains(P::ClosedHiHat)) {
                        for (const auto& e : events)
                            if (e.tick == tick && e.piece == P::ClosedHiHat) {
                                EXPECT_TRUE(e.accent);
                            }
                    }
                // Byte-identical reruns.
                EXPECT_EQ(drums(s, song, options), events);
            }
    }
}

TEST(CatalogDrums, BluegrassAnswersOnThePedalHiHat) {
    const auto song = chart_song(4, 4, 8);
    GenerationOptions options;
    options.drums_density = 2;
    const auto events = drums(BuiltinStyle::Bluegrass, song, options, false);
    int answers = 0;
    for (const auto& e : events) {
        EXPECT_EQ(e.piece, P::PedalHiHat);
        const std::uint64_t offset = e.tick % 3840;
        // The recipe's own hits fall at 8 * 120 = 960 and 24 * 120 = 2880 in the bar, so a hit
        // anywhere else must be an answer.
        if (offset != 960 && offset != 2880) ++answers;  // recipe steps 8 and 24
    }
    EXPECT_GT(answers, 0);
}

TEST(CatalogDrums, SalsaBellsReplaceRideEighths) {
    const auto song = chart_song(4, 4, 2);
    const auto events = drums(BuiltinStyle::Salsa, song, GenerationOptions{}, false);
    for (std::uint64_t tick : {480u, 2400u, 4320u, 6240u}) {  // steps 4, 20, 36, 52
        // Exactly one ride with the bell articulation means the bell took the place of the plain
        // eighth instead of sounding on top of it.
        int rides = 0;
        for (const auto& e : events)
            if (e.tick == tick && e.piece == P::Ride) {
                ++rides;
                EXPECT_EQ(e.articulation, 5);
            }
        EXPECT_EQ(rides, 1) << tick;
    }
}

TEST(CatalogDrums, SparseTimekeepingAnswersWithGhosts) {
    const auto song = chart_song(4, 4, 8);
    GenerationOptions options;
    options.drums_density = 2;
    const auto events = drums(BuiltinStyle::Ballad, song, options, false);
    int ghosts = 0;
    for (const auto& e : events)
        if (e.piece == P::Snare && e.articulation == kGhostArticulation) ++ghosts;
    EXPECT_GT(ghosts, 0);
}

// Masking the lowest bit rounds the call down to an even step, so a call of 12 or 13 ends the
// search. Step 12 is tick 1440, and a quarter of a 960 pulse is 240, so the moved hit is expected
// at 1680.
TEST(CatalogDrums, TakenAnswerMovesAQuarterPulseAndClearsTheHiHat) {
    // Find a seed whose first call lands on funk's ghost snare at step 12.
    std::uint64_t seed = 0;
    while ((call_answer_cells(seed, 0, 0).call & ~1u) != 12) ++seed;
    const auto song = chart_song(4, 4, 1);
    GenerationOptions options;
    options.seed = seed;
    options.drums_density = 2;
    const auto events = drums(BuiltinStyle::Funk, song, options, false);
    bool moved_snare = false;
    for (const auto& e : events) {
        if (e.tick != 1680) continue;  // step 14
        EXPECT_NE(e.piece, P::ClosedHiHat);
        if (e.piece == P::Snare) {
            moved_snare = true;
            // No accent and articulation 0 tell the moved answer apart from the ghost snare that
            // held step 12.
            EXPECT_FALSE(e.accent);
            EXPECT_EQ(e.articulation, 0);
        }
    }
    EXPECT_TRUE(moved_snare);
}

TEST(CatalogDrums, FunkAtDensityZeroKeepsQuarterHatsAndDropsGhosts) {
    const auto song = chart_song(4, 4, 4);
    GenerationOptions options;
    options.drums_density = 0;
    const auto events = drums(BuiltinStyle::Funk, song, options, false);
    std::map<std::uint64_t, int> hats_per_bar;
    for (const auto& e : events) {
        EXPECT_NE(e.articulation, kGhostArticulation);
        if (e.piece == P::ClosedHiHat) {
            // Hats have to sit on quarters, and four in a bar of four quarters then gives one for
            // each beat.
            EXPECT_EQ(e.tick % 960, 0u);
            ++hats_per_bar[e.tick / 3840];
        }
    }
    for (const auto& [bar, count] : hats_per_bar) EXPECT_EQ(count, 4) << bar;
}

TEST(CatalogDrums, DrumNoteLimitAndMissingRecipe) {
    // The song has 2000 * 32 = 64000 beats, so a little over four hits a beat already passes
    // 262144.
    const auto song = chart_song(32, 4, 2000);
    const auto events = compose_catalog_drum_score(song, engine_of(BuiltinStyle::ThrashMetal),
                                                   GenerationOptions{});
    ASSERT_FALSE(events.has_value());
    EXPECT_EQ(events.error(), "catalog composition supports at most 262144 drum notes");
    // Too many notes comes back as an error value the caller can report, but an engine without a
    // recipe throws, as an internal error and not a user's mistake.
    auto custom = engine_of(BuiltinStyle::Funk);
    custom.catalog_recipe.reset();
    EXPECT_THROW((void)compose_catalog_drum_score(chart_song(4, 4, 1), custom, {}),
                 support::InternalError);
}

TEST(DrumNormalisation, ChokeAndHandRules) {
    // The tick is left at its default, so the hits in each list coincide, which is what brings the
    // choke and hand rules into play.
    auto hit = [](P piece, bool accent, std::uint8_t velocity, std::uint64_t length) {
        DrumEvent e;
        e.piece = piece;
        e.accent = accent;
        e.velocity = velocity;
        e.length = length;
        return e;
    };
    // An accented closed hi-hat under a louder, longer accented open hi-hat is covered.
    std::vector<DrumEvent> covered{hit(P::ClosedHiHat, true, 80, 10), hit(P::OpenHiHat, true, 90, 20)};
    normalize_drum_events(covered);
    ASSERT_EQ(covered.size(), 1u);
    EXPECT_EQ(covered[0].piece, P::OpenHiHat);
    // A louder accented closed hi-hat survives the choke.
    std::vector<DrumEvent> loud{hit(P::ClosedHiHat, true, 100, 10), hit(P::OpenHiHat, true, 90, 20)};
    normalize_drum_events(loud);
    EXPECT_EQ(loud.size(), 2u);
    // Three hand-played hits: the third in sort order (the ride, a plain timekeeping hit) goes; kick and pedal hi-hat never count.
    std::vector<DrumEvent> crowd{hit(P::Ride, false, 60, 5), hit(P::Snare, true, 90, 5),
                                 hit(P::Crash, true, 90, 5), hit(P::Kick, true, 90, 5),
                                 hit(P::PedalHiHat, false, 60, 5)};
    normalize_drum_events(crowd);
    std::vector<P> order;
    for (const auto& e : crowd) order.push_back(e.piece);
    EXPECT_EQ(order, (std::vector<P>{P::Kick, P::Snare, P::PedalHiHat, P::Crash}));
}

}  // namespace
}  // namespace arranger
