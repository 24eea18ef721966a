/*
 * Runs whole accompaniments through the generation entry points and also calls some of their inner
 * steps directly. A song, a style manifest, options and an optional previous plan go in; a plan or
 * an error comes out. Refusals are compared by their full message, so both the wording and the
 * order of the checks are pinned. Many tests run one style with a catalog recipe and one without,
 * because the two differ in bass range, in sampled revision and in what they do when no chord is
 * usable.
 */
#include "arranger/accompaniment/generate/generation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/accompaniment/generate/practice_time.hpp"
#include "arranger/style/bass_feel_profile.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "fret/tuning.hpp"
#include "generation_fixtures.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using testing::all_generation_manifests;
using testing::pop_chart;

bool is_catalog(const style::StyleManifest& m) { return m.engine.catalog_recipe.has_value(); }

// The register a custom style's bass can sound: its tuning's open low string up to the highest
// string at fret 20, the neck of a real bass (the octave lift of a phrase recipe may climb past
// the profile's last fret).
std::pair<int, int> tuning_range(const style::StyleManifest& m) {
    // Front must be the lowest string and back the highest, and there must be at least one. With a
    // standard bass tuning, open E is 28 and open G is 43, which gives a range of 28 to 63.
    const style::BassFeelProfile profile = style::bass_feel_profile(m.engine.bass_feel);
    const auto& strings = profile.tuning.strings;
    return {fret::open_string_midi(strings.front()),
            fret::open_string_midi(strings.back()) + 20};
}

// The checks shared by all styles. They are EXPECTs, so one bad event does not hide the others,
// and the caller's trace names the style.
void expect_sound_plan(const style::StyleManifest& m, const Accompaniment& plan,
                       const sequencer::Song& song) {
    EXPECT_TRUE(validate_accompaniment(plan).has_value());
    EXPECT_FALSE(plan.bass.empty());
    EXPECT_FALSE(plan.drums.empty());
    // Catalog styles are held to one fixed register, whereas a custom style is judged by the
    // tuning of its own bass.
    const auto [low, high] = is_catalog(m) ? std::pair{28, 55} : tuning_range(m);
    for (const BassEvent& e : plan.bass) {
        // The pitch is optional. An event without one skips the range check but must still have a
        // valid velocity and end inside the song.
        if (e.pitch) {
            EXPECT_GE(*e.pitch, low);
            EXPECT_LE(*e.pitch, high);
        }
        EXPECT_GE(e.velocity, 1);
        EXPECT_LE(e.velocity, 127);
        EXPECT_LE(e.start_tick + e.length, song.length_ticks);
    }
    for (const DrumEvent& d : plan.drums) {
        // A choke may have velocity 0; any other drum event needs at least 1.
        EXPECT_GE(d.velocity, d.articulation == kChokeArticulation ? 0 : 1);
        EXPECT_LE(d.velocity, 127);
    }
}

// Every style, built-in and compatibility, on a 16-bar chart at its preferred tempo.
TEST(GenerateAccompanimentForStyle, EveryStyleGivesAValidPlanThatRepeatsAndVariesByTake) {
    for (const style::StyleManifest& m : all_generation_manifests()) {
        SCOPED_TRACE(m.id.text());
        // A tempo outside the manifest's range would be refused, so each style is tried at the
        // tempo it prefers.
        const sequencer::Song song = pop_chart(16, m.tempo.preferred_bpm);
        const sequencer::Song song_before = song;
        GenerationOptions options;
        options.bass_density = 2;
        const GenerationOptions options_before = options;
        const auto plan = generate_accompaniment_for_style(song, m, options, nullptr);
        // ASSERT, because the plan is dereferenced below. The message is streamed only on failure,
        // so error() is not called on a result that holds a plan.
        ASSERT_TRUE(plan.has_value()) << plan.error().message;
        expect_sound_plan(m, *plan, song);
        EXPECT_EQ(plan->style_id, m.id.text());
        EXPECT_EQ(plan->sampled_revision.has_value(), is_catalog(m));
        // The same inputs must give an equal plan the second time, so nothing left over from the
        // first call may influence the result.
        EXPECT_EQ(generate_accompaniment_for_style(song, m, options, nullptr), plan);

        GenerationOptions other = options;
        // The seed stays as it was; only the take numbers of the two parts move.
        other.takes[kBassPart] = 1;
        other.takes[kDrumsPart] = 1;
        const auto again = generate_accompaniment_for_style(song, m, other, nullptr);
        ASSERT_TRUE(again.has_value()) << again.error().message;
        // One changed part is enough. A style whose bass comes out the same on both takes still
        // passes if its drums differ.
        EXPECT_TRUE(again->bass != plan->bass || again->drums != plan->drums);
        EXPECT_EQ(song, song_before);
        EXPECT_EQ(options, options_before);
    }
}

