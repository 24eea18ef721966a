// Band compose and its policy parts over charts built the way the player builds them: the roads,
// the refusals with their exact texts, the guitar-lock answers, the agreed bass hand and the
// reuse of a previous plan.
#include "arranger/accompaniment/band/compose.hpp"

#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "arranger/accompaniment/band/policy_parts.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/playability/drum_kit.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_arrangement.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

using namespace band_fixtures;
using style::BuiltinStyle;

// The player's options for one take of the guitar role (take 1, natural hand, density 0.62,
// effort 0.68), optionally with the keys role's keyboard request too.
GenerationOptions player_options(bool guitar, bool keys) {
    GenerationOptions options;
    options.feel = {GenerationFeelKind::StyleFeel, 0.0f};
    options.seed = 0x544F5256454E4401ull;
    options.intensity = 0.68f;
    options.fill_level = 0.62f;
    // The looseness falls as the effort rises; at 0.68 it is 0.16 + 0.18 * 0.32 = 0.2176.
    options.humanize = 0.16f + 0.18f * (1.0f - 0.68f);
    if (guitar) {
        options.takes[kGuitarPart] = 1;
        GuitarConfiguration configuration{player_input(), 2, 2};
        // The guitar's seed is the request's seed plus its take number, here 1. The bass lock test
        // expects the same sum for the drums at take 2.
        configuration.input.seed = options.seed + 1;
        options.guitar = configuration;
    }
    if (keys) {
        options.takes[kKeysPart] = 1;
        options.keyboard = KeyboardRequest{1, 1, 0};
    }
    // Normalized here, so the tests can compare a plan's options with these without allowing for
    // later normalization.
    return normalize_generation_options(options);
}

struct Composition {
    sequencer::Song chart;
    sequencer::PerformanceSequence sequence;
    sequencer::Performance performance;
};

// Compiles a chart with one step per named section, labelled step-1, step-2 and so on; the drum
// labels checked in the ABA test contain these names. An empty order leaves the sequence empty,
// which the identity test uses to get a performance that follows the chart as written.
Composition composition(sequencer::Song chart, const std::vector<std::string>& order) {
    Composition c{std::move(chart), {}, {}};
    for (std::size_t i = 0; i < order.size(); ++i)
        c.sequence.steps.push_back({"step-" + std::to_string(i + 1), order[i], 1});
    auto performance = sequencer::compile_performance(c.chart, c.sequence);
    // The message after << is evaluated only when the expectation fails, so error() is not read
    // from a good result.
    EXPECT_TRUE(performance.has_value()) << performance.error().message;
    c.performance = std::move(*performance);
    return c;
}

// Passes the chart, sequence and performance of one composition together, so a test cannot mix a
// performance with a chart it was not compiled from.
std::expected<Accompaniment, std::string> compose(const Composition& c, BuiltinStyle style,
                                                  const GenerationOptions& options,
                                                  const Accompaniment* previous = nullptr) {
    return compose_band_accompaniment(c.chart, c.sequence, c.performance, manifest_of(style), options,
                                      previous);
}

// A chart in another meter: four bars of the default chords.
sequencer::Song metered_chart(std::uint8_t numerator, std::uint8_t denominator) {
    sequencer::Song song = default_chart(112.0f);
    song.time_signature = {numerator, denominator};
    // A 4/4 bar has 3840 ticks and other meters scale from it: 7/8 gives 3840 * 7 / 4 * 4 / 8 =
    // 3360 and 5/8 gives 2400. The multiplication by the numerator comes first, so the integer
    // divisions lose nothing for these meters.
    const std::uint64_t bar = 3840ull * numerator / 4 * 4 / denominator;
    // The chords are laid end to end, one per bar. The song's length and the end of its section
    // must then follow, or the chart would keep the bounds of its old meter.
    for (std::size_t i = 0; i < song.chords.size(); ++i) {
        song.chords[i].start_tick = i * bar;
        song.chords[i].length_ticks = bar;
    }
    song.length_ticks = bar * song.chords.size();
    song.sections[0].end_tick = song.length_ticks;
    return song;
}

