// The shared-material route: span limits, the voicing request per mode, the grip change cost,
// the catalog feasibility predicate, the candidate cache, the 24 -> 64 retry and the voicings a
// route returns.
#include <gtest/gtest.h>

#include "arranger/strum/route.hpp"
#include "fret/voicing_search.hpp"
#include "guitar_part_fixture.hpp"
#include "witness_fixtures.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using fret::StringFret;
using testing_fixtures::chart_song;

// The grips below list string 0, the lowest in pitch, first and string 5 last, so {M, F(3), F(2),
// O, F(1), O} is the open C shape x32010.
constexpr StringFret M = StringFret::muted();
constexpr StringFret O = StringFret::open();
constexpr StringFret F(std::uint8_t fret) { return StringFret::fretted(fret); }

// A grip on standard tuning with its sounding pitches.
fret::FrettedVoicing grip(fret::SixStrings strings) {
    // The label and the ticks 0 to 3840 only fill the helper's arguments. The cost and fit tests
    // take their times from the anchors and chords of a context instead.
    return voicing_grip(testing_fixtures::voicing_of("grip", 0, 3840, strings));
}

// Gives one anchor per concrete chord, at the chord's own start and in chord order. N.C. chords
// are skipped because search_catalog_route compares the number of anchors with the number of
// concrete spans and refuses a mismatch.
std::vector<std::uint64_t> bar_anchors(const sequencer::Song& song) {
    std::vector<std::uint64_t> anchors;
    for (const auto& chord : song.chords) {
        if (!style::is_no_chord(chord)) anchors.push_back(chord.start_tick);
    }
    return anchors;
}

TEST(RouteSearch, CanonicalSourcesSearchSixtyFourSpansAndRefuseSixtyFive) {
    const StrumPlannerInput input;
    // 64 is the last accepted count and 65 the first refused one, so the two calls fix the limit
    // from both sides.
    const auto ok = search_shared_material_route(chart_song(64, {"C", "G", "Am", "F"}), input, false,
                                                 0.0f, kRouteCandidates, {});
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_EQ(ok->size(), 64u);

    const auto refused = search_shared_material_route(chart_song(65, {"C"}), input, false, 0.0f,
                                                      kRouteCandidates, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GuitarPlanErrorKind::BoundedPreparation);
    EXPECT_EQ(refused.error().message,
              "guitar bounded preparation: at most64 harmonic spans per canonical source");

    // N.C. bars are no spans: 64 chords among them still fit.
    auto with_rests = chart_song(70, {"C"});
    // Bars 0, 10, 20, 30, 40 and 50 become rests, which leaves 70 - 6 = 64 concrete spans. Both
    // the symbol and the kind change, because an unrecognised kind under another symbol is refused
    // as unresolved evidence.
    for (std::size_t i = 0; i < 6; ++i) {
        with_rests.chords[i * 10].symbol = "N.C.";
        with_rests.chords[i * 10].kind = harmony::ChordKind::Unrecognised;
    }
    EXPECT_TRUE(search_shared_material_route(with_rests, input, false, 0.0f, kRouteCandidates, {}));
}

TEST(RouteSearch, CatalogSourcesRefuseMoreThan4096SpansAndMismatchedAnchors) {
    const StrumPlannerInput input;
    const auto big = chart_song(4097, {"C"});
    // The anchor count equals the chord count, so an anchor mismatch cannot be the cause of the
    // refusal. All anchors may be zero here, since the span limit is reported before their values
    // matter.
    const std::vector<std::uint64_t> anchors(4097, 0);
    const auto refused = search_catalog_route(big, input, 120.0f, anchors);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "guitar bounded preparation: catalog source exceeds4096 harmonic spans");

    const auto song = chart_song(4, {"C", "G"});
    // Four concrete chords meet three anchors. This is reported under the Performance kind, while
    // the span limit of a canonical source comes under BoundedPreparation.
    const std::vector<std::uint64_t> three{0, 3840, 7680};
    const auto mismatch = search_catalog_route(song, input, 120.0f, three);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().kind, GuitarPlanErrorKind::Performance);
    EXPECT_EQ(mismatch.error().message,
              "guitar performance: catalog anchor count differs from concrete harmonic spans");
}