// Returns a reference to the shared manifest, so a test that wants to edit a manifest copies it
// first.
const style::StyleManifest& builtin(std::size_t index) {
    return style::init_builtin_style_manifests()[index];
}

const style::StyleManifest& custom_style() {
    return style::init_compatibility_style_manifests()[0];  // legacy rock: no catalog recipe
}

// Each case sets up one or more refusals; the one listed first in the entry's order wins.
TEST(GenerateAccompanimentCompat, RefusesInOrder) {
    const std::string chart = "invalid generation options: chart pulse generation requires its "
                              "explicit captured source adapter";
    const std::string slow = "invalid generation options: slow-practice generation requires the "
                             "explicit source-aware adapter";
    const std::string keys = "invalid generation options: keyboard requires explicit shared "
                             "planner/source composition";
    const std::string guitar = "invalid generation options: guitar requires explicit shared "
                               "planner/source composition";
    const std::string meter = "invalid song model: meter maps and playback instructions require a "
                              "meter-aware generation adapter; this compatibility generator "
                              "cannot discard musical timing";
    const sequencer::Song song = pop_chart(4, 120);
    // Builds a new plan on each call, which lets a case spoil its own copy without affecting the
    // others. value() throws if the generation itself fails.
    const auto valid_previous = [&] {
        return generate_accompaniment_for_style(song, builtin(0), {}, nullptr).value();
    };
    struct Case {
        const char* name;
        // Gets the options, the previous plan and the song by reference and plants the faults in
        // them just before the call.
        std::function<void(GenerationOptions&, std::optional<Accompaniment>&, sequencer::Song&)> setup;
        std::string message;
    };
    // Several cases plant two faults, and the message shows which check ran first. Together they
    // fix this order: chart meter, slow practice, keyboard, guitar, song validation, meter maps,
    // options, harmony. Cases with a single fault show that a request, a lock or a field of the
    // previous plan can each trigger the same refusal.
    const std::vector<Case> cases{
        {"chart meter before slow practice",
         [](auto& o, auto&, auto&) { o.chart_meter = ChartMeterRequest{}; o.slow_practice = 1; },
         chart},
        {"previous chart pulse capture",
         [&](auto& o, auto& p, auto&) { p = valid_previous(); p->chart_pulse = ChartMeterCapture{}; o.keyboard = KeyboardRequest{}; },
         chart},
        {"slow practice before keyboard",
         [](auto& o, auto&, auto&) { o.slow_practice = 1; o.keyboard = KeyboardRequest{}; }, slow},
        {"locked bass on a slow-practice previous plan",
         [&](auto& o, auto& p, auto&) { p = valid_previous(); p->options.slow_practice = 1; o.locks[kBassPart] = true; o.guitar = GuitarConfiguration{}; },
         slow},
        {"keys lock before guitar",
         [](auto& o, auto&, auto&) { o.locks[kKeysPart] = true; o.guitar = GuitarConfiguration{}; }, keys},
        {"previous keyboard part",
         [&](auto&, auto& p, auto&) { p = valid_previous(); p->keyboard = KeyboardPart{}; }, keys},
        {"guitar lock before a bad song",
         [](auto& o, auto&, auto& s) { o.locks[kGuitarPart] = true; s.tempo_bpm = 500; }, guitar},
        {"previous guitar capture",
         [&](auto&, auto& p, auto&) { p = valid_previous(); p->guitar_capture = GuitarCapture{}; }, guitar},
        {"song validation before meter maps",
         [](auto&, auto&, auto& s) {
             // Tempo 500 is outside 20 to 320. The meter point added below would be refused too,
             // so the tempo message proves that the song is validated first.
             s.tempo_bpm = 500;
             s.schema = 3;
             s.meter_points.push_back(sequencer::MeterPoint{});
         },
         "invalid song model: tempo 500 must be finite and in 20..=320 BPM"},
        {"meter map before options",
         [](auto& o, auto&, auto& s) {
             // Apart from its meter map this song passes validation, so the meter refusal is
             // reached, and it comes before the intensity of 2, which is outside 0 to 1.
             s.schema = 3;
             s.meter_points.push_back(sequencer::MeterPoint{});
             o.intensity = 2;
         },
         meter},
        {"options before harmony",
         [](auto& o, auto&, auto& s) { o.intensity = 2; s.chords.clear(); },
         "invalid generation options: intensity must be finite and in 0..=1"},
        {"lock without previous plan",
         [](auto& o, auto&, auto&) { o.locks[kBassPart] = true; },
         "invalid generation options: track locks require a previous plan"},
        {"locked drums on another clock",
         [&](auto& o, auto& p, auto& s) { p = valid_previous(); s.tempo_bpm = 121; o.locks[kDrumsPart] = true; },
         "locked accompaniment is incompatible: tempo, meter, resolution, and length must match "
         "the song"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationOptions options;
        std::optional<Accompaniment> previous;
        // A new copy for each case, so a tempo or chord changed by one setup does not reach the
        // next.
        sequencer::Song s = song;
        c.setup(options, previous, s);
        // Taken after the setup has run, so the comparison at the end covers what the call did and
        // not what the case planted.
        const std::optional<Accompaniment> previous_before = previous;
        // An empty optional has to be passed as a null pointer, which is how the entry is told
        // that there is no previous plan.
        const auto plan = generate_accompaniment_compat(s, capture_style_recipe(builtin(0).id.text(), builtin(0)),
                                                        options, previous ? &*previous : nullptr,
                                                        false, 1.0f);
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error().message, c.message);
        EXPECT_EQ(previous, previous_before);
    }
}

