/*
 * Checks how a groove request and a chord span become timed drum hits. Most tests take a preset
 * request, pin its tempo to 120 BPM, clock a span of 4/4 bars starting at second zero, and turn
 * hit starts back into beats to compare them with a grid. The grids are sets, so they show which
 * positions occur but not how often; tests that care about counts, levels or exact times walk the
 * hits themselves. The last tests cover refusals, the warning for an empty result, and the values
 * that presets supply.
 */
#include "arranger/groove/clocking.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace arranger {
namespace {

using P = sequencer::DrumPiece;

// At 120 BPM a beat lasts half a second, so beats are seconds x 2.
constexpr float kTempo = 120.0f;

// Preset 0 carries no tempo and clocking refuses a request without one, so the tempo is set for
// each kind. The beat arithmetic below also needs it to be 120, where kind 1 would bring 128.
GrooveRequest request_for(std::uint8_t kind) {
    GrooveRequest request = groove_request_for(kind);
    request.tempo = kTempo;
    return request;
}

// Four beats of half a second make a bar two seconds, so bars(8) ends at 16.0. Starting at zero is
// what lets a beat number modulo four give the place in the bar.
TimedChord bars(double count) { return TimedChord{"C", 0.0f, static_cast<float>(count * 2.0)}; }

std::vector<GrooveHit> clock(const GrooveRequest& request, double bar_count = 8,
                             std::uint8_t section_kind = 9, bool first = false) {
    const TimedChord chord = bars(bar_count);
    auto hits = clock_chord_span(chord, request, "A", chord.start_seconds, chord.end_seconds,
                                 section_kind, first);
    // EXPECT, because gtest's ASSERT macros cannot return from a function with a result. A refusal
    // marks the test failed and yields no hits, so loops over them then check nothing more.
    EXPECT_TRUE(hits) << hits.error().message;
    return hits ? *hits : std::vector<GrooveHit>{};
}

double beat_of(const GrooveHit& hit) { return static_cast<double>(hit.start_seconds) * 2.0; }

// Offsets inside the beat (0..1) at which `piece` plays.
std::set<long> offsets_in_beat(const std::vector<GrooveHit>& hits, P piece, long parts) {
    std::set<long> out;
    for (const GrooveHit& h : hits)
        if (h.piece == piece) {
            const double b = beat_of(h);
            // The nudge inside floor keeps a beat that rounded down to 2.9999999 in beat 3, giving
            // offset 0; without it the offset would come out as `parts`, for example 6 of 6.
            out.insert(std::lround((b - std::floor(b + 1e-6)) * static_cast<double>(parts)));
        }
    return out;
}

// Beat positions inside the bar (in sixteenths) at which `piece` plays.
std::set<long> sixteenths_in_bar(const std::vector<GrooveHit>& hits, P piece) {
    std::set<long> out;
    for (const GrooveHit& h : hits)
        if (h.piece == piece) out.insert(std::lround(beat_of(h) * 4.0) % 16);
    return out;
}

TEST(GrooveClocking, EveryPresetFillsEightBarsInOrderInsideTheSpan) {
    for (std::uint8_t kind = 0; kind < kGroovePresetCount; ++kind) {
        SCOPED_TRACE(groove_presets()[kind].id);
        const auto hits = clock(request_for(kind));
        ASSERT_FALSE(hits.empty());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_GE(hits[i].start_seconds, -1e-5f);
            EXPECT_LT(hits[i].start_seconds, 16.0f);
            EXPECT_GT(hits[i].end_seconds, hits[i].start_seconds);
            EXPECT_GE(hits[i].level, 0.0f);
            EXPECT_LE(hits[i].level, 1.0f);
            if (i > 0) {
                EXPECT_LE(hits[i - 1].start_seconds, hits[i].start_seconds);
                // Hits that start together must be ordered by piece, which makes the output order
                // definite. Starts that differ even by a rounding error are ordered by time alone.
                if (hits[i - 1].start_seconds == hits[i].start_seconds) {
                    EXPECT_LE(hits[i - 1].piece, hits[i].piece);
                }
            }
        }
        // Eight bars of the same pattern: the first bar's kicks recur in each.
        std::size_t kicks = 0;
        for (const GrooveHit& h : hits) kicks += h.piece == P::Kick ? 1 : 0;
        // Three kicks a bar give 24 and pass; one lost or added hit gives 23 or 25 and fails.
        EXPECT_EQ(kicks % 8, 0u);
    }
}

