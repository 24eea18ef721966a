/*
 * Checks how chart text becomes a song of timed chords: where each chord starts and how long it
 * lasts, which charts and tempos are refused and with what message, and that the largest and
 * smallest allowed inputs still pass. Tables of cases are run through build_chart_grid, and
 * chords_of turns the resulting ticks into beats so the expected values stay readable. The refusal
 * and acceptance tests are a pair: their values sit on either side of the same limits, so a moved
 * limit needs both changed.
 */
#include "player/chart/chart_grid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace player::chart {
namespace {

struct Expected {
    std::string symbol;
    std::uint64_t start;   // beats
    std::uint64_t length;  // beats
};

// One beat is 960 ticks. The integer division would hide a chord that is off the beat by less than
// a beat; the tick-exact length check in the test covers only the end of the song.
std::vector<Expected> chords_of(const sequencer::Song& song) {
    std::vector<Expected> out;
    for (const auto& chord : song.chords) out.push_back({chord.symbol, chord.start_tick / 960, chord.length_ticks / 960});
    return out;
}

bool operator==(const Expected& a, const Expected& b) {
    return a.symbol == b.symbol && a.start == b.start && a.length == b.length;
}

// bars(3) gives "C | C | C": the separator goes before every chord but the first, so no empty bar
// arises.
std::string bars(int count) {
    std::string chart;
    for (int i = 0; i < count; ++i) chart += i ? " | C" : "C";
    return chart;
}

TEST(ChartGrid, SplitsBarsAndChordsOnTheBeatGrid) {
    struct Case {
        std::string chart;
        std::vector<Expected> chords;
    };
    const std::vector<Expected> four_bars = {{"C", 0, 4}, {"G", 4, 4}, {"Am", 8, 4}, {"F", 12, 4}};
    // Without bar lines each chord fills a bar of its own, so "C G Am F" equals the version with
    // lines. With bar lines the chords of a bar share its four beats, and with three chords the
    // first gets the extra beat: 2, 1, 1. A bar line at either edge adds no empty bar.
    const Case cases[] = {
        {"C | G | Am | F", four_bars},
        {"C G Am F", four_bars},
        {"| C | G |", {{"C", 0, 4}, {"G", 4, 4}}},
        {"C G | Am", {{"C", 0, 2}, {"G", 2, 2}, {"Am", 4, 4}}},
        {"C G Am | F", {{"C", 0, 2}, {"G", 2, 1}, {"Am", 3, 1}, {"F", 4, 4}}},
        {"C G Am F | D", {{"C", 0, 1}, {"G", 1, 1}, {"Am", 2, 1}, {"F", 3, 1}, {"D", 4, 4}}},
        {"\xE3\x80\x80 C\xC2\xA0G \n", {{"C", 0, 4}, {"G", 4, 4}}},  // Unicode white space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chart);
        auto song = build_chart_grid(c.chart, 112);
        ASSERT_TRUE(song.has_value()) << song.error().message;
        EXPECT_EQ(chords_of(*song), c.chords);
        EXPECT_EQ(song->name, "Accompaniment");
        // The song ends where its last chord ends: for "C G | Am" that is beat 4 + 4 = 8, or 7680
        // ticks.
        EXPECT_EQ(song->length_ticks, c.chords.back().start * 960 + c.chords.back().length * 960);
        ASSERT_EQ(song->sections.size(), 1u);
        EXPECT_EQ(song->sections[0].end_tick, song->length_ticks);
        EXPECT_EQ(song->chords.back().id, "chord-" + std::to_string(c.chords.size()));
        EXPECT_EQ(song->tempo_bpm, 112.0f);
    }
}

TEST(ChartGrid, RefusesChartsOutsideItsLimits) {
    struct Case {
        std::string chart;
        std::uint16_t bpm;
        std::string_view message;
    };
    // The length case is "C" plus 2048 spaces, 2049 bytes and one too many; the spaces count
    // although they hold no chord. An inner empty bar and a lone bar line are refused for having
    // no chords, while blank text gets a message of its own.
    const Case cases[] = {
        {"C || G", 112, "Enter one to four chords per bar"},
        {"C D E F G | A", 112, "Enter one to four chords per bar"},
        {"", 112, "Enter a chord progression"},
        {" \n\t ", 112, "Enter a chord progression"},
        {"|", 112, "Enter one to four chords per bar"},
        {bars(33), 112, "Too many measures"},
        {"C", 39, "Outside the supported tempo or chart length"},
        {"C", 221, "Outside the supported tempo or chart length"},
        {"C" + std::string(2048, ' '), 112, "Outside the supported tempo or chart length"},
        {"C | " + std::string(49, 'C'), 112, "Chord symbol is too long"},
        {"C | H7", 112, ""},  // the song model's own text, checked below
    };
    for (const Case& c : cases) {
        // Shortened because some of these charts run to thousands of characters.
        SCOPED_TRACE(c.chart.substr(0, 40));
        auto song = build_chart_grid(c.chart, c.bpm);
        ASSERT_FALSE(song.has_value());
        if (c.message.empty()) {
            EXPECT_EQ(song.error().kind, ChartGridErrorKind::Song);
            EXPECT_TRUE(song.error().message.starts_with("invalid chord: ")) << song.error().message;
        } else {
            EXPECT_EQ(song.error().message, c.message);
        }
    }
}

TEST(ChartGrid, AcceptsTheLimitsThemselves) {
    for (const auto& [chart, bpm] : std::vector<std::pair<std::string, std::uint16_t>>{
             {bars(32), 112}, {"C", 40}, {"C", 220}, {"C" + std::string(2047, ' '), 112}}) {
        SCOPED_TRACE(chart.size());
        auto song = build_chart_grid(chart, bpm);
        ASSERT_TRUE(song.has_value()) << song.error().message;
    }
    // 32 bars of four beats at 960 ticks each, so 3840 ticks a bar.
    EXPECT_EQ(build_chart_grid(bars(32), 112)->length_ticks, 32u * 3840u);
}

}  // namespace
}  // namespace player::chart
