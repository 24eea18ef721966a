/*
 * Checks the timing side of catalog composition, from the clock built out of a song to the ticks
 * where notes finally sound. A clock splits the song into bars or cells, pattern steps become
 * onsets inside them, and later stages choose bass positions, set note lengths, phrase, humanize
 * and embellish. Most expected values are worked out by hand at 960 ticks a quarter, so a 4/4 bar
 * is 3840 ticks and one of its 32 steps is 120. The phrasing tests instead recompute the random
 * draw locally to find seeds with a known choice.
 */
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "arranger/accompaniment/generate/catalog_composition/clock.hpp"
#include "arranger/accompaniment/generate/catalog_composition/phrasing.hpp"
#include "arranger/accompaniment/generate/catalog_composition/positions.hpp"
#include "arranger/accompaniment/performance/embellish.hpp"
#include "arranger/accompaniment/playability/generation_error.hpp"
#include "catalog_fixtures.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;
using testing::chart_song;
using testing::engine_of;

// Offers all 32 pattern steps to the first bar and returns the steps that sound, in the order they
// are emitted. Nothing is sorted, so callers also test the order. The check is an EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::vector<std::uint64_t> steps_of_bar(const sequencer::Song& song) {
    const auto clock = build_catalog_clock(song);
    EXPECT_TRUE(clock.has_value());
    std::vector<std::uint8_t> all(32);
    for (int i = 0; i < 32; ++i) all[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint64_t> steps;
    for (const auto& onset : onsets_in_bar(catalog_bar_by_index(*clock, 0), 1, all))
        steps.push_back(onset.step);
    return steps;
}

TEST(CatalogClock, GeneratedCellsFollowTheMeter) {
    struct Case {
        std::uint8_t numerator, denominator;
        std::uint64_t cell_bars;
        std::uint64_t last_step_plus_one;  // steps 0.. this, in order
    };
    // A pulse holds eight steps, whatever its length. 6/8 has two dotted-quarter pulses and so 16
    // steps of 180 ticks, while 7/4 has seven quarters and so 56 steps. Short bars are joined
    // until the cell holds 32 steps: two bars of 2/4, four of 3/8.
    const Case cases[] = {{4, 4, 1, 32}, {2, 4, 2, 32}, {3, 8, 4, 32},
                          {6, 8, 1, 16}, {9, 8, 1, 24}, {7, 4, 1, 56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(int(c.numerator)) + "/" +
                     ::testing::PrintToString(int(c.denominator)));
        const auto song = chart_song(c.numerator, c.denominator, 8);
        const auto clock = build_catalog_clock(song);
        ASSERT_TRUE(clock.has_value());
        // Multiplying before dividing keeps the bar length whole: 3/8 gives 3 * 960 * 4 / 8 =
        // 1440, and a cell of four bars is 5760.
        const std::uint64_t bar = std::uint64_t{c.numerator} * 960 * 4 / c.denominator;
        EXPECT_EQ(clock->cell_length, bar * c.cell_bars);
        std::vector<std::uint64_t> expected;
        for (std::uint64_t s = 0; s < c.last_step_plus_one; ++s) expected.push_back(s);
        // In list order: a 7/4 bar plays positions 0..31, then 32..55 from the same list.
        EXPECT_EQ(steps_of_bar(song), expected);
    }
}