// The first case narrows the supported meters by hand and asks for 7/8; the second leaves the
// manifest as it is and asks for 5/8. Both must give the same sentence, filled in with the style's
// display name and the chart's own meter.
TEST(BandCompose, AChartMeterTheStyleDoesNotSupportIsRefusedByName) {
    auto narrow = manifest_of(BuiltinStyle::HeavyMetal);
    narrow.supported_time_signatures = {{4, 4}, {3, 4}};
    struct Case {
        const char* name;
        style::StyleManifest manifest;
        std::uint8_t numerator;
        std::uint8_t denominator;
    };
    const Case cases[] = {
        {"4/4 and 3/4 only", narrow, 7, 8},
        {"the real style", manifest_of(BuiltinStyle::HeavyMetal), 5, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chart = metered_chart(c.numerator, c.denominator);
        const auto comp = composition(chart, {"section-a"});
        const auto plan = compose_band_accompaniment(comp.chart, comp.sequence, comp.performance, c.manifest,
                                                     player_options(false, false), nullptr);
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error(), "Style '" + c.manifest.metadata.display_name + "' does not support " +
                                    std::to_string(c.numerator) + "/" + std::to_string(c.denominator) +
                                    ". Your source and chart are retained. Choose a compatible style or edit "
                                    "the chart meter before generating.");
        // The expected sentence is built from the manifest's name, so this line pins the name
        // itself; without it an empty name would pass on both sides.
        EXPECT_EQ(c.manifest.metadata.display_name, "Heavy Metal");

        // A pulse policy takes the chart-source road, which reads the written meter itself.
        auto pulsed = player_options(false, false);
        pulsed.chart_meter = ChartMeterRequest{};
        const auto with_pulse = compose_band_accompaniment(comp.chart, comp.sequence, comp.performance,
                                                           c.manifest, pulsed, nullptr);
        // Either result is accepted here. Composition may still fail for another reason, but not
        // with the text of the meter refusal.
        if (!with_pulse) {
            EXPECT_EQ(with_pulse.error().find("Your source and chart are retained"), std::string::npos) << with_pulse.error();
        }
    }
}

// Each case has exactly one reason to be refused, except the slow practice one, and no previous
// plan is given. The full texts are compared because they are what the caller gets back in place
// of a plan.
TEST(BandCompose, RefusalsBeforeAnyPlanningCarryTheirOwnTexts) {
    const auto comp = composition(default_chart(112.0f), {"section-a"});
    auto bad_manifest = manifest_of(BuiltinStyle::ModernPop);
    // A minimum tempo 1 BPM above the maximum makes the manifest invalid. The expected message is
    // taken from the validator itself, so this test checks that compose passes it on unchanged,
    // not how it is worded.
    bad_manifest.tempo.minimum_bpm = bad_manifest.tempo.maximum_bpm + 1.0f;
    const auto registry_text = style::validate_style_manifest(bad_manifest);
    ASSERT_FALSE(registry_text.has_value());

    auto bass_lock = player_options(false, false);
    bass_lock.locks[kBassPart] = true;
    auto drums_lock = player_options(false, false);
    drums_lock.locks[kDrumsPart] = true;
    auto guitar_lock = player_options(false, false);
    guitar_lock.locks[kGuitarPart] = true;
    struct Case {
        const char* name;
        style::StyleManifest manifest;
        GenerationOptions options;
        std::string message;
    };
    const std::string track_locks =
        "invalid generation options: track locks require regenerate_accompaniment_for_style and a previous plan";
    // Has the same bass lock as the case that expects the track lock text. Its different message
    // shows that slow practice chooses its road before that refusal is reached.
    auto slow_lock = bass_lock;
    slow_lock.slow_practice = 1;
    const Case cases[] = {
        {"slow practice takes the section plan even with a lock", manifest_of(BuiltinStyle::ModernPop), slow_lock,
         "locked accompaniment is incompatible: locked section tracks require a previous accompaniment"},
        {"invalid manifest", bad_manifest, player_options(false, false), registry_text.error().message},
        {"bass lock without a previous plan", manifest_of(BuiltinStyle::ModernPop), bass_lock, track_locks},
        {"drums lock without a previous plan", manifest_of(BuiltinStyle::ModernPop), drums_lock, track_locks},
        {"guitar lock without a guitar", manifest_of(BuiltinStyle::ModernPop), guitar_lock,
         "A guitar lock requires an enabled compatible captured guitar source; it cannot silently disable the "
         "locked part."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = compose_band_accompaniment(comp.chart, comp.sequence, comp.performance, c.manifest,
                                                     c.options, nullptr);
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error(), c.message);
    }
}

// The chart has sections a and b, but only a has settings. The planner is called directly, and it
// must name the section that is lacking instead of falling back to another section's settings.
TEST(BandCompose, ASectionPlanWithoutSettingsForOneSectionNamesIt) {
    const auto chart = band_chart({{"a", {"G", "D"}}, {"b", {"Em", "C"}}}, 40.0f);
    sequencer::PerformanceSequence sequence;
    SectionSettingsMap settings;
    auto only_a = band_settings(BuiltinStyle::ModernPop);
    // The section planner is given band options here, that is, the request without its guitar and
    // keyboard.
    only_a.options = band_options(only_a.options);
    only_a.options.slow_practice = 1;
    settings.emplace("a", only_a);
    const auto plan = plan_section_arrangement(chart, sequence, settings, nullptr, SectionArrangementForm::SlowPractice);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message, "invalid generation options: missing band settings for section 'b'");
}

