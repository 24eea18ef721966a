// Rhythm capture verification: a performed plan re-derived from its capture, every tampering
// refused, the plan validator's rhythm rule, the ordinary form, and random instruction lists.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/rhythm_controls/capture_verification.hpp"
#include "arranger/accompaniment/rhythm_controls/played_controls.hpp"
#include "arranger/services.hpp"
#include "rhythm_controls_fixtures.hpp"

namespace arranger {
namespace {

using namespace testing_support;
using sequencer::Hold;
using sequencer::Shot;
using sequencer::Silence;
using sequencer::SuppressAttacks;

// Bass marks at 3840 to 4800 and 4800 to 5760 touch without overlapping, and the drum mark from
// 4320 to 5280 crosses both. That is admitted because ranges are held apart within one part, not
// between parts.
std::vector<sequencer::PlaybackInstruction> capture_marks() {
    return {bass_mark(960, 1440, Shot{}),     bass_mark(3840, 4800, Hold{true}),
            bass_mark(4800, 5760, Hold{false}), bass_mark(6720, 7680, Silence{}),
            drums_mark(4320, 5280, Shot{}),   drums_mark(9600, 10560, Silence{})};
}

// Builds the plan that the tests below tamper with, carrying both the performed events and the
// capture they came from. It throws on failure because the fatal gtest assertions need a function
// returning void.
Accompaniment performed_plan() {
    auto performed = apply_played_bass_controls(four_bar_plan(), four_bar_song(capture_marks()),
                                                physical_limits());
    if (!performed) throw std::logic_error(performed.error().message);
    return *performed;
}

// Adds the prefix that source errors carry, so the cases can list just the part of the text that
// differs.
std::string rhythm_text(std::string_view text) {
    return "rhythm control source: " + std::string(text);
}

TEST(RhythmCaptureVerification, RefusesEveryTampering) {
    struct Case {
        const char* name;
        void (*edit)(Accompaniment&);
        std::string error;
    };
    // An empty error means the plan must verify. Verification derives the events again from the
    // capture, so editing either side breaks the match: a changed captured note is reported as a
    // difference in the performed events. The tempo case moves by one float step, which shows that
    // no tolerance is applied. Limits and timeline bounds are admitted again too, and report their
    // own texts.
    const std::vector<Case> cases = {
        {"untouched", [](Accompaniment&) {}, ""},
        {"capture schema 2", [](Accompaniment& p) { p.rhythm_capture->schema = 2; },
         rhythm_text("unsupported rhythm playback capture schema")},
        {"tempo by one step",
         [](Accompaniment& p) { p.tempo_bpm = std::nextafter(p.tempo_bpm, 200.0f); },
         rhythm_text("captured rhythm clock differs from its plan")},
        {"plan length", [](Accompaniment& p) { p.length_ticks += 1; },
         rhythm_text("captured rhythm clock differs from its plan")},
        {"one performed bass velocity", [](Accompaniment& p) { p.bass[1].velocity += 1; },
         rhythm_text("performed rhythm events differ from captured instructions")},
        {"one performed drum length", [](Accompaniment& p) { p.drums[3].length += 1; },
         rhythm_text("performed rhythm events differ from captured instructions")},
        {"a performed note removed", [](Accompaniment& p) { p.bass.pop_back(); },
         rhythm_text("performed rhythm events differ from captured instructions")},
        {"a captured ordinary note edited",
         [](Accompaniment& p) { p.rhythm_capture->input.bass[3].velocity = 20; },
         rhythm_text("performed rhythm events differ from captured instructions")},
        {"a captured origin",
         [](Accompaniment& p) { p.rhythm_capture->bass_origins[1] = 2; },
         rhythm_text("captured rhythm control/origin binding differs")},
        {"a captured song without rhythm instructions",
         [](Accompaniment& p) { p.rhythm_capture->input.song.playback_instructions.clear(); },
         rhythm_text("captured rhythm control/origin binding differs")},
        {"captured limits",
         [](Accompaniment& p) { p.rhythm_capture->limits.tempo_ceiling_bpm = 400.0f; },
         rhythm_text("control admission needs the actual tempo ceiling and at most32ms "
                     "preparation")},
        {"a captured stroke outside the timeline",
         [](Accompaniment& p) { p.rhythm_capture->input.drums[0].tick = 4 * kBar; },
         rhythm_text("invalid song model: drum event falls outside the accompaniment timeline")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new plan for each case keeps one edit from leaking into the next.
        Accompaniment plan = performed_plan();
        c.edit(plan);
        // The capture passed in belongs to the edited plan, so edits to the capture and edits to
        // the plan are both seen.
        const auto verified = verify_captured_rhythm(*plan.rhythm_capture, plan);
        expect_rhythm_outcome(verified, c.error);
    }
}

TEST(RhythmCaptureVerification, PlanValidatorRunsTheRhythmRule) {
    Accompaniment plan = performed_plan();
    EXPECT_TRUE(validate_accompaniment(plan));
    // One step of velocity is enough. The validator wraps the rhythm error in its own kind and
    // prefix, so the final text carries two prefixes.
    plan.bass[0].velocity += 1;
    const auto validated = validate_accompaniment(plan);
    ASSERT_FALSE(validated);
    EXPECT_EQ(validated.error().kind, GenerationErrorKind::InvalidSongModel);
    EXPECT_EQ(validated.error().message,
              "invalid song model: rhythm control source: performed rhythm events differ from "
              "captured instructions");
}

TEST(RhythmCaptureVerification, BindingFollowsTheHarmonyAndControlsNotTheName) {
    struct Case {
        const char* name;
        void (*edit)(sequencer::Song&);
        bool bound;
    };
    // The name is the one edit that leaves the binding intact. The others touch what the
    // performance was derived from or its clock, and share one error text, so a caller cannot tell
    // from the message which field differed.
    const std::vector<Case> cases = {
        {"renamed", [](sequencer::Song& s) { s.name = "another name"; }, true},
        {"song schema", [](sequencer::Song& s) { s.schema = 2; s.playback_instructions.clear(); }, false},
        {"a chord symbol", [](sequencer::Song& s) { s.chords[1].symbol = "Fmaj7"; }, false},
        {"a section", [](sequencer::Song& s) { s.sections[0].label = "B"; }, false},
        {"an instruction", [](sequencer::Song& s) { s.playback_instructions.pop_back(); }, false},
        {"the attachment",
         [](sequencer::Song& s) { s.attachment = sequencer::SongAttachment{"x", 1.0f, 0, 0}; }, false},
        {"the tempo", [](sequencer::Song& s) { s.tempo_bpm = 121.0f; }, false},
        {"a meter point",
         [](sequencer::Song& s) { s.meter_points = {sequencer::MeterPoint{{}, 0, 0, 4, 4}}; }, false},
    };
    const Accompaniment plan = performed_plan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built from the same marks as the performed plan, so an unedited song would bind and a
        // refusal comes from the edit.
        auto song = four_bar_song(capture_marks());
        c.edit(song);
        const auto bound = verify_rhythm_capture_binding(*plan.rhythm_capture, song);
        EXPECT_EQ(bound.has_value(), c.bound);
        if (!bound) {
            EXPECT_EQ(bound.error().message,
                      rhythm_text("captured rhythm harmony/sections/controls differ from current "
                                  "performed song"));
        }
    }

    // A NaN tempo never matches, not even itself.
    RhythmPlaybackCapture nan_capture = *plan.rhythm_capture;
    nan_capture.input.song.tempo_bpm = std::nanf("");
    EXPECT_FALSE(verify_rhythm_capture_binding(nan_capture, nan_capture.input.song));

    RhythmPlaybackCapture old_schema = *plan.rhythm_capture;
    old_schema.schema = 2;
    // Readmission checks the capture's schema itself and does not rely on verification having run
    // first.
    const auto readmitted = readmit_captured_rhythm(old_schema);
    ASSERT_FALSE(readmitted);
    EXPECT_EQ(readmitted.error().message, rhythm_text("unsupported rhythm playback capture schema"));
}

TEST(RhythmCaptureVerification, ReadmissionCarriesTheCapture) {
    const Accompaniment plan = performed_plan();
    // Readmission receives the capture alone, so equal bass and drums below mean that the capture
    // is enough to rebuild the performance without the plan.
    const auto readmitted = readmit_captured_rhythm(*plan.rhythm_capture);
    // The streamed text is evaluated only when the assertion fails, which matters because error()
    // may not be called on a result that holds a value.
    ASSERT_TRUE(readmitted) << readmitted.error().message;
    EXPECT_EQ(readmitted->capture, plan.rhythm_capture);
    EXPECT_EQ(readmitted->bass, plan.bass);
    EXPECT_EQ(readmitted->drums, plan.drums);
}

TEST(OrdinaryAccompaniment, RestoreUndoesApply) {
    const Accompaniment ordinary = four_bar_plan();
    const auto restored = restore_ordinary_accompaniment(performed_plan());
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(*restored, ordinary);
    // A plan without a capture comes back as it is, so callers need not check first whether
    // controls were applied.
    const auto unchanged = restore_ordinary_accompaniment(ordinary);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(*unchanged, ordinary);

    // Restoring verifies before it undoes anything. Otherwise this changed velocity would be
    // dropped silently when the captured ordinary notes replaced the performed ones.
    Accompaniment tampered = performed_plan();
    tampered.drums[0].velocity += 1;
    const auto refused = restore_ordinary_accompaniment(tampered);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "invalid song model: rhythm control source: performed rhythm events differ from "
              "captured instructions");
}

TEST(OrdinaryAccompaniment, SchemaLadderAndClearedParts) {
    struct Case {
        const char* name;
        void (*edit)(Accompaniment&);
        std::uint32_t schema;
    };
    // The schema is worked out again from what the plan still carries: 1 for a plain plan, 2 with
    // section occurrences, 4 with sampled seeds or slow practice, 6 with a chart meter capture. A
    // slow practice setting in one section is enough to raise it to 4.
    const std::vector<Case> cases = {
        {"plain", [](Accompaniment&) {}, 1},
        {"section occurrences",
         [](Accompaniment& p) { p.source_occurrences = sectioned_plan().source_occurrences; }, 2},
        {"sampled seeds", [](Accompaniment& p) { p.sampled_seeds = SampledSeedCapture{}; }, 4},
        {"slow practice in a section",
         [](Accompaniment& p) { p.section_settings["verse"].options.slow_practice = 1u; }, 4},
        {"chart meter capture", [](Accompaniment& p) { p.chart_pulse = ChartMeterCapture{}; }, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Accompaniment plan = performed_plan();
        c.edit(plan);
        const Accompaniment ordinary = ordinary_accompaniment_of(plan);
        EXPECT_EQ(ordinary.schema_version, c.schema);
        EXPECT_FALSE(ordinary.rhythm_capture);
        // This is the difference from restoring: the capture is removed but the performed notes
        // stay, whereas restoring brings back the captured ordinary notes.
        EXPECT_EQ(ordinary.bass, plan.bass);  // the plan's own events
    }

    Accompaniment keyed = keyboard_plan();
    // Guitar settings and the guitar lock are placed both on the plan and on one section, because
    // clearing just the top level would leave a section asking for a part that is gone.
    keyed.options.guitar = GuitarConfiguration{};
    keyed.options.locks[kGuitarPart] = true;
    keyed.section_settings["chorus"].options.guitar = GuitarConfiguration{};
    keyed.section_settings["chorus"].options.locks[kGuitarPart] = true;
    const Accompaniment ordinary = ordinary_accompaniment_of(keyed);
    EXPECT_FALSE(ordinary.keyboard);
    EXPECT_EQ(ordinary.schema_version, 2u);
    EXPECT_FALSE(ordinary.options.guitar);
    EXPECT_FALSE(ordinary.options.locks[kGuitarPart]);
    // Walks the sections that remain, so one that kept a guitar setting, a guitar lock or a
    // keyboard setting is named in the failure.
    for (const auto& [id, settings] : ordinary.section_settings) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(settings.options.guitar);
        EXPECT_FALSE(settings.options.locks[kGuitarPart]);
        EXPECT_FALSE(settings.options.keyboard);
    }
}

TEST(RhythmCaptureVerification, ValidatorAdaptersCarryTheirTexts) {
    // Success passes through unchanged. Below, a source error keeps its detail behind the source
    // prefix, while a budget error has one fixed text without that prefix.
    EXPECT_TRUE(drum_kit_error_to_message({}));
    const auto source = drum_kit_error_to_message(
        std::unexpected(RhythmControlError::source("invalid captured bass event")));
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().kind, GenerationErrorKind::InvalidSongModel);
    EXPECT_EQ(source.error().message,
              "invalid song model: rhythm control source: invalid captured bass event");
    const auto budget = drum_kit_error_to_message(std::unexpected(RhythmControlError::budget()));
    EXPECT_EQ(budget.error().message,
              "invalid song model: rhythm control exceeds its bounded event/work admission");

