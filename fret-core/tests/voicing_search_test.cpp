/*
 * Tests the voicing search in two ways: hand-worked requests fix its refusals, scores, ranking,
 * budget and cancellation, and random small requests are compared with a plain enumeration of all
 * assignments. Most of the hand-worked cases alter one valid C major request. Index 0 is the
 * lowest string throughout, lower scores rank first, and pitch class 12 means that no bass or top
 * note is asked for. The last test maps a planner request onto a search request and runs it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fret/planner_request.hpp"
#include "fret/voicing_search.hpp"

namespace fret {
namespace {

// MIDI numbers of the open strings, lowest first; adding a fret gives the sounding pitch.
constexpr OpenPitches kStandard{40, 45, 50, 55, 59, 64};
constexpr auto M = StringFret::muted();
constexpr auto O = StringFret::open();
constexpr StringFret F(std::uint8_t f) { return StringFret::fretted(f); }

// Pinning all six strings leaves the search a single candidate, so a test can ask whether one
// exact shape is accepted and what it scores.
std::array<std::optional<StringFret>, 6> pin_all(const SixStrings& s) {
    std::array<std::optional<StringFret>, 6> pins;
    for (std::size_t i = 0; i < 6; ++i) pins[i] = s[i];
    return pins;
}

// Valid as it stands, so a refusal in a test comes from the fields that test changes. The material
// is C, E and G, all three required, on frets 0 to 5.
PhysicalVoicingRequest c_major_request() {
    PhysicalVoicingRequest r;
    r.allowed_pitch_classes = {0, 4, 7};
    r.required_pitch_classes = {0, 4, 7};
    r.max_results = 256;
    r.open_pitches = kStandard;
    r.lowest_fret = 0;
    r.highest_fret = 5;
    r.max_span = 4;
    r.min_sounding_strings = 3;
    return r;
}

TEST(PhysicalVoicingSearch, RefusesBadRequestsWithTheirTexts) {
    struct Case {
        const char* name;
        void (*change)(PhysicalVoicingRequest&);
        const char* error;
    };
    const char* bounds = "Invalid physical voicing search bounds";
    const char* pinned = "A pinned fret lies outside the hand window";
    const char* material = "Required notes are outside the allowed material";
    // Several cases sit just past a value accepted in other tests: fret 24, span 8, 256 results,
    // six sounding strings. Open pitch 110 with fret 20 gives 130, above the MIDI maximum of 127.
    // An open string is a state of its own, so a pinned fret 0 is refused although the window
    // starts at 0. Two cases break two rules at once to fix the order of the checks: bounds, then
    // pins, then required notes.
    const Case cases[] = {
        {"highest fret 25", [](auto& r) { r.highest_fret = 25; }, bounds},
        {"lowest above highest", [](auto& r) { r.lowest_fret = 6; }, bounds},
        {"span 9", [](auto& r) { r.max_span = 9; }, bounds},
        {"min sounding 0", [](auto& r) { r.min_sounding_strings = 0; }, bounds},
        {"min sounding 7", [](auto& r) { r.min_sounding_strings = 7; }, bounds},
        {"max results 0", [](auto& r) { r.max_results = 0; }, bounds},
        {"max results 257", [](auto& r) { r.max_results = 257; }, bounds},
        {"open 110 plus fret 20", [](auto& r) { r.open_pitches[2] = 110; r.highest_fret = 20; }, bounds},
        {"bounds before pins", [](auto& r) { r.max_span = 9; r.pins[0] = F(9); }, bounds},
        {"pinned fret 0", [](auto& r) { r.pins[3] = F(0); }, pinned},
        {"pinned below the window", [](auto& r) { r.lowest_fret = 3; r.pins[1] = F(2); }, pinned},
        {"pinned above the window", [](auto& r) { r.pins[1] = F(6); }, pinned},
        {"pins before required notes",
         [](auto& r) { r.required_pitch_classes = {1}; r.pins[5] = F(0); }, pinned},
        {"required note outside material", [](auto& r) { r.required_pitch_classes = {0, 4, 10}; },
         material},
        {"required pitch class 12", [](auto& r) { r.required_pitch_classes = {12}; }, material},
        {"a muted pin reaches nothing",
         [](auto& r) { r.required_pitch_classes = {9}; r.pins[1] = M; }, material},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicalVoicingRequest r = c_major_request();
        c.change(r);
        const auto result = search_physical_voicings(r);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message, c.error);
    }
}

TEST(PhysicalVoicingSearch, RequiredNotesMayBeReachedThroughBassTopMelodyOrPins) {
    struct Case { const char* name; void (*change)(PhysicalVoicingRequest&); };
    // Each change supplies pitch class 11, which the material 0, 4, 7 lacks: melody 71 % 12 = 11,
    // the open string 59 % 12 = 11, and fret 7 on the lowest string gives 47 % 12 = 11. That last
    // pin also needs the window widened to 7, or it would be refused as outside the window.
    const Case cases[] = {
        {"required bass", [](auto& r) { r.required_bass = 11; }},
        {"required top", [](auto& r) { r.required_top = 11; }},
        {"melody", [](auto& r) { r.melody = 71; }},
        {"pinned open B string", [](auto& r) { r.pins[4] = O; }},
        {"pinned fret", [](auto& r) { r.pins[0] = F(7); r.highest_fret = 7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicalVoicingRequest r = c_major_request();
        r.required_pitch_classes = {0, 11};
        c.change(r);
        // Only acceptance of the request is checked here; the resulting set may hold any number of
        // voicings.
        EXPECT_TRUE(search_physical_voicings(r).has_value());
    }
}

TEST(PhysicalVoicingSearch, CMajorInTheOpenPositionIncludesTheCowboyChord) {
    const auto set = search_physical_voicings(c_major_request());
    ASSERT_TRUE(set.has_value());
    EXPECT_FALSE(set->budget_reached);
    const SixStrings x32010{M, F(3), F(2), O, F(1), O};
    const auto found = std::find_if(set->voicings.begin(), set->voicings.end(),
                                    [&](const auto& v) { return v.strings == x32010; });
    ASSERT_NE(found, set->voicings.end());
    // Open pitch plus fret for each string: 45 + 3 = 48, 50 + 2 = 52, 55, 59 + 1 = 60, 64. The
    // muted string stays empty, so indexes still match the strings.
    const std::array<std::optional<std::uint8_t>, 6> sounding{std::nullopt, 48, 52, 55, 60, 64};
    EXPECT_EQ(found->sounding, sounding);
    EXPECT_EQ(found->pitch_classes, (std::vector<std::uint8_t>{0, 4, 7}));
    EXPECT_EQ(found->fingers, (std::vector<FingerPlacement>{{5, 3, 3}, {4, 2, 2}, {2, 1, 1}}));
    EXPECT_EQ(found->barre, std::nullopt);
    // 0.8 × 3 + 1.4 × 2 + 0.25 × 1, no open weights, no preferred bass.
    EXPECT_FLOAT_EQ(found->score, 5.45f);
    EXPECT_EQ(found->difficulty, 0);
    EXPECT_TRUE(std::is_sorted(set->voicings.begin(), set->voicings.end(), voicing_ranks_before));
    EXPECT_GT(set->nodes_visited, set->assignments_examined);
}

TEST(PhysicalVoicingSearch, ScoreRewardsOpenStringsAndPenalizesAnotherBass) {
    PhysicalVoicingRequest r = c_major_request();
    // Only weights on strings played open count. Here these are the fourth and sixth entries, 2 +
    // 3 = 5, so the score drops by 0.4 × 5 = 2.
    r.open_weights = {0, 0, 0, 2, 0, 3};
    r.preferred_bass = 0;
    r.max_results = 1;
    r.pins = pin_all({M, F(3), F(2), O, F(1), O});
    const auto set = search_physical_voicings(r);
    ASSERT_TRUE(set.has_value());
    ASSERT_EQ(set->voicings.size(), 1u);
    EXPECT_FLOAT_EQ(set->voicings[0].score, 5.45f - 0.4f * 5.0f);
    // The lowest note is 48, pitch class 0, so preferring 4 adds a penalty of 2.0, which cancels
    // the open-string reward.
    r.preferred_bass = 4;
    EXPECT_FLOAT_EQ(search_physical_voicings(r)->voicings[0].score, 5.45f - 2.0f + 2.0f);
    r.required_bass = 0;  // a required bass switches the preference off
    EXPECT_FLOAT_EQ(search_physical_voicings(r)->voicings[0].score, 5.45f - 2.0f);
}

TEST(PhysicalVoicingSearch, EqualScoresRankAMutedLowStringBeforeAnOpenOne) {
    // E5 power fragments: the low E string is either muted or open; nothing else changes the score.
    PhysicalVoicingRequest r;
    r.allowed_pitch_classes = {4, 11};
    r.required_pitch_classes = {4, 11};
    r.max_results = 256;
    r.open_pitches = kStandard;
    // With no frets available, the one unpinned string can only be muted or open.
    r.highest_fret = 0;
    r.max_span = 0;
    r.min_sounding_strings = 1;
    // Needed for the open variant, where three muted strings lie between the lowest string and the
    // two highest.
    r.allow_interior_mutes = true;
    r.pins = {std::nullopt, M, M, M, O, O};
    const auto set = search_physical_voicings(r);
    ASSERT_TRUE(set.has_value());
    ASSERT_EQ(set->voicings.size(), 2u);
    EXPECT_EQ(set->voicings[0].score, set->voicings[1].score);
    // Ties are settled from the lowest string upwards, with muted before open and open before any
    // fret.
    EXPECT_EQ(set->voicings[0].strings[0], M);
    EXPECT_EQ(set->voicings[1].strings[0], O);
}

TEST(PhysicalVoicingSearch, InteriorMutesAndSoundingStringCountsAreHonoured) {
    PhysicalVoicingRequest r;
    // All seven natural notes are allowed and none is required, so the two test shapes can only
    // fail on muting or string count.
    r.allowed_pitch_classes = {4, 7, 11, 2, 9, 0, 5};
    r.max_results = 256;
    r.open_pitches = kStandard;
    r.highest_fret = 4;
    r.max_span = 4;
    r.min_sounding_strings = 1;
    auto contains = [](const PhysicalVoicingSet& set, const SixStrings& s) {
        return std::any_of(set.voicings.begin(), set.voicings.end(),
                           [&](const auto& v) { return v.strings == s; });
    };
    // This shape has a mute between sounding strings; the next one has its mutes at the low edge,
    // which is allowed even when interior mutes are not.
    const SixStrings interior{M, F(3), M, F(2), O, O};
    const SixStrings low_mutes{M, M, F(2), F(2), F(1), O};
    r.pins = pin_all(interior);
    EXPECT_FALSE(contains(*search_physical_voicings(r), interior));
    r.allow_interior_mutes = true;
    EXPECT_TRUE(contains(*search_physical_voicings(r), interior));
    r.allow_interior_mutes = false;
    r.pins = pin_all(low_mutes);
    EXPECT_TRUE(contains(*search_physical_voicings(r), low_mutes));
    // The shape pinned here sounds four strings, so a minimum of five leaves nothing. That is an
    // empty result, not an error.
    r.min_sounding_strings = 5;
    EXPECT_TRUE(search_physical_voicings(r)->voicings.empty());
    // Clears every pin, since a pinned mute would rule out six sounding strings.
    r.pins = {};
    r.min_sounding_strings = 6;
    const auto all = search_physical_voicings(r);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(all->voicings.empty());
    for (const auto& v : all->voicings)
        EXPECT_TRUE(std::all_of(v.strings.begin(), v.strings.end(), [](auto s) { return s.sounds(); }));
}

TEST(PhysicalVoicingSearch, AWideWindowStopsAtTheAssignmentBudgetWithTheBestSoFar) {
    PhysicalVoicingRequest r;
    // Allowing every pitch class removes the note filter. Muted, open and 24 frets make 26 states
    // per string, or 26^6, about 309 million, combinations before the span limit.
    for (std::uint8_t pc = 0; pc < 12; ++pc) r.allowed_pitch_classes.push_back(pc);
    r.max_results = 256;
    r.open_pitches = kStandard;
    r.highest_fret = 24;
    r.max_span = 8;
    r.min_sounding_strings = 1;
    r.allow_interior_mutes = true;
    const auto set = search_physical_voicings(r);
    ASSERT_TRUE(set.has_value());
    EXPECT_TRUE(set->budget_reached);
    // The search stops exactly at the limit and still returns a full, ranked list; running out of
    // budget is reported by a flag, not as an error.
    EXPECT_EQ(set->assignments_examined, kVoicingAssignmentLimit);
    EXPECT_EQ(set->voicings.size(), 256u);
    EXPECT_TRUE(std::is_sorted(set->voicings.begin(), set->voicings.end(), voicing_ranks_before));
}

TEST(PhysicalVoicingSearch, CancellationHookAbandonsTheSearch) {
    PhysicalVoicingRequest r = c_major_request();
    // A window wider than the base request's gives the search more work, as it has to last until
    // the second poll.
    r.highest_fret = 12;
    int polls = 0;
    // The hook says no on the first poll and yes on the second. The count checked below shows that
    // it is not called again once it has asked to stop.
    const auto result = search_physical_voicings(r, [&] { return ++polls == 2; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Voicing search cancelled");
    EXPECT_EQ(polls, 2);
}

// Independent oracle: every assignment of muted/open/window frets to the six strings, filtered by
// the request's rules in their plainest form, scored, sorted and cut.
struct OracleVoicing {
    float score;
    SixStrings strings;
};

// Visits k^6 assignments for k states per string, so it suits only windows of a few frets. Each
// assignment passes the cheap string rules first, then the pitch rules, then fingering and
// scoring.
std::vector<OracleVoicing> brute_force(const PhysicalVoicingRequest& r) {
    std::vector<StringFret> states{M, O};
    // Starts at fret 1 even if the window starts at 0, because open is already a state and would
    // otherwise appear twice.
    for (int f = std::max<int>(1, r.lowest_fret); f <= r.highest_fret; ++f)
        states.push_back(F(static_cast<std::uint8_t>(f)));
    auto in_material = [&](int pc) {
        return std::find(r.allowed_pitch_classes.begin(), r.allowed_pitch_classes.end(), pc) !=
               r.allowed_pitch_classes.end();
    };
    std::vector<OracleVoicing> out;
    std::array<std::size_t, 6> idx{};
    const std::size_t k = states.size();
    for (std::size_t code = 0; code < k * k * k * k * k * k; ++code) {
        std::size_t rest = code;
        SixStrings s;
        // Reads code as a six-digit number in base k, with the last string as the lowest digit.
        // With states muted, open, 1, 2, 3, code 7 gives 7 % 5 = 2, fret 1 on the last string,
        // then 1, open on the string before it, and mutes elsewhere.
        for (int i = 5; i >= 0; --i) { idx[i] = rest % k; rest /= k; s[i] = states[idx[i]]; }
        bool ok = true;
        std::vector<int> sounding_idx;
        for (std::size_t i = 0; i < 6; ++i) {
            if (r.pins[i] && s[i] != *r.pins[i]) ok = false;
            if (s[i].sounds()) sounding_idx.push_back(static_cast<int>(i));
        }
        // Must come before the use of front() and back() below, which need at least one element.
        if (!ok || sounding_idx.empty()) continue;
        if (static_cast<int>(sounding_idx.size()) < r.min_sounding_strings) continue;
        // Sounding strings are contiguous when the distance between the ends matches their number.
        // Indexes 1, 3, 4, 5 give 5 - 1 + 1 = 5 against 4 strings, so there is a mute inside.
        if (!r.allow_interior_mutes &&
            sounding_idx.back() - sounding_idx.front() + 1 != static_cast<int>(sounding_idx.size()))
            continue;
        if (fretted_span(s) > r.max_span) continue;
        std::array<int, 6> p{};
        // Starting values beyond any pitch, so the first sounding string replaces both.
        int bass = 999, top = -1;
        for (int i : sounding_idx) {
            p[i] = r.open_pitches[i] + s[i].offset();
            bass = std::min(bass, p[i]);
            top = std::max(top, p[i]);
        }
        for (int i : sounding_idx) {  // free strings only offer qualifying pitches
            const int pc = p[i] % 12;
            if (!r.pins[i] && !in_material(pc) && pc != r.required_bass && pc != r.required_top &&
                !(r.melody && p[i] == *r.melody))
                ok = false;
        }
        for (auto pc : r.required_pitch_classes)
            ok = ok && std::any_of(sounding_idx.begin(), sounding_idx.end(),
                                   [&](int i) { return p[i] % 12 == pc; });
        // The value 12 switches the rule off; a pitch modulo 12 could never equal it.
        if (r.required_bass != 12 && bass % 12 != r.required_bass) ok = false;
        if (r.required_top != 12 && top % 12 != r.required_top) ok = false;
        // The melody is an exact pitch, so the same note in another octave does not satisfy it.
        if (r.melody && top != *r.melody) ok = false;
        // Now that bass and top are known, a note outside the material must really be one of them.
        // With material 0, 4, 7 and required bass 11, an 11 as the lowest pitch passes, but
        // another 11 higher up rejects the shape unless it is pinned or qualifies as the top.
        // Comparing pitches, not strings, lets two strings share the role.
        for (int i : sounding_idx) {
            const int pc = p[i] % 12;
            if (in_material(pc) || r.pins[i]) continue;
            const bool bass_ok = p[i] == bass && pc == r.required_bass;
            const bool top_ok = p[i] == top && (pc == r.required_top || (r.melody && p[i] == *r.melody));
            ok = ok && (bass_ok || top_ok);
        }
        if (!ok) continue;
        // Fingering is not worked out independently here; the shape tests cover this function
        // directly.
        const auto shape = summarize_fretted_shape(s, r.allow_barre);
        if (!shape) continue;
        // Scores are later compared for exact equality, so changing the order of these float
        // operations could alter the rounding and break the match.
        float score = 0.8f * static_cast<float>(shape->fingers_used);
        // An all-open shape has no lowest fret and skips both fret terms.
        if (lowest_fretted_fret(s)) {
            score += 1.4f * static_cast<float>(fretted_span(s));
            score += 0.25f * static_cast<float>(*lowest_fretted_fret(s));
        }
        if (shape->barre) score += 1.5f;
        int open_weight = 0;
        for (int i : sounding_idx) open_weight += s[i].is_open() ? r.open_weights[i] : 0;
        score -= 0.4f * static_cast<float>(open_weight);
        if (r.required_bass == 12 && r.preferred_bass != 12 && bass % 12 != r.preferred_bass)
            score += 2.0f;
        out.push_back({score, s});
    }
    // Turns a state into its rank: muted 0, open 1, fret 1 becomes 2, and so on.
    auto key = [](StringFret f) { return f.is_muted() ? 0 : f.is_open() ? 1 : f.fret + 1; };
    // No two assignments are the same, so the string comparison settles every tie and the order is
    // fully determined, although std::sort is not stable.
    std::sort(out.begin(), out.end(), [&](const OracleVoicing& a, const OracleVoicing& b) {
        if (a.score != b.score) return a.score < b.score;
        for (std::size_t i = 0; i < 6; ++i)
            if (key(a.strings[i]) != key(b.strings[i])) return key(a.strings[i]) < key(b.strings[i]);
        return false;
    });
    // Cutting after the sort keeps the best-ranked voicings.
    if (out.size() > r.max_results) out.resize(r.max_results);
    return out;
}

TEST(PhysicalVoicingSearch, SmallWindowsMatchABruteForceEnumeration) {
    // A fixed seed repeats the same requests on each run with a given standard library. All draws
    // share this generator, so adding or reordering a pick changes the requests after it.
    std::mt19937_64 rng(0x5EED'F4E7);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        PhysicalVoicingRequest r;
        for (std::uint8_t pc = 0; pc < 12; ++pc)
            if (pick(0, 2) == 0) r.allowed_pitch_classes.push_back(pc);
        // Required notes are drawn from the allowed ones only.
        for (auto pc : r.allowed_pitch_classes)
            if (pick(0, 2) == 0) r.required_pitch_classes.push_back(pc);
        // About half the rounds keep just 1 to 8 results, which tests which voicings survive the
        // cut as well as their order.
        r.max_results = static_cast<std::uint64_t>(pick(0, 1) ? pick(1, 8) : 256);
        // The second tuning lowers the first, fifth and sixth entries by two semitones.
        r.open_pitches = pick(0, 1) ? kStandard : OpenPitches{38, 45, 50, 55, 57, 62};
        r.lowest_fret = static_cast<std::uint8_t>(pick(0, 9));
        // At most four frets, plus muted and open, make six states and 6^6 = 46,656 assignments
        // per round for the oracle.
        r.highest_fret = static_cast<std::uint8_t>(r.lowest_fret + pick(0, 3));
        r.max_span = static_cast<std::uint8_t>(pick(0, 4));
        r.min_sounding_strings = static_cast<std::uint8_t>(pick(1, 5));
        r.allow_barre = pick(0, 1);
        r.allow_interior_mutes = pick(0, 1);
        for (auto& w : r.open_weights) w = static_cast<std::uint8_t>(pick(0, 3));
        if (pick(0, 3) == 0) r.preferred_bass = static_cast<std::uint8_t>(pick(0, 11));
        if (pick(0, 4) == 0) r.required_bass = static_cast<std::uint8_t>(pick(0, 11));
        if (pick(0, 4) == 0) r.required_top = static_cast<std::uint8_t>(pick(0, 11));
        if (pick(0, 5) == 0) r.melody = static_cast<std::uint8_t>(pick(55, 80));
        if (pick(0, 3) == 0) {
            const auto s = static_cast<std::size_t>(pick(0, 5));
            const int kind = pick(0, 2);
            r.pins[s] = kind == 0 ? M : kind == 1 ? O
                                      : F(static_cast<std::uint8_t>(std::max<int>(1, r.highest_fret)));
            if (r.pins[s]->is_fretted() && r.pins[s]->fret < r.lowest_fret) r.pins[s] = O;
        }
        const auto expected = brute_force(r);
        const auto result = search_physical_voicings(r);
        if (!result) {
            // Only a request whose required notes are unreachable may fail; the oracle finds nothing.
            EXPECT_EQ(result.error().kind, VoicingSearchErrorKind::RequiredNotesOutsideMaterial);
            EXPECT_TRUE(expected.empty());
            continue;
        }
        // A search stopped by its budget might have missed voicings, so it could not be compared
        // with the full enumeration.
        ASSERT_FALSE(result->budget_reached);
        ASSERT_EQ(result->voicings.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Comparing by position checks the ranking along with the contents.
            EXPECT_EQ(result->voicings[i].strings, expected[i].strings) << "rank " << i;
            EXPECT_EQ(result->voicings[i].score, expected[i].score) << "rank " << i;
        }
    }
}

TEST(PlannerVoicingRequest, MapsOntoThePhysicalRequest) {
    PlannerVoicingRequest p;
    p.required_pitch_classes = {0, 4};
    p.optional_pitch_classes = {7};
    p.max_candidates = 24;
    p.open_pitches = kStandard;
    p.shape_option = 0;
    p.catalog_flag = 1;
    p.root_pitch_class = 0;
    p.bass_pitch_class = 4;
    p.further_pitch_class = 12;
    p.neck_low_fret = 1;
    p.neck_high_fret = 7;
    p.span_frets = 3;
    p.min_sounding_strings = 4;
    const PhysicalVoicingRequest r = to_physical_voicing_request(p);
    // Required notes come first, followed by the optional ones; only the former are also demanded
    // in every voicing.
    EXPECT_EQ(r.allowed_pitch_classes, (std::vector<std::uint8_t>{0, 4, 7}));
    EXPECT_EQ(r.required_pitch_classes, (std::vector<std::uint8_t>{0, 4}));
    EXPECT_EQ(r.max_results, 24u);
    EXPECT_FALSE(r.allow_barre);
    EXPECT_TRUE(r.allow_interior_mutes);
    EXPECT_EQ(r.preferred_bass, 0);
    // With a bass required, the preferred bass of 0 has no effect on the score. The 12 checked
    // next leaves the top note free.
    EXPECT_EQ(r.required_bass, 4);
    EXPECT_EQ(r.required_top, 12);
    EXPECT_EQ(r.lowest_fret, 1);
    EXPECT_EQ(r.highest_fret, 7);
    EXPECT_EQ(r.max_span, 3);
    EXPECT_EQ(r.min_sounding_strings, 4);
    EXPECT_EQ(r.open_weights, (std::array<std::uint8_t, 6>{1, 1, 1, 1, 1, 1}));
    const auto set = search_physical_voicings(r);
    ASSERT_TRUE(set.has_value());
    // Guards against the bass check below passing on an empty list.
    ASSERT_FALSE(set->voicings.empty());
    for (const auto& v : set->voicings) {
        int bass = 999;
        // Muted strings hold no pitch and are skipped, so the minimum is the lowest note that
        // sounds.
        for (const auto& p : v.sounding) if (p) bass = std::min<int>(bass, *p);
        EXPECT_EQ(bass % 12, 4);
    }
}

}  // namespace
}  // namespace fret