// The request sets values in every group that band_options could touch, so a field cleared by
// mistake shows up in the comparison of the whole struct.
TEST(BandOptions, TakeOutTheGuitarAndTheKeyboardAndKeepEverythingElse) {
    GenerationOptions request = player_options(true, true);
    request.locks = {true, true, true, true};
    request.part_controls[kKeysPart].level = 9;
    request.part_controls[kBassPart].level = 7;
    request.dynamics = {0, 2, 0, 2};
    request.takes = {3, 4, 5, 6};
    request.slow_practice = 1;
    const GenerationOptions band = band_options(request);

    // Starts from the request and undoes only what must go. The keys lose their controls, their
    // take and their lock, and their dynamic returns to 1, not 0. The guitar loses its
    // configuration and its lock but keeps its take.
    GenerationOptions expected = request;
    expected.guitar.reset();
    expected.keyboard.reset();
    expected.part_controls[kKeysPart] = {};
    expected.takes[kKeysPart] = 0;
    expected.dynamics[kKeysPart] = 1;
    expected.locks = {true, true, false, false};
    EXPECT_EQ(band, expected);
    EXPECT_EQ(band.takes[kGuitarPart], 5u);  // the guitar's take is not the keyboard's to clear
}

// A performed section is judged by its own entry if it has one, otherwise by the defaults. A
// guitar in any performed section asks for a capture, and a guitar lock is refused only when no
// performed section has a guitar.
TEST(CheckGuitarLock, JudgesEverySectionByItsOwnSettingsOrTheRequests) {
    const auto chart = band_chart({{"a", {"G", "D"}}, {"b", {"Em", "C"}}}, 112.0f);
    const auto performance = perform(chart, {"a", "b"});
    const auto plain = band_settings(BuiltinStyle::ModernPop);
    auto no_guitar = plain;
    no_guitar.options.guitar.reset();
    auto locked_no_guitar = no_guitar;
    locked_no_guitar.options.locks[kGuitarPart] = true;
    auto locked_guitar = plain;
    locked_guitar.options.locks[kGuitarPart] = true;

    struct Case {
        const char* name;
        SectionBandSettings defaults;
        SectionSettingsMap sections;
        int answer;  // 0 the plan, 1 guitar needed, 2 refusal
    };
    const Case cases[] = {
        {"no guitar anywhere", no_guitar, {}, 0},
        {"the request's guitar", plain, {}, 1},
        {"a lock without any guitar", locked_no_guitar, {}, 2},
        {"a lock with a guitar", locked_guitar, {}, 1},
        {"one section's own guitar", no_guitar, {{"b", plain}}, 1},
        {"one section's lock, none with a guitar", no_guitar, {{"a", locked_no_guitar}}, 2},
        {"a section not performed is not judged", no_guitar, {{"z", plain}}, 0},
    };
    Accompaniment planned;
    // One bass event sets this plan apart from a default one, so the first answer is shown to hand
    // back the plan it was given.
    planned.bass.resize(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = check_guitar_lock(performance, c.defaults, c.sections, nullptr, planned);
        // The numbers are positions in the answer's variant, so reordering its alternatives breaks
        // this table. The assertion stops the case before a std::get on the wrong alternative
        // could throw.
        ASSERT_EQ(static_cast<int>(answer.index()), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ(std::get<Accompaniment>(answer), planned);
        } else if (c.answer == 2) {
            EXPECT_EQ(std::get<std::string>(answer), kGuitarLockWithoutSource);
        }
    }
}