// The limit is inclusive: 4096 bars pass and 4097 do not. The two clock builders word the refusal
// differently, so both texts are pinned.
TEST(CatalogClock, BarLimitAndChartClockErrors) {
    EXPECT_TRUE(build_catalog_clock(chart_song(4, 4, 4096)).has_value());
    const auto over = build_catalog_clock(chart_song(4, 4, 4097));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "catalog composition supports at most 4096 bars");
    EXPECT_EQ(invalid_generation_options(over.error()).message,
              "invalid generation options: catalog composition supports at most 4096 bars");

    const auto chart_over =
        build_chart_catalog_clock(chart_song(4, 4, 4097), 1, sequencer::Pulse::EvenEighths, false);
    EXPECT_EQ(chart_over.error(), "chart composition exceeds 4096 written bars");

    auto shifted = chart_song(4, 4, 4);
    shifted.schema = 3;
    // The added meter point is 4/4 again, so what gets refused is where the measure falls, not a
    // change of signature.
    shifted.meter_points.push_back({{}, 0, 960, 4, 4});
    const auto partial =
        build_chart_catalog_clock(shifted, 1, sequencer::Pulse::EvenEighths, false);
    ASSERT_FALSE(partial.has_value());
    EXPECT_EQ(partial.error(),
              "chart source composition needs a downbeat start and complete internal measures; "
              "partial source phases cannot be restarted");
}

// A 3/4 bar covers 3 * 8 = 24 steps. The next explicit bar carries on from step 24 instead of
// starting the pattern again, and the index keeps counting past 31: one beat into the second bar
// is 24 + 8 = 32.
TEST(CatalogClock, ExplicitThreeFourBarContinuesThePatternAtStep24) {
    const auto song = chart_song(3, 4, 3);
    const auto clock = build_chart_catalog_clock(song, 1, sequencer::Pulse::EvenEighths, false);
    ASSERT_TRUE(clock.has_value()) << clock.error();
    ASSERT_EQ(clock->bars.size(), 3u);
    EXPECT_EQ(clock->bars[0].step_offset, 0u);
    EXPECT_EQ(clock->bars[1].step_offset, 24u);
    EXPECT_TRUE(clock->bars[2].last);
    const std::uint8_t step24[1] = {24};
    const auto onsets = onsets_in_bar(clock->bars[1], 1, step24);
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_EQ(onsets[0].tick, 2880u);  // the second bar's downbeat
    EXPECT_EQ(onsets[0].step, 24u);
    EXPECT_EQ(catalog_step_index(clock->bars[1], 2880 + 960), 32u);
}

TEST(CatalogBassPositions, HouseAtDensityZeroKeepsItsOffbeats) {
    const auto song = chart_song(4, 4, 2);
    GenerationOptions options;
    options.bass_density = 0;
    const auto clock = build_catalog_clock(song);
    const auto onsets = catalog_bass_positions(song, engine_of(BuiltinStyle::House), options, *clock);
    ASSERT_TRUE(onsets.has_value());
    std::set<std::uint64_t> first_bar;
    // A set flag marks an onset that does not come from the recipe, so those are left out before
    // comparing.
    for (const auto& [tick, flag] : *onsets)
        if (tick < 3840 && !flag) first_bar.insert(tick);
    EXPECT_EQ(first_bar, (std::set<std::uint64_t>{480, 2400}));  // steps 4 and 20
}

TEST(CatalogBassPositions, NoteLimitIsReportedBeforeMemoryGrows) {
    // Each bar has 32 beats of four sixteenths, or 128 notes, so 2000 bars would need 256000, far
    // over the limit. The bar count itself stays under 4096, so the clock still builds.
    const auto song = chart_song(32, 4, 2000);  // sixteenths over eight groups a bar
    const auto clock = build_catalog_clock(song);
    const auto onsets =
        catalog_bass_positions(song, engine_of(BuiltinStyle::ThrashMetal), GenerationOptions{}, *clock);
    ASSERT_FALSE(onsets.has_value());
    EXPECT_EQ(onsets.error(), "catalog composition supports at most 65536 bass notes");
}

TEST(CatalogBassGates, NoteOneTickBeforeTheNextGetsLengthOne) {
    const auto song = chart_song(4, 4, 1);
    // The notes go in out of order, and the expected lengths are listed by start tick: 0, 960,
    // 961. So the gate step sorts the vector, which it must do to measure the gap to the next
    // note. The gap of 1 would shrink to 0 at 80% and is held at 1; the last note is measured to
    // the bar end, 3840 - 961 = 2879.
    std::vector<BassEvent> notes(3);
    notes[0].start_tick = 960;
    notes[1].start_tick = 0;
    notes[2].start_tick = 961;
    GenerationOptions options;
    options.intensity = 1.0f;
    catalog_bass_gates(song, catalog_recipe_for_style(BuiltinStyle::ModernPop), 0.16, options, notes);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].length, 768u);  // 80% of 960
    EXPECT_EQ(notes[1].length, 1u);
    EXPECT_EQ(notes[2].length, 2303u);  // 80% of 2879, rounded down before the factor
}

