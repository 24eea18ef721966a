/*
 * Tests composing an accompaniment from a chart in a given meter and pulse, from the written bars
 * through to the drum, bass and warning output. Helpers build a song of equal bars and a style
 * with known limits, put that style alone into a registry and run the composer, so each test
 * changes just the input it is about. Refusals are mostly compared by full message. Two later
 * tests call the support check and the catalog bass line directly.
 */
#include "arranger/accompaniment/chart/chart_composition.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arranger/style/recipe_bytes.hpp"
#include "chart_fixtures.hpp"
#include "generation_fixtures.hpp"

namespace arranger {
namespace {

using sequencer::MeterPoint;
using sequencer::Pulse;

// Quarter-note resolution of the test songs; the fill windows below are measured in it as well.
constexpr std::uint16_t kTpq = 960;

std::string options_text(std::string_view detail) {
    return "invalid generation options: " + std::string(detail);
}

// A built-in style that plays fills, at 60..=200 BPM, listing every simple meter a chart
// component can be except 5/8.
style::StyleManifest chart_style() {
    for (style::StyleManifest manifest : testing::all_generation_manifests()) {
        // Skips manifests whose engine has no built-in catalog recipe; the support check refuses
        // such a style, as a later test shows.
        if (style::catalog_recipe_index(manifest.engine) >= style::kNoBuiltinStyle) continue;
        // Written as a negated comparison, so a value that is not a number is skipped along with
        // zero.
        if (!(manifest.engine.fill_probability > 0.0f)) continue;
        // The limits are overwritten so that tests do not depend on the chosen style: songs at 100
        // BPM are admitted and 201 is the first whole tempo refused.
        manifest.tempo.minimum_bpm = 60;
        manifest.tempo.maximum_bpm = 200;
        // 5/8 is left out on purpose. The support test relies on this to show that it comes from
        // the recipe revision and not from this list.
        manifest.supported_time_signatures = {{2, 4}, {3, 4}, {4, 4}, {3, 8}};
        return manifest;
    }
    // Fails loudly instead of returning a manifest that could not produce the fills the tests look
    // for.
    throw std::logic_error("no built-in style plays fills");
}

style::StyleRegistry registry_of(const style::StyleManifest& manifest) {
    style::StyleRegistry registry;
    if (!style::register_style_manifest(registry, manifest))
        throw std::logic_error("chart style does not register");
    return registry;
}

// `bars` written bars of n/d (grouped as `groups`), one chord a bar, in one section.
sequencer::Song chart_song(std::uint8_t n, std::uint8_t d, std::uint64_t bars,
                           std::vector<std::uint8_t> groups = {}) {
    sequencer::Song song;
    song.name = "chart";
    song.schema = 3;
    song.tempo_bpm = 100;
    song.time_signature = {n, d};
    // For 7/8 this is 7 * 960 * 4 / 8 = 3360 ticks.
    const std::uint64_t bar = std::uint64_t{n} * kTpq * 4 / d;
    song.length_ticks = bar * bars;
    // A meter point is written only for an explicit grouping; otherwise the song carries just its
    // time signature and the composer chooses the grouping.
    if (!groups.empty()) song.meter_points.push_back(MeterPoint{groups, 0, 0, n, d});
    // The one section spans the whole song, so its end is also the last bar line, where a
    // section-end fill is expected.
    song.sections.push_back({"verse", "Verse", 0, song.length_ticks, 1.0f, 2});
    song.chords = testing::one_chord_per_bar(std::vector<std::uint64_t>(bars, bar));
    return song;
}

std::expected<ChartMeterComposition, GenerationError> compose(const sequencer::Song& song,
                                                              const GenerationOptions& options,
                                                              Pulse pulse = Pulse::EvenEighths,
                                                              style::StyleManifest manifest =
                                                                  chart_style()) {
    // Registers the manifest passed in, after the test has edited it, and always asks for policy
    // revision 1.
    return compose_chart_meter_accompaniment(song, manifest.id, options, 1, pulse,
                                             registry_of(manifest));
}

TEST(ChartMeterComposition, OddMetersUnderBothPulsesComposeWithFillsOnlyWhereWritten) {
    struct Case {
        std::uint8_t n;
        std::uint8_t d;
        std::vector<std::uint8_t> groups;
    };
    // 7/8 appears with both groupings because its components change place: 4+3 and 3+4 put the
    // shorter beat group at opposite ends of the bar.
    const Case cases[] = {{5, 8, {}}, {7, 8, {4, 3}}, {7, 8, {3, 4}}, {12, 8, {}}};
    GenerationOptions options;
    options.fill_level = 1.0f;  // every written candidate becomes a fill
    int composed_count = 0;
    for (const Case& c : cases) {
        for (const Pulse pulse : {Pulse::EvenEighths, Pulse::Triplet}) {
            SCOPED_TRACE(::testing::Message() << +c.n << "/" << +c.d << " "
                                            << sequencer::pulse_name(pulse));
            const sequencer::Song song = chart_song(c.n, c.d, 10, c.groups);
            // Decides which outcome to expect. If the written meter itself is refused under this
            // pulse, the composition must fail with the same detail text.
            const auto meter = sequencer::compose_written_meter(c.n, c.d, kTpq, c.groups, 1, pulse);
            const auto got = compose(song, options, pulse);
            if (!meter) {
                ASSERT_FALSE(got.has_value());
                EXPECT_EQ(got.error().message, options_text(meter.error().message));
                continue;
            }
            ASSERT_TRUE(got.has_value()) << got.error().message;
            ++composed_count;
            EXPECT_EQ(got->pulse, pulse);
            EXPECT_EQ(got->meter_points, song.meter_points);
            EXPECT_FALSE(got->plan.bass.empty());
            EXPECT_FALSE(got->plan.drums.empty());

            // Written bars 3 and 7 end inside the section; the section ends after bar 9.
            const std::uint64_t bar = meter->bar_ticks;
            // For 7/8 these are ticks 13440, 26880 and 33600: two bar lines inside the section and
            // its end.
            const std::vector<std::uint64_t> points = {4 * bar, 8 * bar, 10 * bar};
            std::vector<bool> filled(points.size(), false);
            for (const DrumEvent& e : got->plan.drums) {
                if (!e.fill) continue;
                bool placed = false;
                for (std::size_t i = 0; i < points.size(); ++i) {
                    // A fill hit must come before a point by at most a quarter and a sixteenth,
                    // which is 960 + 240 = 1200 ticks. Before 13440 that allows 12240 to 13439; a
                    // hit on the bar line itself does not count.
                    if (e.tick < points[i] && points[i] - e.tick <= kTpq + kTpq / 4) {
                        placed = filled[i] = true;
                    }
                }
                EXPECT_TRUE(placed) << "fill hit at " << e.tick;
            }
            // The loop above rejects stray hits; this one makes sure that each of the three points
            // did receive a fill.
            for (std::size_t i = 0; i < points.size(); ++i)
                EXPECT_TRUE(filled[i]) << "no fill before " << points[i];
        }
    }
    // Keeps the test from passing on refusals alone: at least half of the eight combinations must
    // compose.
    EXPECT_GE(composed_count, 4);
}

TEST(ChartMeterComposition, FillLevelZeroWritesNoFillAndZeroProbabilityOnlySectionEnds) {
    const sequencer::Song song = chart_song(4, 4, 8);
    GenerationOptions silent;
    silent.fill_level = 0.0f;
    const auto none = compose(song, silent);
    ASSERT_TRUE(none.has_value()) << none.error().message;
    EXPECT_TRUE(std::ranges::none_of(none->plan.drums, &DrumEvent::fill));

    style::StyleManifest still = chart_style();
    // With this at zero and the fill level at full, the fills inside the section disappear and the
    // one at its end remains.
    still.engine.fill_probability = 0.0f;
    GenerationOptions full;
    full.fill_level = 1.0f;
    const auto ends = compose(song, full, Pulse::EvenEighths, still);
    ASSERT_TRUE(ends.has_value()) << ends.error().message;
    bool any = false;
    for (const DrumEvent& e : ends->plan.drums) {
        if (!e.fill) continue;
        any = true;
        // The song is 8 * 3840 = 30720 ticks long, so fill hits may start at 29520 at the
        // earliest.
        EXPECT_GE(e.tick + kTpq + kTpq / 4, song.length_ticks) << "fill hit at " << e.tick;
    }
    // Without this the loop would pass on a plan with no fills at all.
    EXPECT_TRUE(any);
}

TEST(ChartMeterComposition, RefusesRequestsItCannotComposeBeforeComposingAnything) {
    // A request that can be composed as it stands. Each case edits its own copy of it, so the
    // refusal comes from that edit.
    const sequencer::Song song = chart_song(4, 4, 4);
    struct Case {
        const char* name;
        std::function<void(GenerationOptions&, sequencer::Song&, style::StyleManifest&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"chart meter in the options",
         [](GenerationOptions& o, sequencer::Song&, style::StyleManifest&) {
             o.chart_meter = ChartMeterRequest{1, Pulse::EvenEighths};
         },
         options_text("prepare raw chart notes with an explicit policy argument, then capture the "
                      "complete source clock")},
        {"tempo above the style",
         [](GenerationOptions&, sequencer::Song& s, style::StyleManifest&) { s.tempo_bpm = 201; },
         options_text("chart composition needs an admitted style reference tempo")},
        {"slow practice",
         [](GenerationOptions& o, sequencer::Song&, style::StyleManifest&) { o.slow_practice = 1; },
         options_text("chart ALT and slow-practice policies require explicit source clock "
                      "composition")},
        {"alt time",
         [](GenerationOptions& o, sequencer::Song&, style::StyleManifest&) { o.alt_time = 1; },
         options_text("chart ALT and slow-practice policies require explicit source clock "
                      "composition")},
        {"keyboard",
         [](GenerationOptions& o, sequencer::Song&, style::StyleManifest&) {
             // An empty keyboard request is enough to be refused, and it shares its message with
             // the part locks.
             o.keyboard = KeyboardRequest{};
         },
         options_text("chart guitar and track locks require the source-owned capture adapter")},
        {"drums lock",
         [](GenerationOptions& o, sequencer::Song&, style::StyleManifest&) {
             o.locks[kDrumsPart] = true;
         },
         options_text("chart guitar and track locks require the source-owned capture adapter")},
        {"unsupported component",
         [](GenerationOptions&, sequencer::Song& s, style::StyleManifest& m) {
             // 7/8 grouped 4+3 contains a 3/8 component. The case takes 3/8 off the style's list,
             // and the message has to name that component rather than the written 7/8.
             s = chart_song(7, 8, 2, {4, 3});
             std::erase(m.supported_time_signatures, sequencer::TimeSignature{3, 8});
         },
         options_text("style `" + chart_style().id.text() +
                      "` does not support chart component 3/8")},
        {"partial bar",
         [](GenerationOptions&, sequencer::Song& s, style::StyleManifest&) {
             // A phase of 960 makes the song begin one quarter into a 4/4 bar, so its first bar is
             // incomplete.
             s.meter_points = {MeterPoint{{}, 0, 960, 4, 4}};
         },
         options_text("chart source composition needs a downbeat start and complete internal "
                      "measures; partial source phases cannot be restarted")},
        {"no harmony",
         [](GenerationOptions&, sequencer::Song& s, style::StyleManifest&) {
             // All four chords become unreadable and none is an explicit rest, so nothing is left
             // to compose from. One bad chord among good ones only gives a warning.
             for (auto& chord : s.chords) {
                 chord.symbol = "H#zz";
                 chord.kind = harmony::ChordKind::Unrecognised;
             }
         },
         "invalid song model: chart composition needs supported harmony or explicit N.C."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationOptions options;
        sequencer::Song changed = song;
        style::StyleManifest manifest = chart_style();
        c.change(options, changed, manifest);
        // The edited manifest is registered here, so a case can change the style as well as the
        // song and options.
        const auto got = compose(changed, options, Pulse::EvenEighths, manifest);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, c.message);
    }

    // The registry holds one style under another id, so the lookup fails. Only the error kind is
    // checked.
    const auto unknown = compose_chart_meter_accompaniment(
        song, style::StyleId::unchecked("nowhere"), {}, 1, Pulse::EvenEighths,
        registry_of(chart_style()));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, GenerationErrorKind::StyleRegistry);
}

TEST(ChartMeterComposition, ExplicitRestsComposeWithoutWarnings) {
    sequencer::Song song = chart_song(4, 4, 4);
    // Only the last of the four chords is spoiled. The composition goes through, and the warning
    // names that chord by its id and symbol.
    song.chords.back().symbol = "H#zz";
    song.chords.back().kind = harmony::ChordKind::Unrecognised;
    const auto warned = compose(song, {});
    ASSERT_TRUE(warned.has_value()) << warned.error().message;
    EXPECT_EQ(warned->plan.warnings,
              std::vector<std::string>{
                  "chord c3 (H#zz) was retained in the song but omitted from generation"});

    for (auto& chord : song.chords) {
        // The kind is still Unrecognised, as in the first half of the test. The symbol "N.C."
        // alone turns the chord into an intended rest, which calls for no warning.
        chord.symbol = "N.C.";
        chord.kind = harmony::ChordKind::Unrecognised;
    }
    const auto rests = compose(song, {});
    ASSERT_TRUE(rests.has_value()) << rests.error().message;
    EXPECT_TRUE(rests->plan.warnings.empty());
    // Drums need no harmony, so they play on through a chart made only of rests.
    EXPECT_FALSE(rests->plan.drums.empty());
}

TEST(ChartMeterSupport, FiveEightNeedsTheCatalogRevisionAndBarsAreBounded) {
    const sequencer::Song five = chart_song(5, 8, 2);
    style::StyleManifest manifest = chart_style();
    // Accepted although 5/8 is missing from the style's listed signatures; with the recipe
    // revision set to 3 the same song is refused.
    EXPECT_TRUE(check_chart_meter_support(five, manifest, 1, Pulse::EvenEighths));
    manifest.recipe_revision = 3;
    const auto refused = check_chart_meter_support(five, manifest, 1, Pulse::EvenEighths);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, options_text("style `" + manifest.id.text() +
                                                    "` does not support chart component 5/8"));