// The cases run in order of precedence: chart pulse wins over rhythm capture, which wins over the
// seed capture. The first case switches everything on and must still give 6. Without any of these,
// slow practice gives 4, and only then does a schema of 3 fall to 2 with occurrences or to 1
// without.
TEST(CheckPreviousSectionLocks, TheSchemaFollowsTheCapturesAndTheOptionsBecomeBandOptions) {
    Accompaniment base;
    base.options = player_options(true, true);
    base.section_settings.emplace("a", SectionBandSettings{"pop", std::nullopt, player_options(true, true)});
    // An empty capture is enough, because the test asks only whether it is dropped from the result
    // and kept in the caller's plan.
    base.guitar_capture = GuitarCapture{};
    struct Case {
        const char* name;
        std::uint32_t schema;
        bool chart_pulse;
        bool rhythm;
        bool seeds;
        bool slow;
        bool occurrences;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"chart pulse", 2, true, true, true, true, true, 6},
        {"rhythm capture", 2, false, true, true, false, false, 5},
        {"seed capture", 2, false, false, true, false, false, 4},
        {"slow practice", 3, false, false, false, true, false, 4},
        {"schema 3 with occurrences", 3, false, false, false, false, true, 2},
        {"schema 3 without", 3, false, false, false, false, false, 1},
        {"other schemas stay", 2, false, false, false, false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Accompaniment previous = base;
        previous.schema_version = c.schema;
        if (c.chart_pulse) previous.chart_pulse = ChartMeterCapture{};
        if (c.rhythm) previous.rhythm_capture = RhythmPlaybackCapture{};
        if (c.seeds) previous.sampled_seeds = SampledSeedCapture{};
        if (c.slow) previous.options.slow_practice = 1;
        if (c.occurrences) previous.source_occurrences.resize(1);
        const Accompaniment normalized = check_previous_section_locks(previous);
        EXPECT_EQ(normalized.schema_version, c.expected);
        EXPECT_FALSE(normalized.guitar_capture.has_value());
        // The expected options are taken from this case's plan, not from the base, because the
        // slow practice case changes them.
        EXPECT_EQ(normalized.options, band_options(previous.options));
        EXPECT_EQ(normalized.section_settings.at("a").options, band_options(base.section_settings.at("a").options));
        EXPECT_TRUE(previous.guitar_capture.has_value());  // the caller's plan is untouched
    }
}

// A plan of one section whose bass is one kind of player.
Accompaniment bass_section(BassKind kind, BassTechnique technique) {
    Accompaniment plan;
    plan.timbre = style::StyleTimbre{};
    plan.timbre->bass_source_kind = kind;
    BassEvent event;
    event.pitch = 40;
    event.length = 960;
    event.technique = technique;
    plan.bass = {event};
    return plan;
}

TEST(PolicyParts, SectionsAgreeOnOneBassHandOrTheTransitionIsRefused) {
    const PlayerBassLimits player;
    // The expected hands are the player's own limits with nothing but the picking changed. The
    // electric and acoustic limits therefore differ beyond picking, while finger and acoustic
    // still share Fingerstyle and can be reconciled.
    HandLimits picked = player.electric;
    picked.picking = PickingTechnique::AlternatePick;
    HandLimits acoustic = player.acoustic;
    acoustic.picking = PickingTechnique::Fingerstyle;
    HandLimits finger = player.electric;
    finger.picking = PickingTechnique::Fingerstyle;
    struct Case {
        const char* name;
        std::vector<Accompaniment> sections;
        std::expected<std::optional<HandLimits>, std::string> expected;
    };
    const auto f = bass_section(BassKind::Finger, BassTechnique::Finger);
    const auto p = bass_section(BassKind::Pick, BassTechnique::Pick);
    const auto a = bass_section(BassKind::Acoustic, BassTechnique::Finger);
    const auto s = bass_section(BassKind::Synth, BassTechnique::Finger);
    // The timbre says finger, but every note is picked. The hand then follows the notes, and this
    // section clashes with a true finger section just as a pick bass does.
    const auto fp = bass_section(BassKind::Finger, BassTechnique::Pick);
    // Dropping the timbre must give the same hand as the finger section it was copied from, since
    // the code falls back to the finger kind.
    Accompaniment untimbred = f;
    untimbred.timbre.reset();
    // Order matters in this table. Finger and acoustic appear both ways round because the first
    // hand is replaced in one case and kept in the other. The last case expects a successful
    // result that holds no hand, which is different from an error.
    const Case cases[] = {
        {"one finger section", {f}, finger},
        {"no timbre counts as finger", {untimbred}, finger},
        {"finger then acoustic takes the acoustic hand", {f, a}, acoustic},
        {"acoustic then finger keeps the acoustic hand", {a, f}, acoustic},
        {"finger then pick", {f, p}, std::unexpected(std::string(kBassTechniqueTransition))},
        {"finger then an all-picked finger line", {f, fp}, std::unexpected(std::string(kBassTechniqueTransition))},
        {"a synth never conflicts", {s, p, s}, picked},
        {"only synths have no hand", {s, s}, std::optional<HandLimits>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(agree_bass_hand_limits(c.sections, player), c.expected);
    }
}

// Codes 5 and 6 stand on either side of the limit, and 255 is the largest code the type can hold.
// The last case has a valid kit but no drum instruction, so the bounds must stay unset.
TEST(PolicyParts, DrumKitBoundsGoWithEveryKitCodeAndNoTimbre) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> code;  // none: no timbre
        bool drums;
        bool bounded;
    };
    const Case cases[] = {
        {"code 0", 0, true, true},       {"code 5", 5, true, true},       {"code 6 names no kit", 6, true, false},
        {"code 255", 255, true, false},  {"no timbre", std::nullopt, true, true},
        {"no drum instruction", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Accompaniment section;
        if (c.code) {
            section.timbre = style::StyleTimbre{};
            section.timbre->drum_kit_code = *c.code;
        }
        const std::vector<Accompaniment> sections = {section};
        // Bass instructions are off, so the hand limits must be absent. The tempo is a fraction
        // that a float holds exactly, so it can be compared for equality.
        const auto limits = played_control_limits(sections, false, c.drums, 96.5f);
        ASSERT_TRUE(limits.has_value());
        EXPECT_EQ(limits->drum_kit.has_value(), c.bounded);
        if (c.bounded) {
            EXPECT_EQ(limits->drum_kit, default_drum_kit_bounds());
        }
        EXPECT_FALSE(limits->hand_limits.has_value());
        EXPECT_EQ(limits->tempo_ceiling_bpm, 96.5f);
        EXPECT_EQ(limits->preparation_ms, 32);
    }
}

