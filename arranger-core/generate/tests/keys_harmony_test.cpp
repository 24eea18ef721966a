/*
 * Tests how chord symbols become close keyboard grips and how one grip per chord is then chosen by
 * cost. The small tests fix candidate lists, single costs and tie-breaking with numbers worked by
 * hand. The path test then adds up whole charts with a separate cost function and tries every
 * combination of candidates, so the chooser is compared with a true minimum. Rests take part as
 * empty grips, which cost nothing and cut the link between their neighbours.
 */
#include "arranger/comp/keys/harmony.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "keys_fixtures.hpp"

namespace arranger {
namespace {

using testing_support::keys_song;

// The cost of a whole path, written from the rules rather than from the code.
std::uint64_t reference_path_cost(const std::vector<KeyboardGrip>& path) {
    const auto move = [](const KeyboardGrip& a, const KeyboardGrip& b) -> std::uint64_t {
        if (a.empty() || b.empty()) return 0;
        const int d = std::abs(int{a.back()} - int{b.back()});
        // The top key's move costs 3 per semitone, plus 5 for each semitone past the fourth. A
        // move of 9 gives 27 + 25 = 52 before the nearest-key distances are added.
        std::uint64_t cost = 3 * d + 5 * std::max(d - 4, 0);
        // Both directions are needed because the grips can differ in size. Measured one way only,
        // an added or dropped key could go uncounted.
        for (const auto& [from, to] : {std::pair(&a, &b), std::pair(&b, &a)}) {
            for (int x : *from) {
                // 1000 is larger than any distance between two 8-bit keys, so the first key
                // compared replaces it.
                int best = 1000;
                for (int y : *to) best = std::min(best, std::abs(x - y));
                cost += best;
            }
        }
        return cost;
    };
    const auto place = [](const KeyboardGrip& g) -> std::uint64_t {
        if (g.empty()) return 0;
        const int span = g.back() - g.front();
        // Grips are drawn towards a top of 66 and a bottom of 58, and those narrower than 5
        // semitones pay 3 for each one missing. {60, 64, 67} costs 1 + 2 = 3, while the single key
        // {62} costs 4 + 4 + 15 = 23.
        return std::abs(g.back() - 66) + std::abs(g.front() - 58) + (span < 5 ? 3 * (5 - span) : 0);
    };
    std::uint64_t total = 0;
    // The link skips rests: a rest adds nothing and the chord after it starts afresh.
    for (std::size_t i = 0; i < path.size(); ++i) {
        total += place(path[i]);
        if (i > 0) total += move(path[i - 1], path[i]);
    }
    return total;
}

// Each grip starts on a chord tone from 54 to 67, here 55, 60, 64 and 67, and stacks the other
// tones directly above it. The order by lowest key matters too, since ties later go to the earlier
// candidate.
TEST(KeyboardGrips, CMajorHasItsFourCloseGrips) {
    const auto grips = keyboard_grip_candidates("C");
    ASSERT_TRUE(grips.has_value()) << grips.error();
    EXPECT_EQ(*grips, (std::vector<KeyboardGrip>{
                          {55, 60, 64}, {60, 64, 67}, {64, 67, 72}, {67, 72, 76}}));
}

TEST(KeyboardGrips, OnePitchClassGetsItsOctave) {
    std::vector<KeyboardGrip> grips;
    // Pitch class 7 occurs at 55 and 67 within the allowed range for the lowest key. With no other
    // tone to add, each is doubled an octave higher.
    const std::uint8_t g[] = {7};
    add_close_position_grips(grips, g);
    EXPECT_EQ(grips, (std::vector<KeyboardGrip>{{55, 67}, {67, 79}}));
    // Repeats collapse and a second call adds nothing it already holds.
    const std::uint8_t again[] = {7, 7};
    add_close_position_grips(grips, again);
    EXPECT_EQ(grips.size(), 2u);
}

TEST(KeyboardGrips, EveryCandidateIsCloseAndComplete) {
    for (const char* symbol : {"Am7", "G13", "F#m7b5", "Bbmaj9", "E7#9", "Dsus4", "C/E", "Abdim7"}) {
        SCOPED_TRACE(symbol);
        const auto grips = keyboard_grip_candidates(symbol);
        ASSERT_TRUE(grips.has_value()) << grips.error();
        for (const KeyboardGrip& grip : *grips) {
            EXPECT_TRUE(std::ranges::is_sorted(grip));
            EXPECT_GE(grip.front(), 54);
            EXPECT_LE(grip.front(), 67);
            EXPECT_LE(grip.back() - grip.front(), 12);
            EXPECT_LE(grip.size(), 4u);
        }
    }
}

TEST(KeyboardGrips, UnvoiceableSymbolsAreRefusedByName) {
    EXPECT_EQ(keyboard_grip_candidates("H7").error(), "Cannot voice H7 on the keyboard.");
    EXPECT_EQ(keyboard_grip_candidates("").error(), "Cannot voice  on the keyboard.");
}

TEST(KeyboardVoiceLeading, CostsTheTopMoveAndTheNearestKeys) {
    const KeyboardGrip a{60, 64, 67};
    const KeyboardGrip b{59, 62, 67};
    // The top stays on 67 and costs nothing. From the first grip the nearest keys are 1, 2 and 0
    // away, and from the second again 1, 2 and 0, which makes 6.
    EXPECT_EQ(voice_leading_cost(a, b), 6u);
    EXPECT_EQ(voice_leading_cost(a, {}), 0u);
    // Top 67 to 76: 9 semitones, 5 of them beyond the free 4.
    EXPECT_EQ(voice_leading_cost(KeyboardGrip{67}, KeyboardGrip{76}), 3u * 9 + 5 * 5 + 9 + 9);
}

TEST(KeyboardVoiceLeading, TiesKeepTheEarlierGrip) {
    // 60 and 64 are both two semitones from 62: 3 x 2 + 2 + 2 = 10 either way.
    const std::vector<VoicingLayerEntry> previous = {{{60}, 5, 0}, {{64}, 5, 0}};
    // Each entry already carries a cost of 5, so both reach 5 + 10 = 15 and the index decides. The
    // reversed list below shows that the winner is the earlier position, not the lower key.
    EXPECT_EQ(select_closest_voicing(previous, KeyboardGrip{62}, {}), (ClosestVoicing{15, 0}));
    const std::vector<VoicingLayerEntry> reversed = {{{64}, 5, 0}, {{60}, 5, 0}};
    EXPECT_EQ(select_closest_voicing(reversed, KeyboardGrip{62}, {}), (ClosestVoicing{15, 0}));
    // A cheaper start than any entry stands.
    EXPECT_EQ(select_closest_voicing(previous, KeyboardGrip{62}, {14, 9}), (ClosestVoicing{14, 9}));
    const std::vector<KeyboardGrip> candidates = {{60, 64, 67}, {62}};
    const auto next = extend_voicing_register_costs(previous, candidates);
    ASSERT_EQ(next.size(), 2u);
    // The accumulated cost is the best link, 15, plus the register cost of {62}, 4 + 4 + 15, which
    // makes 38. The last field records which previous entry the link came from.
    EXPECT_EQ(next[1], (VoicingLayerEntry{{62}, 15 + 4 + 4 + 15, 0}));
    const auto song = keys_song({{"C"}});
    const auto grips = build_keyboard_grips(song);
    ASSERT_TRUE(grips.has_value());
    // With one chord only the register cost counts. The four C grips cost 5, 3, 12 and 19 in
    // candidate order, so the second one wins.
    EXPECT_EQ(grips->front().keys, (KeyboardGrip{60, 64, 67}));
}

TEST(KeyboardVoiceLeading, ChoosesACheapestPathFoundByExhaustiveSearch) {
    const std::vector<std::vector<std::string>> charts = {
        {"C", "Am7", "Dm7", "G7", "Cmaj7"},
        {"F#", "N.C.", "C", "Eb13"},
        {"Bb", "E7#9", "N.C.", "N.C.", "Abmaj7"},
    };
    for (const auto& chart : charts) {
        std::vector<testing_support::ChartChord> chords;
        for (const auto& symbol : chart) chords.push_back({symbol, 1920});
        const auto song = keys_song(chords);
        std::vector<std::vector<KeyboardGrip>> options;
        // A rest offers exactly one option, the empty grip. With no option at all the search would
        // never reach the end of the chart, and no minimum would be recorded.
        for (const auto& symbol : chart) {
            options.push_back(symbol == "N.C." ? std::vector<KeyboardGrip>{{}}
                                               : *keyboard_grip_candidates(symbol));
        }
        std::uint64_t best = UINT64_MAX;
        std::vector<KeyboardGrip> path;
        std::function<void(std::size_t)> search = [&](std::size_t i) {
            if (i == options.size()) {
                best = std::min(best, reference_path_cost(path));
                return;
            }
            for (const KeyboardGrip& g : options[i]) {
                path.push_back(g);
                search(i + 1);
                // Takes the grip off again before the next one is tried, so the path always holds
                // one choice for each chord up to the current depth.
                path.pop_back();
            }
        };
        search(0);
        const auto grips = build_keyboard_grips(song);
        ASSERT_TRUE(grips.has_value()) << grips.error();
        std::vector<KeyboardGrip> chosen;
        for (const auto& entry : *grips) chosen.push_back(entry.keys);
        // Costs are compared, not keys, because several paths may share the lowest cost and any of
        // them is a correct answer here.
        EXPECT_EQ(reference_path_cost(chosen), best) << chart.front();
    }
}

TEST(KeyboardVoiceLeading, ARestBreaksTheLink) {
    // Alone, F# sits where its register cost is lowest; after a rest the chord before it has
    // no pull.
    const auto alone = build_keyboard_grips(keys_song({{"F#"}}));
    // C and G lie before the rest in turn. If either still pulled across it, F# could land on a
    // different grip from the one it takes alone.
    const auto after_rest = build_keyboard_grips(keys_song({{"C"}, {"N.C."}, {"F#"}}));
    const auto after_far = build_keyboard_grips(keys_song({{"G"}, {"N.C."}, {"F#"}}));
    ASSERT_TRUE(alone && after_rest && after_far);
    EXPECT_TRUE(after_rest->at(1).keys.empty());
    EXPECT_EQ(after_rest->at(2).keys, alone->front().keys);
    EXPECT_EQ(after_far->at(2).keys, alone->front().keys);
    EXPECT_EQ(after_rest->at(1).symbol, "N.C.");
    EXPECT_EQ(after_rest->at(2).start_tick, 7680u);
    EXPECT_EQ(after_rest->at(2).end_tick, 11520u);
}

TEST(KeyboardVoiceLeading, RefusesMoreHarmoniesThanTheLimit) {
    sequencer::Song song = keys_song({{"C", 1}});
    // The copies all keep the first chord's ticks, so they overlap. One more than the limit must
    // be refused for its count, before anything is said about their positions.
    song.chords.resize(kMaxKeyboardHarmonies + 1, song.chords.front());
    EXPECT_EQ(build_keyboard_grips(song).error(), "Too many harmonies for the keyboard part.");
}

}  // namespace
}  // namespace arranger