    // 2/4 at the coarsest resolution keeps 4097 bars inside a song's length.
    sequencer::Song many = chart_song(2, 4, 1);
    many.ticks_per_quarter = 24;
    // The chord and section were laid out for one bar at 960 ticks a quarter, and they have no
    // part in the bar count under test.
    many.chords.clear();
    many.sections.clear();
    // At 24 ticks a quarter a 2/4 bar is 48 ticks, so this is exactly 4096 bars, the largest count
    // accepted. The next step adds one bar.
    many.length_ticks = 48 * 4096;
    EXPECT_TRUE(check_chart_meter_support(many, chart_style(), 1, Pulse::EvenEighths));
    many.length_ticks += 48;
    const auto bounded = check_chart_meter_support(many, chart_style(), 1, Pulse::EvenEighths);
    ASSERT_FALSE(bounded.has_value());
    EXPECT_EQ(bounded.error().message,
              options_text("chart meter support exceeds the bounded source bar count"));

    style::StyleManifest custom = testing::all_generation_manifests().back();
    // The test needs a style without a catalog recipe and takes the last manifest for it. This
    // stops the test if the list no longer ends with one.
    ASSERT_EQ(style::catalog_recipe_index(custom.engine), style::kNoBuiltinStyle);
    const auto declared = check_chart_meter_support(five, custom, 1, Pulse::EvenEighths);
    ASSERT_FALSE(declared.has_value());
    EXPECT_EQ(declared.error().message,
              options_text("chart meter support requires a declared catalog style"));
}