// With the sections cleared, the compiled performance has no ranges while the defaults still ask
// for a guitar. The plan can stay empty because the refusal comes before the guitar or the
// keyboard is planned.
TEST(PolicyParts, ASongWithoutSectionsCannotTakeAGuitar) {
    sequencer::Song chart = default_chart(112.0f);
    chart.sections.clear();
    const auto defaults = band_settings(BuiltinStyle::ModernPop);
    Accompaniment plan;
    const auto built = build_policy_parts(chart, {}, defaults, {}, nullptr, plan);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), kGuitarNeedsSection);
}

// The chart has no played instructions, and the options have neither guitar nor keyboard, so each
// stage has to pass the plan through. Comparing the whole plan also catches a stage that only
// rewrites the schema or the options.
TEST(PolicyParts, WithNothingToAddThePlanComesBackUnchanged) {
    const auto chart = default_chart(112.0f);
    const auto performance = perform(chart, {"section-a"});
    auto defaults = band_settings(BuiltinStyle::ModernPop);
    defaults.options.guitar.reset();
    const Accompaniment plan = base_plan(performance, defaults);
    const auto built = build_policy_parts(chart, {}, defaults, {}, nullptr, plan);
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(*built, plan);
}

// A section that is played twice is captured once and placed twice. The test runs both roads, each
// with the guitar alone and with the keys alone, and checks the counts and the tick shift of the
// repeat.
TEST(BandCompose, ABAPlaysOneGuitarCaptureOfATwiceAndPlacesTwoKeyboardPartsThreeTimes) {
    const auto chart = band_chart({{"a", {"G", "D/F#"}}, {"b", {"Em7", "Cadd9"}}}, 112.0f);
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow practice" : "main road");
        sequencer::Song tempo_chart = chart;
        if (slow) tempo_chart.tempo_bpm = 40.0f;
        const auto comp = composition(tempo_chart, {"a", "b", "a"});
        for (const bool keys : {false, true}) {
            SCOPED_TRACE(keys ? "keys" : "guitar");
            // Exactly one of the two parts is requested in each run, so a failure points to that
            // part.
            auto options = player_options(!keys, keys);
            if (slow) options.slow_practice = 1;
            const auto plan = compose(comp, BuiltinStyle::ModernPop, options);
            ASSERT_TRUE(plan.has_value()) << plan.error();
            const auto valid = validate_accompaniment(*plan);
            EXPECT_TRUE(valid.has_value()) << valid.error().message;
            if (keys) {
                ASSERT_TRUE(plan->keyboard.has_value());
                // Two keyboard parts cover three steps, because both steps of A share one part.
                EXPECT_EQ(plan->keyboard->sections.size(), 2u);
                EXPECT_EQ(plan->keyboard->occurrences.size(), 3u);
            } else {
                ASSERT_TRUE(plan->guitar_capture.has_value());
                const GuitarCapture& capture = *plan->guitar_capture;
                ASSERT_EQ(capture.sources.size(), 2u);
                ASSERT_EQ(capture.ranges.size(), 3u);
                ASSERT_TRUE(capture.sources.at("a").plan.has_value());
                ASSERT_TRUE(capture.sources.at("b").plan.has_value());
                const CapturedGuitarSource& a = *capture.sources.at("a").plan;
                const CapturedGuitarSource& b = *capture.sources.at("b").plan;
                // Every source and the stitched guitar share the performance's clock.
                EXPECT_EQ(a.tempo_bpm, tempo_chart.tempo_bpm);
                EXPECT_EQ(b.tempo_bpm, tempo_chart.tempo_bpm);
                EXPECT_EQ(capture.performed.tempo_bpm, tempo_chart.tempo_bpm);
                // The one capture of A plays twice: the third step repeats the first's gestures.
                const CapturedGuitarSource& performed = capture.performed;
                ASSERT_FALSE(a.gestures.empty());
                // For the order A, B, A the performed guitar must hold A's notes twice and B's
                // once. The gesture count follows the same sum, which keeps the indexes used below
                // within bounds.
                ASSERT_EQ(performed.notes.size(), 2 * a.notes.size() + b.notes.size());
                ASSERT_EQ(performed.gestures.size(), 2 * a.gestures.size() + b.gestures.size());
                const std::uint64_t shift = capture.ranges[2].performance_start;
                // The repeat of A begins after the gestures of the first A and of B.
                const std::size_t third = a.gestures.size() + b.gestures.size();
                for (std::size_t i = 0; i < a.gestures.size(); ++i) {
                    EXPECT_EQ(performed.gestures[third + i].first_onset_tick,
                              performed.gestures[i].first_onset_tick + shift);
                    // The first step starts at tick 0, so its gestures keep the ticks they have in
                    // the source plan.
                    EXPECT_EQ(performed.gestures[i].first_onset_tick, a.gestures[i].first_onset_tick);
                }
            }
            // The main road records no occurrences, so the checks that follow apply to slow
            // practice only.
            if (!slow) {
                EXPECT_TRUE(plan->source_occurrences.empty());
                continue;
            }
            ASSERT_EQ(plan->source_occurrences.size(), 3u);
            EXPECT_EQ(plan->section_settings.size(), 2u);
            // A's drums appear twice: the second copy shifted to the third step, labelled by it.
            std::vector<DrumEvent> first, third;
            for (const auto& event : plan->drums) {
                if (event.section_id == "performance-section:step-1:1") first.push_back(event);
                if (event.section_id == "performance-section:step-3:1") third.push_back(event);
            }
            ASSERT_FALSE(first.empty());
            ASSERT_EQ(first.size(), third.size());
            const std::uint64_t shift = plan->source_occurrences[2].performance_start;
            // Equal sizes were asserted above, so the two copies can be compared index by index.
            // Step 1 starts at 0, so the start of step 3 is the whole shift.
            for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(third[i].tick, first[i].tick + shift);
        }
    }
}