TEST(CheckSongFitsStyle, PrintsOneDecimalAndNamesTheMeter) {
    style::StyleManifest m = builtin(0);
    m.tempo.minimum_bpm = 60;
    m.tempo.maximum_bpm = 110;
    sequencer::Song song = pop_chart(4, 120);
    // The song plays at 120, above the maximum of 110. This goes through the full entry, which
    // shows that it applies the check; the later calls use the check directly.
    const auto slow = generate_accompaniment_for_style(song, m, {}, nullptr);
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().message,
              "invalid generation options: style `" + m.id.text() +
                  "` supports 60.0..=110.0 BPM, not 120.0 BPM");
    // 100 lies within 60 to 110, so the tempo passes and the time signature is what gets refused.
    song.tempo_bpm = 100;
    m.supported_time_signatures = {{3, 4}};
    EXPECT_EQ(check_song_fits_style(song, m).error().message,
              "invalid generation options: style `" + m.id.text() + "` does not support 4/4");
    m.supported_time_signatures = {{4, 4}};
    EXPECT_TRUE(check_song_fits_style(song, m).has_value());
}

// Builds a one-bar chord at the given bar. If the symbol cannot be parsed, the raw text is kept
// and the kind is set to Unrecognised, so the chord stays in the song for the harmony step to
// report.
sequencer::Chord chord_at(std::string id, std::string symbol, std::uint64_t bar) {
    sequencer::Chord chord;
    chord.id = std::move(id);
    chord.start_tick = bar * 3840;
    chord.length_ticks = 3840;
    if (!sequencer::set_chord_from_symbol(chord, symbol)) {
        chord.symbol = symbol;
        chord.kind = harmony::ChordKind::Unrecognised;
    }
    return chord;
}

// One bar per symbol, with ids x0, x1 and so on. Only the chords of pop_chart are replaced; its
// length, sections and tempo of 120 remain.
sequencer::Song chart_of(std::vector<std::string> symbols) {
    sequencer::Song song = pop_chart(symbols.size(), 120);
    song.chords.clear();
    for (std::size_t i = 0; i < symbols.size(); ++i)
        song.chords.push_back(chord_at("x" + std::to_string(i), symbols[i], i));
    return song;
}

