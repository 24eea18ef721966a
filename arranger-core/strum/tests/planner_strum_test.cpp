// The strum plan entry: a plain 4/4 chart strummed in each strum family, its gates, muted and
// upstrokes, the hand's preparation before chord changes, velocities, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "arranger/services.hpp"
#include "arranger/strum/families.hpp"
#include "planner_fixtures.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;

// The first built-in style of a strum family.
std::optional<style::StyleManifest> style_of_family(std::uint8_t family) {
    // Styles are tried in registry order and those without a strum choice are passed over. The
    // result is a copy, and it is empty when no style uses the family.
    for (std::size_t s = 0; s < style::kBuiltinStyleCount; ++s) {
        const auto& manifest = manifest_of(static_cast<style::BuiltinStyle>(s));
        const auto choice = strum_family_for_style(manifest);
        if (choice && choice->value == family) return manifest;
    }
    return std::nullopt;
}

// Lists the strings in ascending order. The strum tests depend on that order when they compare
// strokes with the grip and take its tail.
std::vector<std::uint8_t> sounding(const GuitarVoicing& voicing) {
    std::vector<std::uint8_t> strings;
    for (std::uint8_t s = 0; s < 6; ++s) {
        if (voicing.pitches[s]) strings.push_back(s);
    }
    return strings;
}

// Keeps the order of `note_ids`, which is the order of striking, so a downstroke comes out
// ascending and an upstroke descending. Note ids are used directly as indices into the source's
// notes.
std::vector<std::uint8_t> struck_strings(const CapturedGuitarSource& source, const GuitarGesture& g) {
    std::vector<std::uint8_t> strings;
    for (const auto id : g.note_ids) strings.push_back(source.notes[id].string);
    return strings;
}

// Where the fretting hand leaves a voicing: the start of its preparation rest, else its end.
std::uint64_t hand_leaves(const CapturedGuitarSource& source, const GuitarVoicing& voicing) {
    // A preparation rest belongs to the voicing whose end it shares. For a voicing ending at 3840
    // with a rest from 3600 to 3840, the hand leaves at 3600.
    for (const auto& rest : source.rest_ranges) {
        if (rest.kind == kRestPreparation && rest.end_tick == voicing.end_tick) return rest.start_tick;
    }
    return voicing.end_tick;
}

TEST(StrumPlan, EveryFamilyStrumsAPlayableAdmittedSource) {
    // These totals run across all nine families, so that the checks for muted strokes and
    // upstrokes cannot pass merely because no such stroke was planned.
    std::size_t muted = 0;
    std::size_t upstrokes = 0;
    for (std::uint8_t family = 0; family <= 8; ++family) {
        SCOPED_TRACE(testing::Message() << "family " << int(family));
        const auto manifest = style_of_family(family);
        ASSERT_TRUE(manifest.has_value());
        const auto song = default_chart(2, manifest->tempo.preferred_bpm);
        const auto source = build_strum_plan(song, *manifest, player_input());
        ASSERT_TRUE(source.has_value()) << source.error().message;
        EXPECT_TRUE(verify_stored_physical_witness(*source).has_value());
        expect_playable(*source, manifest->tempo.maximum_bpm);
        const GuitarSetup& setup = source->setups.front();
        EXPECT_EQ(setup.strum_choice, family);
        EXPECT_EQ(setup.kind, kSetupNoPulse);
        // The native entry refuses 3 as a reading, so this value also tells a strum plan apart
        // from a native catalog score.
        EXPECT_EQ(setup.metric_interpretation, 3);
        EXPECT_EQ(source->schema, 1u);
        EXPECT_EQ(source->policy_revision, 1u);
        EXPECT_EQ(source->voicings.size(), song.chords.size());
        // The sweep step is worked out at the style's maximum tempo although the chart runs at its
        // preferred one. Expected onsets in ticks therefore do not depend on the chart's tempo.
        const std::uint64_t per_string = exact_ticks(6, manifest->tempo.maximum_bpm, 960);
        for (const auto& gesture : source->gestures) {
            const auto all = sounding(source->voicings[gesture.voicing]);
            auto struck = struck_strings(*source, gesture);
            EXPECT_EQ(source->notes[gesture.note_ids.front()].onset_tick, gesture.first_onset_tick);
            for (const auto id : gesture.note_ids) {
                const auto& note = source->notes[id];
                // The delay follows the distance between string numbers, not the position in the
                // gesture, so a skipped string still costs time. `struck.front()` must be the
                // first string hit, which is why the upstroke is reversed only after this loop.
                EXPECT_EQ(note.onset_tick,
                          gesture.first_onset_tick + per_string * string_gap(note.string, struck.front()));
            }
            // An upstroke runs from the highest string index down. Reversing it afterwards puts it
            // in the grip's order, so the comparisons below serve both directions.
            if (gesture.direction == 1) {
                EXPECT_TRUE(std::is_sorted(struck.rbegin(), struck.rend()));
                std::reverse(struck.begin(), struck.end());
                ++upstrokes;
            } else {
                EXPECT_TRUE(std::is_sorted(struck.begin(), struck.end()));
            }
            if (struck == all) continue;
            // A muted stroke keeps the top strings only: two of three or more, one of two.
            const std::size_t keep = std::min<std::size_t>(all.size(), 3) - 1;
            // For a grip on strings {1, 2, 3, 4, 5}, `keep` is 2 and the stroke must be {4, 5}.
            // For {4, 5}, `keep` is 1 and only {5} remains.
            EXPECT_EQ(struck, std::vector<std::uint8_t>(all.end() - keep, all.end()));
            ++muted;
        }
    }
    EXPECT_GT(muted, 0u);
    EXPECT_GT(upstrokes, 0u);
}

