// Every built-in style through the native catalog score: every playing mode and ALT TIME reading
// the style's tempo window admits, on the default chart at the style's preferred tempo, with the
// player's guitar configuration. Each source must come back admitted, verified and playable by
// the independent hand checker.
#include <gtest/gtest.h>

#include <algorithm>

#include "arranger/services.hpp"
#include "arranger/strum/families.hpp"
#include "arranger/strum/spans.hpp"
#include "planner_fixtures.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;

constexpr std::array<std::uint8_t, 9> kModes{kNoPlayingMode, 0, 1, 2, 3, 4, 5, 6, 7};

TEST(NativeCatalogSweep, EveryStyleModeAndReadingIsAdmittedAndPlayable) {
    std::size_t built = 0;
    std::size_t skipped = 0;
    for (std::size_t s = 0; s < style::kBuiltinStyleCount; ++s) {
        const auto& manifest = manifest_of(static_cast<style::BuiltinStyle>(s));
        ASSERT_TRUE(catalog_strum_pattern(manifest).has_value()) << manifest.id.text();
        const float tempo = manifest.tempo.preferred_bpm;
        const sequencer::Song song = default_chart(4, tempo);
        for (const std::uint8_t mode : kModes) {
            for (std::uint8_t m = 0; m <= 2; ++m) {
                SCOPED_TRACE(testing::Message() << manifest.id.text() << " mode " << int(mode) << " m " << int(m));
                // The ceiling restated: 320 BPM at the written reading, 640 at half time, 160 at
                // double time, never above the style's own maximum.
                const float alt = m == 1 ? 640.0f : m == 2 ? 160.0f : 320.0f;
                const float ceiling = std::min(alt, manifest.tempo.maximum_bpm);
                const auto input = player_input(mode, static_cast<std::uint8_t>(s % 4));
                const auto source = build_native_catalog_score(song, manifest, input, m, std::nullopt, 0, 2);
                if (tempo > ceiling) {
                    ASSERT_FALSE(source.has_value());
                    EXPECT_EQ(source.error().kind, GuitarPlanErrorKind::SongModel);
                    ++skipped;
                    continue;
                }
                ASSERT_TRUE(source.has_value()) << source.error().message;
                EXPECT_TRUE(verify_stored_physical_witness(*source).has_value());
                EXPECT_EQ(source->witness.planning_ceiling_bpm, ceiling);
                EXPECT_FALSE(source->gestures.empty());
                expect_playable(*source, ceiling);
                ++built;
            }
        }
    }
    EXPECT_GT(built, 54u * 9u * 2u) << skipped << " skipped";
}

}  // namespace
}  // namespace arranger
