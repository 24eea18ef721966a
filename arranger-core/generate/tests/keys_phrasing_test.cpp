/*
 * Tests how chosen grips are turned into timed notes, damper spans and silences for one section.
 * Most tests build a one-section song, let the harmony code choose its grips and phrase them
 * through a throwing helper, then compare exact ticks or keys. The settings start out steady and
 * unhumanized, so onsets can be worked out by hand, and a test changes only the controls it is
 * about. The last tests call the phrasing function directly, because they expect a refusal.
 */
#include "arranger/comp/keys/phrasing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "arranger/comp/keys/harmony.hpp"
#include "keys_fixtures.hpp"

namespace arranger {
namespace {

using testing_support::keys_settings;
using testing_support::keys_song;
using testing_support::reference_hash;

// Both steps can fail. Either failure is thrown with its message, so a test that expects notes
// stops at the cause and does not go on with an empty performance.
KeyboardPerformance phrase(const sequencer::Song& song, const KeyboardSettings& settings) {
    const auto grips = build_keyboard_grips(song);
    if (!grips) throw std::logic_error(grips.error());
    auto performance = phrase_keyboard_section(song, *grips, settings);
    if (!performance) throw std::logic_error(performance.error());
    return *performance;
}

std::vector<std::uint64_t> starts(const KeyboardPerformance& p) {
    // The set merges the keys of one chord into a single start and sorts the ticks, so expected
    // lists name strikes and not notes.
    std::set<std::uint64_t> ticks;
    for (const KeyboardNote& n : p.notes) ticks.insert(n.start_tick);
    return {ticks.begin(), ticks.end()};
}

std::vector<std::uint8_t> keys_at(const KeyboardPerformance& p, std::uint64_t tick) {
    std::vector<std::uint8_t> keys;
    // Keys are returned in the order the performance stores them, unsorted, so the tests that use
    // this also fix the order within a strike.
    for (const KeyboardNote& n : p.notes) {
        if (n.start_tick == tick) keys.push_back(n.key);
    }
    return keys;
}

// A seed whose bar-0 segment hash of grip 0 has the wanted parity.
std::uint64_t seed_with_parity(std::uint32_t parity) {
    // The search has no upper bound and ends at the first match. The parity it finds holds for
    // position 0 and grip 0 only; later bars or chords may hash differently with the same seed.
    for (std::uint64_t seed = 1;; ++seed) {
        if (reference_hash(0, seed, 0) % 2 == parity) return seed;
    }
}

TEST(KeyboardPhrasing, OneBarOfFourFourHasEightOnsets) {
    // Pattern 2 at tier 1 strikes one key on every onset.
    const auto p = phrase(keys_song({{"C"}}), keys_settings(2, 1));
    EXPECT_EQ(starts(p), (std::vector<std::uint64_t>{0, 480, 960, 1440, 1920, 2400, 2880, 3360}));
    EXPECT_EQ(p.notes.size(), 8u);
}

TEST(KeyboardPhrasing, TheSegmentHashParityPlacesTheMiddleStrike) {
    for (const std::uint32_t parity : {0u, 1u}) {
        SCOPED_TRACE(parity);
        KeyboardSettings settings = keys_settings(1, 1);
        settings.seed = seed_with_parity(parity);
        const auto p = phrase(keys_song({{"C"}}), settings);
        EXPECT_EQ(keys_at(p, 0), (std::vector<std::uint8_t>{60, 64, 67}));
        // An even hash repeats the whole grip halfway through the bar, at 1920. An odd one brings
        // the second strike forward to 1440 and leaves out the lowest key.
        if (parity == 0) {
            EXPECT_EQ(starts(p), (std::vector<std::uint64_t>{0, 1920}));
            EXPECT_EQ(keys_at(p, 1920), (std::vector<std::uint8_t>{60, 64, 67}));
        } else {
            EXPECT_EQ(starts(p), (std::vector<std::uint64_t>{0, 1440}));
            EXPECT_EQ(keys_at(p, 1440), (std::vector<std::uint8_t>{64, 67}));
        }
    }
}

TEST(KeyboardPhrasing, TheLastOnsetExtraNeedsDensityAndAFollowingChord) {
    KeyboardSettings settings = keys_settings(1, 1);
    settings.density = 1.0f;
    // Even parity keeps the other strikes at 0 and 1920, so whatever sounds at 3360, the last
    // eighth of the bar, can only be the extra strike.
    settings.seed = seed_with_parity(0);
    const auto two_chords = phrase(keys_song({{"C"}, {"F"}}), settings);
    EXPECT_EQ(keys_at(two_chords, 3360).size(), 2u);
    // Same settings and density, but no chord comes after this one, so there is nothing to lead
    // into and the last eighth stays empty.
    const auto last_chord = phrase(keys_song({{"C"}}), settings);
    EXPECT_TRUE(keys_at(last_chord, 3360).empty());
}

TEST(KeyboardPhrasing, ARestIsOneSilenceAndNoDamper) {
    const auto p = phrase(keys_song({{"C"}, {"N.C.", 1920}, {"G"}}), keys_settings(1, 0));
    EXPECT_EQ(p.silences, (std::vector<KeyboardSpan>{{3840, 5760}}));
    // The pedal goes down 60 ticks after a chord starts and comes up 80 before it ends: 3840 - 80
    // = 3760, then 5820 to 9520 for G. The rest between them gets no span of its own.
    EXPECT_EQ(p.dampers, (std::vector<KeyboardSpan>{{60, 3760}, {5760 + 60, 9600 - 80}}));
    for (const KeyboardNote& n : p.notes) EXPECT_TRUE(n.end_tick <= 3840 || n.start_tick >= 5760);
}

TEST(KeyboardPhrasing, DampersFollowLengthTouchPatternAndPush) {
    struct Case {
        const char* name;
        std::vector<testing_support::ChartChord> chart;
        KeyboardSettings settings;
        std::vector<KeyboardSpan> dampers;
    };
    // 120 BPM at 960: 1.92 ticks per ms, so push 0.5 is nearest(17.28) = 17 ticks.
    const std::vector<Case> cases = {
        {"no push", {{"C"}}, keys_settings(1, 0), {{60, 3760}}},
        {"pushed", {{"C"}}, keys_settings(1, 0, 1, 0.5f), {{60 + 17, 3840 - 80 - 17}}},
        {"laid back", {{"C"}}, keys_settings(1, 0, 1, -0.5f), {{60 - 17, 3840 - 80 + 17}}},
        {"shorter than a quarter", {{"C", 959}}, keys_settings(1, 0), {}},
        {"exactly a quarter", {{"C", 960}}, keys_settings(1, 0), {{60, 880}}},
        {"bounce", {{"C"}}, keys_settings(1, 0, 2), {}},
        {"pattern 3", {{"C"}}, keys_settings(3, 0), {}},
    };
    // Push moves both pedal edges inwards by 17 ticks, to 77 and 3743, and laying back moves them
    // outwards to 43 and 3777. A chord of 959 ticks gets no pedal and one of 960 does, so a full
    // quarter is the shortest that qualifies.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(phrase(keys_song(c.chart), c.settings).dampers, c.dampers);
    }
}

TEST(KeyboardPhrasing, CompoundMetersAreNeverSwung) {
    KeyboardSettings swung = keys_settings(2, 1);
    swung.feel_kind = 1;
    swung.swing_ratio = 2.0f;
    // The 6/8 bar is 2880 ticks, six eighths of 480. The same swung settings are used for both
    // meters, so the meter alone explains why these eighths stay even.
    const auto six_eight = phrase(keys_song({{"C", 2880}}, {6, 8, {}}), swung);
    EXPECT_EQ(starts(six_eight), (std::vector<std::uint64_t>{0, 480, 960, 1440, 1920, 2400}));
    // In 4/4 the off-beat eighths move to two thirds of the beat at ratio 2.
    const auto four_four = phrase(keys_song({{"C"}}), swung);
    EXPECT_EQ(starts(four_four), (std::vector<std::uint64_t>{0, 640, 960, 1600, 1920, 2560, 2880, 3520}));
}

TEST(KeyboardPhrasing, StrikesStayFiftyMillisecondsApart) {
    // 96 ticks per quarter at 320 BPM: 0.512 ticks per ms, so strikes need 26 ticks; rate 2
    // puts onsets 24 ticks apart and every other one is skipped.
    KeyboardSettings settings = keys_settings(2, 1);
    settings.rate = 2.0f;
    const auto p = phrase(keys_song({{"C", 384}}, {}, 96, 320.0f), settings);
    // After the strike at 0, the onset at 24 is closer than 26 ticks and is dropped, while the one
    // at 48 is far enough away. The same happens after each strike.
    EXPECT_EQ(starts(p), (std::vector<std::uint64_t>{0, 48, 96, 144, 192, 240, 288, 336}));
}

TEST(KeyboardPhrasing, ASingleKeyGripPlaysThatKeyInEveryMode) {
    const sequencer::Song song = keys_song({{"C"}, {"C"}});
    // These grips are written by hand because the voicing code would not give C a single key.
    // Their spans still have to match the song's two chords.
    const std::vector<KeyboardChordEntry> grips = {{"C", {60}, 0, 3840}, {"C", {72}, 3840, 7680}};
    for (const std::uint8_t pattern : {1, 2}) {
        SCOPED_TRACE(pattern);
        const auto p = phrase_keyboard_section(song, grips, keys_settings(pattern, 2));
        ASSERT_TRUE(p.has_value()) << p.error();
        // Guards the loop below, which would pass without checking anything if no notes had been
        // written.
        ASSERT_GT(p->notes.size(), 4u);
        for (const KeyboardNote& n : p->notes) EXPECT_EQ(n.key, n.start_tick < 3840 ? 60 : 72);
    }
}

TEST(KeyboardPhrasing, SteadyTimingStartsEveryNoteOnItsOnset) {
    KeyboardSettings settings = keys_settings(1, 2, 0, 0.0f);
    // Humanizing is turned fully up, so it is the steady timing flag that has to keep each start
    // on the 480-tick grid.
    settings.humanize = 1.0f;
    const auto p = phrase(keys_song({{"C"}, {"Am7"}}), settings);
    for (const KeyboardNote& n : p.notes) EXPECT_EQ(n.start_tick % 480, 0u);
}

TEST(KeyboardPhrasing, VelocitiesStayInTheirRange) {
    // Level, touch and push are taken to their extremes together, with steady timing off and
    // humanizing full, since velocity adjustments that add up are what could leave the range of 18
    // to 119.
    for (const float level : {0.0f, 1.0f}) {
        for (const std::uint8_t touch : {0, 1, 2, 3}) {
            for (const float push : {-1.0f, 1.0f}) {
                KeyboardSettings settings = keys_settings(1, 2, touch, push);
                settings.level = level;
                settings.steady_timing = 0;
                settings.humanize = 1.0f;
                const auto p = phrase(keys_song({{"C"}, {"G7"}, {"Am"}}, {}, 960, 120.0f, 4), settings);
                for (const KeyboardNote& n : p.notes) {
                    EXPECT_GE(n.velocity, 18);
                    EXPECT_LE(n.velocity, 119);
                }
            }
        }
    }
}

TEST(KeyboardPhrasing, RefusesPastItsBudgets) {
    // 69905 bars of eight onsets: the onset budget runs out first.
    const auto long_song = keys_song({{"C", 268435200}});
    const auto grips = build_keyboard_grips(long_song);
    ASSERT_TRUE(grips.has_value());
    EXPECT_EQ(phrase_keyboard_section(long_song, *grips, keys_settings(4, 0)).error(),
              "Keyboard arrangement exceeds the event limit.");
    // Bars of one quarter: two onsets each, and every bar strikes the whole grip once.
    const auto quarters = keys_song({{"C", 960 * 90000}}, {1, 4, {}});
    EXPECT_EQ(phrase_keyboard_section(quarters, *build_keyboard_grips(quarters), keys_settings(1, 0)).error(),
              "Too many keyboard notes.");
}

TEST(KeyboardPhrasing, RefusesAGripOutsideTheClock) {
    const auto song = keys_song({{"C"}});
    // The grip ends one tick after the song's 3840, the smallest overrun. Grips passed in directly
    // are checked against the song's timeline, and the message names both ranges.
    const std::vector<KeyboardChordEntry> grips = {{"C", {60, 64, 67}, 0, 3841}};
    EXPECT_EQ(phrase_keyboard_section(song, grips, keys_settings(1, 1)).error(),
              "range 0..3841 is outside timeline 0..3840");
}

}  // namespace
}  // namespace arranger
