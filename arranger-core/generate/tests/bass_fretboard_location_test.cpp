/*
 * Checks the fretboard cost rules on single moves with known costs, then on 300 random lines
 * against the solver. A candidate fixes one way to play a note, and the transition cost prices the
 * move from one candidate to the next or refuses it. The first test mostly goes through
 * locate_bass_note_on_fretboard, which wraps that cost with a tick and a note index. The second
 * runs its own shortest-path search over the same transition cost, so the solver and the cost
 * function cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "arranger/accompaniment/generate/catalog_reachability/location.hpp"
#include "catalog_fixtures.hpp"

namespace arranger {
namespace {

using testing::chart_song;

constexpr HandLimits kElectric{30, 60, 8, 18, 4, 12, PickingTechnique::Fingerstyle, false};

BassEvent note(std::uint64_t start, std::uint64_t length, int pitch,
               NoteRole role = NoteRole::Root) {
    BassEvent e;
    e.start_tick = start;
    e.length = length;
    e.pitch = static_cast<std::uint8_t>(pitch);
    e.role = role;
    e.required = true;
    return e;
}

// Strings count from 1 at the lowest, and the pitch is the open string plus the fret: string 2,
// fret 3 is 33 + 3 = 36. The leading flag is true only for a stopped string. A stopped note's
// finger is counted from the hand position, so fret 5 with the hand at 3 gives finger 3.
FretboardCandidate fingering(int string, int fret, int hand, int pluck) {
    static constexpr int kOpen[] = {28, 33, 38, 43};
    return {fret != 0, static_cast<std::uint8_t>(fret + 1 - hand), static_cast<std::uint8_t>(pluck),
            static_cast<std::uint8_t>(kOpen[string - 1] + fret), static_cast<std::uint8_t>(string),
            static_cast<std::uint8_t>(fret), static_cast<std::uint8_t>(hand)};
}

TEST(LocateBassNoteOnFretboard, CostsTheMoveFromTheCurrentFingering) {
    // 120 BPM at 960 ticks a quarter: one millisecond is 1.92 ticks. The held C2 ends 60 ticks
    // before the next onset.
    const std::vector<BassEvent> events{note(0, 900, 36), note(960, 900, 38)};
    const FretboardCandidate c2 = fingering(2, 3, 3, 0);
    struct Case {
        const char* what;
        FretboardCandidate to;
        std::optional<PhraseRelease> release;
        std::optional<std::uint64_t> cost;
    };
    // Each row moves from C on string 2, fret 3 to the second note, 38, and a cost of nullopt
    // means the move is refused. A release of 32 ms is about 61 ticks, which covers the 10 that
    // the shift lacks. The last row fails because string 2, fret 4 sounds 37.
    const Case cases[] = {
        {"same hand, other finger", fingering(2, 5, 3, 1), std::nullopt, 0},
        {"open string, same pluck, one string over", fingering(3, 0, 3, 0), std::nullopt, 2 + 5},
        // Two frets of shift take 70 ticks; 60 are free, so C2 must let go 10 ticks early.
        {"shift needs a release", fingering(2, 5, 5, 1), std::nullopt, std::nullopt},
        {"shift within the release", fingering(2, 5, 5, 1), PhraseRelease{32, 50}, 40 + 1},
        {"shift beyond a 0 ms release", fingering(2, 5, 5, 1), PhraseRelease{0, 100}, std::nullopt},
        {"other pitch", fingering(2, 4, 3, 1), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BassLayerContext context{kElectric, 960, 120.0f, c.release, 7680, events,
                                       BassHandPosition{0, c2}};
        const auto located = locate_bass_note_on_fretboard(context, 1, c.to);
        ASSERT_EQ(located.has_value(), c.cost.has_value());
        if (!located) continue;
        EXPECT_EQ(*located, (BassNoteLocation{960 + 7680, 1, *c.cost}));
    }
    // The location checks say nothing about the trim, so the same shift goes to the cost function
    // directly: 70 ticks needed less 60 free leaves 10.
    const auto released = fretboard_transition_cost(kElectric, 960, 120.0f, PhraseRelease{32, 50},
                                                    events[0], c2, events[1], fingering(2, 5, 5, 1));
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(released->trim, 10u);

    // Before any note the hand position is the cost; indices and ticks out of range find nothing.
    BassLayerContext first{kElectric, 960, 120.0f, std::nullopt, 0, events, std::nullopt};
    EXPECT_EQ(locate_bass_note_on_fretboard(first, 0, c2), (BassNoteLocation{0, 0, 3}));
    EXPECT_FALSE(locate_bass_note_on_fretboard(first, 2, c2).has_value());
    // Adding the note's 960 to the largest 64-bit offset would wrap round, so no location comes
    // back.
    first.tick_offset = std::numeric_limits<std::uint64_t>::max();
    EXPECT_FALSE(locate_bass_note_on_fretboard(first, 1, fingering(2, 5, 3, 1)).has_value());
}

// Every fingering the solver may choose for a pitch, built here from the open strings.
std::vector<FretboardCandidate> fingerings_of(int pitch, const HandLimits& limits) {
    std::vector<FretboardCandidate> out;
    for (int string = 1; string <= 4; ++string) {
        const int fret = pitch - fingering(string, 0, 1, 0).pitch;
        if (fret < 0 || fret > 12) continue;
        // An open string needs no finger, so the hand may rest at any of the twelve positions,
        // which with two plucks gives 24 candidates. A stopped fret must lie under the hand, from
        // the hand position up to hand_width - 1 frets above it.
        for (int hand = 1; hand <= 12; ++hand)
            if (fret == 0 || (hand <= fret && fret <= hand + limits.hand_width - 1))
                for (int pluck = 0; pluck < 2; ++pluck) out.push_back(fingering(string, fret, hand, pluck));
    }
    return out;
}

TEST(FretboardTransitionCost, AgreesWithTheSolverOnRandomLines) {
    // A plain dynamic programme over every fingering, with the transition cost as its only
    // rule, must find the solver's optimum, and the solver's path must cost exactly that.
    const sequencer::Song song = chart_song(4, 4, 8);  // 120 BPM
    // The fixed seed gives the same lines on every run, so a failing line number can be
    // reproduced.
    std::mt19937_64 random(25);
    const std::uint64_t gaps[] = {60, 120, 240, 480, 960};
    const NoteRole roles[] = {NoteRole::Root, NoteRole::Approach, NoteRole::PassingTone,
                              NoteRole::Octave, NoteRole::Fifth};
    int solved = 0;
    for (int line_number = 0; line_number < 300; ++line_number) {
        SCOPED_TRACE(::testing::Message() << "line " << line_number);
        // The release alternates by twos and the tempo ceiling by threes, so all four pairings
        // come up in every six lines.
        const std::optional<PhraseRelease> release =
            line_number % 2 ? std::optional<PhraseRelease>{PhraseRelease{32, 50}} : std::nullopt;
        const float ceiling = line_number % 3 ? 200.0f : 120.0f;
        std::vector<BassEvent> events;
        std::uint64_t tick = 0;
        int pitch = 28 + int(random() % 28);
        for (int i = 0; i < 8; ++i) {
            const std::uint64_t gap = gaps[random() % 5];
            const std::uint64_t length = random() % 2 ? gap : gap * 3 / 4;
            events.push_back(note(tick, length, pitch, roles[random() % 5]));
            // The clamp keeps every pitch playable at or below fret 12, the highest being 43 + 12
            // = 55 on string 4. A pitch outside would give an empty layer.
            pitch = std::clamp(pitch + int(random() % 15) - 7, 28, 55);
            tick += gap;
        }

        std::vector<std::vector<FretboardCandidate>> layers;
        // best[i][b] is the lowest cost of a path that ends with note i on candidate b, and
        // UINT64_MAX marks a candidate that no path reaches.
        std::vector<std::vector<std::uint64_t>> best;
        for (std::size_t i = 0; i < events.size(); ++i) {
            layers.push_back(fingerings_of(*events[i].pitch, kElectric));
            best.emplace_back(layers[i].size(), UINT64_MAX);
            for (std::size_t b = 0; b < layers[i].size(); ++b) {
                if (i == 0) {
                    best[i][b] = layers[i][b].hand_position;
                    continue;
                }
                for (std::size_t a = 0; a < layers[i - 1].size(); ++a) {
                    // Adding a cost to UINT64_MAX would wrap to a small number and make a dead end
                    // look cheap.
                    if (best[i - 1][a] == UINT64_MAX) continue;
                    const auto t = fretboard_transition_cost(kElectric, 960, ceiling, release,
                                                             events[i - 1], layers[i - 1][a],
                                                             events[i], layers[i][b]);
                    if (t) best[i][b] = std::min(best[i][b], best[i - 1][a] + t->cost);
                }
            }
        }
        const std::uint64_t optimum = *std::min_element(best.back().begin(), best.back().end());

        // The solver works on its own copy, so the costs added up again below use the same events
        // as the search above.
        std::vector<BassEvent> copy = events;
        const auto solution = solve_fretboard_reachability(kElectric, song, copy, ceiling, release);
        ASSERT_EQ(solution.has_value(), optimum != UINT64_MAX);
        if (!solution) continue;
        ++solved;
        const auto& placements = solution->placements;
        ASSERT_EQ(placements.size(), events.size());
        std::uint64_t cost = placements[0].candidate.hand_position;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> shortened;
        for (std::size_t k = 1; k < placements.size(); ++k) {
            const auto t = fretboard_transition_cost(kElectric, 960, ceiling, release, events[k - 1],
                                                     placements[k - 1].candidate, events[k],
                                                     placements[k].candidate);
            ASSERT_TRUE(t.has_value()) << "step " << k;
            cost += t->cost;
            // The trim comes off the earlier note of the pair, hence the index k - 1.
            if (t->trim > 0) shortened.emplace_back(k - 1, t->trim);
        }
        // Different paths can tie, so the test compares total cost and not the fingerings
        // themselves.
        EXPECT_EQ(cost, optimum);
        EXPECT_EQ(solution->shortened, shortened);
    }
    // Both outcomes occur: the lines are neither all easy nor all impossible.
    EXPECT_GT(solved, 30);
    EXPECT_LT(solved, 300);
}

}  // namespace
}  // namespace arranger