TEST(RouteSearch, AllNoChordSourcesGiveAnEmptyRoute) {
    const auto song = chart_song(3, {"N.C."});
    const StrumPlannerInput input;
    // A source without concrete chords is a success with an empty route, not an error. The catalog
    // call further down passes no anchors, which matches its zero concrete spans.
    const auto canonical = search_shared_material_route(song, input, false, 0.0f, 24, {});
    ASSERT_TRUE(canonical.has_value());
    EXPECT_TRUE(canonical->empty());
    const auto catalog = search_catalog_route(song, input, 120.0f, {});
    ASSERT_TRUE(catalog.has_value());
    EXPECT_TRUE(catalog->empty());
}

TEST(RouteSearch, ChordsThatAreNoConcreteHarmonyNameTheChord) {
    const StrumPlannerInput input;
    auto song = chart_song(2, {"C", "Cxyz"});
    // The parser is asked directly so that the expected text below can be built from its own
    // error. A reworded parser message then needs no change in this test.
    const auto parse = harmony::parse_chord_suffix_intervals("Cxyz");
    ASSERT_FALSE(parse.has_value());
    const auto refused = search_shared_material_route(song, input, false, 0.0f, 24, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GuitarPlanErrorKind::Chord);
    // The error carries the id and symbol of the failing chord as fields besides the message. Here
    // that is the second chord, since the C before it parses.
    EXPECT_EQ(refused.error().chord_id, "c1");
    EXPECT_EQ(refused.error().chord_symbol, "Cxyz");
    EXPECT_EQ(refused.error().message, "guitar chord c1 (Cxyz): " + parse.error().message);

    // An unrecognised kind alone does not make a rest. With a symbol other than N.C. the chord
    // still counts as harmony and is refused, with a different text from that of a failed parse.
    song.chords[1].symbol = "whistle";
    song.chords[1].kind = harmony::ChordKind::Unrecognised;
    const auto unresolved = search_shared_material_route(song, input, false, 0.0f, 24, {});
    ASSERT_FALSE(unresolved.has_value());
    EXPECT_EQ(unresolved.error().message,
              "guitar chord c1 (whistle): unresolved evidence is not concrete guitar harmony");
}

TEST(RouteSearch, VoicingRequestsFollowTheModeFieldByField) {
    StrumPlannerInput input;
    input.capo = 2;
    input.shape_option = 3;
    input.neck_low_fret = 1;
    input.neck_high_fret = 9;
    input.span_frets = 5;
    input.min_sounding_strings = 3;
    // One row per symbol and mode. The tone lists are compared in order, so {9, 0, 7} and {0, 7,
    // 9} would differ. In the root and bass columns 12 lies outside the pitch classes 0 to 11 and
    // stands where a chord names no bass.
    struct Case {
        const char* symbol;
        RouteRequestMode mode;
        std::vector<std::uint8_t> required;
        std::vector<std::uint8_t> optional;
        std::uint8_t catalog_flag;
        std::uint8_t root;
        std::uint8_t bass;
        std::uint8_t min_sounding;
    };
    // For C, Canonical and Catalog leave the bass at 12, while StrictCatalog puts the root 0
    // there. For Am7/G the slash bass 7 stays in all three modes. Catalog is the only mode that
    // sets the flag, and StrictCatalog lifts the minimum of 3 sounding strings to 4.
    const Case cases[] = {
        {"C", RouteRequestMode::Canonical, {0, 4, 7}, {0, 4, 7}, 0, 0, 12, 3},
        {"C", RouteRequestMode::Catalog, {0, 4, 7}, {0, 4, 7}, 1, 0, 12, 3},
        {"C", RouteRequestMode::StrictCatalog, {0, 4, 7}, {0, 4, 7}, 0, 0, 0, 4},
        // Am7/G: the characteristic tones leave the fifth out.
        {"Am7/G", RouteRequestMode::Canonical, {9, 0, 7}, {9, 0, 4, 7}, 0, 9, 7, 3},
        {"Am7/G", RouteRequestMode::Catalog, {9, 0, 7}, {9, 0, 4, 7}, 1, 9, 7, 3},
        {"Am7/G", RouteRequestMode::StrictCatalog, {9, 0, 7}, {9, 0, 4, 7}, 0, 9, 7, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.symbol << " mode " << static_cast<int>(c.mode));
        const auto request = build_route_voicing_request(c.symbol, input, c.mode, 64);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->required_pitch_classes, c.required);
        EXPECT_EQ(request->optional_pitch_classes, c.optional);
        EXPECT_EQ(request->max_candidates, 64u);
        for (const auto& pin : request->pins) EXPECT_FALSE(pin.has_value());
        // The capo is already counted in: standard tuning 40, 45, 50, 55, 59, 64 plus capo 2 gives
        // these pitches.
        EXPECT_EQ(request->open_pitches, (fret::OpenPitches{42, 47, 52, 57, 61, 66}));
        EXPECT_EQ(request->shape_option, 3);
        EXPECT_EQ(request->catalog_flag, c.catalog_flag);
        EXPECT_EQ(request->root_pitch_class, c.root);
        EXPECT_EQ(request->bass_pitch_class, c.bass);
        // Neither chord fills this field in any mode, so it keeps the value 12.
        EXPECT_EQ(request->further_pitch_class, 12);
        EXPECT_EQ(request->neck_low_fret, 1);
        EXPECT_EQ(request->neck_high_fret, 9);
        EXPECT_EQ(request->span_frets, 5);
        EXPECT_EQ(request->min_sounding_strings, c.min_sounding);
    }
    // The strict variant only raises the string count.
    input.min_sounding_strings = 5;
    // Four is a floor, not a fixed value: an input of 3 became 4 in the table above, and an input
    // of 5 stays 5.
    EXPECT_EQ(build_route_voicing_request("C", input, RouteRequestMode::StrictCatalog, 24)
                  ->min_sounding_strings,
              5);
}

