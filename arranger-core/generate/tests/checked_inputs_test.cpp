// The steps one compose hands a checked song or plan must do exactly what they do unchecked:
// the same results and the same refusals, only without validating the input again.
#include "arranger/accompaniment/generate/validated_accompaniment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <utility>

#include "arranger/accompaniment/chart/chart_capture.hpp"
#include "arranger/accompaniment/chart/meter_adapter.hpp"
#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/accompaniment/generate/seed_locks.hpp"
#include "arranger/accompaniment/performance/drum_performance.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_planners.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"
#include "arranger/comp/keys/projection.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "generation_fixtures.hpp"
#include "keys_fixtures.hpp"

namespace arranger {
namespace {

// Only checked_accompaniment makes one, and never from a temporary.
static_assert(!std::is_constructible_v<ValidatedAccompaniment, const Accompaniment&>);
// With no default form, a ValidatedAccompaniment cannot exist without a plan to refer to, so code
// that receives one needs no empty check.
static_assert(!std::is_default_constructible_v<ValidatedAccompaniment>);
// P carries the value category: forwarding a const Accompaniment& tests a call on an lvalue, and
// forwarding a plain Accompaniment tests a call on a temporary. The second must not compile,
// because the checked object refers to the plan instead of copying it and would outlive a
// temporary.
template <typename P>
concept CheckableFrom = requires(P&& plan) { checked_accompaniment(std::forward<P>(plan)); };
// This positive case gives the next assertion its meaning: if the call compiled for nothing at
// all, the refusal of temporaries would hold for the wrong reason.
static_assert(CheckableFrom<const Accompaniment&>);
static_assert(!CheckableFrom<Accompaniment>);

// Both results must succeed with equal values or fail with equal errors. The ASSERT leaves this
// helper when only one side succeeded, so neither side is read for a value or error it does not
// hold. It returns only from the helper, so the calling test goes on to its next comparison.
template <typename T, typename E>
void expect_same(const std::expected<T, E>& unchecked, const std::expected<T, E>& checked) {
    ASSERT_EQ(unchecked.has_value(), checked.has_value());
    if (unchecked) {
        EXPECT_EQ(*unchecked, *checked);
    } else if constexpr (std::is_same_v<E, std::string>) {
        // Some steps refuse with a plain string. The branch is chosen at compile time because a
        // string has no kind or message member to compare.
        EXPECT_EQ(unchecked.error(), checked.error());
    } else {
        EXPECT_EQ(unchecked.error().kind, checked.error().kind);
        EXPECT_EQ(unchecked.error().message, checked.error().message);
    }
}

// Hands out a reference, not a copy, so the case table below can keep its address. The index is
// not range-checked here.
const style::StyleManifest& builtin(std::size_t index) {
    return style::init_builtin_style_manifests()[index];
}

TEST(ValidatedAccompaniment, RefersToThePlanTheValidatorAcceptedAndRefusesWithItsError) {
    const sequencer::Song song = testing::pop_chart(8, 120);
    auto plan = generate_accompaniment_for_style(song, builtin(0), {}, nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    const auto checked = checked_accompaniment(*plan);
    ASSERT_TRUE(checked.has_value()) << checked.error().message;
    // Comparing addresses, not contents, proves that the checked object refers to the caller's
    // plan and holds no copy.
    EXPECT_EQ(&checked->plan(), &*plan);

    // A NaN tempo makes the plan that was just accepted invalid. The earlier checked object still
    // refers to this same plan, so it no longer vouches for it and is not used after this point.
    plan->tempo_bpm = std::nanf("");
    const auto refused = checked_accompaniment(*plan);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, validate_accompaniment(*plan).error().message);
}

// The seed capture hands back the plan as it wrote it, and that plan validates.
TEST(ValidatedAccompaniment, TheSeedCaptureHandsBackTheWrittenPlan) {
    const sequencer::Song song = testing::pop_chart(8, 120);
    auto plan = generate_accompaniment_for_style(song, builtin(0), {}, nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    // The capture writes into the plan it is given, so the plan is not const here. The address
    // check below shows that the result refers to that same object, and the sampled_seeds check
    // that the write took place.
    const auto checked = verify_sampled_seed_locks(*plan, nullptr);
    ASSERT_TRUE(checked.has_value()) << checked.error().message;
    EXPECT_EQ(&checked->plan(), &*plan);
    EXPECT_TRUE(plan->sampled_seeds.has_value());
    // Validating from scratch backs up the returned object's claim: the plan must still be valid
    // after the seeds were written into it.
    EXPECT_TRUE(validate_accompaniment(*plan).has_value());
}

// A catalog style and a custom one, at a tempo each accepts and at one below the first's range,
// so both a composed result and a refusal are compared.
TEST(CheckedSong, TheGeneratorsAgreeWithTheirUncheckedForms) {
    // A local copy that lives as long as the table below, which stores its address.
    const style::StyleManifest custom = style::init_compatibility_style_manifests()[0];
    struct Case {
        const char* name;
        const style::StyleManifest* manifest;
        float tempo;
        std::uint8_t alt_time;
    };
    // Each row sets the song's tempo and the options together. The preferred tempo comes from the
    // row's own manifest, so the rows follow the styles when their ranges change.
    const Case cases[] = {
        {"catalog", &builtin(0), builtin(0).tempo.preferred_bpm, kAltTimeOff},
        {"catalog at double time", &builtin(5), builtin(5).tempo.preferred_bpm, kAltTimeDouble},
        {"custom", &custom, custom.tempo.preferred_bpm, kAltTimeOff},
        {"a tempo the style refuses", &builtin(0), 20.0f, kAltTimeOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sequencer::Song song = testing::pop_chart(8, c.tempo);
        const auto checked = sequencer::checked_song(song);
        // This holds for the 20 bpm row too: the song itself is valid, so the refusal compared
        // below comes from the style and not from the song check.
        ASSERT_TRUE(checked.has_value());
        GenerationOptions options;
        options.alt_time = c.alt_time;
        expect_same(generate_accompaniment_for_style(song, *c.manifest, options, nullptr),
                    generate_accompaniment_for_style(*checked, *c.manifest, options, nullptr));

        const style::StyleEngine& engine = c.manifest->engine;
        // Harmony is collected once and given to both forms, so a difference in the results can
        // come only from the song argument.
        const auto harmony = collect_supported_harmony(song, engine, false);
        ASSERT_TRUE(harmony.has_value());
        // 200.0f is the tempo ceiling, the argument that the last pair in this loop lowers to just
        // under the song's tempo.
        expect_same(compose_bass_score(song, harmony->chords, engine, options, 200.0f),
                    compose_bass_score(*checked, harmony->chords, engine, options, 200.0f));
        expect_same(compose_drum_performance(song, harmony->chords, engine, options, 200.0f),
                    compose_drum_performance(*checked, harmony->chords, engine, options, 200.0f));
        expect_same(generate_parts(song, engine, options, nullptr, *harmony, 200.0f),
                    generate_parts(*checked, engine, options, nullptr, *harmony, 200.0f));
        // A ceiling under the song's tempo is refused by the playability pass in both forms.
        expect_same(compose_bass_score(song, harmony->chords, engine, options, c.tempo - 1.0f),
                    compose_bass_score(*checked, harmony->chords, engine, options, c.tempo - 1.0f));
    }
}

// A song that ends a beat short of its last bar: the nominal 4/4 song pads it.
TEST(CheckedSong, TheNominalSongAgreesWithItsUncheckedForm) {
    sequencer::Song short_end = testing::pop_chart(4, 100);
    // The song length, the end of the last section and the last chord all shrink by the same 960
    // ticks, so they still meet at one tick and the song passes the check below.
    short_end.length_ticks -= 960;
    short_end.sections.back().end_tick = short_end.length_ticks;
    short_end.chords.back().length_ticks -= 960;
    const auto checked = sequencer::checked_song(short_end);
    ASSERT_TRUE(checked.has_value()) << checked.error().message;
    const auto nominal = compose_nominal_song(short_end);
    // Success is required first, so that the comparison is between two composed songs and not two
    // matching refusals.
    ASSERT_TRUE(nominal.has_value()) << nominal.error().message;
    expect_same(nominal, compose_nominal_song(*checked));
}

TEST(CheckedSong, SectionSongsAndWhatIsBuiltOnThemAgreeWithTheUncheckedForms) {
    const sequencer::Song chart = testing::pop_chart(8, 100);
    const auto checked = sequencer::checked_song(chart);
    ASSERT_TRUE(checked.has_value());
    GenerationOptions slow;
    slow.slow_practice = 1;
    for (const char* id : {"verse", "chorus", "bridge"}) {
        SCOPED_TRACE(id);
        // The checked form builds the section song in storage owned by the caller, and its result
        // refers to that storage. It is declared before the call and must outlive every use of
        // checked_source; slow_out plays the same part for checked_slow.
        sequencer::Song source_out;
        const auto source = build_section_source_song(chart, id);
        const auto checked_source = build_section_source_song(*checked, id, source_out);
        ASSERT_EQ(source.has_value(), checked_source.has_value());
        sequencer::Song slow_out;
        const auto slow_song = build_slow_section_song(chart, id);
        const auto checked_slow = build_slow_section_song(*checked, id, slow_out);
        ASSERT_EQ(slow_song.has_value(), checked_slow.has_value());
        // An id that yields no section song must be refused with the same message by both forms.
        // There is then nothing to build on, so the loop moves to the next id.
        if (!source) {
            EXPECT_EQ(source.error().message, checked_source.error().message);
            EXPECT_EQ(slow_song.error().message, checked_slow.error().message);
            continue;
        }
        // The address shows that the result refers to the caller's storage, and the next line that
        // the song written there equals the one the unchecked form returns by value.
        EXPECT_EQ(&checked_source->song(), &source_out);
        EXPECT_EQ(source_out, *source);
        EXPECT_EQ(&checked_slow->song(), &slow_out);
        EXPECT_EQ(slow_out, *slow_song);

        // From here the section songs are inputs: the left call takes the plain song and the right
        // one its checked counterpart, so the later steps are compared on equal material.
        expect_same(build_keyboard_section_part(*source, testing_support::keys_settings(1, 1)),
                    build_keyboard_section_part(*checked_source, testing_support::keys_settings(1, 1)));
        expect_same(plan_slow_practice_section(*slow_song, builtin(0), slow, nullptr),
                    plan_slow_practice_section(*checked_slow, builtin(0), slow, nullptr));
        expect_same(chart_source_range_for_bars(*source, 0, 1, sequencer::Pulse::EvenEighths),
                    chart_source_range_for_bars(*checked_source, 0, 1, sequencer::Pulse::EvenEighths));
    }
}

}  // namespace
}  // namespace arranger