TEST(GrooveClocking, RockBackbeatKicksOnZeroEightAndFourteen) {
    const auto hits = clock(request_for(1));
    EXPECT_EQ(sixteenths_in_bar(hits, P::Kick), (std::set<long>{0, 8, 14}));
    EXPECT_EQ(sixteenths_in_bar(hits, P::Snare), (std::set<long>{4, 12}));
    // Two subdivisions: hi-hats on the eighths, never on the pattern's sixteenths.
    EXPECT_EQ(sixteenths_in_bar(hits, P::ClosedHiHat), (std::set<long>{0, 2, 4, 6, 8, 10, 12, 14}));
    for (const GrooveHit& h : hits) {
        if (h.piece == P::Kick) {
            EXPECT_TRUE(h.accent);
            EXPECT_EQ(h.articulation, 2);
            // 0.84 x 0.92 = 0.7728, compared with a tolerance because the level has been through
            // float arithmetic.
            EXPECT_NEAR(h.level, 0.84 * 0.92, 1e-6);
        }
    }
}

TEST(GrooveClocking, JazzRideSwingPlaysOnSixStepsPerBeat) {
    auto request = request_for(3);
    request.subdivisions = 2;  // lcm(3, 2) = 6 common steps per beat
    const auto hits = clock(request);
    // The pattern layer on triplets; the ride on pattern steps 0 and 2 of each beat.
    EXPECT_EQ(offsets_in_beat(hits, P::Ride, 6), (std::set<long>{0, 4}));
    // Step 7 is the second triplet of its beat (7 = 2 x 3 + 1), which is common step 2 of 6.
    // Rounding it to the request's two subdivisions would show up as a 3.
    EXPECT_EQ(offsets_in_beat(hits, P::Kick, 6), (std::set<long>{0, 2}));  // steps 0 and 7
    for (const GrooveHit& h : hits) EXPECT_NE(h.piece, P::ClosedHiHat);
}

TEST(GrooveClocking, NeutralWithOneSubdivisionKeepsHiHatsOnQuarters) {
    const auto hits = clock(request_for(0));
    EXPECT_EQ(sixteenths_in_bar(hits, P::ClosedHiHat), (std::set<long>{0, 4, 8, 12}));
    std::size_t hats = 0;
    for (const GrooveHit& h : hits) hats += h.piece == P::ClosedHiHat ? 1 : 0;
    // The set above folds repeats together, so it takes the count, 8 bars x 4 quarters, to show
    // that no quarter has a doubled hat.
    EXPECT_EQ(hats, 32u);  // one per quarter: the pattern layer's sixteenth hats are gone
}

