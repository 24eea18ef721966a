/*
 * Checks how a preset's role, a player's settings and a style manifest become the options handed
 * to the arranger. The bass, drums and keys cases go through one table, in which the chosen role's
 * fields follow the settings and the other roles' fields keep neutral values. Guitar has its own
 * test, because it fills a separate configuration for the strum planner. Out-of-range controls
 * must be refused with an error instead of being clamped.
 */
#include "player/chart/generation_options.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "arranger/strum/families.hpp"
#include "arranger/style/registry.hpp"

namespace player::chart {
namespace {

using session::HandPosition;
using session::PartRole;

const arranger::style::StyleManifest& manifest(std::string_view id) {
    const auto found = arranger::style::lookup_style_manifest(arranger::style::init_style_registry(),
                                                              arranger::style::StyleId::unchecked(std::string(id)));
    // An unknown style id throws, so a misspelt name in a test stops that test with the registry's
    // message. The reference returned below points at what the lookup found and relies on the
    // registry outliving this call.
    if (!found) throw std::logic_error(found.error().message);
    return **found;
}

// Chart and tempo are fixed and fields not set here keep their defaults, so cases differ only in
// the four values passed in.
session::Settings settings(float density, float effort, HandPosition hand, std::uint32_t take) {
    session::Settings s;
    s.chart = std::string(kChartPreset.chart);
    s.bpm = 112;
    s.density = density;
    s.effort = effort;
    s.hand = hand;
    s.take = take;
    return s;
}

ChartPreset preset_for(PartRole role) {
    ChartPreset preset = kChartPreset;
    preset.role = role;
    return preset;
}

TEST(GenerationOptions, SeedSpellsTorvend) {
    std::string letters;
    // Walks the seed from its top byte down to the second lowest, shifts 56, 48 and so on to 8,
    // which gives seven letters. The lowest byte is left out of the loop and checked on its own
    // below.
    for (int shift = 56; shift >= 8; shift -= 8) letters += static_cast<char>((kTakeSeed >> shift) & 0xFF);
    EXPECT_EQ(letters, "TORVEND");
    EXPECT_EQ(kTakeSeed & 0xFF, 1u);
}

TEST(GenerationOptions, EachRoleSetsOnlyItsOwnPartsTakeTierHandAndControls) {
    struct Case {
        PartRole role;
        float density, effort;
        HandPosition hand;
        std::uint32_t take;
        std::array<std::uint32_t, 4> takes;  // bass, drums, guitar, keys
        float intensity, fill_level;
        std::uint8_t bass_density, drums_density, bass_hand, drums_hand;
        bool drums_featured;
        std::optional<arranger::KeyboardRequest> keyboard;
        std::optional<std::uint8_t> keys_level;
    };
    // The density tiers change at 0.335 and 0.67, both counted in the upper tier: 0.3349 gives 0,
    // 0.335 gives 1 and 0.67 gives 2. Bass keeps its density as the fill level, while drums scale
    // it: 0.67 becomes 0.335, and 0.6 becomes 0.6 * 0.83. In the keyboard request the first number
    // is the density tier and the second follows the hand, with Natural 1, First 0 and Second 2.
    // The keys level is effort on a 0 to 255 scale, so 0.2 gives 51.
    const Case cases[] = {
        {PartRole::Bass, 0.3349f, 0.4f, HandPosition::Second, 7, {7, 0, 0, 0}, 0.4f, 0.3349f, 0, 1, 2, 0, false,
         std::nullopt, std::nullopt},
        {PartRole::Bass, 0.335f, 0.4f, HandPosition::Third, 1, {1, 0, 0, 0}, 0.4f, 0.335f, 1, 1, 3, 0, false,
         std::nullopt, std::nullopt},
        {PartRole::Drums, 0.67f, 0.9f, HandPosition::First, 5, {0, 5, 0, 0}, 0.9f, 0.335f, 1, 2, 0, 1, true,
         std::nullopt, std::nullopt},
        {PartRole::Drums, 0.6f, 0.9f, HandPosition::First, 2, {0, 2, 0, 0}, 0.9f, 0.6f * 0.83f, 1, 1, 0, 1, true,
         std::nullopt, std::nullopt},
        {PartRole::Keys, 0.5f, 0.2f, HandPosition::Natural, 3, {0, 0, 0, 3}, 0.5f, 0.5f, 1, 1, 0, 0, false,
         arranger::KeyboardRequest{1, 1, 0}, 51},
        {PartRole::Keys, 1.0f, 1.0f, HandPosition::First, 0, {0, 0, 0, 0}, 0.5f, 1.0f, 1, 1, 0, 0, false,
         arranger::KeyboardRequest{2, 0, 0}, 255},
        {PartRole::Keys, 0.0f, 0.0f, HandPosition::Second, 9, {0, 0, 0, 9}, 0.5f, 0.0f, 1, 1, 0, 0, false,
         arranger::KeyboardRequest{0, 2, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << session::part_role_name(c.role) << " density " << c.density << " take "
                                          << c.take);
        const auto built = build_generation_options(preset_for(c.role), settings(c.density, c.effort, c.hand, c.take),
                                                    manifest("rock"));
        ASSERT_TRUE(built.has_value()) << built.error().message;
        const arranger::GenerationOptions& o = *built;
        // The whole array is compared, so a take number that reached another part's slot would
        // fail as well.
        EXPECT_EQ(o.takes, c.takes);
        EXPECT_FLOAT_EQ(o.intensity, c.intensity);
        EXPECT_FLOAT_EQ(o.fill_level, c.fill_level);
        EXPECT_EQ(o.bass_density, c.bass_density);
        EXPECT_EQ(o.drums_density, c.drums_density);
        EXPECT_EQ(o.bass_hand, c.bass_hand);
        EXPECT_EQ(o.drums_hand, c.drums_hand);
        EXPECT_EQ(o.drums_featured, c.drums_featured);
        EXPECT_EQ(o.keyboard, c.keyboard);
        // Holds a value for Keys only; with the other roles the level must stay unset, not become
        // 0.
        EXPECT_EQ(o.part_controls[arranger::kKeysPart].level, c.keys_level);
        EXPECT_FALSE(o.guitar.has_value());
        // Common to every role.
        EXPECT_EQ(o.seed, kTakeSeed);
        EXPECT_FALSE(o.slow_practice.has_value());
        EXPECT_FALSE(o.chart_meter.has_value());
        EXPECT_EQ(o.feel.kind, arranger::GenerationFeelKind::StyleFeel);
        EXPECT_EQ(o.dynamics, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
        EXPECT_EQ(o.locks, (std::array<bool, 4>{}));
        EXPECT_FALSE(o.steady_timing);
        EXPECT_EQ(o.alt_time, 0);
        // Less effort gives more humanizing: effort 1 gives 0.16, effort 0.4 gives 0.16 + 0.18 *
        // 0.6 = 0.268, and effort 0 gives 0.34. The tolerance covers effort being a float while
        // the sum is done in double.
        EXPECT_NEAR(o.humanize, 0.16 + 0.18 * (1.0 - c.effort), 1e-6);
    }
}

TEST(GenerationOptions, GuitarGetsAStandardNeckAndAPlayingModeFromTakeParityAndTheStyle) {
    // Records which strum answers the styles gave. Without the check at the end, the loop could
    // pass with all styles on one side and leave half of the playing modes untested.
    std::array<bool, 2> strum_seen{};
    for (std::string_view style : {"rock", "country", "pop-ballad", "metal", "funk"}) {
        const auto strum = arranger::strum_pattern_for_style(manifest(style));
        ASSERT_TRUE(strum.has_value()) << strum.error().message;
        strum_seen[*strum ? 1 : 0] = true;
        // Takes 0 and 6 are even and 1 is odd, so both parities are run; 6 also shows that the
        // parity counts, not whether the take is zero.
        for (std::uint32_t take : {0u, 1u, 6u}) {
            SCOPED_TRACE(::testing::Message() << style << " take " << take);
            const auto built = build_generation_options(preset_for(PartRole::Guitar),
                                                        settings(0.7f, 0.25f, HandPosition::Third, take), manifest(style));
            ASSERT_TRUE(built.has_value()) << built.error().message;
            ASSERT_TRUE(built->guitar.has_value());
            EXPECT_EQ(built->takes, (std::array<std::uint32_t, 4>{0, 0, take, 0}));
            const arranger::GuitarConfiguration& g = *built->guitar;
            EXPECT_EQ(g.revision, 2u);
            EXPECT_EQ(g.renderer, 2);
            const arranger::StrumPlannerInput& in = g.input;
            EXPECT_FALSE(in.feel.has_value());
            // The planner's seed moves with the take, unlike the common seed checked for the other
            // roles, so each guitar take gets its own.
            EXPECT_EQ(in.seed, kTakeSeed + take);
            EXPECT_EQ(in.shape_option, 1);
            EXPECT_EQ(in.open_strings, (std::array<std::uint8_t, 6>{40, 45, 50, 55, 59, 64}));
            EXPECT_EQ(in.capo, 0);
            EXPECT_EQ(in.neck_low_fret, 0);
            EXPECT_EQ(in.neck_high_fret, 12);
            EXPECT_EQ(in.span_frets, 4);
            EXPECT_EQ(in.min_sounding_strings, 3);
            // Effort and density arrive unscaled as intensity and fill; the drums' scaling of the
            // fill does not apply here.
            EXPECT_FLOAT_EQ(in.intensity, 0.25f);
            EXPECT_FLOAT_EQ(in.fill, 0.7f);
            EXPECT_EQ(in.hand, (arranger::HandTiming{60, 6, 45, 3, 18, 8, 8}));
            EXPECT_EQ(in.looped, 1);
            EXPECT_EQ(in.extension_byte, 3);
            // Even takes start from mode 6 and odd ones from 4, and a style with the strum flag
            // adds 1. Take 1 of a strum style is therefore 4 + 1 = 5, and take 6 of a style
            // without the flag is 6.
            EXPECT_EQ(in.playing_mode, (take % 2 == 0 ? 6 : 4) + (*strum ? 1 : 0));
            EXPECT_EQ(in.playing_mode_data, (std::array<std::uint8_t, 3>{0, 0, 0}));
            // Field checks alone could agree on a configuration the arranger rejects, so its own
            // validation is run on the result too.
            EXPECT_TRUE(arranger::validate_generation_options(*built).has_value()) << "the arranger admits it";
        }
    }
    EXPECT_EQ(strum_seen, (std::array<bool, 2>{true, true})) << "styles with and without the strum flag";
}

TEST(GenerationOptions, RefusesFeelControlsOutsideTheUnitRange) {
    const float nan = std::nanf("");
    // Each pair has one bad value next to a good one, so density and effort are tested separately
    // and at both ends. NaN compares false with everything, so a check written as "below 0 or
    // above 1" would let it through.
    const std::pair<float, float> bad[] = {{-0.01f, 0.5f}, {1.01f, 0.5f}, {0.5f, -0.01f}, {0.5f, 1.5f}, {nan, 0.5f},
                                           {0.5f, nan}};
    // Guitar is run beside Keys because it builds more from the same controls; both must refuse
    // them alike.
    for (PartRole role : {PartRole::Keys, PartRole::Guitar}) {
        for (const auto& [density, effort] : bad) {
            SCOPED_TRACE(::testing::Message() << density << " " << effort);
            const auto built = build_generation_options(preset_for(role), settings(density, effort, HandPosition::Natural, 0),
                                                        manifest("rock"));
            ASSERT_FALSE(built.has_value());
            EXPECT_EQ(built.error(), (TakeCompositionError{TakeCompositionErrorKind::InvalidHandPosition,
                                                           "Invalid hand position"}));
        }
    }
}

}  // namespace
}  // namespace player::chart
