#include "arranger/accompaniment/section_arrangement/plan/section_planners.hpp"

#include <gtest/gtest.h>

#include "arranger/accompaniment/generate/generation.hpp"
#include "generation_fixtures.hpp"

namespace arranger {
namespace {

style::StyleManifest slowest_at(float minimum) {
    style::StyleManifest manifest = testing::all_generation_manifests().front();
    manifest.tempo.minimum_bpm = minimum;
    return manifest;
}

GenerationOptions slow_practice() {
    GenerationOptions options;
    options.slow_practice = 1;
    return options;
}

TEST(PlanSlowPracticeSection, ComposesAtTheStyleMinimumAndStoresThePracticeTempo) {
    const style::StyleManifest manifest = slowest_at(80);
    struct Case {
        float tempo;
        float composed_at;
    };
    for (const Case c : {Case{60, 80}, Case{100, 100}}) {
        SCOPED_TRACE(c.tempo);
        const sequencer::Song song = testing::pop_chart(4, c.tempo);
        const auto plan = plan_slow_practice_section(song, manifest, slow_practice(), nullptr);
        ASSERT_TRUE(plan.has_value()) << plan.error().message;
        EXPECT_EQ(plan->tempo_bpm, c.tempo);
        EXPECT_EQ(effective_schema(*plan), 4u);
        EXPECT_EQ(plan->options, slow_practice());

        // The parts are those of the plain generator run at the composing tempo.
        sequencer::Song composed = song;
        composed.tempo_bpm = c.composed_at;
        const auto reference = generate_accompaniment_for_style(composed, manifest, {}, nullptr);
        ASSERT_TRUE(reference.has_value()) << reference.error().message;
        EXPECT_EQ(plan->bass, reference->bass);
        EXPECT_EQ(plan->drums, reference->drums);
    }
}

TEST(PlanSlowPracticeSection, RefusesBelowTheMinimumWithoutSlowPracticeAndMistimedLocks) {
    const style::StyleManifest manifest = slowest_at(80);
    const sequencer::Song slow_song = testing::pop_chart(4, 60);
    for (const std::optional<std::uint32_t> flag : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{2}}) {
        GenerationOptions options;
        options.slow_practice = flag;
        const auto refused = plan_slow_practice_section(slow_song, manifest, options, nullptr);
        ASSERT_FALSE(refused.has_value());
        // Revision 2 is refused by the options check itself; no flag reaches the tempo rule.
        if (!flag) {
            EXPECT_EQ(refused.error().message,
                      "invalid generation options: below-style-minimum generation requires an "
                      "explicit source slow-practice revision; old sources can only preserve both "
                      "locked tracks");
        }
    }

    const sequencer::Song song = testing::pop_chart(4, 100);
    const auto previous = plan_slow_practice_section(song, manifest, {}, nullptr);
    ASSERT_TRUE(previous.has_value()) << previous.error().message;
    GenerationOptions locked = slow_practice();
    locked.locks[kBassPart] = true;
    sequencer::Song faster = song;
    faster.tempo_bpm = 101;
    const auto mistimed = plan_slow_practice_section(faster, manifest, locked, &*previous);
    ASSERT_FALSE(mistimed.has_value());
    EXPECT_EQ(mistimed.error().message,
              "locked accompaniment is incompatible: locked sources must already match the actual "
              "practice tempo before reference planning");
}

}  // namespace
}  // namespace arranger