// With no steps in the sequence the chart is played as written. The drums then carry the bare
// section ids a and b, not the step labels of the ABA test. Slow practice is switched on to take
// the section plan, the road that labels drums by section.
TEST(BandCompose, AnIdentityPerformanceLabelsDrumsWithTheSectionId) {
    const auto chart = band_chart({{"a", {"G", "D/F#"}}, {"b", {"Em7", "Cadd9"}}}, 40.0f);
    const auto comp = composition(chart, {});
    ASSERT_TRUE(comp.performance.identity);
    auto options = player_options(false, false);
    options.slow_practice = 1;
    const auto plan = compose(comp, BuiltinStyle::ModernPop, options);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    for (const auto& event : plan->drums) {
        ASSERT_TRUE(event.section_id.has_value());
        EXPECT_TRUE(*event.section_id == "a" || *event.section_id == "b") << *event.section_id;
    }
}

// The second request moves both takes from 1 to 2 but locks the bass. The locked bass must keep
// the seed and the notes of the previous plan, while the unlocked drums move on to the request's
// seed plus 2. That drum check shows that the new take did reach the plan.
TEST(BandCompose, ABassLockKeepsItsSeedWhenTheTakeChanges) {
    const auto comp = composition(default_chart(112.0f), {"section-a"});
    auto options = player_options(true, false);
    options.takes[kBassPart] = 1;
    options.takes[kDrumsPart] = 1;
    const auto first = compose(comp, BuiltinStyle::ModernPop, options);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(first->sampled_seeds.has_value());

    auto relocked = options;
    relocked.takes[kBassPart] = 2;
    relocked.takes[kDrumsPart] = 2;
    relocked.locks[kBassPart] = true;
    // The first result goes in as the previous plan; without one a bass lock is refused.
    const auto second = compose(comp, BuiltinStyle::ModernPop, relocked, &*first);
    ASSERT_TRUE(second.has_value()) << second.error();
    ASSERT_TRUE(second->sampled_seeds.has_value());
    EXPECT_EQ(second->sampled_seeds->bass_seed, first->sampled_seeds->bass_seed);
    EXPECT_EQ(second->sampled_seeds->drums_seed, options.seed + 2);
    EXPECT_EQ(second->bass, first->bass);
}

