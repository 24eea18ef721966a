// Edge cases of the stroke layout and the figures: compound and odd meters, ALT TIME readings,
// a chord too short for its entry window, the turnaround of the strum plan, the authored
// override's mode bits and which struck strings form an admitted figure.
#include <gtest/gtest.h>

#include <algorithm>

#include "arranger/strum/bar_fragments.hpp"
#include "arranger/strum/catalog_cells.hpp"
#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/figures.hpp"
#include "strum_fixtures.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;
using testing_fixtures::bars_song;
using testing_fixtures::manifest_of;
using testing_fixtures::setup_of;

std::vector<std::uint64_t> ticks_of(const std::vector<CatalogStroke>& list) {
    std::vector<std::uint64_t> ticks;
    for (const CatalogStroke& s : list) ticks.push_back(s.tick);
    return ticks;
}

// classic_rock strikes each beat's downbeat, so the stroke ticks are the beat starts.
TEST(CatalogStrokeEdges, BeatsOfCompoundAndOddMeters) {
    struct Case {
        std::uint8_t numerator, denominator;
        std::vector<std::uint64_t> bar_ticks;  // stroke ticks inside one bar
    };
    const Case cases[] = {
        {6, 8, {0, 1440}},            // two beats of three eighths
        {7, 8, {0, 960, 1920}},       // 2 + 2 + 3 eighths
        {9, 8, {0, 1440, 2880}},      // three beats of three eighths
        {3, 4, {0, 960, 1920}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.numerator) << "/" << int(c.denominator));
        const auto song = bars_song(2, c.numerator, c.denominator);
        const std::uint64_t bar = 3840ull * c.numerator / c.denominator;
        const auto lists = plan_catalog_strokes(song, setup_of(BuiltinStyle::ClassicRock, kNoPlayingMode, 0));
        ASSERT_TRUE(lists.has_value()) << lists.error().message;
        ASSERT_EQ(lists->size(), 2u);
        for (std::uint64_t b = 0; b < 2; ++b) {
            std::vector<std::uint64_t> expected;
            for (std::uint64_t t : c.bar_ticks) expected.push_back(b * bar + t);
            EXPECT_EQ(ticks_of((*lists)[b]), expected) << "bar " << b;
        }
    }
}

TEST(CatalogStrokeEdges, CompoundSixteenthsFallOnTheBeatsEighths) {
    // Sixteenths 2 and 3 of a compound beat are its second and third eighth.
    const std::uint64_t expected[4] = {0, 0, 480, 960};
    for (std::uint8_t s = 0; s < 4; ++s) {
        EXPECT_EQ(step_offset_in_beat(1440, s, true, rhythm::Feel{}).value(), expected[s]) << int(s);
    }
    // A straight beat divides into even sixteenths.
    EXPECT_EQ(step_offset_in_beat(960, 3, false, rhythm::Feel{}).value(), 720u);
}

