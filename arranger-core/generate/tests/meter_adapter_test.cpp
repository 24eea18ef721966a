/*
 * Checks the adapter that lets a generator made for whole 4/4 bars serve songs with pickups or
 * broken bars. The song is first composed into a nominal one, where silent padding completes each
 * short bar, and a span map links the two timelines. Music generated on the nominal song is then
 * mapped back, which drops whatever falls in the padding. The last tests cover the tempo ceiling
 * and the step that composes the bass again in an existing plan, which must leave that plan
 * unchanged when it fails.
 */
#include "arranger/accompaniment/chart/meter_adapter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "arranger/accompaniment/chart/chart_capture.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/style/recipe_bytes.hpp"
#include "generation_fixtures.hpp"

namespace arranger {
namespace {

using sequencer::MeterPoint;

// Song errors carry this prefix, so the tables below need to state only the detail.
std::string song_text(std::string_view detail) {
    return "invalid song model: " + std::string(detail);
}

sequencer::Chord chord(std::string id, std::string_view symbol, std::uint64_t start,
                       std::uint64_t length) {
    sequencer::Chord c;
    c.id = std::move(id);
    c.start_tick = start;
    c.length_ticks = length;
    (void)sequencer::set_chord_from_symbol(c, symbol);
    return c;
}

// A 4/4 song starting with a pickup of three beats, then two whole bars.
sequencer::Song pickup_song() {
    sequencer::Song song;
    song.name = "pickup";
    song.schema = 3;
    song.tempo_bpm = 100;
    song.length_ticks = 2880 + 2 * 3840;
    // The 960 is how far into its bar the song begins. One beat of the 4/4 bar is already gone,
    // which leaves the three beats, 2880 ticks, of the pickup.
    song.meter_points = {MeterPoint{{}, 0, 960, 4, 4}};
    song.sections = {{"intro", "Intro", 0, 2880, 1.0f, 1}, {"verse", "Verse", 2880, 10560, 1.0f, 2}};
    song.chords = {chord("c0", "G", 0, 2880), chord("c1", "C", 2880, 3840),
                   chord("c2", "F", 6720, 3840)};
    return song;
}

TEST(NominalSong, APickupBarEndsNominalBarZeroAfterPadding) {
    const auto nominal = compose_nominal_song(pickup_song());
    ASSERT_TRUE(nominal.has_value()) << nominal.error().message;
    // A span reads nominal start, nominal end, song start, song end. Everything moves later by the
    // missing beat, and 10560 + 960 is 11520, three whole bars.
    EXPECT_EQ(nominal->map, (std::vector<NominalSpan>{{960, 11520, 0, 10560}}));
    const sequencer::Song& song = nominal->song;
    EXPECT_EQ(song.length_ticks, 11520u);
    EXPECT_EQ(song.schema, 2u);
    // The nominal song is uniform 4/4 from tick 0, so it needs no meter points.
    EXPECT_TRUE(song.meter_points.empty());
    ASSERT_EQ(song.chords.size(), 4u);
    EXPECT_EQ(song.chords[0], meter_padding_chord(0, 960, 0));
    EXPECT_EQ(song.chords[0].source, "unheard-meter-padding");
    // The number in a composed id is the chord's position in the nominal list, padding included,
    // so c0 becomes 1 and c2 becomes 3.
    EXPECT_EQ(song.chords[1].id, "meter-composition:1:c0");
    EXPECT_EQ(song.chords[1].start_tick, 960u);
    EXPECT_EQ(song.chords[3].id, "meter-composition:3:c2");
    // Composed ids are not those of the song; this table leads back to them.
    EXPECT_EQ(nominal->chord_origins.at("meter-composition:1:c0"), "c0");
    ASSERT_EQ(song.sections.size(), 2u);
    // Sections move with the music and do not include the padding: the intro goes from 0 to 2880
    // to 960 to 3840.
    EXPECT_EQ(song.sections[0].start_tick, 960u);
    EXPECT_EQ(song.sections[0].end_tick, 3840u);
    EXPECT_EQ(song.sections[1].end_tick, 11520u);
}

TEST(NominalSong, AChordAcrossABrokenBarIsCutInTwoAroundThePadding) {
    sequencer::Song song = pickup_song();
    // The second meter point starts a new bar at 1920, halfway through the first one. That bar
    // needs 1920 ticks of padding, so 5760 ticks of song become 7680 nominal ones.
    song.meter_points = {MeterPoint{{}, 0, 0, 4, 4}, MeterPoint{{}, 1920, 0, 4, 4}};
    song.length_ticks = 1920 + 3840;
    song.sections = {{"verse", "Verse", 0, song.length_ticks, 1.0f, 2}};
    song.chords = {chord("long", "C", 0, 3840), chord("end", "G", 3840, 1920)};
    const auto nominal = compose_nominal_song(song);
    ASSERT_TRUE(nominal.has_value()) << nominal.error().message;
    EXPECT_EQ(nominal->map,
              (std::vector<NominalSpan>{{0, 1920, 0, 1920}, {3840, 7680, 1920, 5760}}));
    const auto& chords = nominal->song.chords;
    ASSERT_EQ(chords.size(), 4u);
    // Both halves of the chord need an id of their own in the nominal song, which the position
    // provides, and both lead back to "long".
    EXPECT_EQ(chords[0].id, "meter-composition:0:long");
    EXPECT_EQ(chords[0].length_ticks, 1920u);
    EXPECT_EQ(chords[1], meter_padding_chord(1920, 3840, 1));
    EXPECT_EQ(chords[2].id, "meter-composition:2:long");
    EXPECT_EQ(chords[2].start_tick, 3840u);
    EXPECT_EQ(chords[2].length_ticks, 1920u);
    EXPECT_EQ(nominal->chord_origins.at(chords[2].id), "long");

    // The padding maps to nothing; a span is cut where its stretch of the song ends.
    EXPECT_EQ(map_nominal_span(*nominal, 2000, 10), std::nullopt);
    // The span would end at 2000, but its stretch of the song ends at 1920, so 20 ticks remain.
    EXPECT_EQ(map_nominal_span(*nominal, 1900, 100), (TickSpan{1900, 20}));
    // Tick 3840 is the first after the padding and maps to 1920, where the song goes on without a
    // gap.
    EXPECT_EQ(map_nominal_span(*nominal, 3840, 960), (TickSpan{1920, 960}));
    // A stretch excludes its end, so the nominal length itself maps to nothing.
    EXPECT_EQ(map_nominal_span(*nominal, 7680, 1), std::nullopt);
    // Start plus length overflows 64 bits here; the answer must be nothing, not a span with a
    // wrapped end.
    EXPECT_EQ(map_nominal_span(*nominal, 100, std::numeric_limits<std::uint64_t>::max()),
              std::nullopt);
}

TEST(NominalSong, RefusesAnythingButUniformFourFourWithinItsBounds) {
    struct Case {
        const char* name;
        sequencer::Song song;
        std::string message;
    };
    sequencer::Song three = pickup_song();
    three.meter_points.push_back(MeterPoint{{}, 6720, 0, 3, 4});
    // One 3/4 bar is 2880 ticks. The last chord and section are fitted to the new length too, so
    // the meter is the only thing left to refuse.
    three.length_ticks = 6720 + 2880;
    three.chords.back().length_ticks = 2880;
    three.sections.back().end_tick = three.length_ticks;
    sequencer::Song overlapping = pickup_song();
    // The chord now ends at 6880, 160 ticks after c2 begins.
    overlapping.chords[1].length_ticks = 4000;
    // 4097 bars of 4/4 at the coarsest resolution.
    sequencer::Song long_song;
    long_song.name = "long";
    // With 24 ticks per quarter a 4/4 bar is 96 ticks, which keeps the bar count easy to set
    // exactly.
    long_song.ticks_per_quarter = 24;
    long_song.length_ticks = 96 * 4097;
    const Case cases[] = {
        {"a 3/4 bar", three,
         song_text("this phase-aware adapter admits actual uniform 4/4 only; mixed meter and "
                   "grouping need the per-meter composer")},
        {"overlapping chords", overlapping,
         song_text("phase-aware harmony must not contain overlapping chord spans")},
        {"4097 bars", long_song, song_text("phase-aware composition exceeds 4096 nominal bars")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = compose_nominal_song(c.song);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, c.message);
    }
    // Exactly 4096 bars are still accepted, so the limit is inclusive.
    long_song.length_ticks = 96 * 4096;
    EXPECT_TRUE(compose_nominal_song(long_song).has_value());
}

TEST(NominalSong, EventsMapBackWithTheirSourceChordAndSectionAndPaddingDisappears) {
    const sequencer::Song song = pickup_song();
    const auto nominal = compose_nominal_song(song);
    ASSERT_TRUE(nominal.has_value()) << nominal.error().message;
    const auto plan = generate_accompaniment_for_style(
        nominal->song, testing::all_generation_manifests().front(), {}, nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    // The compatibility generator plays drums over the padding and names it in a warning.
    EXPECT_TRUE(std::ranges::any_of(plan->drums, [](const DrumEvent& e) { return e.tick < 960; }));
    std::vector<std::string> warnings = plan->warnings;
    EXPECT_FALSE(warnings.empty());
    // The list is empty afterwards, so each warning concerned only the padding.
    drop_meter_padding_labels(warnings);
    EXPECT_TRUE(warnings.empty());

    const auto drums = map_nominal_drums(*nominal, song, plan->drums);
    // Only events before tick 960 may disappear; the count would reveal a hit lost elsewhere.
    EXPECT_EQ(drums.size(), static_cast<std::size_t>(std::ranges::count_if(
                                plan->drums, [](const DrumEvent& e) { return e.tick >= 960; })));
    for (const DrumEvent& e : drums) {
        EXPECT_LT(e.tick, song.length_ticks);
        // The border is at 2880 because mapped events use the song's ticks; on the nominal
        // timeline it lies at 3840.
        const std::string section = e.tick < 2880 ? "intro" : "verse";
        EXPECT_EQ(e.section_id, section);
        // An event need not have a chord, but if it does, the id must be the song's own and not a
        // composed one.
        if (e.chord_id) {
            EXPECT_TRUE(*e.chord_id == "c0" || *e.chord_id == "c1" || *e.chord_id == "c2");
        }
    }
    const auto bass = map_nominal_bass(*nominal, song, plan->bass);
    ASSERT_FALSE(bass.empty());
    for (const BassEvent& e : bass) {
        EXPECT_LT(e.start_tick, song.length_ticks);
        EXPECT_EQ(e.source_label, std::optional<std::string>(e.start_tick < 2880 ? "intro" : "verse"));
    }
}

// The limit of 320 becomes 640 in half time (1) and 160 in double time (2). The style's maximum
// may lower it, and the song's tempo is the floor: 150 in double time at tempo 170 gives 170. A
// not-a-number maximum leaves the scaled limit as it is.
TEST(PhaseAwareCeiling, HalfAndDoubleTimeScaleThePlayersLimitBeforeTheStyleCapsIt) {
    struct Case {
        float maximum;
        std::uint8_t alt_time;
        float tempo;
        float ceiling;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1000, 1, 100, 640}, {1000, 2, 100, 160}, {1000, 0, 100, 320}, {200, 1, 100, 200},
        {nan, 1, 100, 640},  {150, 2, 170, 170},  {nan, 2, 100, 160},
    };
    for (const Case& c : cases) {
        // The plus sign turns the byte into an int, which would otherwise print as a character.
        SCOPED_TRACE(::testing::Message() << c.maximum << " " << +c.alt_time << " " << c.tempo);
        EXPECT_EQ(phase_aware_ceiling(c.maximum, c.alt_time, c.tempo), c.ceiling);
    }
}

// A built-in style with a bass a hand plays, so the reference line is composed again.
style::StyleManifest played_bass_style() {
    // The first style that passes all three filters is used. The maximum must be above 100 because
    // the pickup song plays at 100.
    for (const style::StyleManifest& manifest : testing::all_generation_manifests()) {
        if (style::catalog_recipe_index(manifest.engine) < style::kNoBuiltinStyle &&
            manifest.timbre.bass_source_kind != style::BassSourceKind::Synth &&
            manifest.tempo.maximum_bpm > 100)
            return manifest;
    }
    // Throwing makes the tests fail with a clear reason if the styles change and none fits any
    // more.
    throw std::logic_error("no built-in style with a played bass");
}

TEST(PhaseAwareBass, AdmitsTheCatalogBassAndLeavesThePlanAloneOnFailure) {
    const style::StyleManifest manifest = played_bass_style();
    const sequencer::Song song = testing::pop_chart(4, 100);
    const auto generated = generate_accompaniment_for_style(song, manifest, {}, nullptr);
    ASSERT_TRUE(generated.has_value()) << generated.error().message;

    // The call edits the plan in place, so each attempt works on a copy and the generated plan
    // stays as the reference.
    Accompaniment plan = *generated;
    const auto ok = generate_accompaniment_phase_aware(song, plan, manifest);
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    // Only the bass may be composed again. Its notes must keep their starts and pitches, while
    // other fields are not compared.
    EXPECT_EQ(plan.drums, generated->drums);
    ASSERT_EQ(plan.bass.size(), generated->bass.size());
    for (std::size_t i = 0; i < plan.bass.size(); ++i) {
        EXPECT_EQ(plan.bass[i].start_tick, generated->bass[i].start_tick);
        EXPECT_EQ(plan.bass[i].pitch, generated->bass[i].pitch);
    }

    Accompaniment no_timbre = *generated;
    no_timbre.timbre.reset();
    const Accompaniment before = no_timbre;
    const auto refused = generate_accompaniment_phase_aware(song, no_timbre, manifest);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "invalid generation options: new catalog bass requires its captured instrument");
    EXPECT_EQ(no_timbre, before);

