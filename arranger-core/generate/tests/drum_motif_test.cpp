/*
 * Runs apply_drum_motif over a synthetic groove and checks which hits it adds, removes or
 * rearticulates for different phrase recipes and drum densities. The motif pass edits the event
 * vector in place, so the groove's own events carry a length that the added ones do not have, and
 * motif_hits uses that to pull the new hits out. Two further tests call the motif's sixteenth
 * picker and the style feel directly, without a groove.
 */
#include "arranger/accompaniment/phrase/motif.hpp"

#include <gtest/gtest.h>

#include "catalog_fixtures.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;
using testing::chart_song;

constexpr std::uint64_t kOriginalLength = 7;  // marks the groove's own events

// The velocity of 90 is the base for the motif velocities expected below, 54 and 36; changing it
// changes those numbers too.
DrumEvent hit(std::uint64_t tick, P piece) {
    DrumEvent e;
    e.tick = tick;
    e.length = kOriginalLength;
    e.piece = piece;
    e.velocity = 90;
    return e;
}

// Eight bars of 4/4 at 960: hi-hats and rides on sixteenths, kicks on eighths, snares on 2 and 4.
std::vector<DrumEvent> groove(std::uint64_t bars, bool rides = true) {
    std::vector<DrumEvent> events;
    // A bar is 3840 ticks and a step 240, so eight bars give 128 steps. The snare condition holds
    // at 960 and 2880 in each bar, which makes two snares a bar. Events come out in tick order.
    for (std::uint64_t t = 0; t < bars * 3840; t += 240) {
        events.push_back(hit(t, P::ClosedHiHat));
        if (rides) events.push_back(hit(t, P::Ride));
        if (t % 480 == 0) events.push_back(hit(t, P::Kick));
        if (t % 1920 == 960) events.push_back(hit(t, P::Snare));
    }
    return events;
}

style::StyleEngine engine_with(std::uint8_t recipe) {
    style::StyleEngine engine;
    engine.phrase_recipe = recipe;
    return engine;
}

GenerationOptions density(std::uint8_t d) {
    GenerationOptions options = default_generation_options();
    options.drums_density = d;
    return options;
}

// Returns copies, told apart by length alone, so it depends on the motif never giving a hit a
// length of 7.
std::vector<DrumEvent> motif_hits(const std::vector<DrumEvent>& events) {
    std::vector<DrumEvent> out;
    for (const DrumEvent& e : events)
        if (e.length != kOriginalLength) out.push_back(e);
    return out;
}

TEST(DrumMotif, WithoutARecipeNothingChanges) {
    const auto song = chart_song(4, 4, 8);
    auto events = groove(8);
    const auto before = events;
    style::StyleEngine engine;  // phrase recipe 17
    // Density 2 is the highest these tests use, so it is the missing recipe that keeps the motif
    // out. Comparing whole vectors also catches a changed order.
    apply_drum_motif(song, engine, density(2), events);
    EXPECT_EQ(events, before);
}

TEST(DrumMotif, HitsAvoidQuartersAndTheirOwnPiece) {
    const auto song = chart_song(4, 4, 8);
    for (std::uint8_t recipe : {0, 11}) {
        for (std::uint8_t d : {0, 1, 2}) {
            SCOPED_TRACE(::testing::PrintToString(std::pair{int{recipe}, int{d}}));
            // Snare motifs need room for a third hand: two cymbals on every sixteenth leave none.
            auto crowded = groove(8);
            apply_drum_motif(song, engine_with(recipe), density(d), crowded);
            // Recipe 0 still finds room in the crowded groove, while recipe 11 must add nothing at
            // all.
            EXPECT_EQ(motif_hits(crowded).empty(), recipe == 11);

            // Recipe 11 gets a groove without rides, which leaves one cymbal per sixteenth and a
            // hand for the snare.
            auto events = groove(8, recipe != 11);
            apply_drum_motif(song, engine_with(recipe), density(d), events);
            const auto added = motif_hits(events);
            EXPECT_FALSE(added.empty());
            for (const DrumEvent& m : added) {
                EXPECT_NE(m.tick % 960, 0u) << m.tick;
                EXPECT_EQ(m.length, 120u);
                EXPECT_FALSE(m.accent);
                EXPECT_FALSE(m.fill);
                if (recipe == 11) {
                    EXPECT_EQ(m.piece, P::Snare);
                }
                // Bars count from 0 here, so at density 0 hits may fall only in bars 1, 3, 5 and
                // 7; tick 4080, for example, is in bar 1.
                if (d == 0) {
                    EXPECT_EQ(m.tick / 3840 % 2, 1u) << "odd bars only";
                }
                for (const DrumEvent& e : events) {
                    if (&e == &m || e.piece != m.piece || e.tick == m.tick) continue;
                    // Ticks are unsigned, so the smaller is taken from the larger; a plain
                    // difference would wrap round to a huge gap and pass.
                    const std::uint64_t gap = e.tick > m.tick ? e.tick - m.tick : m.tick - e.tick;
                    EXPECT_GT(gap, 60u) << "a sixty-fourth from its own piece";
                }
                // Velocity follows the loudest hit of its piece in the bar: 90 x 0.6 or x 0.4.
                EXPECT_TRUE(m.velocity == 54 || m.velocity == 36) << int{m.velocity};
            }
            std::size_t per_bar[8] = {};
            for (const DrumEvent& m : added) ++per_bar[m.tick / 3840];
            // The cap per bar rises with density: one hit at 0, two at 1 and three at 2.
            for (std::size_t n : per_bar) EXPECT_LE(n, d == 0 ? 1u : d == 1 ? 2u : 3u);
        }
    }
}