TEST(StrumPlan, StrokesRingForTheirFamilyShareOfTheNextEighth) {
    struct Case {
        std::uint8_t family;
        std::uint64_t gate;
    };
    // An eighth is 480 ticks, so these gates are shares of 0.85 (408 / 480) for family 0 and 0.55
    // (264 / 480) for family 3.
    for (const Case c : {Case{0, 408}, Case{3, 264}}) {
        SCOPED_TRACE(testing::Message() << "family " << int(c.family));
        const auto manifest = style_of_family(c.family);
        ASSERT_TRUE(manifest.has_value());
        // The strum plan refuses a tempo outside the style's window, so 120 is pulled to the
        // nearest edge when the style does not include it.
        const float tempo = std::clamp(120.0f, manifest->tempo.minimum_bpm, manifest->tempo.maximum_bpm);
        auto input = player_input();
        input.hand.minimum_gate_ms = 20;  // so the share, not the floor, decides
        input.hand.sweep_ms_per_string = 2;
        const auto source = build_strum_plan(default_chart(2, tempo), *manifest, input);
        ASSERT_TRUE(source.has_value()) << source.error().message;
        std::size_t checked = 0;
        // Written as `g + 1 < size` so that an empty gesture list does not wrap around. The last
        // gesture is left out because it has no successor to measure against.
        for (std::size_t g = 0; g + 1 < source->gestures.size(); ++g) {
            const auto& gesture = source->gestures[g];
            const auto& next = source->gestures[g + 1];
            const auto& voicing = source->voicings[gesture.voicing];
            // Only strokes whose successor comes exactly an eighth later, on the same grip and
            // before the hand leaves, are measured. Elsewhere a chord change or a longer gap can
            // set the end instead of the share.
            if (next.first_onset_tick != gesture.first_onset_tick + 480 || next.voicing != gesture.voicing ||
                next.first_onset_tick > hand_leaves(*source, voicing)) {
                continue;
            }
            for (const auto id : gesture.note_ids) {
                // All notes of a stroke stop together, counted from the gesture's first onset and
                // not from each string's own. A family 0 stroke at 960 ends at 1368 on every
                // string.
                EXPECT_EQ(source->notes[id].end_tick, gesture.first_onset_tick + c.gate);
            }
            ++checked;
        }
        // The filter above could skip every pair, so at least one measured stroke is required.
        EXPECT_GT(checked, 0u);
    }
}

