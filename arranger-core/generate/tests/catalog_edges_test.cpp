// Edges of the catalog clock and humanized placement that the main clock tests leave open: the
// order a long bar replays its pattern in, anchors at section starts, swing inside explicit
// entries, and bossa nova's anticipation of the last quarter of a pulse.
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "arranger/accompaniment/generate/catalog_composition/clock.hpp"
#include "arranger/accompaniment/generate/catalog_composition/positions.hpp"
#include "arranger/accompaniment/performance/embellish.hpp"
#include "catalog_fixtures.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;
using testing::chart_song;
using testing::engine_of;

TEST(CatalogClockEdges, SevenFourBarPlaysTheListThenItsFirst24Steps) {
    // An unsorted list shows the order: the whole group first, in list order, then the steps of
    // the list that fit in the remaining three beats (56 and 63 do not).
    const auto song = chart_song(7, 4, 2);
    const auto clock = build_catalog_clock(song);
    ASSERT_TRUE(clock.has_value());
    const std::uint8_t steps[] = {24, 0, 31, 8};
    const auto onsets = onsets_in_bar(catalog_bar_by_index(*clock, 1), 1, steps);
    // 24 + 32 = 56 would land on the bar end (seven beats of 960) and 31 + 32 past it.
    const std::vector<CatalogOnset> expected = {{6720 + 2880, 24}, {6720, 0},
                                                {6720 + 3720, 31}, {6720 + 960, 8},
                                                {6720 + 3840, 32}, {6720 + 4800, 40}};
    EXPECT_EQ(onsets, expected);
}

TEST(CatalogClockEdges, ChartClockPassesOnTheMeterClockRefusal) {
    // A song without length has no meter clock at all, so the walk never sees an empty one.
    const auto clock =
        build_chart_catalog_clock(chart_song(4, 4, 0), 1, sequencer::Pulse::EvenEighths, false);
    ASSERT_FALSE(clock.has_value());
    EXPECT_EQ(clock.error(), "timeline length must be nonzero");
}

TEST(CatalogClockEdges, BassMeterClockRaisesThePulseAndRepeatsSmallBars) {
    // The pulse doubles up to a quarter; a bar shorter than a quarter repeats over the least
    // common multiple of four pulses and the bar. (The overflow refusal needs products past 64
    // bits, which 16-bit resolutions and 8-bit meters cannot reach.)
    struct Case {
        std::uint8_t numerator, denominator;
        std::uint64_t pulse, cell_length, cell_count;  // for 24 bars at 960 ticks a quarter
    };
    const Case cases[] = {
        {4, 4, 960, 3840, 24},  {6, 8, 1440, 2880, 24}, {7, 8, 960, 3360, 24},
        {2, 4, 960, 3840, 12},  {1, 8, 960, 3840, 3},   {1, 16, 960, 3840, 2},
        {3, 16, 1440, 5760, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        const auto clock = build_bass_meter_clock(chart_song(c.numerator, c.denominator, 24));
        ASSERT_TRUE(clock.has_value()) << clock.error();
        EXPECT_EQ(clock->pulse, c.pulse);
        EXPECT_EQ(clock->cell_length, c.cell_length);
        EXPECT_EQ(clock->cell_count, c.cell_count);
    }
}

// A humanizer wide enough that an unanchored onset moves for most seeds.
rhythm::Humanize wide(std::uint64_t seed) { return rhythm::Humanize{seed, 1.0, 400.0}; }

struct WindowCase {
    const char* name;
    std::uint64_t tick;
    bool anchored;
    std::uint64_t low, high;  // the window the tick must stay in
};

// Checks a placement over many seeds: anchored ticks never move; the others stay in the window
// and do move for some seed (so the window check is not vacuous).
template <class Place>
void check_window_cases(std::span<const WindowCase> cases, Place&& place) {
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool moved = false;
        for (std::uint64_t seed = 0; seed < 200; ++seed) {
            const std::uint64_t t = place(wide(seed), c.tick);
            if (c.anchored) {
                ASSERT_EQ(t, c.tick) << "seed " << seed;
            } else {
                ASSERT_GE(t, c.low) << "seed " << seed;
                ASSERT_LT(t, c.high) << "seed " << seed;
            }
            moved = moved || t != c.tick;
        }
        if (!c.anchored) {
            EXPECT_TRUE(moved);
        }
    }
}

// Four bars of 4/4 with a chord a bar; the second section starts off the beat at 5000.
sequencer::Song split_section_song() {
    auto song = chart_song(4, 4, 4);
    song.sections[0].end_tick = 5000;
    song.sections.push_back({"B", "Chorus", 5000, song.length_ticks, 1.0f, 4});
    return song;
}