// The phrasing choice, drawn as the phrasing rule writes it out.
int phrasing_choice(std::uint64_t seed, std::uint64_t bar_index) {
    // Integer division gives four neighbouring bars the same value, for example 2 for bars 8 to
    // 11, so they share one draw. The unsigned multiplications are meant to wrap at 64 bits.
    std::uint64_t x = seed ^ 0x28242920800000ull ^ ((bar_index / 4) * 0x9e3779b97f4a7c15ull);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    // The xor leaves a 53-bit number; dividing by 2^53 puts it in 0 to 1, and scaling by 6 and
    // cutting off the fraction gives a choice from 0 to 5.
    return std::min(int(6 * (double((x >> 11) ^ (x >> 42)) / 9007199254740992.0)), 5);
}

// Builds a whole 4/4 cell that starts the pattern at step 0, so cell(8) begins at tick 30720 and
// cell(11) at 42240.
CatalogBar cell(std::uint64_t index) {
    return CatalogBar{0, 0, index * 3840, 3840, 960, index, 960, false, true};
}

TEST(CatalogPhrasing, ExactStylesAndPulseOnsetsAreUntouched) {
    const auto salsa = static_cast<std::uint8_t>(BuiltinStyle::Salsa);
    // The stride of 37 shares no factor with 960, so the ticks tried fall on many different
    // positions within a beat instead of on the step grid alone.
    for (std::uint64_t seed = 0; seed < 50; ++seed)
        for (std::uint64_t t = 0; t < 3840; t += 37) {
            EXPECT_EQ(phrase_catalog_onset(salsa, seed, cell(0), t), (PhrasedOnset{true, t}));
            for (std::uint8_t s = 0; s < 54; ++s)
                EXPECT_EQ(phrase_catalog_onset(s, seed, cell(0), (t / 960) * 960),
                          (PhrasedOnset{true, (t / 960) * 960}));
        }
}

TEST(CatalogPhrasing, ChoiceZeroPullsToStepsTwoAndThirty) {
    const auto pop = static_cast<std::uint8_t>(BuiltinStyle::ModernPop);
    // The seed is searched for with the local copy of the draw, so this test also fails if the
    // library's draw stops agreeing with phrasing_choice.
    std::uint64_t seed = 0;
    while (phrasing_choice(seed, 0) != 0) ++seed;
    EXPECT_EQ(phrase_catalog_onset(pop, seed, cell(0), 120).tick, 240u);    // q 1 -> 2
    EXPECT_EQ(phrase_catalog_onset(pop, seed, cell(0), 3720).tick, 3600u);  // q 31 -> 30
}

TEST(CatalogPhrasing, FourBarGroupsShareTheirChoice) {
    const auto pop = static_cast<std::uint8_t>(BuiltinStyle::ModernPop);
    int compared = 0;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        EXPECT_EQ(phrasing_choice(seed, 8), phrasing_choice(seed, 11));
        if (phrasing_choice(seed, 8) > 3) continue;  // choices 0..3 ignore the late bit
        ++compared;
        for (std::uint64_t off = 60; off < 3840; off += 60) {
            const auto a = phrase_catalog_onset(pop, seed, cell(8), cell(8).start + off);
            const auto b = phrase_catalog_onset(pop, seed, cell(11), cell(11).start + off);
            EXPECT_EQ(a.keep, b.keep);
            // Taking off each cell's start compares the position within the bar, since the two
            // bars lie 11520 ticks apart.
            EXPECT_EQ(a.tick - cell(8).start, b.tick - cell(11).start);
        }
    }
    EXPECT_GT(compared, 0);
    // Bar 12 opens the next group of four. Some seed has to draw differently there, or the group
    // number would have no effect on the choice.
    int differs = 0;
    for (std::uint64_t seed = 0; seed < 50; ++seed)
        differs += phrasing_choice(seed, 12) != phrasing_choice(seed, 8);
    EXPECT_GT(differs, 0);
}