TEST(DrumMotif, RecipeThirteenPlaysSideSticksWithoutOffBeatRides) {
    const auto song = chart_song(4, 4, 8);
    auto events = groove(8);
    apply_drum_motif(song, engine_with(13), density(2), events);
    std::size_t snares = 0;
    // The loop covers the groove's own snares as well, so the recipe must turn those into side
    // sticks too. The 16 below is what the groove starts with, two snares in each of eight bars.
    for (const DrumEvent& e : events) {
        if (e.piece == P::Snare) {
            ++snares;
            EXPECT_EQ(e.articulation, kMotifSideStick);
        }
        if (e.piece == P::Ride) {
            EXPECT_EQ(e.tick % 960, 0u);
        }
    }
    EXPECT_GT(snares, 16u);  // the motif added snares of its own
}

TEST(DrumMotif, RecipeSixThinsKicksAndHiHats) {
    const auto song = chart_song(4, 4, 8);
    auto events = groove(8);
    apply_drum_motif(song, engine_with(6), density(1), events);
    for (const DrumEvent& e : events) {
        // Hits added by the motif are skipped, as the thinning rules are checked on the groove's
        // own events. Of its eight kicks a bar, only those at 0 and 1920 may remain, and hi-hats
        // only on eighths.
        if (e.length != kOriginalLength) continue;
        if (e.piece == P::Kick) {
            EXPECT_TRUE(e.tick % 3840 == 0 || e.tick % 3840 == 1920) << e.tick;
        }
        if (e.piece == P::ClosedHiHat) {
            EXPECT_EQ(e.tick % 480, 0u);
        }
        if (e.piece == P::Snare) {
            EXPECT_EQ(e.articulation, kMotifSideStick);
        }
    }
}

TEST(DrumMotif, SixteenthsComeFromTheirCandidates) {
    for (std::uint64_t group = 0; group < 64; ++group) {
        const auto first = motif_sixteenth(99, group, 0, false);
        const auto second = motif_sixteenth(99, group, 1, false);
        // The first pick comes from sixteenths 2 to 7 and the second from 9 to 14, leaving out 4
        // and 12, so neither lands on a quarter.
        EXPECT_NE(std::string("\x02\x03\x05\x06\x07").find(static_cast<char>(first)), std::string::npos);
        EXPECT_NE(std::string("\x09\x0a\x0b\x0d\x0e").find(static_cast<char>(second)), std::string::npos);
        const auto flipped = motif_sixteenth(99, group, 1, true);
        // A flip may leave the pick alone or move it two sixteenths later, capped at the bar's
        // last: 11 becomes 13, and 14 becomes 15 rather than 16.
        EXPECT_TRUE(flipped == second || flipped == std::min(second + 2, 15));
    }
}

TEST(DrumMotif, StyleFeelMovesOnlyWithAFeel) {
    const auto song = chart_song(4, 4, 2);
    style::StyleEngine engine;
    EXPECT_EQ(apply_style_feel_to_tick(song, engine, 480), 480u);
    engine.groove_feel = rhythm::Feel{rhythm::FeelKind::Triplet, 2.0f};
    // With a triplet feel at a ratio of 2, the off-beat eighth moves to two thirds of the quarter:
    // 960 * 2 / 3 = 640. The beat itself, at 960, stays put.
    EXPECT_EQ(apply_style_feel_to_tick(song, engine, 480), 640u);  // the swung eighth
    EXPECT_EQ(apply_style_feel_to_tick(song, engine, 960), 960u);
}

}  // namespace
}  // namespace arranger