TEST(HumanizedPlacementEdges, SectionStartsAnchorOnsetsAndBoundTheirWindows) {
    const auto song = split_section_song();
    const WindowCase cases[] = {
        {"section start off the beat", 5000, true, 0, 0},
        {"just after the section start", 5001, false, 5000, 7680},
        {"just before the section end", 4999, false, 3840, 5000},
        {"inside the new section", 5300, false, 5000, 7680},
        {"beat", 5760, true, 0, 0},
    };
    check_window_cases(cases, [&](const rhythm::Humanize& h, std::uint64_t t) {
        return humanize_onset(song, h, t);
    });
}

TEST(HumanizedPlacementEdges, CatalogTickWindowsAndAnchors) {
    auto song = split_section_song();
    // A chord change off the beat at 10000 and a chord of a sixteenth at 13440.
    song.chords[2].length_ticks = 10000 - 7680;
    sequencer::Chord late = song.chords[2];
    late.id = "late";
    late.start_tick = 10000;
    late.length_ticks = 11520 - 10000;
    song.chords.push_back(late);
    song.chords[3].length_ticks = 240;
    sequencer::Chord tail = song.chords[3];
    tail.id = "tail";
    tail.start_tick = 11520 + 240;
    tail.length_ticks = 15360 - tail.start_tick;
    song.chords.push_back(tail);
    const auto clock = build_catalog_clock(song);
    ASSERT_TRUE(clock.has_value());
    const WindowCase cases[] = {
        {"section start", 5000, true, 0, 0},
        {"after the section start", 5100, false, 5000, 7680},
        {"before the section end", 4900, false, 3840, 5000},
        {"chord start off the beat", 10000, true, 0, 0},
        {"before the chord change", 9900, false, 7680, 10000},
        {"pulse of the cell", 7680 + 960, true, 0, 0},
        {"window of a sixteenth", 11520 + 100, true, 0, 0},
    };
    check_window_cases(cases, [&](const rhythm::Humanize& h, std::uint64_t t) {
        return humanize_catalog_tick(*clock, song, h, t);
    });
    // Past the song end the cell's window is empty: its start comes back.
    EXPECT_EQ(humanize_catalog_tick(*clock, song, wide(1), 15360 + 500), 15360u);
}

TEST(HumanizedPlacementEdges, ExplicitEntriesAnchorOnTheirOwnBeat) {
    // 7/8 played as a 2/4 group and a 3/8 group: the second group counts eighths from 1920, so
    // 2400 is one of its beats although it is no quarter of the bar.
    auto song = chart_song(7, 8, 2);
    const auto clock = build_chart_catalog_clock(song, 1, sequencer::Pulse::EvenEighths, false);
    ASSERT_TRUE(clock.has_value()) << clock.error();
    ASSERT_EQ(clock->bars.size(), 4u);
    ASSERT_EQ(clock->bars[1].start, 1920u);
    ASSERT_EQ(clock->bars[1].beat, 480u);
    const WindowCase cases[] = {
        {"beat of the 3/8 group", 2400, true, 0, 0},
        {"off the group's beats", 2500, false, 1920, 3360},
        {"second group of the first bar ends the entry", 3300, false, 1920, 3360},
        {"beat of the 2/4 group", 3360 + 960, true, 0, 0},
    };
    check_window_cases(cases, [&](const rhythm::Humanize& h, std::uint64_t t) {
        return humanize_catalog_tick(*clock, song, h, t);
    });
}

