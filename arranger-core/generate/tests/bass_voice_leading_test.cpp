/*
 * Tests the choice of the nearest bass pitch for one pitch class, and the search that picks a
 * whole line at the lowest cost. The search is compared with a brute-force walk: a Line holds one
 * input, exhaustive() finds the best reachable total, and path_total() prices the line that the
 * search returned. Both helpers spell out the same cost weights, so a change to the cost rules has
 * to reach both of them as well as the search. The remaining tests pin the approach rule, the
 * refused inputs and the size limit.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "arranger/accompaniment/generate/catalog_composition/bass.hpp"
#include "arranger/bassline/voice_leading.hpp"
#include "rhythm/humanize_hash.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

TEST(NearestBassPitch, KeepsTheLineCloseAndTakesTheLowerPitchOnATie) {
    struct Case {
        int reference;
        int pitch_class;
        int expected;
    };
    const Case cases[] = {
        {36, 0, 36},   // C at its own pitch
        {36, 7, 31},   // G1 lies 5 below, G2 7 above
        {37, 7, 31},   // 6 either way: the lower one
        {35, 11, 35},  // B1, the octave figure's base before its +12
        {0, 4, 28},    // far below the register: its floor
        {127, 6, 54},  // far above: its ceiling
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reference << " class " << c.pitch_class);
        EXPECT_EQ(nearest_bass_pitch(c.reference, c.pitch_class), c.expected);
    }
    // The octave figure adds 12 to its base, so a base of 35 puts the upper note at 47.
    EXPECT_EQ(nearest_bass_pitch(35, 11) + 12, 47);
}

TEST(NearestBassPitch, ClassOutsideTheOctaveIsABrokenInvariant) {
    for (const int pitch_class : {-1, 12}) {
        // A class outside 0 to 11 must throw instead of returning a pitch. FAIL() leaves the test
        // at once, so class 12 is not tried if -1 is accepted.
        try {
            nearest_bass_pitch(36, pitch_class);
            FAIL() << "class " << pitch_class << " accepted";
        } catch (const support::InternalError& error) {
            EXPECT_STREQ(error.what(), "internal error: two octaves contain every class");
        }
    }
}

// One voice-leading problem as three parallel lists with an entry per note. Bit k of an allowed
// set admits pitch class k, so 1U << 7 admits only G.
struct Line {
    std::vector<std::uint8_t> pitches;
    std::vector<PitchClassSet> allowed;
    std::vector<char> approach;  // vector<bool> has no span

    // The span borrows the storage of approach, so it must not outlive the Line or be kept across
    // a push_back.
    std::span<const bool> marks() const {
        return {reinterpret_cast<const bool*>(approach.data()), approach.size()};
    }
};

// Every path through every candidate, scored from the rules rather than the search: the lowest
// total and the lowest final pitch among the paths that reach it.
struct Optimum {
    // The largest long lets the first complete path replace it.
    long total = LONG_MAX;
    // Stays -1 when no path reaches the end, which is how the caller recognises an unsolvable
    // line.
    int last = -1;
};

// Depth-first walk over the register. For written pitches 36, 36, 31 with sets C, C, G and the
// middle note marked as an approach, the best path is 36, 33, 31. The 33 costs 6 for distance, 24
// for leaving its class and 12 for the leap; the 31 costs 8 for its leap, giving 50 in all.
Optimum exhaustive(const Line& line, int low, int high) {
    const std::size_t n = line.pitches.size();
    Optimum best;
    std::vector<int> path(n);
    std::function<void(std::size_t, long)> walk = [&](std::size_t i, long total) {
        if (i == n) {
            // On equal totals the lower final pitch wins, so the result does not depend on the
            // order in which paths are visited.
            if (total < best.total || (total == best.total && path[n - 1] < best.last))
                best = {total, path[n - 1]};
            return;
        }
        for (int p = low; p <= high; ++p) {
            // An approach mark frees a note from its set only if another note follows to resolve
            // it; on the last note the mark has no effect.
            const bool any = line.approach[i] && i + 1 < n;
            if (!any && ((line.allowed[i] >> (p % 12)) & 1U) == 0) continue;
            // Two points per semitone away from the written pitch, plus 24 for changing its pitch
            // class. An octave shift therefore costs 24 as well, by distance alone.
            long step = 2L * std::abs(p - line.pitches[i]) + (p % 12 != line.pitches[i] % 12 ? 24 : 0);
            if (i > 0) {
                const int leap = std::abs(p - path[i - 1]);
                // The mark on the previous note decides the permitted leap: one or two semitones
                // out of an approach, otherwise at most a fifth, with a repeated pitch allowed.
                if (line.approach[i - 1] ? (leap < 1 || leap > 2) : leap > 7) continue;
                // Movement costs four points a semitone, and standing still costs 5, a little more
                // than a semitone step.
                step += 4L * leap + (leap == 0 ? 5 : 0);
            }
            path[i] = p;
            walk(i + 1, total + step);
        }
    };
    walk(0, 0);
    return best;
}

// Prices a finished path with the weights used in exhaustive(). It only adds up costs and does not
// test whether the leaps or classes are permitted.
long path_total(const Line& line, const std::vector<std::uint8_t>& path) {
    long total = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int p = path[i];
        total += 2L * std::abs(p - line.pitches[i]) + (p % 12 != line.pitches[i] % 12 ? 24 : 0);
        if (i > 0) {
            const int leap = std::abs(p - path[i - 1]);
            total += 4L * leap + (leap == 0 ? 5 : 0);
        }
    }
    return total;
}

TEST(VoiceLeadBassLine, MatchesAnExhaustiveSearchOnRandomLines) {
    constexpr int kLow = 28;
    constexpr int kHigh = 40;
    int solved = 0;
    int refused = 0;
    for (std::uint64_t trial = 0; trial < 300; ++trial) {
        // Draws depend only on trial and position, so a failing trial can be repeated by its
        // number. The positions used below are spaced by ten and a line has at most four notes, so
        // no two draws of a trial share a position.
        const auto draw = [&](std::uint64_t position, int range) {
            return static_cast<int>(rhythm::seeded_unit(trial, position, 0x5445535455ULL) * range);
        };
        Line line;
        // One to four notes over 13 pitches keep the walk to at most 13^4 = 28561 paths a trial.
        const std::size_t n = 1 + static_cast<std::size_t>(draw(0, 4));
        for (std::size_t i = 0; i < n; ++i) {
            line.pitches.push_back(static_cast<std::uint8_t>(kLow + draw(10 + i, kHigh - kLow + 1)));
            // Mostly single classes, sometimes chords of classes, as the catalog line writes them.
            PitchClassSet set = static_cast<PitchClassSet>(1U << (line.pitches.back() % 12));
            // About one note in three gets a random non-empty set of the 12 class bits, which may
            // leave out the class of its written pitch.
            if (draw(20 + i, 3) == 0) set = static_cast<PitchClassSet>(1 + draw(30 + i, 4095));
            line.allowed.push_back(set);
            line.approach.push_back(draw(40 + i, 4) == 0);
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const auto result = voice_lead_bass_line(line.pitches, line.allowed, line.marks(), kLow, kHigh);
        const Optimum expected = exhaustive(line, kLow, kHigh);
        // When the walk finds no path, the search has to refuse too, instead of returning its best
        // attempt.
        if (expected.last < 0) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, "no bass position found");
            ++refused;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error().message;
        ASSERT_EQ(result->size(), n);
        // Different paths can share the lowest total, so the total and the final pitch are
        // compared, not the whole path.
        EXPECT_EQ(path_total(line, *result), expected.total);
        EXPECT_EQ(result->back(), expected.last);
        for (std::size_t i = 0; i < n; ++i) {
            const int p = (*result)[i];
            EXPECT_TRUE(p >= kLow && p <= kHigh);
            if (!(line.approach[i] && i + 1 < n)) {
                EXPECT_TRUE((line.allowed[i] >> (p % 12)) & 1U) << "note " << i;
            }
        }
        ++solved;
    }
    EXPECT_GT(solved, 200);  // the table exercises both roads
    EXPECT_GT(refused, 0);
}

TEST(VoiceLeadBassLine, ApproachResolvesByAStepAndAnyPitchMayApproach) {
    // C (36) approaching G (31 or 43): the approach may leave its class but must land a step away.
    Line line{{36, 36, 31}, {1U << 0, 1U << 0, 1U << 7}, {0, 1, 0}};
    const auto result = voice_lead_bass_line(line.pitches, line.allowed, line.marks(), 28, 55);
    ASSERT_TRUE(result.has_value());
    const int leap = std::abs((*result)[2] - (*result)[1]);
    EXPECT_TRUE(leap == 1 || leap == 2);
    EXPECT_EQ((*result)[2] % 12, 7);
}

TEST(VoiceLeadBassLine, RefusesBadRegistersAndSets) {
    const std::vector<std::uint8_t> pitches{36, 38};
    // Bit 0 is C and bit 2 is D, matching the written 36 and 38, so each case below breaks one
    // thing in an otherwise solvable line.
    const std::vector<PitchClassSet> allowed{1, 4};
    const bool marks[] = {false, false};
    struct Case {
        const char* what;
        std::vector<PitchClassSet> allowed;
        std::uint8_t low;
        std::uint8_t high;
        std::size_t marks;
    };
    // The span limit is 36 semitones: 20 to 57 spans 37 and is refused, while 19 to 55 spans 36
    // and passes below. In the last case the register 36 to 40 holds classes 0 to 4, so the second
    // note, restricted to class 11, has nowhere to go.
    const Case cases[] = {
        {"empty set", {1, 0}, 28, 55, 2},
        {"set above 4095", {1, 4096}, 28, 55, 2},
        {"inverted register", {1, 4}, 55, 28, 2},
        {"register over three octaves", {1, 4}, 20, 57, 2},
        {"register above MIDI", {1, 4}, 100, 128, 2},
        {"lists of different lengths", {1, 4}, 28, 55, 1},
        {"no class in range", {1, 1U << 11}, 36, 40, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = voice_lead_bass_line(pitches, c.allowed,
                                                 std::span<const bool>(marks, c.marks), c.low, c.high);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, BassLineErrorKind::NoBassPosition);
        EXPECT_EQ(result.error().message, "no bass position found");
    }
    // The widest register is allowed; an empty line is an empty answer.
    EXPECT_TRUE(voice_lead_bass_line(pitches, allowed, marks, 19, 55).has_value());
    EXPECT_TRUE(voice_lead_bass_line({}, {}, {}, 28, 55).value().empty());
}

TEST(VoiceLeadBassLine, RefusesMoreThan65536Notes) {
    // Every note is C with only C allowed and no approach marks, so the line is trivially solvable
    // and its length alone can cause the refusal. Dropping one note gives exactly 65536, which is
    // still accepted.
    const std::vector<std::uint8_t> pitches(65537, 36);
    const std::vector<PitchClassSet> allowed(65537, 1);
    const std::vector<char> marks(65537, 0);
    const std::span<const bool> view(reinterpret_cast<const bool*>(marks.data()), marks.size());
    EXPECT_FALSE(voice_lead_bass_line(pitches, allowed, view, 28, 55).has_value());
    EXPECT_TRUE(voice_lead_bass_line(std::span(pitches).first(65536),
                                     std::span(allowed).first(65536), view.first(65536), 28, 55)
                    .has_value());
}

}  // namespace
}  // namespace arranger