TEST(GrooveClocking, PostRockBuildOpensAndAddsTomsAfterFiftyFivePercent) {
    const auto hits = clock(request_for(6));
    // The 32-beat section counts 128 pattern steps; the build turns past 0.55 x 128 = 70.4.
    for (const GrooveHit& h : hits) {
        const double b = beat_of(h);
        // Step 70 (beat 17.5) is the last early one and step 71 (beat 17.75) the first late one;
        // the limit of 17.625 lies halfway, so rounding cannot move a hit across it.
        const bool late = b >= 70.5 / 4;
        if (h.piece == P::ClosedHiHat) {
            EXPECT_FALSE(late) << b;
        } else if (h.piece == P::OpenHiHat || h.piece == P::MidTom || h.piece == P::LowTom) {
            EXPECT_TRUE(late) << b;
        }
    }
    // The turn falls inside the fifth bar, at its sixteenth 7, so that bar can only have toms on
    // 10 and 14; the three bars after it supply the 6.
    EXPECT_EQ(sixteenths_in_bar(hits, P::MidTom), (std::set<long>{6, 10}));
    EXPECT_EQ(sixteenths_in_bar(hits, P::LowTom), (std::set<long>{14}));
    EXPECT_EQ(sixteenths_in_bar(hits, P::OpenHiHat), (std::set<long>{0, 4, 8, 12}));

    for (std::uint8_t kind : {3, 4}) {
        SCOPED_TRACE(int{kind});
        // In these section kinds the hats are open for the whole span, not just past the turn.
        const auto opening = clock(request_for(6), 8, kind);
        for (const GrooveHit& h : opening) EXPECT_NE(h.piece, P::ClosedHiHat);
        EXPECT_EQ(sixteenths_in_bar(opening, P::OpenHiHat), (std::set<long>{0, 4, 8, 12}));
    }
}

TEST(GrooveClocking, JazzSwingCompsAroundThePhrase) {
    const auto hits = clock(request_for(9), 8, 9, true);
    // Swing ratio 2 puts the skip note two thirds into the beat.
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const int r = k % 4;
        bool comp = false;
        bool downbeat = false;
        for (const GrooveHit& h : hits) {
            if (h.piece != P::Snare) continue;
            const double in_bar = beat_of(h) - 4.0 * k;
            // The comp moves one beat later each bar and wraps: beats 1, 2, 3 and 0 for r = 0 to
            // 3, each plus two thirds. Hits from other bars fall outside 0..4 and cannot match.
            if (std::abs(in_bar - ((r + 1) % 4 + 2.0 / 3.0)) < 1e-4) {
                comp = true;
                EXPECT_NEAR(h.level, 0.45 * 0.84, 1e-6);
            }
            if (std::abs(in_bar) < 1e-4) downbeat = true;
        }
        EXPECT_TRUE(comp);
        // A snare on the downbeat belongs to the third bar of each four-bar phrase only, here bars
        // 2 and 6 counted from zero.
        EXPECT_EQ(downbeat, r == 2);
    }
    for (const GrooveHit& h : hits) {
        EXPECT_NE(h.piece, P::Crash);                // no crash opens a jazz swing section
        EXPECT_NE(h.articulation, 1);                 // two raw subdivisions: no ghost comp
    }
    EXPECT_EQ(offsets_in_beat(hits, P::Ride, 3), (std::set<long>{0, 2}));
}

TEST(GrooveClocking, SwingDelaysOnlyOffBeatCymbalsAndGhosts) {
    auto request = request_for(1);
    request.swing = 0.2f;  // 0.1 beat per subdivision at two subdivisions
    const auto hits = clock(request, 1);
    // In tenths of a beat, the off-beat hat moves from 5 to 6 (0.5 + 0.2 x 0.5 = 0.6) while the
    // hat on the beat stays at 0.
    EXPECT_EQ(offsets_in_beat(hits, P::ClosedHiHat, 10), (std::set<long>{0, 6}));
    EXPECT_EQ(offsets_in_beat(hits, P::Kick, 10), (std::set<long>{0, 5}));  // step 14 stays
}

TEST(GrooveClocking, FirstChordOpensWithAnAccentedCrash) {
    const auto hits = clock(request_for(1), 1, 9, true);
    ASSERT_FALSE(hits.empty());
    const auto crash = std::find_if(hits.begin(), hits.end(),
                                    [](const GrooveHit& h) { return h.piece == P::Crash; });
    ASSERT_NE(crash, hits.end());
    EXPECT_EQ(crash->start_seconds, 0.0f);
    // The crash lasts 0.1625 beat, which is 0.08125 seconds at this tempo.
    EXPECT_NEAR(crash->end_seconds, 0.1625 / 2, 1e-6);
    EXPECT_TRUE(crash->accent);
    EXPECT_NEAR(crash->level, 0.86 * 0.92, 1e-6);
    EXPECT_EQ(std::count_if(hits.begin(), hits.end(), [](auto& h) { return h.piece == P::Crash; }), 1);
}