TEST(ChartCatalogBass, StaysInsideTheChartAndHoldsTheSameLineAtAnyPlanningTempo) {
    const sequencer::Song song = chart_song(7, 8, 6, {3, 4});
    const style::StyleManifest manifest = chart_style();
    const auto clock = build_chart_catalog_clock(song, 1, Pulse::EvenEighths, true);
    ASSERT_TRUE(clock.has_value()) << clock.error();
    // The last argument is the planning tempo, here the top of the range that the test style
    // admits.
    const auto line = compose_chart_catalog_bass(song, manifest.engine, {}, *clock, 200);
    ASSERT_TRUE(line.has_value()) << line.error().message;
    // An empty line would let the loop below pass without checking a single note.
    ASSERT_FALSE(line->empty());
    for (std::size_t i = 0; i < line->size(); ++i) {
        const BassEvent& e = (*line)[i];
        // Only the start has to lie inside the chart here; the end of a note is not checked.
        EXPECT_LT(e.start_tick, song.length_ticks);
        EXPECT_GE(e.length, 1u);
        if (i > 0) {
            // Starts may be equal but must not go back, so the line is in playing order.
            EXPECT_LE((*line)[i - 1].start_tick, e.start_tick);
        }
    }
    // The planning tempo only checks the line; it never changes what was written.
    const auto slower = compose_chart_catalog_bass(song, manifest.engine, {}, *clock, 120);
    ASSERT_TRUE(slower.has_value()) << slower.error().message;
    // Compares all events of both lines, so a note moved, shortened or left out at 120 would fail.
    EXPECT_EQ(*slower, *line);
}

}  // namespace
}  // namespace arranger