TEST(RouteSearch, OptimizerSettingsFollowModeAndLoopBit) {
    StrumPlannerInput input;
    auto plain = route_optimizer_config(input, false);
    EXPECT_EQ(plain.candidate_edges_budget, 2'000'000u);
    EXPECT_EQ(plain.path_search_budget, 16'000'000u);
    EXPECT_EQ(plain.transition_weights, (std::array<std::uint16_t, 8>{4, 48, 2, 3, 6, 2, 2, 2}));
    EXPECT_EQ(plain.span_weight, 1);
    EXPECT_EQ(plain.fingers_weight, 1);
    EXPECT_EQ(plain.barre_weight, 1);
    EXPECT_FALSE(plain.cyclic);

    // Mode 6 has bits 1 and 2 set, and looped 3 has bit 0 set. The mode, the loop bits and the
    // second argument all change against the plain case, so this pair alone does not show which of
    // them moves a given field.
    input.playing_mode = 6;
    input.looped = 3;
    auto finger = route_optimizer_config(input, true);
    EXPECT_EQ(finger.candidate_edges_budget, 4'194'304u);
    EXPECT_EQ(finger.path_search_budget, 64'000'000u);
    EXPECT_EQ(finger.transition_weights, (std::array<std::uint16_t, 8>{4, 13, 2, 3, 6, 2, 2, 2}));
    EXPECT_EQ(finger.span_weight, 5);
    EXPECT_EQ(finger.fingers_weight, 3);
    EXPECT_EQ(finger.barre_weight, 1);
    EXPECT_TRUE(finger.cyclic);

    // Only bit 0 loops; mode 4 has bit 2 alone.
    input.looped = 2;
    input.playing_mode = 4;
    const auto other = route_optimizer_config(input, true);
    EXPECT_FALSE(other.cyclic);
    // The second argument is still true here, yet the weight is back at 48 instead of 13. So it is
    // the mode bits that lower it, not that argument.
    EXPECT_EQ(other.transition_weights[1], 48);
}