TEST(StrumPlan, TheHandPreparesEveryRealChangeAndAroundTheLoop) {
    const auto manifest = style_of_family(0);
    ASSERT_TRUE(manifest.has_value());
    const auto song = default_chart(1, manifest->tempo.preferred_bpm);
    // Reports whether a preparation of non-zero length ends with the last voicing. The only change
    // left at that point is the one back to the first chord, so the answer should depend on
    // looping alone.
    const auto prepared_after_last = [&](std::uint8_t looped) {
        auto input = player_input();
        input.looped = looped;
        const auto source = build_strum_plan(song, *manifest, input);
        EXPECT_TRUE(source.has_value()) << source.error().message;
        // The lambda returns a value, so a fatal assertion is not available. Returning here avoids
        // reading a source that was refused.
        if (!source) return false;
        EXPECT_EQ(source->witness.cyclic, looped & 1);
        const std::uint64_t end = source->voicings.back().end_tick;
        return std::any_of(source->rest_ranges.begin(), source->rest_ranges.end(), [&](const auto& r) {
            return r.kind == kRestPreparation && r.end_tick == end && r.start_tick < end;
        });
    };
    EXPECT_TRUE(prepared_after_last(1));
    EXPECT_TRUE(prepared_after_last(3));  // bit 0 decides
    EXPECT_FALSE(prepared_after_last(0));
    EXPECT_FALSE(prepared_after_last(2));

    // The same grip throughout costs the hand nothing: no preparation is reserved anywhere.
    const auto same = build_strum_plan(symbol_song({"C", "C", "C", "C"}, manifest->tempo.preferred_bpm),
                                       *manifest, player_input());
    ASSERT_TRUE(same.has_value()) << same.error().message;
    // Equal frets are confirmed first, because the missing preparation only proves something if
    // the four C bars really share one grip.
    for (const auto& v : same->voicings) EXPECT_EQ(v.frets, same->voicings.front().frets);
    EXPECT_TRUE(std::none_of(same->rest_ranges.begin(), same->rest_ranges.end(),
                             [](const auto& r) { return r.kind == kRestPreparation; }));
}

TEST(StrumPlan, VelocitiesFollowAccentAndFallAlongTheSweep) {
    const auto manifest = style_of_family(0);
    ASSERT_TRUE(manifest.has_value());
    auto input = player_input();
    input.intensity = 1.0f;
    const auto source = build_strum_plan(default_chart(2, manifest->tempo.preferred_bpm), *manifest, input);
    ASSERT_TRUE(source.has_value()) << source.error().message;
    std::size_t accented = 0;
    for (const auto& gesture : source->gestures) {
        const int first = source->notes[gesture.note_ids.front()].velocity;
        // At full intensity the first note falls into one of two separate bands, 93 to 99 for
        // accented strokes and 73 to 79 for the others, so its velocity alone tells which kind it
        // is.
        const bool accent = first >= 93 && first <= 99;
        EXPECT_TRUE(accent || (first >= 73 && first <= 79)) << first;
        accented += accent;
        for (std::size_t i = 1; i < gesture.note_ids.size(); ++i) {
            // Each further note in the gesture loses 1.5. From a first velocity of 96 the next are
            // expected at 94.5 and 93, and the tolerance of 1 leaves room for whole-number
            // velocities.
            const double expected = first - 1.5 * static_cast<double>(i);
            EXPECT_NEAR(source->notes[gesture.note_ids[i]].velocity, expected, 1.0);
        }
    }
    EXPECT_GT(accented, 0u);
}

TEST(StrumPlan, RefusesWhatOnlyCatalogPlanningOrAnotherTempoCanPlay) {
    const auto manifest = style_of_family(0);
    ASSERT_TRUE(manifest.has_value());
    const float low = manifest->tempo.minimum_bpm;
    const float high = manifest->tempo.maximum_bpm;
    // Both edges of the style's window are accepted, so the refusals one BPM outside it below fix
    // the limits as inclusive.
    EXPECT_TRUE(build_strum_plan(default_chart(1, low), *manifest, player_input()).has_value());
    EXPECT_TRUE(build_strum_plan(default_chart(1, high), *manifest, player_input()).has_value());

    struct Case {
        const char* name;
        float tempo;
        std::uint8_t mode;
        GuitarPlanErrorKind kind;
        const char* message;
    };
    // The playing mode row uses a tempo that is accepted on its own, so only the mode can cause
    // its refusal. It is an Options error, while a tempo outside the window counts as a SongModel
    // error.
    const Case cases[] = {
        {"playing mode", low, 0, GuitarPlanErrorKind::Options,
         "guitar options: explicit playing modes require catalog planning"},
        {"above", high + 1.0f, kNoPlayingMode, GuitarPlanErrorKind::SongModel,
         "guitar song: song tempo outside captured style range"},
        {"below", low - 1.0f, kNoPlayingMode, GuitarPlanErrorKind::SongModel,
         "guitar song: song tempo outside captured style range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = build_strum_plan(default_chart(1, c.tempo), *manifest, player_input(c.mode));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, c.kind);
        EXPECT_EQ(refused.error().message, c.message);
    }

    // A style the registry would refuse is reported as a song failure carrying its text.
    auto broken = *manifest;
    // Puts the minimum one BPM above the maximum, a window no tempo can satisfy.
    broken.tempo.minimum_bpm = broken.tempo.maximum_bpm + 1.0f;
    const auto refused = build_strum_plan(default_chart(1, high), broken, player_input());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GuitarPlanErrorKind::SongModel);
    // The expected text is taken from the validator itself, so rewording its message does not
    // break this test. Only the "guitar song: " prefix is fixed here.
    EXPECT_EQ(refused.error().message, "guitar song: " + style::validate_style_manifest(broken).error().message);
}