TEST(CollectSupportedHarmony, KeepsRestsAndWarnsAboutUnparsableChords) {
    const style::StyleEngine& catalog = builtin(0).engine;
    const style::StyleEngine& custom = custom_style().engine;
    const std::string required =
        "invalid song model: at least one supported chord is required to generate accompaniment";

    // Rests only: a catalog style plays its drums without a warning; a custom style has nothing.
    const sequencer::Song rests = chart_of({"N.C.", " n.c. "});
    EXPECT_EQ(collect_supported_harmony(rests, catalog, false), (SupportedHarmony{{}, {}, false}));
    // The same rests are an error for a custom style, so the outcome depends on the engine as well
    // as on the chart.
    EXPECT_EQ(collect_supported_harmony(rests, custom, false).error().message, required);
    const auto played = generate_accompaniment_for_style(rests, builtin(0), {}, nullptr);
    ASSERT_TRUE(played.has_value()) << played.error().message;
    EXPECT_TRUE(played->warnings.empty());

    const sequencer::Song one_bad = chart_of({"C", "Hm7", "G"});
    const auto harmony = collect_supported_harmony(one_bad, catalog, false).value();
    // The result holds positions in song.chords, not chords. Position 1 is Hm7, which is left out,
    // so the list jumps from 0 to 2.
    EXPECT_EQ(harmony.chords, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(harmony.warnings, (std::vector<std::string>{
                                    "chord x1 (Hm7) was retained in the song but omitted from "
                                    "generation"}));

    const sequencer::Song all_bad = chart_of({"Hm7", "Q"});
    const auto on_catalog = generate_accompaniment_for_style(all_bad, builtin(0), {}, nullptr);
    ASSERT_TRUE(on_catalog.has_value()) << on_catalog.error().message;
    EXPECT_TRUE(on_catalog->bass.empty());
    EXPECT_FALSE(on_catalog->drums.empty());
    // The note about the whole section comes last, after any warnings about single chords.
    EXPECT_EQ(on_catalog->warnings.back(),
              "This section has no supported harmony; bass stays silent while the written drum "
              "part continues.");
    const auto on_custom = generate_accompaniment_for_style(all_bad, custom_style(), {}, nullptr);
    ASSERT_TRUE(on_custom.has_value()) << on_custom.error().message;
    EXPECT_TRUE(on_custom->bass.empty());
    EXPECT_TRUE(on_custom->drums.empty());
    // One warning for each of the two chords that cannot be parsed, then the closing one.
    EXPECT_EQ(on_custom->warnings.size(), 3u);
    EXPECT_EQ(on_custom->warnings.back(),
              "This section has no supported harmony; its legacy band part stays silent.");
    // Called directly with false, the collector refuses the very chart that the full entry turned
    // into a plan above.
    EXPECT_EQ(collect_supported_harmony(all_bad, catalog, false).error().message, required);
}

// Each expected pair follows from the manifest, then the locks. Without a manifest, with a custom
// style or with an old recipe revision the pair is {0, 3}, even where a bass lock and a sampled
// plan are given. A current catalog recipe gives {1, 3}, and a lock then brings in the previous
// plan.
TEST(PlanRevisions, FollowTheCatalogWordAndTheLocks) {
    const style::StyleManifest catalog = builtin(0);
    style::StyleManifest old_revision = catalog;
    old_revision.recipe_revision = 3;
    const style::StyleManifest custom = custom_style();
    Accompaniment sampled;
    // The 2 can be traced through the table: it turns up as the second number of the pair wherever
    // a lock applies to this plan.
    sampled.sampled_revision = 2;
    const Accompaniment unsampled;
    GenerationOptions bass_lock;
    bass_lock.locks[kBassPart] = true;
    GenerationOptions drums_lock;
    drums_lock.locks[kDrumsPart] = true;
    struct Case {
        const char* name;
        // Points at the manifests and plans declared above, which have to outlive the table.
        const style::StyleManifest* manifest;
        const Accompaniment* previous;
        GenerationOptions options;
        PlanRevisions expected;
    };
    // The two locks differ when the previous plan has no sampled revision: a bass lock falls back
    // to {0, 3}, while a drums lock keeps the 1 in front and gives {1, 1}.
    const std::vector<Case> cases{
        {"no captured manifest", nullptr, &sampled, bass_lock, {0, 3}},
        {"catalog without previous", &catalog, nullptr, {}, {1, 3}},
        {"custom style", &custom, &sampled, bass_lock, {0, 3}},
        {"catalog recipe of an old revision", &old_revision, nullptr, {}, {0, 3}},
        {"bass lock keeps the previous pair", &catalog, &sampled, bass_lock, {1, 2}},
        {"bass lock on an unsampled plan", &catalog, &unsampled, bass_lock, {0, 3}},
        {"no drums lock", &catalog, &sampled, {}, {1, 3}},
        {"drums lock keeps the instrument word", &catalog, &sampled, drums_lock, {1, 2}},
        {"drums lock over an unsampled plan", &catalog, &unsampled, drums_lock, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan_revisions(c.manifest, c.previous, c.options), c.expected);
    }
}

TEST(GenerateAccompanimentCompat, LockedPartsComeFromThePreviousPlan) {
    const sequencer::Song song = pop_chart(8, 120);
    const auto previous = generate_accompaniment_for_style(song, builtin(3), {}, nullptr).value();
    GenerationOptions options;
    // A different seed makes the unlocked drums change, so an unchanged bass can only be due to
    // the lock.
    options.seed = 99;
    options.locks[kBassPart] = true;
    const auto plan = generate_accompaniment_for_style(song, builtin(3), options, &previous);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    EXPECT_EQ(plan->bass, previous.bass);
    EXPECT_NE(plan->drums, previous.drums);
    // The entry refuses a lock without a previous plan before any part is generated. Reaching
    // generate_parts in that state is therefore a broken invariant, which throws instead of
    // returning an error.
    EXPECT_THROW((void)generate_parts(song, builtin(3).engine, options, nullptr,
                                      SupportedHarmony{{0}, {}, false}, 200),
                 support::InternalError);
}

TEST(GenerateAccompanimentCompat, AltTimeComposesOnTheScaledClockAndMapsBack) {
    for (std::uint8_t mode : {kAltTimeHalf, kAltTimeDouble}) {
        for (const style::StyleManifest* m : {&builtin(0), &custom_style()}) {
            // The leading :: is needed because arranger::testing would otherwise be found first.
            // The mode is cast to int because an 8-bit value would be streamed as a character.
            SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " " << m->id.text());
            const sequencer::Song song = pop_chart(8, 100);
            GenerationOptions options;
            options.alt_time = mode;
            const auto plan = generate_accompaniment_for_style(song, *m, options, nullptr);
            ASSERT_TRUE(plan.has_value()) << plan.error().message;
            EXPECT_TRUE(validate_accompaniment(*plan).has_value());
            // The plan must report the song's own length and tempo, not those of the scaled clock
            // it was composed on.
            EXPECT_EQ(plan->length_ticks, song.length_ticks);
            EXPECT_EQ(plan->tempo_bpm, song.tempo_bpm);
            ASSERT_FALSE(plan->bass.empty());
            // The same song and style without alt time, to show that the mode really changed the
            // bass and was not just ignored.
            const auto plain = generate_accompaniment_for_style(song, *m, {}, nullptr).value();
            EXPECT_NE(plan->bass, plain.bass);
            // An event left on the wrong clock could run past the end, so each one must finish by
            // the song's last tick.
            for (const BassEvent& e : plan->bass) EXPECT_LE(e.start_tick + e.length, song.length_ticks);
            for (const DrumEvent& d : plan->drums) EXPECT_LE(d.tick + d.length, song.length_ticks);
        }
    }
}