TEST(CatalogStrokeEdges, HalfAndDoubleTimeReadings) {
    const auto song = bars_song(4);
    struct Case {
        std::uint8_t m;
        std::vector<std::uint64_t> bar_ticks;
    };
    const Case cases[] = {
        // Half time: each clock bar carries half a pattern bar stretched to double length.
        {1, {0, 1920}},
        // Double time: two pattern bars per clock bar, offsets halved.
        {2, {0, 480, 960, 1440, 1920, 2400, 2880, 3360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "m " << int(c.m));
        const auto lists = plan_catalog_strokes(song, setup_of(BuiltinStyle::ClassicRock, kNoPlayingMode, c.m));
        ASSERT_TRUE(lists.has_value());
        for (std::uint64_t b = 0; b < 4; ++b) {
            std::vector<std::uint64_t> expected;
            for (std::uint64_t t : c.bar_ticks) expected.push_back(b * 3840 + t);
            EXPECT_EQ(ticks_of((*lists)[b]), expected) << "bar " << b;
        }
    }
}

TEST(CatalogStrokeEdges, BarOffsetReadingsAsATable) {
    sequencer::ClockPiece even{};
    even.bar = 2;
    even.bar_ticks = 3840;
    sequencer::ClockPiece odd = even;
    odd.bar = 3;
    struct Case {
        const sequencer::ClockPiece* piece;
        std::uint8_t m, pass;
        std::uint64_t pattern_offset;
        BarOffset expected;
    };
    const Case cases[] = {
        {&even, 0, 0, 2880, {true, 2880}},
        {&even, 1, 0, 0, {true, 0}},
        {&even, 1, 0, 1919, {true, 3838}},
        {&even, 1, 0, 1920, {false, 0}},  // the second half belongs to the odd bar
        {&odd, 1, 0, 1920, {true, 0}},
        {&odd, 1, 0, 1919, {false, 0}},
        {&odd, 1, 0, 3839, {true, 3838}},
        {&even, 2, 0, 961, {true, 481}},  // halved, rounded up
        {&even, 2, 1, 0, {true, 1920}},
        {&even, 2, 1, 3839, {true, 3840}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interpret_bar_offset(*c.piece, c.m, c.pass, c.pattern_offset), c.expected)
            << "bar " << c.piece->bar << " m " << int(c.m) << " pass " << int(c.pass) << " offset " << c.pattern_offset;
    }
}

TEST(CatalogStrokeEdges, ShortChordsGetAnEntryAtTheirStart) {
    auto song = bars_song(1);
    song.chords[0].length_ticks = 2880;
    sequencer::Chord shorter = song.chords[0];
    shorter.id = "short";
    shorter.start_tick = 2880;  // on the beat-4 stroke, far shorter than the entry window
    shorter.length_ticks = 20;
    sequencer::Chord strokeless = shorter;
    strokeless.id = "strokeless";
    strokeless.start_tick = 2900;
    strokeless.length_ticks = 940;
    song.chords.push_back(shorter);
    song.chords.push_back(strokeless);
    const auto lists = plan_catalog_strokes(song, setup_of(BuiltinStyle::ClassicRock, kNoPlayingMode, 0));
    ASSERT_TRUE(lists.has_value());
    ASSERT_EQ(lists->size(), 3u);
    const CatalogStroke entry_at_2880{2880, style::kStrokeAllStrings, 0, 0, 1, 1, 0};
    ASSERT_EQ((*lists)[1].size(), 2u);
    EXPECT_EQ((*lists)[1][0], entry_at_2880);
    EXPECT_EQ((*lists)[1][1].tick, 2880u);  // the stroke keeps its own shape behind the entry
    EXPECT_EQ((*lists)[1][1].accent, 0);
    EXPECT_EQ((*lists)[2], (std::vector<CatalogStroke>{{2900, style::kStrokeAllStrings, 0, 0, 1, 1, 0}}));
    // A chord beginning inside a Silence span has neither an entry nor strokes there.
    song.playback_instructions.push_back({2800, 3840, sequencer::Silence{}, sequencer::PlaybackPart::Comping});
    const auto silenced = plan_catalog_strokes(song, setup_of(BuiltinStyle::ClassicRock, kNoPlayingMode, 0));
    ASSERT_TRUE(silenced.has_value());
    EXPECT_TRUE((*silenced)[1].empty());
    EXPECT_TRUE((*silenced)[2].empty());
}

GuitarVoicing whole_song_voicing(const sequencer::Song& song) {
    GuitarVoicing voicing;
    voicing.label = "C";
    voicing.chord_symbol = "C";
    voicing.start_tick = 0;
    voicing.end_tick = song.length_ticks;
    return voicing;
}

TEST(SpanAttackEdges, TurnaroundAtFillZeroAndOne) {
    const auto song = bars_song(6);
    GuitarSetup setup = setup_of(BuiltinStyle::ClassicRock, kNoPlayingMode, 3);
    setup.strum_choice = strum_family_for_style(setup.manifest)->value;
    const auto voicing = whole_song_voicing(song);
    // Fill 1 reaches every threshold (0.65 u + 0.25 < 1): bar 3 and the last bar, 5.
    const std::vector<std::uint64_t> turnaround_ticks{3 * 3840 + 3360, 5 * 3840 + 3360};
    for (std::uint64_t seed : {0ull, 1ull, 77ull}) {
        setup.input.seed = seed;
        for (float fill : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " fill " << fill);
            setup.input.fill = fill;
            std::vector<RoleYield> yields;
            const auto attacks = plan_span_attacks(song, voicing, setup, UINT64_MAX, 0, yields);
            ASSERT_TRUE(attacks.has_value()) << attacks.error().message;
            EXPECT_TRUE(yields.empty());
            std::vector<std::uint64_t> turnarounds;
            for (const SpanAttack& a : *attacks) {
                if (!a.turnaround) continue;
                turnarounds.push_back(a.tick);
                EXPECT_EQ(a.direction, 1);
                EXPECT_EQ(a.muted, 1);
            }
            if (fill == 0.0f) {
                EXPECT_TRUE(turnarounds.empty());
                continue;
            }
            // A pattern cell already on the last eighth keeps that tick; otherwise the turnaround.
            for (std::uint64_t tick : turnaround_ticks) {
                EXPECT_EQ(std::count_if(attacks->begin(), attacks->end(),
                                        [&](const SpanAttack& a) { return a.tick == tick; }), 1) << tick;
            }
            for (std::uint64_t tick : turnarounds) {
                EXPECT_TRUE(std::find(turnaround_ticks.begin(), turnaround_ticks.end(), tick) != turnaround_ticks.end()) << tick;
            }
        }
    }
    // With the next preparation just after the last bar's turnaround tick it cannot fit and gives way.
    setup.input.fill = 1.0f;
    setup.input.seed = 0;
    std::vector<RoleYield> yields;
    const auto attacks = plan_span_attacks(song, voicing, setup, 5 * 3840 + 3400, 0, yields);
    ASSERT_TRUE(attacks.has_value());
    EXPECT_TRUE(std::none_of(attacks->begin(), attacks->end(), [](const SpanAttack& a) {
        return a.turnaround == 1 && a.tick == 5 * 3840 + 3360;
    }));
    ASSERT_FALSE(yields.empty());
    EXPECT_EQ(yields.back().message, "optional turnaround does not fit the authored preparation/control rest");
    EXPECT_EQ(yields.back().tick, 5u * 3840 + 3360);
}