    // Admission succeeds, then the plan fails validation: nothing of the admitted line stays.
    Accompaniment broken = *generated;
    // The last drum hit is repeated and moved 10 ticks past the song's end, which makes the plan
    // invalid through a part the bass step doesn't write.
    broken.drums.push_back(broken.drums.back());
    broken.drums.back().tick = song.length_ticks + 10;
    const Accompaniment untouched = broken;
    EXPECT_FALSE(generate_accompaniment_phase_aware(song, broken, manifest).has_value());
    EXPECT_EQ(broken, untouched);
}

TEST(PhaseAwareBass, APickupSongIsAdmittedThroughTheNominalSong) {
    const style::StyleManifest manifest = played_bass_style();
    const sequencer::Song song = pickup_song();
    const auto nominal = compose_nominal_song(song);
    ASSERT_TRUE(nominal.has_value()) << nominal.error().message;
    const auto generated = generate_accompaniment_for_style(nominal->song, manifest, {}, nullptr);
    ASSERT_TRUE(generated.has_value()) << generated.error().message;
    // The plan band compose would hold: composed on the nominal song, mapped back.
    const auto mapped_plan = [&] {
        Accompaniment plan = *generated;
        plan.bass = map_nominal_bass(*nominal, song, generated->bass);
        plan.drums = map_nominal_drums(*nominal, song, generated->drums);
        // The generator's warnings can name the padding, which the real song doesn't have.
        plan.warnings.clear();
        // The plan still has the nominal length of 11520 and must go back to the song's 10560 to
        // match the mapped events.
        plan.length_ticks = song.length_ticks;
        return plan;
    };
    Accompaniment plan = mapped_plan();
    const auto ok = generate_accompaniment_phase_aware(song, plan, manifest);
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_FALSE(plan.bass.empty());

    sequencer::Song instructed = song;
    // The instruction is the only difference from the song admitted above, so it alone causes the
    // refusal. It concerns the drums, yet the bass step refuses it as well.
    instructed.playback_instructions.push_back({0, 960, sequencer::SuppressAttacks{},
                                                sequencer::PlaybackPart::Drums});
    // The first plan has already been changed by its successful run, so the second attempt starts
    // from a fresh one.
    Accompaniment again = mapped_plan();
    const auto refused = generate_accompaniment_phase_aware(instructed, again, manifest);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              song_text("playback instructions require the shared sound/product control adapter; "
                        "they cannot be discarded during meter-aware generation"));
}

}  // namespace
}  // namespace arranger