// The bass instruction makes build_policy_parts apply played controls, which leaves a rhythm
// capture in the plan and so schema 5. The keyboard then puts its own schema number on the plan
// and keeps the 5 as its base.
TEST(BandCompose, PlayedBassInstructionsWithKeysGiveSchema7OverBase5) {
    sequencer::Song chart = default_chart(112.0f);
    chart.schema = 3;
    // One instruction that suppresses bass attacks over the first 960 ticks is enough to take the
    // played controls path; the other parts have none.
    chart.playback_instructions = {{0, 960, sequencer::SuppressAttacks{}, sequencer::PlaybackPart::Bass}};
    const auto comp = composition(chart, {"section-a"});
    const auto plan = compose(comp, BuiltinStyle::ModernPop, player_options(false, true));
    ASSERT_TRUE(plan.has_value()) << plan.error();
    ASSERT_TRUE(plan->keyboard.has_value());
    EXPECT_TRUE(plan->rhythm_capture.has_value());
    EXPECT_EQ(plan->schema_version, kKeyboardSchemaVersion);
    EXPECT_EQ(plan->keyboard->base_schema_version, 5u);
}

// The guitar's capture revision and the schema under the keyboard follow the road: the
// compatibility plan gives the plain guitar over schema 4; with a pulse policy the chart-source
// section plan carries the chart meter capture and the chart guitar (revision 3) over schema 6.
TEST(BandCompose, TheGuitarCaptureAndTheSchemaUnderTheKeysFollowTheRoad) {
    const auto comp = composition(default_chart(112.0f), {"section-a"});
    struct Case {
        const char* name;
        bool pulse;
        bool keys;
        std::uint32_t revision;
        std::uint32_t base;
    };
    const Case cases[] = {
        {"guitar", false, false, kGuitarCapturePlain, 4},
        {"guitar and keys", false, true, kGuitarCapturePlain, 4},
        {"chart guitar", true, false, kGuitarCaptureChart, 6},
        {"chart guitar and keys", true, true, kGuitarCaptureChart, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = player_options(true, c.keys);
        // This request is the only difference between the plain and the chart cases, so it alone
        // must account for the other revision and schema.
        if (c.pulse) options.chart_meter = ChartMeterRequest{1, sequencer::Pulse::EvenEighths};
        const auto plan = compose(comp, BuiltinStyle::ModernPop, options);
        ASSERT_TRUE(plan.has_value()) << plan.error();
        EXPECT_EQ(plan->chart_pulse.has_value(), c.pulse);
        ASSERT_TRUE(plan->guitar_capture.has_value());
        EXPECT_EQ(plan->guitar_capture->revision, c.revision);
        // The effective schema is the one beneath the keyboard, so it must be the same with and
        // without keys. Only schema_version changes when a keyboard is present.
        EXPECT_EQ(effective_schema(*plan), c.base);
        EXPECT_EQ(plan->schema_version, c.keys ? kKeyboardSchemaVersion : c.base);
        EXPECT_EQ(plan->keyboard.has_value(), c.keys);
        const auto valid = validate_accompaniment(*plan);
        EXPECT_TRUE(valid.has_value()) << valid.error().message;
    }
}

// No entry point of the arranger may be left answering with a placeholder.
TEST(BandCompose, NoArrangerSourceHoldsAPlaceholder) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(TESSALY_SOURCE_DIR) / "arranger-core";
    // Stops at once when the source root is wrong, instead of failing later with a confusing file
    // count.
    ASSERT_TRUE(fs::exists(root / "CMakeLists.txt")) << root;
    std::size_t scanned = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        // Only files directly inside a folder named tests are skipped. This file is one of them,
        // and it has to be, because it contains the very text it searches for.
        if (entry.path().parent_path().filename() == "tests") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find("not built yet"), std::string::npos) << entry.path();
        ++scanned;
    }
    // Proves that the scan really read the sources; a loop over too few files would otherwise pass
    // without checking much.
    EXPECT_GT(scanned, 100u);
}

}  // namespace
}  // namespace arranger