TEST(CatalogPhrasing, NeverMovesAcrossAChordChange) {
    auto song = chart_song(4, 4, 1);
    // The chord changes at 1000, just after the beat at 960. An onset at 1001 may be dropped or
    // moved, but not back over the change, while the onset exactly on the chord start has to stay
    // although it is off the grid.
    song.chords[0].length_ticks = 1000;
    sequencer::Chord second = song.chords[0];
    second.id = "late";
    second.start_tick = 1000;
    second.length_ticks = 2840;
    song.chords.push_back(second);
    const auto pop = static_cast<std::uint8_t>(BuiltinStyle::ModernPop);
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        const auto phrased = phrase_catalog_onset_in_chord(song, pop, seed, cell(0), 1001);
        if (phrased.keep) {
            EXPECT_GE(phrased.tick, 1000u);
        }
        EXPECT_EQ(phrase_catalog_onset_in_chord(song, pop, seed, cell(0), 1000),
                  (PhrasedOnset{true, 1000}));
    }
}

TEST(HumanizedPlacement, OnsetsStayInTheirWindowAndAnchorsHold) {
    auto song = chart_song(4, 4, 4);
    song.chords[1].length_ticks = 200;  // shorter than a sixteenth: never moved
    rhythm::Humanize humanizer{123, 1.0, 200.0};
    std::mt19937_64 ticks(5);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t t = ticks() % song.length_ticks;
        const std::uint64_t moved = humanize_onset(song, humanizer, t);
        // Finds the chord sounding at t. Shortening the second chord leaves a gap behind it, and
        // ticks in that gap have no window to check, so they are skipped.
        const auto* chord = [&]() -> const sequencer::Chord* {
            for (const auto& c : song.chords)
                if (c.start_tick <= t && t < c.start_tick + c.length_ticks) return &c;
            return nullptr;
        }();
        if (chord == nullptr) continue;
        EXPECT_GE(moved, chord->start_tick);
        EXPECT_LT(moved, chord->start_tick + chord->length_ticks);
        if (t % 960 == 0 || t == chord->start_tick || chord->length_ticks <= 240) {
            EXPECT_EQ(moved, t);
        }
    }
}

TEST(DrumEmbellishment, DefaultSeedAddsNothingAndAnEmptyBarGetsVelocityOne) {
    const auto song = chart_song(4, 4, 4);
    auto engine = engine_of(BuiltinStyle::ModernPop);
    // Without a groove feel nothing swings, so the tick check below can be exact.
    engine.groove_feel.reset();
    for (std::uint8_t preset = 0; preset <= 9; ++preset)
        for (std::uint8_t density : {0, 1}) {
            engine.drum_groove = preset;
            GenerationOptions options;
            options.drums_density = density;
            EXPECT_TRUE(embellish_drums(song, engine, options, {}).empty());
        }
    engine.drum_groove = 1;  // the kick pickup
    GenerationOptions take_one;
    take_one.seed = kDefaultGenerationSeed + 1;
    // The event list passed in is empty, so there is no kick to take a level from and the velocity
    // ends at the minimum of 1. Four bars give four hits, at 1200, 5040, 8880 and 12720.
    const auto added = embellish_drums(song, engine, take_one, {});
    ASSERT_EQ(added.size(), 4u);
    for (const auto& e : added) {
        EXPECT_EQ(e.velocity, 1);
        EXPECT_EQ(e.tick % 3840, 960u * 5 / 4);
        EXPECT_EQ(e.piece, sequencer::DrumPiece::Kick);
    }
}

}  // namespace
}  // namespace arranger