// The cost is 20 ms per fret that the lowest fretted position moves, plus 8 ms per string change,
// plus a base of 10 ms. It is zero when no string changes its fretting. Each expected triple holds
// the cost, the shift and the number of changes.
TEST(GripTransitionCost, CountsOnlyFrettingChanges) {
    const HandTiming hand;  // shift 20, string 8, base 10 ms
    struct Case {
        const char* name;
        fret::SixStrings a;
        fret::SixStrings b;
        GripTransition expected;
    };
    // A string going from fret 3 to fret 5 counts two changes, while one going between open and
    // fretted counts one. Lifting the finger at fret 1 leaves fret 2 as the lowest, so the shift
    // is 1 and the cost 20 + 8 + 10 = 38 ms. A grip with no fretted string has no lowest fret to
    // move from, so going from open to the barre costs 48 + 10 = 58 ms without a shift.
    const Case cases[] = {
        {"equal", {O, F(3), F(2), O, F(1), O}, {O, F(3), F(2), O, F(1), O}, {0, 0, 0}},
        {"open and muted only", {O, F(3), F(2), O, F(1), O}, {M, F(3), F(2), M, F(1), M}, {0, 0, 0}},
        // One string 3 -> 5: two changes, the lowest fret moves from 1 to 1 (no shift).
        {"one string up two frets", {O, F(3), F(2), O, F(1), O}, {O, F(5), F(2), O, F(1), O},
         {10 + 8 * 2, 0, 2}},
        // The only fretted string moves 3 -> 5: two changes plus a shift of two.
        {"lowest fret moves", {M, F(3), O, O, O, O}, {M, F(5), O, O, O, O}, {20 * 2 + 8 * 2 + 10, 2, 2}},
        {"lift one finger", {O, F(3), F(2), O, F(1), O}, {O, F(3), F(2), O, O, O},
         {20 * 1 + 8 * 1 + 10, 1, 1}},
        {"from open to barre", {O, O, O, O, O, O}, {F(1), F(3), F(3), F(2), F(1), F(1)},
         {8 * 6 + 10, 0, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grip_transition_cost(grip(c.a), grip(c.b), hand), c.expected);
    }
}

// Two one-bar spans at 240 BPM and 960 ticks per quarter: 1 ms is 3.84 ticks, ceiled.
struct FitFixture {
    // Each bar is 3840 ticks, or 1000 ms at this tempo, and the song is 7680 ticks long. The song
    // must be declared before the chord pointers, because members are initialised in declaration
    // order and the pointers refer into it.
    sequencer::Song song = chart_song(2, {"C", "G"});
    HandTiming hand;
    std::vector<std::uint64_t> anchors{0, 3840};
    // These point into this object's own song. A copied fixture would still point at the chords of
    // the original, and adding chords to the song could leave the pointers dangling, so the tests
    // change chords in place.
    std::vector<const sequencer::Chord*> chords{&song.chords[0], &song.chords[1]};

    MaterialFitContext context() const {
        // Built anew for each call, so a test can change an anchor or a chord length between two
        // checks and the next context reflects it.
        return {&hand, 240.0, 960, song.length_ticks, anchors, chords};
    }
};

TEST(StrumMaterialFits, NeedsGateInsideTheChordAndHandsReadyByTheNextAnchor) {
    FitFixture f;
    const auto a = grip({M, F(3), F(2), O, F(1), O});   // C, strings 1..5 sound
    const auto b = grip({F(3), F(2), O, O, O, F(3)});   // G, strings 0..5 sound
    // sweep 8 ms = 31 ticks x 4 strings, gate 60 ms = 231 ticks: gate ends at 355.
    EXPECT_TRUE(strum_material_fits(0, 1, a, b, f.context()));
    // Hand ready = 355 + ticks(cost). Cost C -> G: changes 2+2+1+... computed by the rule.
    const auto cost = grip_transition_cost(a, b, f.hand).cost_ms;
    // The division rounds up, as the tick conversion does. The sum is sweep 124, gate 231 and then
    // the grip change. The pick is ready earlier: from string 5 back to string 0 it needs 5 x 4 +
    // 60 = 80 ms, or 308 ticks, after the sweep, which is tick 432. The hand therefore sets the
    // limit in this case.
    const std::uint64_t ready = 124 + 231 + (cost * 240 * 960 + 59999) / 60000;
    f.anchors[1] = ready;
    EXPECT_TRUE(strum_material_fits(0, 1, a, b, f.context()));
    // Being ready exactly at the anchor is enough; one tick less is too little.
    f.anchors[1] = ready - 1;
    EXPECT_FALSE(strum_material_fits(0, 1, a, b, f.context()));

    // The gate must end inside span 0's chord.
    f.anchors[1] = 3840;
    // The next anchor is back at 3840, so only the length of the chord can fail now. The gate ends
    // at tick 355: a chord of 354 ticks is one too short, and one of 355 just holds it, since the
    // end itself is allowed.
    f.song.chords[0].length_ticks = 354;
    EXPECT_FALSE(strum_material_fits(0, 1, a, b, f.context()));
    f.song.chords[0].length_ticks = 355;
    EXPECT_TRUE(strum_material_fits(0, 1, a, b, f.context()));
}

TEST(StrumMaterialFits, PickMustBeBackAndOpenGripsReleaseAtTheAnchor) {
    FitFixture f;
    // All six strings sound, so the sweep has five steps and ends on string 5. The next grip
    // starts on string 3, its lowest sounding one, which gives the distance of two strings for the
    // pick. The gate ends at 155 + 231 = 386, before the pick is back, so the pick decides.
    const auto open = grip({O, O, O, O, O, O});
    const auto high = grip({M, M, M, F(2), F(3), F(2)});
    // Pick ready = sweep end (5 x 31 = 155) + ticks(|5 - 3| x 4 + 60 = 68 ms) = 155 + 262 = 417.
    f.anchors[1] = 417;
    EXPECT_TRUE(strum_material_fits(0, 1, open, high, f.context()));
    f.anchors[1] = 416;
    EXPECT_FALSE(strum_material_fits(0, 1, open, high, f.context()));
    // From an open grip the hand leaves at the anchor, not after the gate: cost 8 x 3 + 10 = 34 ms
    // is 131 ticks, inside the pick's 417.
    EXPECT_EQ(grip_transition_cost(open, high, f.hand).cost_ms, 34u);
}

TEST(StrumMaterialFits, LoopedWrapComparesWithTheFirstAnchorOneLengthLater) {
    FitFixture f;
    // The first anchor is not zero, so the wrapped target is 7680 + 100 = 7780. A wrap that added
    // only the song length would miss the last 100 ticks, and the tight case below would fail.
    f.anchors = {100, 3840};
    const auto a = grip({O, O, O, O, O, O});
    // From span 1 back to span 0: next = 7680 + 100, plenty of room.
    EXPECT_TRUE(strum_material_fits(1, 0, a, a, f.context()));
    // Span 1 anchored so late that only the wrapped target leaves room for the pick: sweep 155
    // plus ticks(5 strings x 4 + 60 = 80 ms) = 308.
    f.anchors[1] = 7780 - 155 - 308;
    // The late anchor is 7317 and its gate ends at 7317 + 155 + 231 = 7703. The chord would
    // normally end at 7680 and fail the gate check, so it is lengthened to leave the pick as the
    // only limit.
    f.song.chords[1].length_ticks = 7680;
    EXPECT_TRUE(strum_material_fits(1, 0, a, a, f.context()));
    // The pick is now ready at 7318 + 155 + 308 = 7781, one tick after the wrapped target.
    f.anchors[1] += 1;
    EXPECT_FALSE(strum_material_fits(1, 0, a, a, f.context()));
    // A self-transition of a one-span cycle also wraps.
    EXPECT_TRUE(strum_material_fits(0, 0, a, a, f.context()));
}

TEST(StrumMaterialFits, AGripWithoutASoundingStringIsABrokenInvariant) {
    FitFixture f;
    const auto silent = grip({M, M, M, M, M, M});
    const auto open = grip({O, O, O, O, O, O});
    // The fit needs a last string to sweep to in the first grip and a first string to reach in the
    // second. A silent grip is refused on either side by an exception, not by a false result that
    // would look like a transition that does not fit.
    EXPECT_THROW((void)strum_material_fits(0, 1, silent, open, f.context()), support::InternalError);
    EXPECT_THROW((void)strum_material_fits(0, 1, open, silent, f.context()), support::InternalError);
}

TEST(RouteSearch, NoCompleteRouteWidensTo64CandidatesOnlyThen) {
    const StrumPlannerInput input;
    // Chords of 100 ticks cannot hold a 60 ms gate at 240 BPM: no transition fits.
    auto tight = chart_song(2, {"C", "G"});
    // 100 ticks are about 26 ms at 240 BPM, while the gate alone takes 231 ticks. More candidates
    // cannot help, so the second run fails as well and the final error is reached.
    tight.chords[0].length_ticks = 100;
    tight.chords[1].start_tick = 100;
    tight.chords[1].length_ticks = 100;
    const std::vector<std::uint64_t> anchors{0, 100};
    RouteSearchStats stats;
    const auto none = search_catalog_route(tight, input, 240.0f, anchors, &stats);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, GuitarPlanErrorKind::WitnessAtTick);
    EXPECT_EQ(none.error().message,
              "guitar physical witness at tick 0: no complete shared candidate route fits minimum "
              "gates and real chord-change preparation at the captured ceiling");
    // The stats record the candidate limit of each run in order, so this shows that the search
    // widened once and then gave up.
    EXPECT_EQ(stats.runs, (std::vector<std::uint64_t>{24, 64}));

    RouteSearchStats parse_stats;
    // A chord that does not parse would fail again with more candidates, so the search stops after
    // the first run. The anchors match the chord count, which keeps the mismatch error out of the
    // way.
    const auto bad = chart_song(2, {"C", "Cxyz"});
    EXPECT_FALSE(search_catalog_route(bad, input, 240.0f, bar_anchors(bad), &parse_stats));
    EXPECT_EQ(parse_stats.runs, (std::vector<std::uint64_t>{24}));

    RouteSearchStats ok_stats;
    const auto song = chart_song(4, {"C", "G"});
    EXPECT_TRUE(search_catalog_route(song, input, 240.0f, bar_anchors(song), &ok_stats));
    // A route found with 24 candidates is returned at once, without the wider run.
    EXPECT_EQ(ok_stats.runs, (std::vector<std::uint64_t>{24}));
}