namespace arranger {
namespace {

using namespace band_fixtures;

// Random charts and partly out-of-range options: every composition gives a valid plan or a
// message, and no broken invariant escapes.
TEST(BandCompose, RandomOptionsOverRandomChartsGiveAPlanOrAMessage) {
    // The seed is fixed, so a failing round can be repeated on the same standard library. The
    // distributions are not specified bit for bit, so another library may draw other charts. Each
    // draw advances the one generator, so adding or moving a draw changes all rounds after it.
    std::mt19937_64 rng(0x35B);
    const char* symbols[] = {"G", "D/F#", "Em7", "Cadd9", "Bb7", "F#m7b5", "N.C.", "Asus4", "E"};
    auto pick = [&](long long low, long long high) {
        return std::uniform_int_distribution<long long>(low, high)(rng);
    };
    auto unit = [&](double low, double high) {
        return static_cast<float>(std::uniform_real_distribution<double>(low, high)(rng));
    };
    std::size_t composed = 0;
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        std::vector<SectionSpec> sections;
        const int section_count = pick(1, 3);
        for (int s = 0; s < section_count; ++s) {
            // Sections are named a, b and c in order, which keeps their ids distinct.
            SectionSpec spec{std::string(1, static_cast<char>('a' + s)), {}};
            const int bars = pick(1, 4);
            for (int b = 0; b < bars; ++b) spec.chords.push_back(symbols[pick(0, 8)]);
            sections.push_back(spec);
        }
        // Mostly inside the style's tempo range and the options' ranges, sometimes outside.
        const auto& manifest = manifest_of(static_cast<BuiltinStyle>(pick(0, 53)));
        // About one round in ten is wild: levels may then leave 0 to 1, and slow practice and
        // alt_time may take values beyond the usual ones.
        const bool wild = pick(0, 9) == 0;
        const auto level = [&] { return wild ? unit(-0.2, 1.2) : unit(0.0, 1.0); };
        // A quarter of the rounds draw from 30 to 260 BPM whatever the style allows; the others
        // stay inside the range of the manifest.
        const float tempo = pick(0, 3) == 0 ? unit(30.0, 260.0)
                                            : unit(manifest.tempo.minimum_bpm, manifest.tempo.maximum_bpm);
        const auto chart = band_chart(sections, tempo);
        std::vector<std::string> order;
        const int steps = pick(1, 4);
        // Steps are drawn with repetition, so a section can be played several times or not at all.
        for (int s = 0; s < steps; ++s) order.push_back(sections[pick(0, section_count - 1)].id);

        // The style of the options is drawn apart from the manifest above, so the two may belong
        // to different styles.
        GenerationOptions options = band_settings(static_cast<BuiltinStyle>(pick(0, 53))).options;
        if (pick(0, 2) == 0) options.guitar.reset();
        if (pick(0, 2) == 0) options.keyboard = KeyboardRequest{static_cast<std::uint8_t>(pick(0, 3)), static_cast<std::uint8_t>(pick(0, 4)), static_cast<std::uint8_t>(pick(0, 5))};
        if (pick(0, 3) == 0) options.slow_practice = static_cast<std::uint32_t>(wild ? pick(0, 2) : 1);
        // No previous plan is passed below, so a drawn lock exercises the refusals.
        if (pick(0, 5) == 0) options.locks[pick(0, 3)] = true;
        if (pick(0, 5) == 0) options.chart_meter = ChartMeterRequest{static_cast<std::uint32_t>(pick(0, 2)), sequencer::Pulse::EvenEighths};
        options.intensity = level();
        options.fill_level = level();
        options.humanize = level();
        options.bass_density = static_cast<std::uint8_t>(pick(0, 3));
        options.drums_density = static_cast<std::uint8_t>(pick(0, 3));
        options.alt_time = static_cast<std::uint8_t>(wild ? pick(0, 3) : 0);
        options.takes = {static_cast<std::uint32_t>(pick(0, 9)), static_cast<std::uint32_t>(pick(0, 9)), static_cast<std::uint32_t>(pick(0, 9)), static_cast<std::uint32_t>(pick(0, 9))};
        options.dynamics[pick(0, 3)] = static_cast<std::uint8_t>(pick(0, 4));

        sequencer::PerformanceSequence sequence;
        for (std::size_t i = 0; i < order.size(); ++i) sequence.steps.push_back({"s" + std::to_string(i), order[i], 1});
        const auto performance = sequencer::compile_performance(chart, sequence);
        // A chart and sequence built this way must compile whatever was drawn; only the
        // composition may refuse.
        ASSERT_TRUE(performance.has_value());
        // Starts as an error with an empty text. If the call throws, the assignment does not
        // happen, and the check for a non-empty message fails as well.
        std::expected<Accompaniment, std::string> plan = std::unexpected(std::string());
        EXPECT_NO_THROW(plan = compose_band_accompaniment(chart, sequence, *performance, manifest, options, nullptr));
        if (plan) {
            ++composed;
            const auto valid = validate_accompaniment(*plan);
            // A plan that comes back must also pass full validation, so returning something is not
            // enough.
            EXPECT_TRUE(valid.has_value()) << valid.error().message;
        } else {
            EXPECT_FALSE(plan.error().empty());
        }
    }
    // Guards against a run in which nearly every round is refused, where the checks on plans would
    // hardly be reached. The floor is a third of the 120 rounds.
    EXPECT_GT(composed, 40u);  // most draws stay in range
}

}  // namespace
}  // namespace arranger
