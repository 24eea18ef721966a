/*
 * Checks the strum planner stage by stage: picking a pattern for a style, admitting a song,
 * answering span queries, laying strokes on bars and choosing the strings of a stroke. Songs
 * mostly start as plain 4/4 bars of 3840 ticks with one chord each, and a test then changes the
 * one thing it is about. Refusals are mostly compared by exact text, so rewording a message breaks
 * them. The tests share no changing state and can run in any order; those that alter a manifest
 * alter a copy.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "arranger/strum/bar_fragments.hpp"
#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/families.hpp"
#include "arranger/strum/figure_tables.hpp"
#include "arranger/strum/figures.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/style/builtin_manifests.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "rhythm/humanize_hash.hpp"
#include "strum_fixtures.hpp"
#include "support/internal_error.hpp"

#include <cmath>

namespace arranger {
namespace {

using style::BuiltinStyle;

using testing_fixtures::bars_song;
using testing_fixtures::manifest_of;
using testing_fixtures::setup_of;

// Each built-in style must have a catalog pattern from 0 to 26, even when it has no strum family.
// The split lies at 9: a refused style must have a pattern of 9 or more, so patterns 0 to 8 must
// come with a family.
TEST(StrumFamilies, MapEveryBuiltinStyleToAFamilyOrARefusal) {
    for (BuiltinStyle style : style::all_builtin_styles()) {
        const auto& manifest = manifest_of(style);
        SCOPED_TRACE(std::string(manifest.id.view()));
        const auto family = strum_family_for_style(manifest);
        const auto pattern = catalog_strum_pattern(manifest);
        ASSERT_TRUE(pattern.has_value());
        EXPECT_LE(pattern->value, 26);
        EXPECT_TRUE(strum_pattern_for_style(manifest).has_value());
        // Authored families are exactly the legacy patterns, and the family equals the pattern.
        if (family) EXPECT_EQ(family->value, pattern->value);
        else EXPECT_GE(pattern->value, 9);
    }
    // Metal is refused a family but passed the loop above, so it still has a catalog pattern. The
    // refusal names the style and gives the reason.
    const auto metal = strum_family_for_style(manifest_of(BuiltinStyle::HeavyMetal));
    EXPECT_EQ(metal.error().message,
              "guitar style metal: fast/muted rock-metal guitar gestures are not admitted by this "
              "ordinary clean-strum slice");
    EXPECT_EQ(strum_family_for_style(manifest_of(BuiltinStyle::FolkRock))->value, 1);
    EXPECT_EQ(catalog_strum_pattern(manifest_of(BuiltinStyle::Bebop))->value, 19);
}

TEST(StrumFamilies, CustomStylesTakeTheirPatternFromThePhraseRecipe) {
    // Indexed by phrase recipe: recipe 2 takes pattern 15, recipe 15 takes 16 and recipe 16 takes
    // 5.
    const int expected[17] = {1, 1, 15, 1, 1, 0, 0, 0, 2, 2, 1, 4, 4, 4, 3, 16, 5};
    style::StyleManifest manifest = manifest_of(BuiltinStyle::ModernPop);
    // Clearing the catalog recipe leaves the phrase recipe to decide the pattern. A family isn't
    // derived from it, so strum_family_for_style refuses for each of the 17 recipes.
    manifest.engine.catalog_recipe.reset();
    for (std::uint8_t recipe = 0; recipe < 17; ++recipe) {
        manifest.engine.phrase_recipe = recipe;
        EXPECT_EQ(catalog_strum_pattern(manifest)->value, expected[recipe]);
        EXPECT_EQ(strum_family_for_style(manifest).error().text, "no explicit catalog guitar recipe mapping");
    }
    manifest.engine.phrase_recipe = 6;
    // Recipe 6 maps to pattern 0 in the table above, yet the value held in this result must still
    // test true.
    EXPECT_TRUE(*strum_pattern_for_style(manifest));
    // With both recipes gone nothing is left to derive a pattern from, and the lookup refuses
    // instead of falling back to a default.
    manifest.engine.phrase_recipe.reset();
    EXPECT_EQ(catalog_strum_pattern(manifest).error().text, "no declared catalog or phrase guitar role");
}

TEST(BarFragments, AdmitOnlyBoundedPlainFourFourBars) {
    // 4096 bars with 4096 chords exceed the scan budget,
    // (4096 + 4096) x 16 x 64 > 8,000,000.
    auto longest = bars_song(4096);
    // The product is 8192 * 1024 = 8,388,608, while the bar count itself is still within its
    // limit.
    EXPECT_EQ(admit_bar_fragments(longest).error().message,
              "guitar bounded preparation: metric/control preparation scan budget");
    // One chord stretched over the whole song keeps all 4096 bars covered and brings the product
    // down to 4097 * 1024 = 4,195,328, which fits.
    longest.chords.resize(1);
    longest.chords[0].length_ticks = longest.length_ticks;
    EXPECT_TRUE(admit_bar_fragments(longest).has_value());
    // This song would exceed the scan budget as well, so the message also shows that the bar count
    // is checked first.
    EXPECT_EQ(admit_bar_fragments(bars_song(4097)).error().message,
              "guitar bounded preparation: at most4096 physical bar fragments");
    EXPECT_EQ(admit_bar_fragments(bars_song(2, 3, 4)).error().message,
              "guitar currently supports phase-aware 4/4; encountered 3/4");
    auto grouped = bars_song(2);
    // A 4/4 meter point at the start of the song that groups its beats 2 + 2 is refused, although
    // the signature is unchanged; a single group of 4 is admitted.
    grouped.meter_points.push_back({{2, 2}, 0, 0, 4, 4});
    EXPECT_EQ(admit_bar_fragments(grouped).error().message,
              "guitar control: authored nonuniform beat grouping not yet supported");
    grouped.meter_points[0].beat_groups = {4};
    EXPECT_TRUE(admit_bar_fragments(grouped).has_value());
    auto held = bars_song(2);
    // A Hold on the comping part over the first beat is refused as a control error, while a
    // Silence over the same ticks is admitted.
    held.playback_instructions.push_back({0, 960, sequencer::Hold{true}, sequencer::PlaybackPart::Comping});
    EXPECT_EQ(admit_bar_fragments(held).error().kind, GuitarPlanErrorKind::Control);
    held.playback_instructions[0].kind = sequencer::Silence{};
    EXPECT_TRUE(admit_bar_fragments(held).has_value());
}

TEST(LegacyPatternCells, PatternEightAnchorsBothHalves) {
    // The expected cells apply when the draw for bar 0 is below 0.125. Searching for the first
    // such seed avoids a hard-coded one that would go stale if the hash changed.
    std::uint64_t seed = 0;
    while (rhythm::seeded_unit(seed, 0, 0x242920a9a2a3aaa8ULL) >= 0.125) ++seed;
    const std::vector<LegacyStrokeCell> expected{{0, 0, 1, 1, 0}, {0, 0, 1, 1, 4}};
    EXPECT_EQ(legacy_pattern_cells(8, seed, 0), expected);
    // 9 is the first number past the legacy patterns 0 to 8. Asking for it is a caller's error, so
    // it throws instead of returning a refusal.
    EXPECT_THROW(legacy_pattern_cells(9, seed, 0), support::InternalError);
}

TEST(SpanLookups, AnswerAsTables) {
    // Spans are sorted and half-open: the second ends at 300 and the third starts at 301, so tick
    // 300 belongs to neither.
    const std::vector<InstructionSpan> spans{
        {100, 200, kSpanHoldStrike}, {200, 300, kSpanHoldContinuation},
        {301, 400, kSpanHoldContinuation}, {500, 600, kSpanSilence}};
    EXPECT_EQ(find_span_at_tick(spans, 99), std::nullopt);
    EXPECT_EQ(find_span_at_tick(spans, 100)->end_tick, 200u);
    EXPECT_EQ(find_span_at_tick(spans, 300), std::nullopt);
    // The last argument is the attack's last tick and counts as part of it: ending at 199 stays
    // inside the strike span, ending at 200 touches the continuation.
    EXPECT_TRUE(attack_allowed_at(spans, 100, 199));
    EXPECT_FALSE(attack_allowed_at(spans, 100, 200));
    // A strike span admits an attack only at its own start, so 150 is refused although the whole
    // attack lies inside the span.
    EXPECT_FALSE(attack_allowed_at(spans, 150, 160));
    // Outside the spans an attack is free until it reaches the next one: 499 is the last tick
    // before the silence, and 500 is already too far. After the last span there is no limit.
    EXPECT_TRUE(attack_allowed_at(spans, 450, 499));
    EXPECT_FALSE(attack_allowed_at(spans, 450, 500));
    EXPECT_TRUE(attack_allowed_at(spans, 700, 10000));
    // The one-tick gap at 300 breaks the chain.
    EXPECT_EQ(hold_chain_end(spans, 100), (HoldChain{true, 300}));
    // A chain has to begin at a strike; asked at a continuation, the lookup gives the default,
    // empty chain.
    EXPECT_EQ(hold_chain_end(spans, 200), HoldChain{});
}

TEST(SongCapacity, RefusesOnePastEachLimit) {
    auto song = bars_song(1);
    EXPECT_TRUE(check_song_input_capacity(song).has_value());
    // The chords are copies with the same id and ticks, so only their number can matter to this
    // check. The limit itself passes and one more is refused; the song is rebuilt before the next
    // limit so that only one is exceeded at a time.
    song.chords.resize(65536, song.chords[0]);
    EXPECT_TRUE(check_song_input_capacity(song).has_value());
    song.chords.push_back(song.chords[0]);
    EXPECT_EQ(check_song_input_capacity(song).error().text, "song input collection capacity");
    song = bars_song(1);
    song.meter_points.resize(4096);
    EXPECT_TRUE(check_song_input_capacity(song).has_value());
    song.meter_points.resize(4097);
    EXPECT_EQ(check_song_input_capacity(song).error().text, "song input collection capacity");
    song = bars_song(1);
    // Text length has its own refusal: 1024 characters pass and 1025 don't.
    song.chords[0].symbol = std::string(1024, 'x');
    EXPECT_TRUE(check_song_input_capacity(song).has_value());
    song.chords[0].symbol += "x";
    EXPECT_EQ(check_song_input_capacity(song).error().message,
              "guitar bounded preparation: source identity/chord text");
}

TEST(TickConversion, SaturatesAndClampsAtZero) {
    // 60 ms at 120 beats a minute is 0.12 of a quarter, and 0.12 * 960 = 115.2.
    EXPECT_EQ(ms_to_ticks_at_ceiling(60, 120, 960), 116u);  // 115.2 rounded up
    // Negative and NaN inputs give 0 and an overflowing product gives the largest value.
    // Converting such doubles straight to an unsigned integer would be undefined behaviour.
    EXPECT_EQ(ms_to_ticks_at_ceiling(-5, 120, 960), 0u);
    EXPECT_EQ(ms_to_ticks_at_ceiling(60, std::nan(""), 960), 0u);
    EXPECT_EQ(ms_to_ticks_at_ceiling(1e300, 1e300, 960), UINT64_MAX);
}

TEST(CatalogStrokes, ClassicRockPlaysTheFourBeats) {
    // The result holds one stroke list per bar, with ticks counted from the start of the song:
    // beat 3 of bar 2 falls at 2 * 3840 + 3 * 960 = 10560.
    const auto lists = plan_catalog_strokes(bars_song(4), setup_of(BuiltinStyle::ClassicRock, kNoPlayingMode, 0));
    ASSERT_TRUE(lists.has_value());
    ASSERT_EQ(lists->size(), 4u);
    for (std::size_t bar = 0; bar < 4; ++bar) {
        const auto& list = (*lists)[bar];
        ASSERT_EQ(list.size(), 4u);
        for (std::size_t beat = 0; beat < 4; ++beat) EXPECT_EQ(list[beat].tick, bar * 3840 + beat * 960);
        // The opening stroke is a full one in direction 0, accented and required, with late_flag
        // clear. The accent returns on the third beat, and the fourth has kind 1, which sounds
        // only the top strings.
        EXPECT_EQ(list[0], (CatalogStroke{bar * 3840, 0, 0, 0, 1, 1, 0}));
        EXPECT_EQ(list[2].accent, 1);
        EXPECT_EQ(list[3].kind, 1);
    }
}

// With fill at 1.0 the last of four bars gets an extra stroke in direction 1 at 3360 of 3840
// ticks, marked by late_flag. It must appear with no playing mode and in mode 0, but not in mode
// 2.
TEST(CatalogStrokes, PickupAtSevenEighthsOnFillBars) {
    for (std::uint8_t mode : {std::uint8_t{kNoPlayingMode}, std::uint8_t{0}, std::uint8_t{2}}) {
        const auto lists = plan_catalog_strokes(bars_song(4), setup_of(BuiltinStyle::ClassicRock, mode, 0, 1.0f));
        const auto& last = lists->back();
        const bool pickup = std::any_of(last.begin(), last.end(), [](const CatalogStroke& s) {
            return s.tick == 3 * 3840 + 3360 && s.late_flag == 1 && s.direction == 1;
        });
        EXPECT_EQ(pickup, mode != 2) << int(mode);
    }
}

TEST(CatalogStrokes, SilenceHidesStrokesAndTheEntry) {
    auto song = bars_song(2);
    // The silence runs past the bar line at 3840 and ends at 4800, the second beat of bar 1. Its
    // end is exclusive, so the stroke at 4800 sounds and becomes that bar's first.
    song.playback_instructions.push_back({3000, 4800, sequencer::Silence{}, sequencer::PlaybackPart::Comping});
    const auto lists = plan_catalog_strokes(song, setup_of(BuiltinStyle::ClassicRock, kNoPlayingMode, 0));
    ASSERT_TRUE(lists.has_value());
    EXPECT_EQ((*lists)[1].front().tick, 4800u);
    EXPECT_EQ((*lists)[1].front().accent, 1);  // the first stroke after the silence is the entry
    auto held = bars_song(2);
    // A Shot on the comping part makes the whole plan fail, where a Silence only removes strokes.
    held.playback_instructions.push_back({0, 960, sequencer::Shot{}, sequencer::PlaybackPart::Comping});
    EXPECT_EQ(plan_catalog_strokes(held, setup_of(BuiltinStyle::ClassicRock, 0, 0)).error().message,
              "guitar control: guitar Hold/Shot/SuppressAttacks requires an explicit performed "
              "instruction adapter");
}

// Sweeps each built-in style through modes 0 to 8 and readings 0 to 2 at half fill. As each bar
// has its own chord, each bar's list must open with an accented, required stroke in direction 0.
TEST(CatalogStrokes, EveryStyleModeAndReadingOpensEachChordWithAnEntry) {
    const auto song = bars_song(16);
    for (BuiltinStyle style : style::all_builtin_styles()) {
        for (std::uint8_t mode = 0; mode <= 8; ++mode) {
            for (std::uint8_t m = 0; m <= 2; ++m) {
                SCOPED_TRACE(testing::Message() << int(style) << " mode " << int(mode) << " m " << int(m));
                const auto lists = plan_catalog_strokes(song, setup_of(style, mode, m, 0.5f));
                ASSERT_TRUE(lists.has_value());
                ASSERT_EQ(lists->size(), 16u);
                for (const auto& list : *lists) {
                    ASSERT_FALSE(list.empty());
                    EXPECT_EQ(list[0].direction, 0);
                    EXPECT_EQ(list[0].accent, 1);
                    EXPECT_EQ(list[0].required, 1);
                    // Strictly rising ticks rule out two strokes at the same moment as well as a
                    // wrong order.
                    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].tick, list[i].tick);
                }
            }
        }
    }
}

TEST(StrokeStrings, ChooseByKindAndReverseUpStrokes) {
    GuitarVoicing voicing;  // an open C: x32010
    // Index 0 is the lowest string. frets and pitches run in parallel, and the muted string has no
    // pitch.
    voicing.frets = {fret::StringFret::muted(), fret::StringFret::fretted(3), fret::StringFret::fretted(2),
                     fret::StringFret::open(), fret::StringFret::fretted(1), fret::StringFret::open()};
    voicing.pitches = {std::nullopt, 48, 52, 55, 60, 64};
    // Returns string indexes in playing order. Only kind, position and direction are set, as the
    // tick and the three trailing fields stay 0.
    const auto strings = [&](std::uint8_t kind, std::uint8_t position, std::uint8_t direction) {
        std::vector<int> out;
        for (const auto& e : choose_stroke_strings(voicing, {0, kind, position, direction, 0, 0, 0})) out.push_back(e.string);
        return out;
    };
    // Kind 0 takes every sounding string and leaves out the muted one; direction 1 plays the same
    // set from the highest string down.
    EXPECT_EQ(strings(0, 0, 0), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(strings(0, 0, 1), (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(strings(1, 0, 0), (std::vector<int>{4, 5}));
    EXPECT_EQ(strings(2, 0, 0), (std::vector<int>{2, 3}));
    // For kind 3 the position names the string itself.
    EXPECT_EQ(strings(3, 5, 0), (std::vector<int>{5}));
    EXPECT_EQ(strings(4, 0, 0), (std::vector<int>{3}));  // G 55 is a fifth above C 48
    // The pitches are now 48, 48, 60, 60 and 64 from string 1 up. String 2 only repeats the bass,
    // so the choice passes over it to string 3, an octave above.
    voicing.pitches[2] = 48;  // a unison on another string does not count
    voicing.pitches[3] = 60;
    EXPECT_EQ(strings(4, 0, 0), (std::vector<int>{3}));
}

TEST(FigureTables, ShareRowsWhereTheTablesSayTheyDo) {
    // The four-iterator std::equal also compares lengths, so a row that is merely the beginning of
    // a longer one doesn't count as the same.
    const auto same = [](auto a, auto b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); };
    EXPECT_TRUE(same(pair_figure_cells(3, 1, 1), pair_figure_cells(5, 1, 1)));
    EXPECT_TRUE(same(triple_figure_cells(12, 2, 1), triple_figure_cells(13, 2, 1)));
    EXPECT_FALSE(same(pair_figure_cells(9, 1, 0), pair_figure_cells(10, 1, 0)));
    // Sharing crosses both vocabulary and variant: 13 in variant 2 plays the row of 0 in variant
    // 1. Vocabulary 200 lies outside the listed range and falls back to the row of 0.
    EXPECT_TRUE(same(pair_figure_cells(13, 2, 1), pair_figure_cells(0, 1, 1)));
    EXPECT_TRUE(same(pair_figure_cells(200, 1, 0), pair_figure_cells(0, 1, 0)));
}

}  // namespace
}  // namespace arranger
