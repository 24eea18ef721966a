// Take composition end to end: the player's own chart, options and tempo rule through band
// compose for every built-in style and every role. Each finished band is checked by witnesses
// that do not trust the composer: the plan validator, the bass solver re-run at the style's
// ceiling under the played-control limits, and the drum recovery witness.
#include "player/chart/take_composition.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/accompaniment/band/policy_parts.hpp"
#include "arranger/accompaniment/generate/catalog_reachability/admission.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/playability/drum_recovery.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_arrangement.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/parts/expression/take_part.hpp"

namespace player::chart {
namespace {

using arranger::style::BuiltinStyle;
using session::PartRole;

// The per-role loops below run over this list, so a role missing from it is left out of the band,
// slow-practice, every-take and equal-runs tests.
constexpr std::array kRoles = {PartRole::Bass, PartRole::Drums, PartRole::Guitar, PartRole::Keys};

// Labels the failure traces. The switch has no default; a value outside the four cases drops
// through to "?", which keeps the function from ending without a return.
std::string role_name(PartRole role) {
    switch (role) {
        case PartRole::Keys: return "keys";
        case PartRole::Bass: return "bass";
        case PartRole::Drums: return "drums";
        case PartRole::Guitar: return "guitar";
    }
    return "?";
}

// Works on a copy of kChartPreset and replaces just the role, so a test can go through the roles
// without one composition's preset affecting the next.
ChartPreset preset_for(PartRole role) {
    ChartPreset preset = kChartPreset;
    preset.role = role;
    return preset;
}

// The opening take's feel controls on the second take.
session::Settings take_settings(BuiltinStyle style, std::uint16_t bpm, std::string chart) {
    // The style is set explicitly and the scene stays at its default. A test that wants the scene
    // to pick the style has to reset the style first.
    session::Settings settings;
    settings.chart = std::move(chart);
    settings.bpm = bpm;
    settings.style = style;
    settings.density = 0.62f;
    settings.effort = 0.68f;
    settings.hand = session::HandPosition::Natural;
    // Takes count from zero, so 1 is the second take. EveryTake overwrites this field with 0 to 3
    // to cover the first four.
    settings.take = 1;
    return settings;
}

// Joins the preset's progression to itself with " | " between copies and none before the first.
// With times at 2 the result is chart | chart; with 0 it is an empty string. SlowPractice asks for
// 8 copies and expects 32 bars, so one copy is four bars long.
std::string repeated_chart(int times) {
    std::string chart;
    // The chart is turned into a std::string first so that + concatenates it with the separator
    // literal.
    for (int i = 0; i < times; ++i) chart += (i == 0 ? "" : " | ") + std::string(kChartPreset.chart);
    return chart;
}

// Uses the enumerator's value as an index, so the manifest table has to be in the same order as
// BuiltinStyle. The result is a reference into that table, which must therefore outlive this call.
const arranger::style::StyleManifest& manifest_of(BuiltinStyle style) {
    return arranger::style::init_builtin_style_manifests()[static_cast<std::size_t>(style)];
}

// Turns a style's id into the suffix of its test name. GoogleTest accepts only letters, digits and
// underscores there and needs each name to be unique, so a-b becomes a_b, and two ids that differ
// only in punctuation would clash.
std::string style_name(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string name(arranger::style::builtin_style_id(static_cast<BuiltinStyle>(info.param)));
    // The cast to unsigned char matters because std::isalnum has undefined behaviour for negative
    // values, which a plain char can hold.
    std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// The song the band was generated on: the returned one at the clamped tempo.
sequencer::Song generated_song(const ComposedTake& take) {
    sequencer::Song song = take.song;
    // The returned song keeps the tempo the user asked for, while the band may have been written
    // at a clamped one. A 220 BPM request, for example, leaves 220 in the song and the style's
    // maximum in the accompaniment. The witnesses measure movement in time, so they need the
    // band's own clock.
    song.tempo_bpm = take.accompaniment.tempo_bpm;
    return song;
}

// Checks limits that hold for the events in any role's band: the bass needs a pitch from 28 to 55
// and an audible velocity, while drums have a special case at velocity 0. An empty list passes
// without a check, so callers that need events assert that separately.
void expect_event_ranges(const arranger::Accompaniment& plan) {
    for (const auto& event : plan.bass) {
        // The pitch is optional and is dereferenced just below, so its presence has to be a fatal
        // check.
        ASSERT_TRUE(event.pitch.has_value());
        EXPECT_GE(*event.pitch, 28);
        EXPECT_LE(*event.pitch, 55);
        EXPECT_GE(event.velocity, 1);
        EXPECT_LE(event.velocity, 127);
    }
    for (const auto& event : plan.drums) {
        EXPECT_LE(event.velocity, 127);
        // Velocity 0 is allowed for a choke and nothing else, which is why the drum loop has no
        // lower bound like the bass one. The rule runs one way: a choke with a velocity above 0
        // also passes.
        if (event.velocity == 0) {
            EXPECT_EQ(event.articulation, arranger::kChokeArticulation) << event.tick;
        }
    }
}

// The bass re-solved from scratch at the style's ceiling under the limits the played controls
// run with; a synth bass has no hand to check.
void expect_bass_reachable(const sequencer::Song& song, const arranger::Accompaniment& plan, float ceiling) {
    // The timbre decides which kind of bass is solved, so it must be present even when the kind
    // turns out to be a synth and the check ends early.
    ASSERT_TRUE(plan.timbre.has_value());
    const auto kind = plan.timbre->bass_source_kind;
    if (kind == arranger::BassKind::Synth) return;
    // The solver is given its own copy of the line, and the plan stays as it was composed for the
    // checks that follow.
    std::vector<arranger::BassEvent> line = plan.bass;
    // The ceiling is the style's fastest tempo, not the tempo of the take. Less time between notes
    // makes the line harder to reach, so this asks more than the requested 112 BPM does in a style
    // that goes faster.
    const auto admitted =
        arranger::check_catalog_bass_reachability(song, kind, line, ceiling, arranger::PlayerBassLimits{});
    EXPECT_TRUE(admitted.has_value()) << admitted.error().message;
}

// Proves the drum part in two steps: one function builds a recovery witness from the strokes and
// another checks that witness against the same strokes. Both calls must receive the same 55, 70,
// song, stroke order and ceiling, or the second would judge a different problem.
void expect_drums_recover(const sequencer::Song& song, const arranger::Accompaniment& plan, float ceiling) {
    std::vector<arranger::DrumEvent> strokes = plan.drums;
    // Orders strokes by tick and then by piece. The sort is stable, so two strokes on one piece at
    // one tick keep the order the plan gave them and the input to the witness is repeatable.
    std::ranges::stable_sort(strokes, [](const auto& a, const auto& b) {
        return std::pair(a.tick, a.piece) < std::pair(b.tick, b.piece);
    });
    const auto witness = arranger::build_drum_recovery_witness(55, 70, song, strokes, ceiling);
    // Fatal because the next call dereferences the witness.
    ASSERT_TRUE(witness.has_value()) << witness.error().message;
    const auto checked = arranger::check_drum_recovery_witness(55, 70, song, strokes, ceiling, *witness);
    EXPECT_TRUE(checked.has_value()) << checked.error().message;
}

// Ties each role to the extra data its plan may carry: a guitar plan has a capture and no
// keyboard, a keys plan the reverse, and bass and drums have neither. The schema version follows
// the same choice, 4 for a plain guitar capture and kKeyboardSchemaVersion for keys.
void expect_role_shape(PartRole role, const arranger::Accompaniment& plan) {
    switch (role) {
        case PartRole::Guitar:
            ASSERT_TRUE(plan.guitar_capture.has_value());
            EXPECT_EQ(plan.guitar_capture->revision, arranger::kGuitarCapturePlain);
            EXPECT_EQ(plan.schema_version, 4u);
            EXPECT_FALSE(plan.keyboard.has_value());
            break;
        case PartRole::Keys:
            ASSERT_TRUE(plan.keyboard.has_value());
            EXPECT_EQ(plan.schema_version, arranger::kKeyboardSchemaVersion);
            EXPECT_FALSE(plan.guitar_capture.has_value());
            break;
        case PartRole::Bass:
        case PartRole::Drums:
            EXPECT_FALSE(plan.guitar_capture.has_value());
            EXPECT_FALSE(plan.keyboard.has_value());
            break;
    }
}

// The parameter is a style's index, cast back to BuiltinStyle in the test body. The fixture holds
// no state, so styles cannot influence one another through it.
class MainRoad : public ::testing::TestWithParam<std::size_t> {};

// Composes one band per role at an ordinary tempo, then runs the structural check before the
// playability ones, since the latter read the same events and need them to be well formed.
TEST_P(MainRoad, EveryRoleComposesAPlayableBandAt112Bpm) {
    const auto style = static_cast<BuiltinStyle>(GetParam());
    const float ceiling = manifest_of(style).tempo.maximum_bpm;
    for (const PartRole role : kRoles) {
        SCOPED_TRACE(role_name(role));
        const auto take = compose_take_accompaniment(preset_for(role), take_settings(style, 112, std::string(kChartPreset.chart)));
        ASSERT_TRUE(take.has_value()) << take.error();
        const auto& plan = take->accompaniment;
        // Both tempos are the user's. The accompaniment's tempo is not compared with 112 here
        // because a style whose range excludes 112 may be generated at another one.
        EXPECT_EQ(take->song.tempo_bpm, 112.0f);
        EXPECT_EQ(take->tempo_bpm, 112.0f);
        // A band composed in one piece records no section ranges.
        EXPECT_TRUE(plan.source_occurrences.empty());
        const auto valid = arranger::validate_accompaniment(plan);
        EXPECT_TRUE(valid.has_value()) << valid.error().message;
        // Without these two checks an empty bass or drum part would pass the loops in
        // expect_event_ranges without testing anything.
        ASSERT_FALSE(plan.bass.empty());
        ASSERT_FALSE(plan.drums.empty());
        expect_event_ranges(plan);
        const auto song = generated_song(*take);
        expect_bass_reachable(song, plan, ceiling);
        expect_drums_recover(song, plan, ceiling);
        expect_role_shape(role, plan);
    }
}

// Range leaves out its end value, so the indices run from 0 to kBuiltinStyleCount - 1. A style
// added to that count is tested without a change here.
INSTANTIATE_TEST_SUITE_P(AllStyles, MainRoad, ::testing::Range<std::size_t>(0, arranger::style::kBuiltinStyleCount),
                         style_name);

// A fixture of its own gives the slow tests a separate suite name and instantiation. The parameter
// is again a style index.
class SlowPractice : public ::testing::TestWithParam<std::size_t> {};

// 32 bars at 40 BPM lie below every style's minimum: the band is planned section by section.
TEST_P(SlowPractice, EveryRoleComposesThroughTheSectionPlanAt40Bpm) {
    const auto style = static_cast<BuiltinStyle>(GetParam());
    // The test's premise: a style whose minimum reached down to 40 would not be slow practice at
    // this tempo, and the slow_practice check below would no longer make sense.
    ASSERT_LT(40.0f, manifest_of(style).tempo.minimum_bpm);
    for (const PartRole role : kRoles) {
        SCOPED_TRACE(role_name(role));
        const auto take = compose_take_accompaniment(preset_for(role), take_settings(style, 40, repeated_chart(8)));
        ASSERT_TRUE(take.has_value()) << take.error();
        const auto& plan = take->accompaniment;
        // Eight copies of a four-bar chart make 32 bars of 3840 ticks, 122880 in total. The
        // sections must add up to the whole chart with no bar lost or repeated.
        EXPECT_EQ(plan.length_ticks, 32u * 3840u);
        EXPECT_EQ(plan.options.slow_practice, std::optional<std::uint32_t>(1));
        const auto valid = arranger::validate_accompaniment(plan);
        EXPECT_TRUE(valid.has_value()) << valid.error().message;
        ASSERT_FALSE(plan.drums.empty());
        expect_event_ranges(plan);
        // Recovery is checked by the section-aware function, which takes the returned song as it
        // is. There is no need for generated_song here, since slow practice keeps the band at the
        // requested 40 BPM instead of raising it to the style's minimum.
        const auto recovered = arranger::check_section_drum_recovery(take->song, plan);
        EXPECT_TRUE(recovered.has_value()) << recovered.error().message;
        expect_role_shape(role, plan);
    }
}

INSTANTIATE_TEST_SUITE_P(AllStyles, SlowPractice,
                         ::testing::Range<std::size_t>(0, arranger::style::kBuiltinStyleCount), style_name);

// A slow-practice guitar is planned on its style's reference clock but kept, like the bass and
// drums, at the practice tempo: every captured source, the stitched guitar and the plan share
// the 40 BPM clock, and the stored guitar re-composes from its sources over the performed song.
TEST(TakeComposition, SlowPracticeGuitarComposesThroughTheSectionPlan) {
    for (const auto style : {BuiltinStyle::ModernPop, BuiltinStyle::HeavyMetal, BuiltinStyle::Bebop}) {
        SCOPED_TRACE(arranger::style::builtin_style_id(style));
        const auto take = compose_take_accompaniment(preset_for(PartRole::Guitar), take_settings(style, 40, repeated_chart(8)));
        ASSERT_TRUE(take.has_value()) << take.error();
        const auto& plan = take->accompaniment;
        const auto valid = arranger::validate_accompaniment(plan);
        EXPECT_TRUE(valid.has_value()) << valid.error().message;
        expect_role_shape(PartRole::Guitar, plan);
        EXPECT_EQ(plan.tempo_bpm, 40.0f);
        const auto& capture = *plan.guitar_capture;
        EXPECT_EQ(capture.performed.tempo_bpm, 40.0f);
        // The stitched guitar has to span all 32 bars, not just the length of one captured
        // section.
        EXPECT_EQ(capture.performed.length_ticks, 32u * 3840u);
        EXPECT_FALSE(capture.performed.notes.empty());
        for (const auto& [id, source] : capture.sources) {
            SCOPED_TRACE(id);
            // The source's plan is optional and the next line reads its tempo, so a missing plan
            // must stop the test here.
            ASSERT_TRUE(source.plan.has_value());
            EXPECT_EQ(source.plan->tempo_bpm, 40.0f);
        }
        const auto recomposed = arranger::verify_guitar_performance_sources(capture, take->song);
        EXPECT_TRUE(recomposed.has_value()) << recomposed.error().message;
    }
}

// The keys role's score of a composed take, from the accompaniment's keyboard plan.
std::expected<parts::PreparedScore, parts::PartGenerationError> keys_score(const ComposedTake& take) {
    // The order matters: starting creates the score with its clock and chords, appending adds the
    // keyboard's notes and pedal, and finishing shapes what was appended. Finishing first would
    // leave the later notes unshaped.
    auto score = parts::start_take_score(take.song, take.accompaniment, PartRole::Keys);
    if (!score) return score;
    // The append and finish steps return a different expected type from this function, so their
    // error is wrapped again. The start step's result has the right type and is returned directly.
    if (auto ok = parts::append_keys_part(take.accompaniment, *score); !ok) return std::unexpected(ok.error());
    if (auto ok = parts::finish_take_part(take.accompaniment, *score); !ok) return std::unexpected(ok.error());
    return score;
}

// Parameterised by style index like the other suites; the roles and take numbers are looped inside
// the test.
class EveryTake : public ::testing::TestWithParam<std::size_t> {};

// The opening chart in every role and the first four takes: a take or a message, the same on
// every run; the keys role's score keeps its notes inside the take.
TEST_P(EveryTake, OfTheOpeningChartComposesTheSameEveryRun) {
    const auto style = static_cast<BuiltinStyle>(GetParam());
    for (const PartRole role : kRoles) {
        for (std::uint32_t number = 0; number < 4; ++number) {
            SCOPED_TRACE(role_name(role) + " take " + std::to_string(number));
            auto settings = take_settings(style, 112, std::string(kChartPreset.chart));
            settings.take = number;
            const auto take = compose_take_accompaniment(preset_for(role), settings);
            // Compares the whole expected value, so two refusals are equal only when their
            // messages match. This also covers takes that end in an error.
            EXPECT_EQ(take, compose_take_accompaniment(preset_for(role), settings));
            // A refusal is a valid outcome for some takes, provided it says why. There is then no
            // score to examine, so the loop moves on to the next take.
            if (!take) {
                EXPECT_FALSE(take.error().empty());
                continue;
            }
            if (role != PartRole::Keys) continue;
            const auto score = keys_score(*take);
            ASSERT_TRUE(score.has_value()) << score.error().message;
            EXPECT_EQ(score, keys_score(*take));
            // The loop below would pass on an empty score, so the score must hold notes first.
            ASSERT_FALSE(score->notes.empty());
            for (const auto& note : score->notes) {
                EXPECT_GE(note.velocity, 1);
                EXPECT_LE(note.velocity, 127);
                // Strictly less, so a note of zero length fails. The end may equal the score's
                // length, because a note can ring right up to the loop's last tick.
                EXPECT_LT(note.start, note.end);
                EXPECT_LE(note.end, score->length_ticks);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllStyles, EveryTake, ::testing::Range<std::size_t>(0, arranger::style::kBuiltinStyleCount),
                         style_name);

// Covers the three outcomes of a requested tempo. Below the style's range the band keeps the slow
// tempo and is marked as slow practice, inside the range it keeps the tempo unmarked, and above
// the range it is generated at the maximum.
TEST(TakeComposition, TheStylesTempoRangeDecidesTheRoadAndTheSongKeepsTheUsersTempo) {
    const auto style = BuiltinStyle::ModernPop;
    const auto& range = manifest_of(style).tempo;
    // These two guards keep the table honest: 220 has to lie above the range and 40 below it, or
    // the first and last cases would test something else.
    ASSERT_LT(range.maximum_bpm, 220.0f);
    ASSERT_GT(range.minimum_bpm, 40.0f);
    // Here generated is the tempo expected in the accompaniment, and slow says whether its
    // slow_practice option is set.
    struct Case {
        std::uint16_t bpm;
        float generated;
        bool slow;
    };
    // The request is a whole number, so a fractional minimum is rounded up to stay inside the
    // range. A minimum of 71.5 would give 72, whereas 71 would fall below it and count as slow.
    const Case cases[] = {
        {40, 40.0f, true},
        {static_cast<std::uint16_t>(std::ceil(range.minimum_bpm)), std::ceil(range.minimum_bpm), false},
        {220, range.maximum_bpm, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpm);
        const auto take = compose_take_accompaniment(preset_for(PartRole::Bass),
                                                     take_settings(style, c.bpm, std::string(kChartPreset.chart)));
        ASSERT_TRUE(take.has_value()) << take.error();
        EXPECT_EQ(take->song.tempo_bpm, static_cast<float>(c.bpm));
        EXPECT_EQ(take->tempo_bpm, static_cast<float>(c.bpm));
        EXPECT_EQ(take->accompaniment.tempo_bpm, c.generated);
        EXPECT_EQ(take->accompaniment.options.slow_practice.has_value(), c.slow);
    }
}

// Stricter than EveryTake on one point: each role's second take in ModernPop must really compose,
// so two equal refusals do not pass.
TEST(TakeComposition, TwoRunsGiveEqualTakes) {
    for (const PartRole role : kRoles) {
        SCOPED_TRACE(role_name(role));
        const auto settings = take_settings(BuiltinStyle::ModernPop, 112, std::string(kChartPreset.chart));
        const auto first = compose_take_accompaniment(preset_for(role), settings);
        const auto second = compose_take_accompaniment(preset_for(role), settings);
        ASSERT_TRUE(first.has_value()) << first.error();
        EXPECT_EQ(first, second);
    }
}

TEST(TakeComposition, RefusalsComeBackAsTheirOwnTexts) {
    struct Case {
        const char* name;
        session::Settings settings;
        std::string message;
    };
    // Starts from settings that compose, and each case spoils its own copy in one respect, so the
    // message can be traced to that change.
    auto base = take_settings(BuiltinStyle::ModernPop, 112, std::string(kChartPreset.chart));
    auto unknown_scene = base;
    // The scene picks the style only when no built-in style is chosen, so the style must be
    // cleared for the bad scene to be noticed.
    unknown_scene.style.reset();
    // Scenes count from 0, which makes 3 the first index past the three.
    unknown_scene.scene = 3;
    auto bad_density = base;
    bad_density.density = 1.5f;
    auto nan_effort = base;
    // NaN fails every ordered comparison, so a test written as below 0 or above 1 would let it
    // through. It has to be refused with the same text as an out-of-range density.
    nan_effort.effort = std::nanf("");
    auto no_chords = base;
    // Blanks alone count as no chords, the same as an empty text.
    no_chords.chart = "   ";
    auto slow_chart = base;
    // One below 40, the slowest tempo the other tests compose at.
    slow_chart.bpm = 39;
    const Case cases[] = {
        {"scene past the three", unknown_scene, "Unknown scene"},
        {"density above 1", bad_density, "Invalid hand position"},
        {"effort NaN", nan_effort, "Invalid hand position"},
        {"empty chart", no_chords, "Enter a chord progression"},
        {"tempo below the grid", slow_chart, "Outside the supported tempo or chart length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto take = compose_take_accompaniment(preset_for(PartRole::Guitar), c.settings);
        ASSERT_FALSE(take.has_value());
        EXPECT_EQ(take.error(), c.message);
    }
}

TEST(TakeComposition, TheScenesStyleComposesWhenNoBuiltInStyleIsChosen) {
    auto settings = take_settings(BuiltinStyle::ModernPop, 112, std::string(kChartPreset.chart));
    settings.style.reset();
    // With the style cleared, scene 1 must lead to the country style, and the plan's style_id
    // shows which style was really used.
    settings.scene = 1;
    const auto take = compose_take_accompaniment(preset_for(PartRole::Drums), settings);
    ASSERT_TRUE(take.has_value()) << take.error();
    EXPECT_EQ(take->accompaniment.style_id, std::optional<std::string>("country"));
}

}  // namespace
}  // namespace player::chart