TEST(GenerateAccompanimentCompat, AltTimeRefusesLocksBeforeTouchingTheSong) {
    sequencer::Song odd = pop_chart(4, 120);
    // Chord 1 now starts at 3841, an odd tick that has no whole half. Chord 0 is made one tick
    // longer so that no gap opens between them.
    odd.chords[1].start_tick += 1;  // half time would lose this boundary
    odd.chords[0].length_ticks += 1;
    GenerationOptions options;
    options.alt_time = kAltTimeHalf;
    // Without a lock, the chart fails on the lost boundary. This proves that the song is bad in
    // its own right before locks are added.
    const auto unlocked = generate_accompaniment_for_style(odd, builtin(0), options, nullptr);
    ASSERT_FALSE(unlocked.has_value());
    EXPECT_EQ(unlocked.error().message,
              "invalid generation options: Half-time would lose a chord or section boundary at "
              "this tick resolution");
    // The same chart with either part locked must give the lock message, so that check runs before
    // the song is rescaled. No previous plan is passed, so it also comes before the refusal of
    // locks that have none.
    for (std::size_t part : {kBassPart, kDrumsPart}) {
        GenerationOptions locked = options;
        locked.locks[part] = true;
        const auto plan = generate_accompaniment_for_style(odd, builtin(0), locked, nullptr);
        ASSERT_FALSE(plan.has_value());
        EXPECT_EQ(plan.error().message,
                  "locked accompaniment is incompatible: ALT TIME recomposes the metrical clock; "
                  "unlock tracks before changing its interpretation");
    }
}

}  // namespace
}  // namespace arranger
