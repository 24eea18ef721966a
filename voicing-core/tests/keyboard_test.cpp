/*
 * Pins down the voicing search and its helpers with exact notes, scores and error messages. The
 * search tests start from the comping options, some with fields changed, and compare the MIDI
 * numbers of each hand. Other tests call the pitch, folding and sorting helpers directly with
 * small inputs. Many expected numbers depend on the default ranges and the score weights, so
 * changing either means working them out again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/internal_error.hpp"
#include "voicing/keyboard.hpp"

namespace voicing {
namespace {

std::vector<int> midi(const KeyboardHand& hand) {
    std::vector<int> out;
    for (const auto& p : hand.notes) out.push_back(p.midi);
    return out;
}

TEST(KeyboardVoicing, CMajorWithCompingOptions) {
    const auto result = search_chord_voicings("C", comping_voicing_options());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    struct Expected { std::vector<int> right; float score; };
    // The scores fit 1 per rotation plus 0.08 per semitone between the mean right-hand note and
    // 64. For 60, 64, 67 the mean is 63.667, giving 0.333 * 0.08 = 0.0267; for 64, 67, 72 it is
    // 67.667, giving 1 + 0.2933.
    const Expected expected[] = {{{60, 64, 67}, 0.0266667f}, {{64, 67, 72}, 1.2933333f}, {{67, 72, 76}, 2.6133333f}};
    ASSERT_EQ(result->size(), std::size(expected));
    for (std::size_t i = 0; i < result->size(); ++i) {
        SCOPED_TRACE(i);
        const ChordVoicing& v = (*result)[i];
        EXPECT_EQ(v.chord, "C");
        EXPECT_EQ(midi(v.left_hand), (std::vector<int>{36}));
        EXPECT_EQ(midi(v.right_hand), expected[i].right);
        EXPECT_NEAR(v.score, expected[i].score, 1e-4f);
        EXPECT_EQ(v.inversion, i);
        EXPECT_EQ(v.pitch_classes, (std::vector<std::uint8_t>{0, 4, 7}));
        EXPECT_TRUE(v.missing.empty());
        EXPECT_EQ(v.right_hand.span, expected[i].right.back() - expected[i].right.front());
    }
    EXPECT_EQ((*result)[0].right_hand.notes[0], harmony::string_pitch_from_midi(60));
}

TEST(KeyboardVoicing, SlashBassGoesToTheLeftHandAndTheRightHandStaysAbove) {
    const auto c = search_chord_voicings("C", comping_voicing_options());
    const auto c_over_g = search_chord_voicings("C/G", comping_voicing_options());
    ASSERT_TRUE(c_over_g.has_value());
    ASSERT_EQ(c_over_g->size(), c->size());
    for (std::size_t i = 0; i < c->size(); ++i) {
        // The left hand plays G at 43 while the right hand and the ranking match plain C.
        EXPECT_EQ(midi((*c_over_g)[i].left_hand), (std::vector<int>{43}));
        EXPECT_EQ((*c_over_g)[i].right_hand, (*c)[i].right_hand);
        EXPECT_EQ((*c_over_g)[i].chord, "C/G");
    }
    // A high slash bass raises the right hand's floor.
    auto options = comping_voicing_options();
    options.left_hand = {28, 72};
    options.right_hand = {40, 84};
    const auto raised = search_chord_voicings("Am/E", options);
    ASSERT_TRUE(raised.has_value());
    for (const auto& v : *raised) EXPECT_GE(v.right_hand.notes.front().midi, v.left_hand.notes.front().midi);
    EXPECT_EQ((*raised)[0].chord, "Am/E");
}

TEST(KeyboardVoicing, RefusesBadChordsRangesAndImpossibleHands) {
    using K = KeyboardVoicingErrorKind;
    struct Case {
        const char* name;
        const char* chord;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(KeyboardVoicingOptions&);
        K kind;
        const char* message;  // nullptr: only the kind is checked
    };
    // Why the last three fail: D lies at 38 and 50, both outside 40..=41; the bass B is 35, just
    // above a right hand ending at 34; and 61 and 62 are C sharp and D, neither of them in a C
    // major chord. The H7 case also has a crossed keyboard range, and the expected kind shows
    // which error wins.
    const Case cases[] = {
        {"crossed range", "C", [](auto& o) { o.right_hand = {60, 59}; }, K::InvalidHandRange,
         "right-hand range 60..=59 must have low <= high with both ends in 0..=127"},
        {"range reaching 128", "C", [](auto& o) { o.keyboard = {21, 128}; }, K::InvalidHandRange,
         "keyboard range 21..=128 must have low <= high with both ends in 0..=127"},
        {"negative range end", "C", [](auto& o) { o.left_hand = {-1, 40}; }, K::InvalidHandRange,
         "left-hand range -1..=40 must have low <= high with both ends in 0..=127"},
        {"left hand off the keyboard", "C", [](auto& o) { o.left_hand = {0, 20}; }, K::InvalidHandRange,
         "left-hand range 0..=20 does not meet the keyboard range 21..=108"},
        {"chord is parsed before ranges", "H7", [](auto& o) { o.keyboard = {60, 59}; },
         K::InvalidChordSymbol, nullptr},
        {"slash bass with no room", "C/D", [](auto& o) { o.left_hand = {40, 41}; }, K::NoVoicing,
         "no left-hand note of D fits the left-hand range 40..=41"},
        {"right hand below a slash bass", "C/B", [](auto& o) { o.right_hand = {30, 34}; },
         K::NoVoicing, "no room for the right hand above the slash bass 35 in the right-hand range 30..=34"},
        {"right range without a chord tone", "C", [](auto& o) { o.right_hand = {61, 62}; }, K::NoVoicing,
         "no right-hand voicing of C fits the right-hand range 61..=62"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = comping_voicing_options();
        c.change(options);
        const auto result = search_chord_voicings(c.chord, options);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, c.kind);
        if (c.message) {
            EXPECT_EQ(result.error().message, c.message);
        }
    }
    // The parser's own error is the reference, so this holds whatever its wording, and the error
    // must come through whole in parse_error.
    const auto bad = search_chord_voicings("H7", comping_voicing_options());
    const auto parse = harmony::parse_chord_symbol("H7");
    ASSERT_FALSE(parse.has_value());
    EXPECT_EQ(bad.error().message, parse.error().message);
    EXPECT_EQ(bad.error().parse_error, parse.error());
}

TEST(KeyboardVoicing, ResultCountsAreClampedAndRanked) {
    auto options = comping_voicing_options();
    options.max_results = 0;
    // A limit of 0 is raised to 1, so the best voicing still comes back.
    EXPECT_EQ(search_chord_voicings("C7", options)->size(), 1u);
    options.max_results = 100;
    const auto all = search_chord_voicings("C7", options);
    ASSERT_EQ(all->size(), 4u);  // four rotations at most
    for (std::size_t i = 1; i < all->size(); ++i) EXPECT_LE((*all)[i - 1].score, (*all)[i].score);
}

TEST(KeyboardVoicing, MissingTonesCostTwelveEach) {
    auto options = comping_voicing_options();
    options.max_notes_per_hand = 0;  // read as one note per hand
    const auto result = search_chord_voicings("C", options);
    ASSERT_TRUE(result.has_value());
    // E alone (rotation 1) misses only G, since the left hand holds C; C alone misses E and G.
    ASSERT_EQ(result->size(), 3u);
    const ChordVoicing& best = result->front();
    // A rotation step costs 1 and a missing tone 12, so E alone beats C alone even though C is
    // rotation 0.
    EXPECT_EQ(best.inversion, 1u);
    EXPECT_EQ(midi(best.right_hand), (std::vector<int>{64}));
    EXPECT_EQ(best.missing, (std::vector<std::uint8_t>{7}));
    // The note 64 is where the score measures from, so only the missing G and the rotation count.
    EXPECT_FLOAT_EQ(best.score, 12.0f + 1.0f);
    const ChordVoicing& root_only = (*result)[2];
    EXPECT_EQ(root_only.inversion, 0u);
    EXPECT_EQ(root_only.missing, (std::vector<std::uint8_t>{4, 7}));
    // C at 60 lies 4 semitones from 64, which adds 0.32 to the 24 for two missing tones.
    EXPECT_NEAR(root_only.score, 0.08f * 4 + 24.0f, 1e-4f);
}

TEST(KeyboardVoicing, LeftHandAddsFifthAndOctaveWithinItsNoteLimit) {
    struct Case { const char* chord; bool fifth; bool octave; std::uint64_t notes; std::vector<int> left; };
    // The bass comes first, then the fifth, then the octave. On C these are 36, 36 + 7 = 43 and 36
    // + 12 = 48, and a limit of 2 drops the octave.
    const Case cases[] = {
        {"C", true, true, 4, {36, 43, 48}},
        {"C", true, true, 2, {36, 43}},
        {"C", false, true, 4, {36, 48}},
        {"Cdim", true, false, 4, {36}},      // no perfect fifth to add
        {"C/E", true, true, 3, {40, 43, 52}},  // fifth of the root, octave of the bass
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chord);
        auto options = comping_voicing_options();
        options.add_fifth = c.fifth;
        options.add_octave = c.octave;
        options.max_notes_per_hand = c.notes;
        const auto result = search_chord_voicings(c.chord, options);
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(midi(result->front().left_hand), c.left);
    }
}

TEST(KeyboardVoicing, NearestPitchPrefersTheLowerNoteOnATie) {
    // 66 is 6 away from both 60 and 72, and the lower wins. 67 is 5 from 72 and 7 from 60.
    EXPECT_EQ(nearest_pitch_in_range(0, 127, 0, 66)->midi, 60);
    EXPECT_EQ(nearest_pitch_in_range(0, 127, 0, 67)->midi, 72);
    EXPECT_EQ(nearest_pitch_in_range(61, 71, 0, 60), std::nullopt);
    const auto all = pitches_of_class_in_range(21, 50, 9);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].midi, 21);
    EXPECT_EQ(all[2].midi, 45);
}

TEST(KeyboardVoicing, FoldingClosesGapsWiderThanFourteenSemitones) {
    struct Case { std::vector<std::uint8_t> tones; std::uint8_t fold; std::vector<int> right; };
    // The root sits at 60, so interval 17 lands on 77. That gap is wider than 14, so with folding
    // on it drops an octave to 65. A gap of exactly 14 stays.
    const Case cases[] = {
        {{0, 17}, 1, {60, 65}},
        {{0, 17}, 0, {60, 77}},
        {{0, 14}, 1, {60, 74}},
    };
    for (const auto& c : cases) {
        const auto hand = voice_right_hand(0, c.tones, 0, {48, 84}, 4, c.fold, 60);
        EXPECT_EQ(midi(hand), c.right);
    }
    // The tones come back sorted. 12 and 16 stay although they repeat pitch classes 0 and 4, so a
    // repeat alone does not remove a tone.
    EXPECT_EQ(voicing_tones({7, 0, 4, 12, 16}), (std::vector<std::uint8_t>{0, 4, 7, 12, 16}));
    EXPECT_EQ(voicing_tones({0, 19, 7}), (std::vector<std::uint8_t>{0, 7}));  // 19 repeats the fifth
    // An empty chord still gives the root, so the search has at least one rotation to try.
    EXPECT_EQ(voicing_tones({}), (std::vector<std::uint8_t>{0}));
    // No tones with max_notes 0 once divided by zero.
    EXPECT_THROW(voice_right_hand(0, {}, 0, {48, 84}, 0, 0, 60), support::InternalError);
}

TEST(KeyboardVoicing, EqualScoresKeepRotationOrderAndScoresMustBeFinite) {
    std::vector<ChordVoicing> voicings(3);
    // Out of order on purpose: with equal scores a stable sort alone would leave 2, 0, 1, so
    // passing needs the tie-break on inversion.
    voicings[0].inversion = 2;
    voicings[1].inversion = 0;
    voicings[2].inversion = 1;
    for (auto& v : voicings) v.score = 1.5f;
    sort_chord_voicings(voicings);
    EXPECT_EQ(voicings[0].inversion, 0u);
    EXPECT_EQ(voicings[1].inversion, 1u);
    EXPECT_EQ(voicings[2].inversion, 2u);
    voicings[1].score = std::nanf("");
    EXPECT_THROW(sort_chord_voicings(voicings), support::InternalError);
}

}  // namespace
}  // namespace voicing