TEST(StrumPlan, ARequiredStrokeWithoutRoomBeforeASilenceIsRefusedAtItsTick) {
    const auto manifest = style_of_family(0);
    ASSERT_TRUE(manifest.has_value());
    auto song = default_chart(1, manifest->tempo.preferred_bpm);
    // The stroke at tick 0 has 100 ticks before the silence. A 60 ms gate takes 0.96 ticks per
    // BPM, which is 96 ticks at 100 BPM before the sweep is added.
    song.playback_instructions.push_back(comping(100, 3840, sequencer::Silence{}));
    const auto refused = build_strum_plan(song, *manifest, player_input());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "guitar physical witness at tick 0: required/style gesture has no60ms gate plus sweep "
              "before hand/control boundary");

    // A Silence leaving room keeps its rest and nothing sounds inside it.
    song.playback_instructions = {comping(1920, 3840, sequencer::Silence{})};
    const auto source = build_strum_plan(song, *manifest, player_input());
    ASSERT_TRUE(source.has_value()) << source.error().message;
    EXPECT_NE(std::find(source->rest_ranges.begin(), source->rest_ranges.end(),
                        RestControlRange{1920, 3840, kRestSilence}),
              source->rest_ranges.end());
    for (const auto& note : source->notes) {
        EXPECT_TRUE(note.end_tick <= 1920 || note.onset_tick >= 3840) << note.onset_tick;
    }
}

TEST(StrumPlan, AStrumStartingInsideANoChordRestIsRefusedWhole) {
    const auto manifest = style_of_family(0);
    ASSERT_TRUE(manifest.has_value());
    // An N.C. chord written over the second beat of a C bar silences whatever starts inside it.
    auto song = symbol_song({"C", "N.C."}, manifest->tempo.preferred_bpm);
    // The C chord still spans 0 to 3840, so the two chords now overlap and the N.C. lies wholly
    // inside it. The plan must fail as a whole instead of dropping the strokes in that beat.
    song.chords[1].start_tick = 960;
    song.chords[1].length_ticks = 960;
    const auto refused = build_strum_plan(song, *manifest, player_input());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "guitar control: a silence boundary cuts through an in-flight strum; no partial substitute "
              "emitted");
}

TEST(StrumPlan, AGripSoundingNoStringIsABrokenInvariant) {
    const auto song = default_chart(1, 120.0f);
    auto source = witness_source(setup_of(style::BuiltinStyle::ModernPop, kNoPlayingMode, 3), {}, song.length_ticks);
    // The source is assembled by hand and handed straight to plan_strums, since the test needs a
    // voicing with all six strings muted. Such a grip throws and is not reported as a refusal.
    source.voicings.push_back(voicing_of("c0", 0, 3840, {kMute, kMute, kMute, kMute, kMute, kMute}));
    // The parameters hold a pointer to `song`, which therefore has to outlive the call.
    const StrumPlanParams params{&song, 240, 40, 250.0f, 0};
    EXPECT_THROW((void)plan_strums(source, params), support::InternalError);
}

TEST(StrumPlan, RerunsGiveEqualSources) {
    const auto manifest = style_of_family(2);
    ASSERT_TRUE(manifest.has_value());
    const auto song = default_chart(2, manifest->tempo.preferred_bpm);
    const auto a = build_strum_plan(song, *manifest, player_input());
    const auto b = build_strum_plan(song, *manifest, player_input());
    ASSERT_TRUE(a.has_value()) << a.error().message;
    // Compares the two sources by value in full, so a plan that depended on anything left over
    // from the first run would show up here.
    EXPECT_EQ(*a, *b);
}

}  // namespace
}  // namespace arranger