TEST(GrooveClocking, RefusalsNameTheirCause) {
    struct Case {
        const char* name;
        GrooveRequest request;
        TimedChord chord;
        const char* message;
    };
    // Works on its own copy of the preset request, so one case's change cannot leak into another.
    auto with = [](std::uint8_t kind, auto change) {
        GrooveRequest r = request_for(kind);
        change(r);
        return r;
    };
    // A million seconds at 120 BPM is two million beats, over the budget even at one step per
    // beat. Other cases change one value each, such as a level of 1.3 just above the 1.25 limit.
    const Case cases[] = {
        {"span over the budget", request_for(1), TimedChord{"C", 0.0f, 1.0e6f},
         "invalid drum input: groove exceeds its 1000000-step budget"},
        {"jazz swing over the budget", request_for(9), TimedChord{"C", 0.0f, 1.0e6f},
         "invalid drum input: groove exceeds its 1000000-step budget"},
        {"level", with(9, [](GrooveRequest& r) { r.level = 1.3f; }), bars(1),
         "invalid drum input: groove level must be finite and in 0..=1.25"},
        {"density", with(9, [](GrooveRequest& r) { r.density = NAN; }), bars(1),
         "invalid drum input: groove density must be finite and in 0..=1"},
        {"span", request_for(1), TimedChord{"C", 0.0f, INFINITY}, "invalid drum timing"},
        {"meter", with(1, [](GrooveRequest& r) { r.beat_unit = 3; }), bars(1),
         "invalid drum timing"},
        {"ratio", with(1, [](GrooveRequest& r) { r.feel = rhythm::Feel{rhythm::FeelKind::Swing, 3.5f}; }),
         bars(1), "invalid drum timing"},
        {"no tempo", with(1, [](GrooveRequest& r) { r.tempo.reset(); }), bars(1),
         "invalid drum timing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly because clock() would report the expected refusal as a failure.
        auto hits = clock_chord_span(c.chord, c.request, "A", c.chord.start_seconds,
                                     c.chord.end_seconds, 9, true);
        ASSERT_FALSE(hits);
        EXPECT_EQ(hits.error().message, c.message);
    }
}

TEST(GrooveClocking, AnEmptyGrooveIsOnlyAWarning) {
    auto result = generate_groove({}, {}, request_for(1));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->hits.empty());
    EXPECT_EQ(result->warnings, std::vector<std::string>{"drum part contains no hits"});

    // Chords outside every section are clocked too, with no crash.
    const TimedChord rest[] = {bars(1)};
    // With no sections given, the one-bar chord still yields hits, and no crash because no section
    // opens with it.
    result = generate_groove({}, rest, request_for(1));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->hits.empty());
    EXPECT_TRUE(result->warnings.empty());
    for (const GrooveHit& h : result->hits) EXPECT_NE(h.piece, P::Crash);
}

TEST(GrooveClocking, RequestsFollowTheirPreset) {
    EXPECT_FALSE(groove_request_for(0).tempo);
    EXPECT_EQ(groove_request_for(1).tempo, 128.0f);
    EXPECT_EQ(groove_request_for(9).feel, (rhythm::Feel{rhythm::FeelKind::Swing, 2.0f}));
    EXPECT_FALSE(groove_request_for(9).crash_opens_sections);
    EXPECT_EQ(groove_request_for(1).pieces.size(), 10u);
    // An unknown kind falls back to kind 0 rather than failing.
    const GrooveRequest unknown = groove_request_for(42);
    EXPECT_FALSE(unknown.tempo);
    EXPECT_EQ(unknown.level, 0.76f);
    EXPECT_EQ(unknown.kind, 0);
    EXPECT_EQ(groove_section_kind(3), 2);
    EXPECT_EQ(groove_section_kind(10), 9);
}

}  // namespace
}  // namespace arranger