TEST(SpanAttackEdges, SpanInsideSilenceHasNoAttacksAndNoError) {
    auto song = bars_song(2);
    song.playback_instructions.push_back({0, 7680, sequencer::Silence{}, sequencer::PlaybackPart::Comping});
    GuitarSetup setup = setup_of(BuiltinStyle::ClassicRock, kNoPlayingMode, 3);
    setup.strum_choice = strum_family_for_style(setup.manifest)->value;
    std::vector<RoleYield> yields;
    GuitarVoicing voicing = whole_song_voicing(song);
    voicing.start_tick = 3840;
    const auto attacks = plan_span_attacks(song, voicing, setup, UINT64_MAX, 0, yields);
    ASSERT_TRUE(attacks.has_value());
    EXPECT_TRUE(attacks->empty());
}

TEST(FigureEdges, VocabularyAccentsAndCodes) {
    EXPECT_EQ(phrasing_vocabulary(setup_of(BuiltinStyle::FolkRock, 0, 0)), 1);
    GuitarSetup custom{manifest_of(BuiltinStyle::ModernPop)};
    custom.manifest.engine.catalog_recipe.reset();
    custom.input.playing_mode = 0;
    // Vocabulary 0, short variant 1 has a triple cell at slot 4; long variant 1 of vocabulary 1
    // (pattern 5) has one too.
    custom.strum_choice = 0;
    const auto short_cells = figure_cells(custom, 1, 1);
    const auto at4 = std::find_if(short_cells.begin(), short_cells.end(), [](const StrokeCell& c) { return c.slot == 4; });
    ASSERT_NE(at4, short_cells.end());
    EXPECT_EQ(at4->accent, 1);
    EXPECT_EQ(at4->required, 1);
    custom.strum_choice = 5;
    const auto long_cells = figure_cells(custom, 1, 0);
    const auto long4 = std::find_if(long_cells.begin(), long_cells.end(), [](const StrokeCell& c) { return c.slot == 4; });
    ASSERT_NE(long4, long_cells.end());
    EXPECT_EQ(long4->accent, 0);
    // Vocabularies 3 (pattern 3) and 5 (pattern 6) accent the off-beat eighths.
    for (std::uint8_t pattern : {3, 6}) {
        custom.strum_choice = pattern;
        for (std::uint8_t form : {0, 1}) {
            for (std::uint8_t variant : {1, 2}) {
                for (const StrokeCell& c : figure_cells(custom, variant, form)) {
                    EXPECT_EQ(c.accent, c.slot % 4 == 2) << int(pattern) << " slot " << int(c.slot);
                }
            }
        }
    }
    // A pair cell of code 6 is an alternate-bass stroke at position 6.
    custom.strum_choice = 0;
    custom.input.playing_mode = 1;
    const auto pairs = figure_cells(custom, 1, 1);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs[0], (StrokeCell{0, 1, 1, style::kStrokeAlternateBass, 6, 0}));
}