TEST(CatalogSwing, GeneratedCellsSwingTheSongAndExplicitEntriesTheirOwnBeat) {
    const auto four = chart_song(4, 4, 2);
    const auto four_clock = build_catalog_clock(four);
    // 7/8 in even eighths: a 2/4 group and a 3/8 group a bar. The second bar starts half a
    // quarter off the song's quarter grid, so its entries swing differently from the song.
    const auto seven = chart_song(7, 8, 2);
    const auto seven_clock =
        build_chart_catalog_clock(seven, 1, sequencer::Pulse::EvenEighths, false);
    const auto seven_doubled =
        build_chart_catalog_clock(seven, 1, sequencer::Pulse::EvenEighths, true);
    ASSERT_TRUE(four_clock && seven_clock && seven_doubled);
    ASSERT_EQ(seven_clock->bars[2].start, 3360u);
    ASSERT_EQ(seven_clock->bars[3].start, 5280u);
    ASSERT_EQ(seven_clock->bars[3].pulse, 480u);
    ASSERT_EQ(seven_doubled->bars[3].pulse, 960u);

    const rhythm::Feel triplet{rhythm::FeelKind::Triplet, 2.0f};
    struct Case {
        const char* name;
        const sequencer::Song* song;
        const CatalogClock* clock;
        std::optional<rhythm::Feel> feel;
        std::uint64_t tick, swung;
    };
    const Case cases[] = {
        {"no feel", &four, &*four_clock, std::nullopt, 480, 480},
        {"generated offbeat eighth", &four, &*four_clock, triplet, 960 + 480, 960 + 640},
        {"generated downbeat", &four, &*four_clock, triplet, 3840, 3840},
        {"explicit 2/4 entry off the quarter grid", &seven, &*seven_clock, triplet, 3360 + 480,
         3360 + 640},
        {"explicit offbeat of the entry's eighth", &seven, &*seven_clock, triplet, 5280 + 240,
         5280 + 320},
        {"explicit beat", &seven, &*seven_clock, triplet, 5280 + 480, 5280 + 480},
        {"doubled entry swings a quarter-long pulse", &seven, &*seven_doubled, triplet,
         5280 + 480, 5280 + 640},
        // The last pulse of a doubled 3/8 group is cut at the group end: its swung position
        // would pass the entry, so it stops at the entry's end.
        {"swung past the entry end", &seven, &*seven_doubled, triplet, 5280 + 960 + 440, 6720},
        {"unplayable ratio leaves the tick", &four, &*four_clock,
         rhythm::Feel{rhythm::FeelKind::Swing, 5.0f}, 480, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = engine_of(BuiltinStyle::Swing);
        engine.groove_feel = c.feel;
        EXPECT_EQ(swing_catalog_tick(*c.clock, *c.song, engine, c.tick), c.swung);
    }
}

// Recipe bass onsets (flag clear) of a composition.
std::set<std::uint64_t> recipe_onsets(const BassOnsets& onsets) {
    std::set<std::uint64_t> out;
    for (const auto& [tick, flag] : onsets)
        if (!flag) out.insert(tick);
    return out;
}

sequencer::Song one_bar_with_chords(std::initializer_list<std::uint64_t> starts) {
    auto song = chart_song(4, 4, 1);
    song.chords.clear();
    std::vector<std::uint64_t> s(starts);
    for (std::size_t i = 0; i < s.size(); ++i) {
        sequencer::Chord chord;
        chord.id = "c" + std::to_string(i);
        chord.symbol = "C";
        chord.start_tick = s[i];
        chord.length_ticks = (i + 1 < s.size() ? s[i + 1] : song.length_ticks) - s[i];
        song.chords.push_back(chord);
    }
    return song;
}

TEST(CatalogBassPositions, BossaNovaAnticipatesTheLastQuarterOfAPulse) {
    // An explicit entry six steps into the pattern puts bossa's steps 12 and 28 on the last
    // quarter of a pulse (ticks 720 and 2640); 16 and 32 fall on 1200 and 3120. The chord starts
    // are bass onsets of their own in bossa nova.
    const CatalogClock clock{{CatalogBar{1, 6, 0, 3840, 960, 0, 960, true, false}}, 0, 960, 0};
    const rhythm::Feel swing{rhythm::FeelKind::Swing, 1.5f};
    const rhythm::Feel triplet{rhythm::FeelKind::Triplet, 2.0f};
    const rhythm::Feel straight{rhythm::FeelKind::Straight, 1.0f};
    struct Case {
        const char* name;
        std::optional<rhythm::Feel> feel;
        std::initializer_list<std::uint64_t> chords;
        std::set<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"swing moves both", swing, {0}, {0, 480, 1200, 2400, 3120}},
        {"triplet moves both", triplet, {0}, {0, 480, 1200, 2400, 3120}},
        {"straight keeps them", straight, {0}, {0, 720, 1200, 2640, 3120}},
        {"no feel keeps them", std::nullopt, {0}, {0, 720, 1200, 2640, 3120}},
        {"a chord start stays; no crossing a chord start", swing, {0, 720, 2500},
         {0, 720, 1200, 2500, 2640, 3120}},
        {"landing on the chord start is no crossing", swing, {0, 2400},
         {0, 480, 1200, 2400, 3120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto song = one_bar_with_chords(c.chords);
        auto engine = engine_of(BuiltinStyle::BossaNova);
        engine.groove_feel = c.feel;
        const auto onsets = catalog_bass_positions(song, engine, GenerationOptions{}, clock);
        ASSERT_TRUE(onsets.has_value());
        EXPECT_EQ(recipe_onsets(*onsets), c.expected);
    }
}

TEST(CatalogBassPositions, OnlyBossaNovaAnticipates) {
    // Samba's steps 6, 14, 22 and 30 sit on the last quarter of every pulse of a 4/4 bar.
    const auto song = chart_song(4, 4, 1);
    const auto clock = build_catalog_clock(song);
    auto engine = engine_of(BuiltinStyle::Samba);
    engine.groove_feel = rhythm::Feel{rhythm::FeelKind::Swing, 1.5f};
    const auto onsets = catalog_bass_positions(song, engine, GenerationOptions{}, *clock);
    ASSERT_TRUE(onsets.has_value());
    const auto got = recipe_onsets(*onsets);
    for (std::uint64_t t : {720, 1680, 2640, 3600}) EXPECT_TRUE(got.contains(t)) << t;
    for (std::uint64_t t : {480, 1440, 2400, 3360}) EXPECT_FALSE(got.contains(t)) << t;
}

}  // namespace
}  // namespace arranger
