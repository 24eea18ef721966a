/*
 * Pins down how a Settings value is defaulted from a preset, edited, validated and mapped to a
 * style id. The table-driven tests build a fresh Settings for each case, apply one operation, then
 * compare the whole value or a yes/no answer. Region edits hang together through take numbers: a
 * new region or a clear gets a number one past the last one in use, so sixteen_regions numbers its
 * entries in order. The range checks change one field at a time and assume that the preset
 * defaults are valid, which the first test establishes.
 */
#include "player/session/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "player/chart/chart_preset.hpp"

namespace player::session {
namespace {

using chart::kChartPreset;

// Only the take and the regions differ from the preset, so whole values can be compared with ==
// and a change to some other field also shows up as a mismatch.
Settings with_regions(std::uint32_t take, std::vector<Variation> regions) {
    Settings settings = default_settings_from_preset(kChartPreset);
    settings.take = take;
    settings.variations = std::move(regions);
    return settings;
}

// Region i covers 4i up to 4i + 2 with take i + 1, so index 3 is 12 to 14 with take 4. The gaps
// let a selection cut across an edge without containing a region.
std::vector<Variation> sixteen_regions() {
    std::vector<Variation> regions;
    for (std::uint16_t i = 0; i < 16; ++i)
        regions.push_back({{static_cast<std::uint16_t>(i * 4), static_cast<std::uint16_t>(i * 4 + 2)}, i + 1u});
    return regions;
}

TEST(TakeSettings, DefaultsComeFromThePreset) {
    const Settings settings = default_settings_from_preset(kChartPreset);
    EXPECT_EQ(settings.chart, "G | D/F# | Em7 | Cadd9");
    EXPECT_EQ(settings.bpm, 112);
    EXPECT_EQ(settings.scene, 0);
    EXPECT_FALSE(settings.style.has_value());
    EXPECT_EQ(settings.density, 0.62f);
    EXPECT_EQ(settings.effort, 0.68f);
    EXPECT_EQ(settings.hand, HandPosition::Natural);
    EXPECT_EQ(settings.shaping, (Shaping{0.5f, 1.0f}));
    EXPECT_TRUE(sound_is_default(settings.sound));
    EXPECT_EQ(settings.take, 0u);
    EXPECT_TRUE(settings.variations.empty());
    EXPECT_TRUE(validate_settings(settings, kChartPreset));
}

TEST(TakeSettings, RegionSelectionsFollowTheirRules) {
    using Selection = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
    // A failing case leaves `after` empty, as its check compares with `before` instead.
    struct Case {
        std::string_view name;
        Settings before;
        Selection selection;
        std::string_view message;  // empty: succeeds with `after`
        Settings after;
    };
    auto full = sixteen_regions();
    auto replaced = full;
    // Selecting 12 to 15 contains the region at 12 to 14, so that one goes and makes room for the
    // new one. The new region is appended, not sorted in, with take 16 + 1 = 17.
    replaced.erase(replaced.begin() + 3);
    replaced.push_back({{12, 15}, 17});
    // Only regions wholly inside the selection are removed: 1 to 3 cuts across the region at 0 to
    // 2 but frees no slot, so the limit of sixteen refuses it. The next number is worked out
    // before the removal, as 0 to 4 replaces take 7 with take 8. A clear stores the next number in
    // the settings' own take, 2 + 1 = 3, and unsigned overflow brings 4294967295 back to 0.
    const Case cases[] = {
        {"first equals end", with_regions(0, {}), std::pair{5, 5}, "Select complete beats", {}},
        {"end 129", with_regions(0, {}), std::pair{0, 129}, "Select complete beats", {}},
        {"first above end", with_regions(0, {}), std::pair{9, 5}, "Select complete beats", {}},
        {"end 128", with_regions(0, {}), std::pair{120, 128}, "", with_regions(0, {{{120, 128}, 1}})},
        {"sixteen, none inside", with_regions(0, full), std::pair{1, 3}, "Too many individual regions", {}},
        {"sixteen, one inside", with_regions(0, full), std::pair{12, 15}, "", with_regions(0, replaced)},
        {"three inside, one overlapping",
         with_regions(0, {{{0, 4}, 1}, {{4, 5}, 2}, {{6, 8}, 3}, {{8, 10}, 4}, {{10, 12}, 5}}),
         std::pair{4, 10}, "", with_regions(0, {{{0, 4}, 1}, {{10, 12}, 5}, {{4, 10}, 6}})},
        {"next take from a removed last region", with_regions(0, {{{0, 2}, 7}}), std::pair{0, 4}, "",
         with_regions(0, {{{0, 4}, 8}})},
        {"clear", with_regions(0, {{{0, 2}, 1}, {{4, 6}, 2}}), std::nullopt, "", with_regions(3, {})},
        {"take wraps", with_regions(4294967295u, {}), std::nullopt, "", with_regions(0, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings = c.before;
        auto result = apply_region_selection(settings, c.selection);
        if (c.message.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(settings, c.after);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.message);
            // A refused selection must not leave a half-done edit, such as regions removed without
            // the new one added.
            EXPECT_EQ(settings, c.before);
        }
    }
}

TEST(TakeSettings, ANewChartTextDropsTheRegionsButKeepsTheTake) {
    Settings settings = with_regions(5, {{{0, 2}, 6}});
    set_chart_text(settings, "G | D/F# | Em7 | Cadd9");
    EXPECT_EQ(settings.variations.size(), 1u);
    // One trailing space is enough to count as a new text, while the identical text above left the
    // region in place.
    set_chart_text(settings, "G | D/F# | Em7 | Cadd9 ");
    EXPECT_TRUE(settings.variations.empty());
    EXPECT_EQ(settings.take, 5u);
}

TEST(TakeSettings, ValidationChecksEveryRange) {
    // The smallest float above 1 shows that the upper bound is exactly 1, with no tolerance.
    const float above_one = std::nextafter(1.0f, 2.0f);
    // Ordered comparisons with NaN are false, so a check written as x < 0 || x > 1 would let it
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string_view name;
        // Captureless lambdas convert to this plain function pointer, which is why the two special
        // floats arrive as arguments.
        void (*change)(Settings&, float, float);
        bool valid;
    };
    // The limits are inclusive: a chart of 1 + 2047 = 2048 bytes passes and one more byte fails,
    // and bpm runs from 40 to 220. Negative zero compares equal to 0 and passes.
    const Case cases[] = {
        {"chart of 2048 bytes", [](Settings& s, float, float) { s.chart = "C" + std::string(2047, ' '); }, true},
        {"chart of 2049 bytes", [](Settings& s, float, float) { s.chart = "C" + std::string(2048, ' '); }, false},
        {"chart of spaces and line breaks", [](Settings& s, float, float) { s.chart = "  \n \r\n"; }, false},
        {"bpm 40", [](Settings& s, float, float) { s.bpm = 40; }, true},
        {"bpm 220", [](Settings& s, float, float) { s.bpm = 220; }, true},
        {"bpm 39", [](Settings& s, float, float) { s.bpm = 39; }, false},
        {"bpm 221", [](Settings& s, float, float) { s.bpm = 221; }, false},
        {"scene 3", [](Settings& s, float, float) { s.scene = 3; }, false},
        {"density 1.0", [](Settings& s, float, float) { s.density = 1.0f; }, true},
        {"density above 1", [](Settings& s, float up, float) { s.density = up; }, false},
        {"density NaN", [](Settings& s, float, float n) { s.density = n; }, false},
        {"effort -0.0", [](Settings& s, float, float) { s.effort = -0.0f; }, true},
        {"effort NaN", [](Settings& s, float, float n) { s.effort = n; }, false},
        {"balance above 1", [](Settings& s, float up, float) { s.shaping.balance = up; }, false},
        {"ring NaN", [](Settings& s, float, float n) { s.shaping.ring = n; }, false},
        {"17 regions", [](Settings& s, float, float) { s.variations.resize(17, Variation{{0, 1}, 1}); }, false},
        {"region past the chart", [](Settings& s, float, float) { s.variations = {{{0, 128}, 1}}; }, true},
        {"a kit channel changed", [](Settings& s, float, float) { s.sound.kit.channels[2].db = 1; }, false},
        {"a style", [](Settings& s, float, float) { s.style = arranger::style::BuiltinStyle::World; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings = default_settings_from_preset(kChartPreset);
        c.change(settings, above_one, nan);
        EXPECT_EQ(validate_settings(settings, kChartPreset), c.valid);
    }
}

TEST(TakeSettings, EffectiveStyleIdComesFromTheStyleOrTheScene) {
    Settings settings = default_settings_from_preset(kChartPreset);
    settings.scene = 2;
    EXPECT_EQ(effective_style_id(settings, kChartPreset), "pop-ballad");
    settings.style = arranger::style::BuiltinStyle::PopRock;
    EXPECT_EQ(effective_style_id(settings, kChartPreset), "pop-rock");
    // The scene is checked even when a style is set, so an unknown scene yields no id instead of
    // "pop-rock".
    settings.scene = 5;
    EXPECT_EQ(effective_style_id(settings, kChartPreset), std::nullopt);
}

}  // namespace
}  // namespace player::session