TEST(RouteSearch, CatalogCacheSearchesEachOf256SymbolsOnceOver4096Spans) {
    const char* suffixes[] = {"",    "m",    "5",    "dim",  "aug",  "6",    "m6",    "add9",
                              "madd9", "7",  "maj7", "m7",   "mMaj7", "m7b5", "dim7", "9",
                              "maj9", "m9",  "sus2", "sus4", "7sus4", "7sus2"};
    const char* roots[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    std::vector<std::string> symbols;
    // 22 suffixes on 12 roots would give 264 symbols, so the size check stops at 256 and drops the
    // last eight roots of 7sus2. The root changes fastest, and no symbol appears twice.
    for (const char* suffix : suffixes) {
        for (const char* root : roots) {
            if (symbols.size() < 256) symbols.push_back(std::string(root) + suffix);
        }
    }
    // 4096 is the largest accepted catalog size. The symbols repeat in order, so each of the 256
    // occurs 16 times.
    const auto song = chart_song(4096, symbols);
    RouteSearchStats stats;
    const auto route = search_catalog_route(song, StrumPlannerInput{}, 160.0f, bar_anchors(song), &stats);
    ASSERT_TRUE(route.has_value()) << route.error().message;
    EXPECT_EQ(route->size(), 4096u);
    // The first occurrence of a symbol is searched and the other 15 come from the cache, which
    // makes 256 searches and 3840 hits. Both counts depend on the route being found in the first
    // run.
    EXPECT_EQ(stats.voicing_searches, 256u);
    EXPECT_EQ(stats.cache_hits, 4096u - 256u);
    // Repeated symbols share their candidates, so the counts agree too.
    EXPECT_EQ((*route)[0].occurrence_count, (*route)[256].occurrence_count);
}

TEST(RouteSearch, VoicingsCarryTheChordTheChosenGripAndItsSearch) {
    auto song = chart_song(2, {"Am7/G", "D"});
    // The section covers the second bar only. The first voicing therefore has no provenance, and
    // the second carries the section's id "verse", not its display name "Verse".
    song.sections.push_back({"verse", "Verse", 3840, 7680});
    StrumPlannerInput input;
    const auto route = search_shared_material_route(song, input, false, 0.0f, 24, {});
    ASSERT_TRUE(route.has_value()) << route.error().message;
    ASSERT_EQ(route->size(), 2u);
    // Repeats the search for the first chord with the same mode and limit as the route, so the two
    // candidate lists agree and the chosen index can be looked up in this one.
    const auto request = build_route_voicing_request("Am7/G", input, RouteRequestMode::Canonical, 24);
    const auto searched = fret::search_physical_voicings(fret::to_physical_voicing_request(*request));
    ASSERT_TRUE(searched.has_value());
    const GuitarVoicing& v = (*route)[0];
    EXPECT_EQ(v.label, "c0");
    EXPECT_EQ(v.chord_symbol, "Am7/G");
    EXPECT_FALSE(v.provenance.has_value());
    EXPECT_EQ(v.start_tick, 0u);
    EXPECT_EQ(v.end_tick, 3840u);
    EXPECT_EQ(v.setup, 0u);
    // The count is the number of candidates found for the chord, and the occurrence is the index
    // of the chosen one among them. The next check must stop the test on failure, because that
    // index is then used to read the list.
    EXPECT_EQ(v.occurrence_count, searched->voicings.size());
    ASSERT_LT(v.occurrence, searched->voicings.size());
    const auto& chosen = searched->voicings[v.occurrence];
    EXPECT_EQ(v.frets, chosen.strings);
    EXPECT_EQ(v.pitches, chosen.sounding);
    EXPECT_EQ(v.fingering, chosen.fingers);
    EXPECT_EQ(v.barre, chosen.barre);
    EXPECT_EQ(v.summary_byte, searched->budget_reached ? 1 : 0);
    // The slash bass sounds lowest.
    for (const auto& pitch : v.pitches) {
        // Muted strings have no pitch, so the first one present belongs to the lowest sounding
        // string. The loop stops there, as G, pitch class 7, is only demanded of the bass.
        if (pitch) {
            EXPECT_EQ(*pitch % 12, 7);
            break;
        }
    }
    EXPECT_EQ((*route)[1].provenance, std::optional<std::string>("verse"));
}

TEST(RouteSearch, StrictFingerstyleGripsRiseAndStayNarrowWhenAnyCan) {
    StrumPlannerInput input;
    // Mode 7 sets bits 0, 1 and 2. The checks below expect what the strict request asks for: four
    // sounding strings or more, and the root as bass.
    input.playing_mode = 7;
    const auto song = chart_song(4, {"C", "Am", "F", "G"});
    const auto route = search_catalog_route(song, input, 160.0f, bar_anchors(song));
    ASSERT_TRUE(route.has_value()) << route.error().message;
    for (const auto& v : *route) {
        SCOPED_TRACE(v.chord_symbol);
        int previous = -1;
        int sounding = 0;
        // The bounds start crossed, low above high. If a grip has no fretted string they stay
        // crossed, and the width check below is skipped instead of comparing meaningless values.
        std::uint8_t low = 24;
        std::uint8_t high = 0;
        for (std::size_t s = 0; s < 6; ++s) {
            if (!v.pitches[s]) continue;
            ++sounding;
            // Each sounding string must be strictly higher than the one before it, so equal
            // pitches on two strings fail too. Starting from -1 lets the first sounding string
            // pass.
            EXPECT_GT(static_cast<int>(*v.pitches[s]), previous);
            previous = *v.pitches[s];
            if (v.frets[s].is_fretted()) {
                low = std::min(low, v.frets[s].fret);
                high = std::max(high, v.frets[s].fret);
            }
        }
        EXPECT_GE(sounding, 4);
        if (high >= low) {
            // Open strings do not count towards the width. A difference of 3 means the fretted
            // notes lie within four neighbouring frets; it is checked here for these four chords,
            // not as a limit for every chord.
            EXPECT_LE(high - low, 3);
        }
        // The root is the bass of a chord without a slash bass.
        for (const auto& pitch : v.pitches) {
            if (pitch) {
                EXPECT_EQ(*pitch % 12, harmony::parse_chord_symbol(v.chord_symbol)->root);
                break;
            }
        }
    }
}

}  // namespace
}  // namespace arranger