    EXPECT_TRUE(timeline_error_to_message({}));
    // The second mark starts at 900, before the first ends at 960. The error names that start,
    // tick 900, as the place of the overlap.
    const auto overlap = sequencer::build_playback_instructions(
        std::vector{bass_mark(0, 960, Shot{}), bass_mark(900, 1200, Shot{})}, 4 * kBar);
    ASSERT_FALSE(overlap);
    const auto timeline = timeline_error_to_message(std::unexpected(overlap.error()));
    EXPECT_EQ(timeline.error().kind, GenerationErrorKind::InvalidSongModel);
    EXPECT_EQ(timeline.error().message,
              "invalid song model: playback instructions overlap for Bass at tick 900");
}

// Random Bass and Drums instructions over the fixture: every outcome is a value or an error,
// every value verifies and restores to the ordinary plan, and a rerun gives the same outcome.
TEST(PlayedRhythmControlsProperty, RandomInstructionListsAdmitOrRefuseDeterministically) {
    // The fixed seed makes each run draw the same lists, so a failing trial number can be
    // reproduced.
    std::mt19937_64 random(0x5EED28);
    // The order matters: the drum choice below picks index 1 or 2 and so relies on Silence and
    // Shot standing there.
    const std::vector<sequencer::PlaybackKind> kinds = {SuppressAttacks{}, Silence{}, Shot{},
                                                        Hold{true}, Hold{false}};
    const Accompaniment ordinary = four_bar_plan();
    int admitted = 0;
    int refused = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<sequencer::PlaybackInstruction> marks;
        for (const auto part : {sequencer::PlaybackPart::Bass, sequencer::PlaybackPart::Drums}) {
            // The first mark starts at a multiple of 240 between 0 and 1680.
            std::uint64_t cursor = 240 * (random() % 8);
            const int count = static_cast<int>(random() % 6);
            for (int i = 0; i < count; ++i) {
                // Shifting by 0 to 3 gives lengths of 240, 480, 960 or 1920 ticks.
                const std::uint64_t length = 240u << (random() % 4);
                // A mark that would run past the fourth bar ends the list for this part, so no
                // trial depends on marks beyond the timeline.
                if (cursor + length > 4 * kBar) break;
                // Drums mostly shoot and stay silent: a drum hold is always refused.
                const auto& kind = part == sequencer::PlaybackPart::Drums && random() % 4 != 0
                                       ? kinds[1 + random() % 2]
                                       : kinds[random() % kinds.size()];
                marks.push_back({cursor, cursor + length, kind, part});
                // The next mark starts at the end of this one or 240 or 480 ticks later. Marks of
                // one part are therefore ascending and never overlap, and refusals have to come
                // from other rules.
                cursor += length + 240 * (random() % 3);
            }
        }
        const auto song = four_bar_song(marks);
        // Even trials use one set of limits and odd trials the other, so both meet many different
        // lists.
        const RhythmControlLimits limits = trial % 2 == 0 ? physical_limits() : logic_limits();
        const auto first = apply_played_bass_controls(ordinary, song, limits);
        const auto second = apply_played_bass_controls(ordinary, song, limits);
        // This must be fatal: the branches below read the value or the error of both results on
        // the strength of the first one alone.
        ASSERT_EQ(first.has_value(), second.has_value());
        if (!first) {
            EXPECT_EQ(first.error(), second.error());
            EXPECT_FALSE(first.error().message.empty());
            ++refused;
            continue;
        }
        ++admitted;
        EXPECT_EQ(*first, *second);
        EXPECT_TRUE(validate_accompaniment(*first));
        // A result may carry no capture, for instance when no marks were drawn, and then there is
        // nothing to verify or bind. Restoring below covers both forms.
        if (first->rhythm_capture) {
            EXPECT_TRUE(verify_captured_rhythm(*first->rhythm_capture, *first));
            EXPECT_TRUE(verify_rhythm_capture_binding(*first->rhythm_capture, song));
        }
        const auto restored = restore_ordinary_accompaniment(*first);
        ASSERT_TRUE(restored);
        EXPECT_EQ(*restored, ordinary);
    }
    // With 300 trials, these floors make sure that both outcomes really occurred and that neither
    // branch above went almost untested.
    EXPECT_GT(admitted, 60);
    EXPECT_GT(refused, 20);
}

}  // namespace
}  // namespace arranger
