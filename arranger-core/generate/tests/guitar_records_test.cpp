/*
 * Checks three things about the guitar planner's records: which inputs validation refuses and with
 * what text, how planning errors render, and which fields count when records are compared. The
 * validation and error tests run tables of cases. The equality tests copy a valid record, change
 * one field and compare the copy with its source, so a failure points at that field. Equality
 * matters in both directions here: some differences have to be ignored because the record's own
 * state makes the field meaningless, while others must be seen.
 */
#include "arranger/guitar_records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "contract_fixtures.hpp"

namespace arranger {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Cases with a single bad value pin the limits. Cases with two bad values pin the order, because
// only the message of the check that runs first can come back.
TEST(ValidateStrumPlannerInput, ChecksLevelsFeelTuningAndHandInThatOrder) {
    using Edit = std::function<void(StrumPlannerInput&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::string message;  // empty: valid
    };
    const std::string levels = "guitar options: intensity/fill must be finite in0..=1";
    const std::string feel = "guitar options: invalid shared groove feel";
    const std::string tuning = "guitar options: invalid six-string pitch/capo/neck/span bounds";
    const std::string hand = "guitar options: invalid declared hand recovery/preparation bounds";
    const std::vector<Case> cases = {
        {"intensity 1 and fill 0",
         [](StrumPlannerInput& i) {
             // Both ends of the 0 to 1 range are used at once, which shows that the range includes
             // its limits.
             i.intensity = 1.0f;
             i.fill = 0.0f;
         },
         ""},
        {"NaN intensity before a bad feel",
         [](StrumPlannerInput& i) {
             // Intensity and swing ratio are both unacceptable here. Expecting the levels message
             // shows that the feel is not looked at until the levels have passed.
             i.intensity = kNaN;
             i.feel = rhythm::Feel{rhythm::FeelKind::Swing, 9.0f};
         },
         levels},
        {"fill above 1", [](StrumPlannerInput& i) { i.fill = 1.5f; }, levels},
        {"swing 3.5", [](StrumPlannerInput& i) { i.feel = rhythm::Feel{rhythm::FeelKind::Swing, 3.5f}; }, feel},
        {"swing NaN", [](StrumPlannerInput& i) { i.feel = rhythm::Feel{rhythm::FeelKind::Swing, kNaN}; }, feel},
        {"straight with any ratio",
         [](StrumPlannerInput& i) { i.feel = rhythm::Feel{rhythm::FeelKind::Straight, kNaN}; },
         ""},
        {"no feel", [](StrumPlannerInput& i) { i.feel.reset(); }, ""},
        {"capo 12, neck to 12",
         [](StrumPlannerInput& i) {
             // Capo 12 with the neck ending at 12 is accepted. The next case raises only the neck
             // end to 13 and must fail, so the two cases together fix the edge at that capo.
             i.capo = 12;
             i.neck_high_fret = 12;
         },
         ""},
        {"capo 12, neck to 13",
         [](StrumPlannerInput& i) {
             i.capo = 12;
             i.neck_high_fret = 13;
         },
         tuning},
        {"capo 13", [](StrumPlannerInput& i) { i.capo = 13; }, tuning},
        {"neck window reversed",
         [](StrumPlannerInput& i) {
             // The low fret lies one above the high fret, the smallest possible reversal, so a
             // window check that let the ends cross by one would be caught.
             i.neck_low_fret = 5;
             i.neck_high_fret = 4;
         },
         tuning},
        {"span 0", [](StrumPlannerInput& i) { i.span_frets = 0; }, tuning},
        {"span 6", [](StrumPlannerInput& i) { i.span_frets = 6; }, tuning},
        {"one sounding string", [](StrumPlannerInput& i) { i.min_sounding_strings = 1; }, tuning},
        {"seven sounding strings", [](StrumPlannerInput& i) { i.min_sounding_strings = 7; }, tuning},
        {"open string 96", [](StrumPlannerInput& i) { i.open_strings[5] = 96; }, ""},
        {"open string 97", [](StrumPlannerInput& i) { i.open_strings[5] = 97; }, tuning},
        {"open string 23", [](StrumPlannerInput& i) { i.open_strings[0] = 23; }, tuning},
        {"tuning before hand",
         [](StrumPlannerInput& i) {
             // Pitch 23 is refused on its own in an earlier case and the zero gate is a hand
             // fault. The tuning message must win, which completes the order levels, feel, tuning,
             // hand.
             i.open_strings[0] = 23;
             i.hand.minimum_gate_ms = 0;
         },
         tuning},
        {"gate 19", [](StrumPlannerInput& i) { i.hand.minimum_gate_ms = 19; }, hand},
        {"gate 500", [](StrumPlannerInput& i) { i.hand.minimum_gate_ms = 500; }, ""},
        {"sweep 31", [](StrumPlannerInput& i) { i.hand.sweep_ms_per_string = 31; }, hand},
        {"recovery 24", [](StrumPlannerInput& i) { i.hand.pick_recovery_ms = 24; }, hand},
        {"return 0", [](StrumPlannerInput& i) { i.hand.pick_return_ms_per_string = 0; }, hand},
        {"shift weight 81", [](StrumPlannerInput& i) { i.hand.grip_shift_weight = 81; }, hand},
        {"string weight 1", [](StrumPlannerInput& i) { i.hand.grip_string_weight = 1; }, hand},
        {"base weight 51", [](StrumPlannerInput& i) { i.hand.grip_base_weight = 51; }, hand},
        {"playing mode 4 passes the input check",
         [](StrumPlannerInput& i) { i.playing_mode = 4; },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh default input is built for each case, so no edit leaks into the next one. This
        // relies on the defaults being valid: with a bad default, the cases expecting success
        // would fail and others could report the wrong check.
        StrumPlannerInput input;
        c.edit(input);
        const auto result = validate_strum_planner_input(input);
        if (c.message.empty()) {
            // The streamed error is evaluated only when the expectation fails, so error() is not
            // called on a result that holds a value.
            EXPECT_TRUE(result.has_value()) << result.error().message;
        } else {
            // ASSERT rather than EXPECT, because the two lines below read error(), which must not
            // happen on a success. The price is that an unexpected success ends the test and the
            // remaining cases do not run.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, GuitarPlanErrorKind::Options);
            EXPECT_EQ(result.error().message, c.message);
        }
    }
}

// Each factory is checked for its kind and its finished text. The kind is needed as well as the
// text: the controlled template and composition errors both begin with "guitar source
// composition:", so the prefix alone does not tell them apart.
TEST(GuitarPlanError, DisplaysEveryVariant) {
    struct Case {
        GuitarPlanError error;
        GuitarPlanErrorKind kind;
        const char* display;
    };
    const Case cases[] = {
        {GuitarPlanError::options("explicit playing modes require catalog planning"),
         GuitarPlanErrorKind::Options,
         "guitar options: explicit playing modes require catalog planning"},
        {GuitarPlanError::song_model("song tempo outside captured style range"),
         GuitarPlanErrorKind::SongModel, "guitar song: song tempo outside captured style range"},
        {GuitarPlanError::style("funk", "no strum family"), GuitarPlanErrorKind::Style,
         "guitar style funk: no strum family"},
        {GuitarPlanError::meter(7, 8), GuitarPlanErrorKind::Meter,
         "guitar currently supports phase-aware 4/4; encountered 7/8"},
        {GuitarPlanError::control("late"), GuitarPlanErrorKind::Control, "guitar control: late"},
        {GuitarPlanError::controlled_template(), GuitarPlanErrorKind::ControlledTemplate,
         "guitar source composition: controlled source span lacks its complete captured "
         "chord-entry template"},
        {GuitarPlanError::chord("c1", "Cmaj7", "no grip"), GuitarPlanErrorKind::Chord,
         "guitar chord c1 (Cmaj7): no grip"},
        {GuitarPlanError::bounded_preparation("source boundary graph"),
         GuitarPlanErrorKind::BoundedPreparation,
         "guitar bounded preparation: source boundary graph"},
        {GuitarPlanError::witness_at_tick("gate crosses a rest", 1920),
         GuitarPlanErrorKind::WitnessAtTick,
         "guitar physical witness at tick 1920: gate crosses a rest"},
        {GuitarPlanError::performance("x"), GuitarPlanErrorKind::Performance,
         "guitar performance: x"},
        {GuitarPlanError::composition("missing boundary source"),
         GuitarPlanErrorKind::Composition,
         "guitar source composition: missing boundary source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(c.error.kind, c.kind);
        // The stored message already holds the full display text, prefix included, and formatting
        // the error must give the same string. A formatter that added the prefix again would fail
        // on the next line.
        EXPECT_EQ(c.error.message, c.display);
        EXPECT_EQ(fmt::format("{}", c.error), c.display);
    }
    // The numbers woven into the text also stay readable as fields, so a caller can get the tick
    // or the meter without parsing the message.
    EXPECT_EQ(GuitarPlanError::witness_at_tick("m", 5).tick, 5u);
    EXPECT_EQ(GuitarPlanError::meter(7, 8).numerator, 7);
}

TEST(GuitarRecordEquality, IgnoresOnlyTheFieldsTheirStateLeavesUnread) {
    const GuitarVoicing voicing = testing_support::open_g_voicing();
    GuitarVoicing muted_fret = voicing;
    muted_fret.frets[0].fret = 9;  // string 0 is muted
    EXPECT_EQ(muted_fret, voicing);
    // Pitch 0 is cleared before the second copy is taken, so both sides lack it. Two absent
    // pitches count as equal.
    GuitarVoicing silent_pitch = voicing;
    silent_pitch.pitches[0].reset();
    GuitarVoicing other_silent = silent_pitch;
    EXPECT_EQ(silent_pitch, other_silent);
    GuitarVoicing open_fret = voicing;
    open_fret.frets[1].fret = 3;  // string 1 is open
    EXPECT_EQ(open_fret, voicing);
    // The counterpart of the muted and open cases: on a fretted string the fret number decides
    // what is played, so the same kind of edit must now make the voicings differ.
    GuitarVoicing fretted = voicing;
    fretted.frets[2].fret = 4;  // string 2 is fretted
    EXPECT_NE(fretted, voicing);
    GuitarVoicing summary = voicing;
    summary.summary_byte = 1;
    EXPECT_NE(summary, voicing);

    GuitarSetup a = testing_support::plain_setup();
    GuitarSetup b = a;
    // Only the revision differs, and neither setup is of a kind that reads it, so the lists still
    // compare equal.
    b.pulse_revision = 9;
    EXPECT_TRUE(guitar_setups_equal(std::vector{a}, std::vector{b}));  // both without pulse
    // Both setups move to the even-eighths kind together, so the kind itself cannot cause the
    // difference. The revision 9 set earlier on b is now read, and the same pair stops being
    // equal.
    a.kind = b.kind = kSetupEvenEighths;
    EXPECT_FALSE(guitar_setups_equal(std::vector{a}, std::vector{b}));
    // The revision is levelled again so that the mode data set next is the only difference left
    // between the two setups.
    b.pulse_revision = a.pulse_revision;
    b.input.playing_mode_data = {1, 2, 3};
    EXPECT_FALSE(guitar_setups_equal(std::vector{a}, std::vector{b}));  // every input field
    EXPECT_TRUE(planner_inputs_equal(a.input, b.input));  // but mode data is not a planner field

    StrumPlannerInput straight;
    straight.feel = rhythm::Feel{rhythm::FeelKind::Straight, 1.0f};
    StrumPlannerInput other_ratio = straight;
    // A straight feel has no use for a ratio, so 1.0 against 2.0 is ignored. Once both kinds
    // become swing below, the same two ratios count.
    other_ratio.feel->ratio = 2.0f;
    EXPECT_TRUE(planner_inputs_equal(straight, other_ratio));
    straight.feel->kind = other_ratio.feel->kind = rhythm::FeelKind::Swing;
    EXPECT_FALSE(planner_inputs_equal(straight, other_ratio));
    other_ratio.feel.reset();
    EXPECT_FALSE(planner_inputs_equal(straight, other_ratio));
}

TEST(GuitarRecordEquality, ComparesSourcesFieldByFieldAndInOrder) {
    const CapturedGuitarSource source = testing_support::small_guitar_source(4);
    EXPECT_TRUE(captured_guitar_sources_equal(source, clone_captured_guitar_source(source)));

    CapturedGuitarSource nan_ceiling = source;
    // NaN is not equal to itself, so a record holding one differs even from itself. Passing the
    // same object on both sides also rules out a shortcut that returns true for equal addresses.
    nan_ceiling.witness.planning_ceiling_bpm = kNaN;
    EXPECT_FALSE(physical_witness_equal(nan_ceiling.witness, nan_ceiling.witness));
    EXPECT_FALSE(captured_guitar_sources_equal(nan_ceiling, nan_ceiling));

    CapturedGuitarSource zero_tempo = source;
    // Positive and negative zero have different bits but compare equal as floats. With the NaN
    // case above, this fixes the comparison as one of float values, not of raw bytes.
    zero_tempo.tempo_bpm = 0.0f;
    CapturedGuitarSource negative_zero = source;
    negative_zero.tempo_bpm = -0.0f;
    EXPECT_TRUE(captured_guitar_sources_equal(zero_tempo, negative_zero));

    CapturedGuitarSource ordinal = source;
    ordinal.notes[1].ordinal += 1;
    EXPECT_FALSE(guitar_note_lists_equal(ordinal.notes, source.notes));
    EXPECT_FALSE(captured_guitar_sources_equal(ordinal, source));

    CapturedGuitarSource permuted = source;
    // The same notes in another order make a different source. The check needs the fixture's first
    // two notes to differ, or the swap would change nothing.
    std::swap(permuted.notes[0], permuted.notes[1]);
    EXPECT_FALSE(captured_guitar_sources_equal(permuted, source));

    CapturedGuitarSource shorter = source;
    shorter.rest_ranges.pop_back();
    EXPECT_FALSE(captured_guitar_sources_equal(shorter, source));
    EXPECT_TRUE(rest_ranges_equal({}, {}));

    CapturedGuitarSource yielded = source;
    // The role yield sits inside the witness, so this shows that the source comparison reaches
    // nested lists. The last line confirms that the helper appended the three values unchanged.
    push_role_yield(yielded.witness.role_yields, "c2", "gives way", 480);
    EXPECT_FALSE(captured_guitar_sources_equal(yielded, source));
    EXPECT_EQ(yielded.witness.role_yields.back(), (RoleYield{"c2", "gives way", 480}));
}

TEST(FrettedEventsEqual, ComparesOptionalsByPresenceAndValue) {
    FrettedEvent a;
    a.pitch = 40;
    a.chord_label = "c1";
    FrettedEvent b = a;
    EXPECT_TRUE(fretted_events_equal(std::vector{a}, std::vector{b}));
    b.pitch.reset();
    EXPECT_FALSE(fretted_events_equal(std::vector{a}, std::vector{b}));
    // Restoring b from a undoes the cleared pitch, leaving the label as the only difference. A
    // label that is set does not match one that was never set, whatever text it holds.
    b = a;
    b.source_label = "";
    EXPECT_FALSE(fretted_events_equal(std::vector{a}, std::vector{b}));
    // The first elements match, so only the list length can tell these two apart.
    EXPECT_FALSE(fretted_events_equal(std::vector{a}, std::vector{a, a}));
    EXPECT_EQ(clone_optional_fretted_event(a), std::optional<FrettedEvent>(a));
}

}  // namespace
}  // namespace arranger