TEST(FigureEdges, BarsShareTheHashButParityMovesTheVariant) {
    for (std::uint64_t seed = 0; seed < 12; ++seed) {
        GuitarSetup setup = setup_of(BuiltinStyle::Bebop, 0, 0);
        setup.input.seed = seed;
        SCOPED_TRACE(seed);
        EXPECT_EQ(bar_figure_cells_or_default(setup, 0), bar_figure_cells_or_default(setup, 2));
        EXPECT_EQ(bar_figure_cells_or_default(setup, 1), bar_figure_cells_or_default(setup, 3));
        EXPECT_NE(bar_figure_cells_or_default(setup, 0), bar_figure_cells_or_default(setup, 1));
    }
}

TEST(AuthoredOverrideEdges, ModeBitsDecide) {
    struct Case {
        BuiltinStyle style;
        std::uint8_t mode;
        bool even_override, odd_override;
    };
    const Case cases[] = {
        {BuiltinStyle::PopRock, 0, false, false},
        {BuiltinStyle::PopRock, 2, false, false},  // only bit 1
        {BuiltinStyle::PopRock, 4, false, false},  // only bit 2
        {BuiltinStyle::PopRock, 6, true, false},
        {BuiltinStyle::Ambient, 7, false, false},  // bit 0: none for ambient
        {BuiltinStyle::ModernPop, 7, true, false},
        {BuiltinStyle::Reggae, 7, true, false},    // bit 0 overrides the every-bar figure
        {BuiltinStyle::Reggae, 14, true, true},
    };
    for (const Case& c : cases) {
        const GuitarSetup setup = setup_of(c.style, c.mode, 0);
        SCOPED_TRACE(testing::Message() << int(c.style) << " mode " << int(c.mode));
        EXPECT_EQ(authored_figure_override(setup, 4).has_value(), c.even_override);
        EXPECT_EQ(authored_figure_override(setup, 5).has_value(), c.odd_override);
    }
    // With bit 0 set the even-bar answer is the catalog stroke cells.
    const GuitarSetup pop = setup_of(BuiltinStyle::ModernPop, 7, 0);
    EXPECT_EQ(authored_figure_override(pop, 0), catalog_stroke_cells(pop));
    // A custom style never takes the override.
    GuitarSetup custom = pop;
    custom.manifest.engine.catalog_recipe.reset();
    custom.input.playing_mode = 6;
    EXPECT_EQ(authored_figure_override(custom, 0), std::nullopt);
}

TEST(GestureFigure, StruckStringsAsATable) {
    GuitarVoicing voicing;  // an open C: x32010, sounding strings 1..5
    voicing.frets = {fret::StringFret::muted(), fret::StringFret::fretted(3), fret::StringFret::fretted(2),
                     fret::StringFret::open(), fret::StringFret::fretted(1), fret::StringFret::open()};
    voicing.pitches = {std::nullopt, 48, 52, 55, 60, 64};
    EXPECT_EQ(sounding_string_indexes(voicing.frets), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    struct Case {
        BuiltinStyle style;  // folk_rock has vocabulary 1, classic_rock 0
        std::uint8_t mode;
        std::vector<std::uint8_t> struck;
        bool matches;
    };
    const Case cases[] = {
        {BuiltinStyle::ClassicRock, 4, {2, 3}, true},
        {BuiltinStyle::ClassicRock, 4, {2, 4}, false},
        {BuiltinStyle::ClassicRock, 4, {1, 2, 3, 4, 5}, true},
        {BuiltinStyle::ClassicRock, 4, {0, 1}, false},    // string 0 is muted
        {BuiltinStyle::ClassicRock, 4, {}, false},
        {BuiltinStyle::ClassicRock, 12, {2, 3}, false},   // bit 3 set
        {BuiltinStyle::ClassicRock, 0, {2, 3}, false},    // bit 2 clear
        {BuiltinStyle::ClassicRock, 5, {4}, true},        // bit 0: any one sounding string
        {BuiltinStyle::ClassicRock, 5, {0}, false},
        {BuiltinStyle::ClassicRock, 5, {2, 3}, false},
        {BuiltinStyle::ClassicRock, 4, {1}, false},       // vocabulary 0 admits no single string
        {BuiltinStyle::FolkRock, 4, {1}, true},           // the lowest sounding string
        {BuiltinStyle::FolkRock, 4, {3}, true},           // the alternate bass (G over C)
        {BuiltinStyle::FolkRock, 4, {4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.style) << " mode " << int(c.mode) << " struck " << c.struck.size());
        EXPECT_EQ(gesture_matches_figure(setup_of(c.style, c.mode, 0), voicing, c.struck), c.matches);
    }
}

}  // namespace
}  // namespace arranger
