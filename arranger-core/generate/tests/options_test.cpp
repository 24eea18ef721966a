/*
 * Pins the generation options: their defaults, the order and wording of the refusals from
 * validate_generation_options, and the arithmetic that folds part controls, presets and takes into
 * seeds and levels. The table cases start from default options or a default guitar configuration
 * and edit a few fields, so the message that comes back can be tied to the edit. Validation hands
 * back a normalised copy in which the guitar input has taken over seed, fill, intensity and feel,
 * while the caller's record must stay as it was. Computed levels are compared exactly, so a change
 * in rounding fails here too.
 */
#include "arranger/options.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace arranger {
namespace {

// NaN fails every ordered comparison, so a range check written as "below 0 or above 1" would let
// it through. The cases use it to show that finiteness is checked as well.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The default configuration passes admission as it is, which the empty edit in the revision 2 case
// below confirms, so a case sets just the field it wants refused.
GuitarConfiguration valid_guitar() { return GuitarConfiguration{}; }

TEST(GenerationOptions, DefaultsAreTheTable) {
    const GenerationOptions o = default_generation_options();
    EXPECT_FALSE(o.slow_practice);
    EXPECT_EQ(o.feel.kind, GenerationFeelKind::StyleFeel);
    EXPECT_FALSE(o.guitar);
    for (const PartControls& c : o.part_controls) EXPECT_EQ(c, PartControls{});
    EXPECT_FALSE(o.chart_meter);
    // "KESTRIN" then 0x01, big-endian.
    EXPECT_EQ(o.seed, 0x4B45535452494E01ull);
    // Shifting by 56 leaves the top byte 0x4B, 'K', and shifting by 8 brings 0x4E, 'N', to the
    // bottom.
    EXPECT_EQ((o.seed >> 56) & 0xFF, static_cast<std::uint64_t>('K'));
    EXPECT_EQ((o.seed >> 8) & 0xFF, static_cast<std::uint64_t>('N'));
    EXPECT_EQ(o.seed & 0xFF, 1u);
    EXPECT_EQ(o.takes, (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(o.locks, (std::array<bool, 4>{false, false, false, false}));
    EXPECT_EQ(o.dynamics, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
    // The f suffix matters: 0.82 as a double differs from the nearest float, so an exact
    // comparison without it would fail.
    EXPECT_EQ(o.intensity, 0.82f);
    EXPECT_EQ(o.fill_level, 0.35f);
    EXPECT_EQ(o.humanize, 0.22f);
    EXPECT_FALSE(o.drums_featured);
    EXPECT_FALSE(o.steady_timing);
    EXPECT_EQ(o.bass_density, 1);
    EXPECT_EQ(o.drums_density, 1);
    EXPECT_EQ(o.alt_time, 0);
    EXPECT_EQ(o.bass_hand, 0);
    EXPECT_EQ(o.drums_hand, 0);
    EXPECT_FALSE(o.keyboard);
    // The other tests edit a few of these defaults and rely on the rest being accepted.
    EXPECT_TRUE(validate_generation_options(o).has_value());
}

TEST(ValidateGenerationOptions, ReportsTheFirstFailureInStepOrder) {
    using Edit = std::function<void(GenerationOptions&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::string message;  // empty: passes
    };
    // Breaks several steps at once: a keys lock without a keyboard, chart meter revision 2 beside
    // alt_time 9, slow-practice revision 7, a NaN level and a swing ratio of 9. When the first
    // case adds scene 3 and gets the scene message, that shows the scene check runs ahead of these
    // steps.
    const Edit everything_wrong = [](GenerationOptions& o) {
        o.locks[kKeysPart] = true;
        o.chart_meter = ChartMeterRequest{2, sequencer::Pulse::Triplet};
        o.alt_time = 9;
        o.slow_practice = 7;
        o.intensity = kNaN;
        o.feel = {GenerationFeelKind::Swing, 9.0f};
    };
    const std::vector<Case> cases = {
        {"keys scene 3 before everything else",
         [&](GenerationOptions& o) {
             everything_wrong(o);
             o.part_controls[kKeysPart].scene = 3;
         },
         "invalid generation options: Unknown player scene"},
        {"scene 2 passes", [](GenerationOptions& o) { o.part_controls[kBassPart].scene = 2; }, ""},
        {"keys lock without a keyboard",
         [](GenerationOptions& o) { o.locks[kKeysPart] = true; },
         "invalid generation options: A disabled keyboard cannot be locked."},
        {"keys lock with a tier-0 keyboard",
         [](GenerationOptions& o) {
             o.locks[kKeysPart] = true;
             // The lock needs a keyboard request to be present; its values may all be zero.
             o.keyboard = KeyboardRequest{0, 0, 0};
         },
         ""},
        {"chart meter with alt_time 1",
         [](GenerationOptions& o) {
             // A default request passes alone in a later case, so the refusal here comes from
             // combining it with alt_time 1.
             o.chart_meter = ChartMeterRequest{};
             o.alt_time = 1;
         },
         "invalid generation options: unsupported chart meter revision or scaled source "
         "interpretation"},
        {"chart meter revision 2",
         [](GenerationOptions& o) { o.chart_meter = ChartMeterRequest{2, {}}; },
         "invalid generation options: unsupported chart meter revision or scaled source "
         "interpretation"},
        {"chart meter revision 1 alone", [](GenerationOptions& o) { o.chart_meter = ChartMeterRequest{}; }, ""},
        {"alt_time 2 without chart meter", [](GenerationOptions& o) { o.alt_time = 2; }, ""},
        {"alt_time 3 is refused",
         [](GenerationOptions& o) { o.alt_time = 3; },
         "invalid generation options: unsupported chart meter revision or scaled source "
         "interpretation"},
        {"slow practice with revision 7",
         [](GenerationOptions& o) { o.slow_practice = 7; },
         "invalid generation options: unsupported slow-practice generation revision"},
        {"slow practice requested", [](GenerationOptions& o) { o.slow_practice = 1; }, ""},
        {"intensity 1.0", [](GenerationOptions& o) { o.intensity = 1.0f; }, ""},
        {"intensity 1.0000001",
         [](GenerationOptions& o) { o.intensity = 1.0000001f; },
         "invalid generation options: intensity must be finite and in 0..=1"},
        {"intensity NaN",
         [](GenerationOptions& o) { o.intensity = kNaN; },
         "invalid generation options: intensity must be finite and in 0..=1"},
        {"intensity -0.0", [](GenerationOptions& o) { o.intensity = -0.0f; }, ""},
        {"fill_level infinite",
         [](GenerationOptions& o) { o.fill_level = std::numeric_limits<float>::infinity(); },
         "invalid generation options: fill_level must be finite and in 0..=1"},
        {"humanize negative",
         [](GenerationOptions& o) { o.humanize = -0.01f; },
         "invalid generation options: humanize must be finite and in 0..=1"},
        {"swing 3.0", [](GenerationOptions& o) { o.feel = {GenerationFeelKind::Swing, 3.0f}; }, ""},
        {"swing 3.01",
         [](GenerationOptions& o) { o.feel = {GenerationFeelKind::Swing, 3.01f}; },
         "invalid generation options: swing ratio must be finite and in 1..=3"},
        {"triplet with any ratio",
         [](GenerationOptions& o) { o.feel = {GenerationFeelKind::Triplet, kNaN}; },
         ""},
        {"guitar with a bad revision before the levels",
         [](GenerationOptions& o) {
             o.guitar = valid_guitar();
             // Both the revision and the intensity are wrong; getting the revision message shows
             // that the guitar is admitted before the levels are checked.
             o.guitar->revision = 3;
             o.intensity = kNaN;
         },
         "invalid generation options: unsupported guitar configuration revision"},
        {"guitar with a bad capo before the levels",
         [](GenerationOptions& o) {
             o.guitar = valid_guitar();
             o.guitar->input.capo = 13;
             o.intensity = kNaN;
         },
         "invalid generation options: guitar options: invalid six-string pitch/capo/neck/span "
         "bounds"},
        {"guitar swing ratio caught by the normalised planner input",
         [](GenerationOptions& o) {
             o.guitar = valid_guitar();
             // Without a guitar, a ratio above 3 gets the plain swing ratio message, as 3.01 does
             // above. With one, normalisation has already copied the feel into the planner input,
             // whose own check answers first with different text.
             o.feel = {GenerationFeelKind::Swing, 3.5f};
         },
         "invalid generation options: guitar options: invalid shared groove feel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenerationOptions options = default_generation_options();
        c.edit(options);
        // Taken after the edit, so the comparisons below look for changes made by validation and
        // not by the case.
        const GenerationOptions before = options;
        const auto result = validate_generation_options(options);
        if (c.message.empty()) {
            // The streamed error() is evaluated only when the expectation fails, which is when
            // there is an error to read.
            EXPECT_TRUE(result.has_value()) << result.error().message;
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, GenerationErrorKind::InvalidOptions);
            EXPECT_EQ(result.error().message, c.message);
            // Formatting the error must give exactly its message, with nothing added around it.
            EXPECT_EQ(fmt::format("{}", result.error()), c.message);
        }
        // NaN fields never compare equal, so compare the caller's copy by its bytes.
        EXPECT_EQ(std::memcmp(&options.intensity, &before.intensity, sizeof(float)), 0);
        EXPECT_EQ(options.alt_time, before.alt_time);
        EXPECT_EQ(options.guitar.has_value(), before.guitar.has_value());
        if (options.guitar) {
            // Normalisation rewrites this seed in the copy it returns, so a change here would mean
            // it worked on the caller's record.
            EXPECT_EQ(options.guitar->input.seed, before.guitar->input.seed);
        }
    }
}

TEST(ValidateGenerationOptions, ReturnsTheNormalisedGuitarInput) {
    GenerationOptions options = default_generation_options();
    options.guitar = valid_guitar();
    // A seed that must not survive: the result takes the options' seed plus the guitar's take, the
    // default seed + 5, and drops the 7.
    options.guitar->input.seed = 7;
    options.takes[kGuitarPart] = 5;
    options.fill_level = 0.25f;
    options.feel = {GenerationFeelKind::Swing, 2.5f};
    const auto result = validate_generation_options(options);
    ASSERT_TRUE(result.has_value());
    const StrumPlannerInput& input = result->guitar->input;
    EXPECT_EQ(input.seed, kDefaultGenerationSeed + 5);
    EXPECT_EQ(input.fill, 0.25f);
    EXPECT_EQ(input.intensity, 0.82f);  // normal preset, no level byte
    ASSERT_TRUE(input.feel.has_value());
    EXPECT_EQ(input.feel->kind, rhythm::FeelKind::Swing);
    EXPECT_EQ(input.feel->ratio, 2.5f);
    EXPECT_EQ(options.guitar->input.seed, 7u);  // the caller's record is untouched

    // StyleFeel leaves the planner input without a feel, and the ratio of 2.5 beside it is
    // ignored.
    options.feel = {GenerationFeelKind::StyleFeel, 2.5f};
    // The part's fill byte wins over the general fill_level, which is still 0.25 at this point.
    options.part_controls[kGuitarPart].fill = 51;
    const auto style_feel = validate_generation_options(options);
    ASSERT_TRUE(style_feel.has_value());
    EXPECT_FALSE(style_feel->guitar->input.feel.has_value());
    EXPECT_EQ(style_feel->guitar->input.fill, 0.2f);  // 51 / 255
}

TEST(NormalizeGenerationOptions, LeavesOptionsWithoutGuitarUnchanged) {
    GenerationOptions options = default_generation_options();
    options.takes = {1, 2, 3, 4};
    // With a guitar present, this level would change the planner's intensity and the take its
    // seed. Without one there is nothing to fold them into, so both stay in the options.
    options.part_controls[kGuitarPart].level = 200;
    EXPECT_EQ(normalize_generation_options(options), options);
}

TEST(DerivePartOptions, TakesTheSeedAndLevelsOfOnePart) {
    GenerationOptions options = default_generation_options();
    options.intensity = 0.5f;
    // Takes, dynamics and part controls are set away from their defaults so that their reset in
    // the derived options shows.
    options.takes = {9, 9, 9, 9};
    options.dynamics = {0, 2, 2, 2};
    options.part_controls[kDrumsPart] = {129, 200, 1, 2, 1};
    options.locks[kBassPart] = true;

    PartControls loud_level{};
    loud_level.level = 129;
    // The take 3 goes into the seed, while preset 1 and the controls set the levels. These
    // arguments decide the result, not the takes and dynamics stored in the options.
    const GenerationOptions bass = derive_part_options(options, 3, 1, loud_level);
    EXPECT_EQ(bass.seed, kDefaultGenerationSeed + 3);
    // The take is already in the seed and the dynamics in the intensity. Clearing them, and the
    // part controls, keeps a later normalisation from applying them twice.
    EXPECT_EQ(bass.takes, (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(bass.dynamics, (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
    for (const PartControls& c : bass.part_controls) EXPECT_EQ(c, PartControls{});
    // 0.5 + 1 * 0.5 * 0.94 / 127, evaluated in 32-bit floats.
    EXPECT_EQ(bass.intensity, 0.503700793f);
    EXPECT_EQ(bass.fill_level, options.fill_level);
    EXPECT_EQ(bass.locks, options.locks);
    EXPECT_EQ(bass.humanize, options.humanize);

    PartControls neutral{};
    // Level 128 is the neutral point: the intensity stays 0.5 although the loud preset 2 is passed
    // with it. Fill 255 gives 255 / 255 = 1.0.
    neutral.level = 128;
    neutral.fill = 255;
    const GenerationOptions drums = derive_part_options(options, 0, 2, neutral);
    EXPECT_EQ(drums.intensity, 0.5f);
    EXPECT_EQ(drums.fill_level, 1.0f);

    options.intensity = 0.82f;
    // With no level byte the preset decides: 0.9244 equals 0.82 + 0.18 * 0.58, so part of the room
    // left below 1 is added.
    EXPECT_EQ(derive_part_options(options, 0, 2, {}).intensity, 0.924399972f);

    options.seed = std::numeric_limits<std::uint64_t>::max() - 1;
    // Seed addition wraps in 64 bits: the maximum less 1, plus 5, comes to 3.
    EXPECT_EQ(derive_part_options(options, 5, 1, {}).seed, 3u);
}

TEST(ApplyDynamicsControl, FollowsTheLevelByteOrThePreset) {
    struct Case {
        // When absent, the preset decides; when present, the preset has no effect.
        std::optional<std::uint8_t> level;
        std::uint8_t preset;
        float base;
        float expected;
    };
    // Levels above 128 climb towards 1: 255 gives 0.5 + 127 * 0.5 * 0.94 / 127 = 0.97. Preset 0
    // scales down, 0.82 * 0.58 = 0.4756, and a base of 1.0 has no room left, so the loud preset
    // keeps it at 1.0.
    const Case cases[] = {
        {128, 0, 0.5f, 0.5f},           // 128 keeps the base whatever the preset
        {0, 2, 0.5f, 0.0700000003f},    // 0.14 of the base
        {129, 1, 0.5f, 0.503700793f},
        {255, 1, 0.5f, 0.970000029f},
        {std::nullopt, 0, 0.82f, 0.475599974f},
        {std::nullopt, 1, 0.82f, 0.82f},
        {std::nullopt, 2, 0.82f, 0.924399972f},
        {std::nullopt, 7, 0.82f, 0.924399972f},  // any other preset is loud
        {std::nullopt, 2, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // The casts to int matter because a uint8_t would be streamed as a character; -1 stands
        // for no level byte.
        SCOPED_TRACE(testing::Message() << "level " << (c.level ? int(*c.level) : -1) << " preset "
                                        << int(c.preset));
        EXPECT_EQ(apply_dynamics_control(c.level, c.preset, c.base), c.expected);
    }
}

TEST(AdmitGuitarConfiguration, AcceptsRevisionsOneAndTwoUnderTheirRules) {
    using Edit = std::function<void(GuitarConfiguration&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::string message;
    };
    // Unknown revisions and revision 1 records with newer field values share this text, so the
    // message alone does not tell them apart.
    const std::string revision_text =
        "invalid generation options: unsupported guitar configuration revision";
    const std::vector<Case> cases = {
        {"revision 2", [](GuitarConfiguration&) {}, ""},
        {"revision 0", [](GuitarConfiguration& g) { g.revision = 0; }, revision_text},
        {"revision 3", [](GuitarConfiguration& g) { g.revision = 3; }, revision_text},
        {"plain revision 1", [](GuitarConfiguration& g) { g.revision = 1; }, ""},
        {"revision 1 with extension 1",
         [](GuitarConfiguration& g) {
             g.revision = 1;
             g.input.extension_byte = 1;
         },
         revision_text},
        {"revision 1 with playing mode 4",
         [](GuitarConfiguration& g) {
             g.revision = 1;
             g.input.playing_mode = 4;
         },
         revision_text},
        {"revision 1 with renderer 2",
         [](GuitarConfiguration& g) {
             g.revision = 1;
             g.renderer = 2;
         },
         revision_text},
        {"revision 2 with extension, mode and renderer",
         [](GuitarConfiguration& g) {
             // The same three fields that revision 1 refuses one by one are accepted together
             // under revision 2.
             g.input.extension_byte = 3;
             g.input.playing_mode = 4;
             g.renderer = 2;
         },
         ""},
        {"revision 2 with capo 13",
         [](GuitarConfiguration& g) { g.input.capo = 13; },
         "invalid generation options: guitar options: invalid six-string pitch/capo/neck/span "
         "bounds"},
        {"revision 1 with a NaN fill",
         [](GuitarConfiguration& g) {
             g.revision = 1;
             // Revision 1 allows a fill, so the refusal comes from the planner's range check,
             // which therefore covers both revisions.
             g.input.fill = kNaN;
         },
         "invalid generation options: guitar options: intensity/fill must be finite in0..=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuitarConfiguration configuration = valid_guitar();
        c.edit(configuration);
        const auto result = admit_guitar_configuration(configuration);
        if (c.message.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            // Admission returns the configuration unchanged; taking over seed and levels is left
            // to normalisation.
            EXPECT_EQ(*result, configuration);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, GenerationErrorKind::InvalidOptions);
            EXPECT_EQ(result.error().message, c.message);
        }
    }
}

TEST(GenerationOptionHelpers, FormTheirMessages) {
    EXPECT_TRUE(check_unit_interval("fill_level", 0.0f).has_value());
    // The helpers return bare text; the "invalid generation options: " prefix seen in the other
    // tests is put on later.
    EXPECT_EQ(check_unit_interval("fill_level", 2.0f).error(),
              "fill_level must be finite and in 0..=1");
    EXPECT_TRUE(rhythm_error_to_message(4).has_value());
    // Code 0 is an error and 4 is the success value, so zero must not be read as "no error".
    EXPECT_EQ(rhythm_error_to_message(0).error(), "swing ratio must be finite and in 1..=3");
    EXPECT_EQ(rhythm_error_to_message(2).error(), "beat position must be finite");
    EXPECT_EQ(rhythm_error_to_message(3).error(),
              "meter must have 1..=32 units and a supported power-of-two denominator");
}

}  // namespace
}  // namespace arranger
