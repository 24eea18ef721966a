/*
 * Holds the rack's module table to its structural rules, then checks the functions that search it
 * and read or clamp control values. The first test walks the rows and compares them with
 * expectations written out here, so adding, moving or resizing a module means changing those
 * tables too. The other tests go from a module id to its row, from a control id to an index or a
 * control, and from there to a clamped or read value. No state is shared between the tests.
 */
#include "rack/catalogue.hpp"

#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using rack::ControlIndex;
using rack::find_control;
using rack::find_rack_module;
using rack::rack_catalogue;

// Throws on an unknown id instead of returning null, so callers can chain the result. An ASSERT
// can't stand here, since gtest allows it only in functions returning void; the exception fails
// the running test and names the id.
const rack::RackModuleSpec& module(std::string_view id) {
    const auto* spec = find_rack_module(id);
    if (!spec) throw std::runtime_error("no module " + std::string(id));
    return *spec;
}

TEST(RackCatalogue, RowsHoldTheirInvariants) {
    // Indexed by kind: entry 1 is the compressor's 18 controls, entry 20 the harmonic tremolo's
    // 17.
    const std::vector<std::size_t> control_counts = {6, 18, 4, 4, 7, 10, 5, 10, 7, 4, 18,
                                                     18, 4, 11, 11, 4, 13, 16, 18, 38, 17};
    const std::set<std::string> enabled_by_default = {"gate", "comp", "amp", "cab", "reverb", "limiter"};
    const std::regex colour("#[0-9a-f]{6}");
    std::set<std::string_view> module_ids;
    // Must stop the test on failure: the loop indexes control_counts by row, and a 22nd row would
    // read past its 21 entries.
    ASSERT_EQ(rack_catalogue().size(), 21u);
    for (std::size_t k = 0; k < rack_catalogue().size(); ++k) {
        const auto& spec = rack_catalogue()[k];
        SCOPED_TRACE(std::string(spec.id));
        // A module's kind is its row number, which lets other code index by kind instead of
        // searching.
        EXPECT_EQ(spec.kind, k);
        EXPECT_TRUE(module_ids.insert(spec.id).second) << "duplicate module id";
        EXPECT_EQ(spec.controls.size(), control_counts[k]);
        // The widest module here has 38 controls, so the block width can't drop below that.
        EXPECT_LE(spec.controls.size(), rack::kModuleBlockWidth);
        EXPECT_LE(spec.group, 3);
        EXPECT_EQ(spec.default_enabled, enabled_by_default.contains(std::string(spec.id)));
        // regex_match takes the whole string, so "#fff", upper-case digits and trailing text all
        // fail.
        EXPECT_TRUE(std::regex_match(std::string(spec.colour), colour));
        EXPECT_FALSE(spec.name.empty());
        EXPECT_FALSE(spec.description.empty());

        // Starts afresh for each module, as control ids need to be unique only inside one: both
        // "gate" and "comp" have a "threshold".
        std::set<std::string_view> control_ids;
        for (const auto& control : spec.controls) {
            SCOPED_TRACE(std::string(control.id));
            EXPECT_TRUE(control_ids.insert(control.id).second) << "duplicate control id";
            EXPECT_LE(control.face, 6);
            const auto& range = control.value;
            if (range.is_choice()) {
                ASSERT_FALSE(range.options.empty());
                // A choice stores the option's index as a float, so its default must be a whole
                // number from 0 to size - 1. With three options 2 passes, while 1.5 and 3 fail.
                EXPECT_EQ(control.default_value, std::round(control.default_value));
                EXPECT_GE(control.default_value, 0.0f);
                EXPECT_LT(control.default_value, static_cast<float>(range.options.size()));
                // With the flag, a choice's default would be read as 0, which is the index of the
                // first option.
                EXPECT_FALSE(control.default_is_off);
            } else {
                EXPECT_LE(range.min, control.default_value);
                EXPECT_LE(control.default_value, range.max);
                if (range.logarithmic) {
                    // A logarithmic scale has no position for zero or negative values.
                    EXPECT_GT(range.min, 0.0f);
                }
            }
        }
    }
}

TEST(RackCatalogue, LookupsAreCaseSensitiveAndByteExact) {
    EXPECT_EQ(find_rack_module("Gate"), nullptr);
    EXPECT_EQ(find_rack_module("gate "), nullptr);
    // Asserted before the next line dereferences the result.
    ASSERT_NE(find_rack_module("gate"), nullptr);
    EXPECT_EQ(find_rack_module("gate")->kind, 0);
    EXPECT_EQ(find_rack_module("harmonic-tremolo")->kind, 20);

    const auto& comp = module("comp");
    EXPECT_EQ(rack::control_index(comp, "hold"), (ControlIndex{true, 14}));
    // A miss returns false with the control count as index, one past the compressor's last control
    // at 17, so the flag must be read before the index is used.
    EXPECT_EQ(rack::control_index(comp, "missing"), (ControlIndex{false, 18}));
    EXPECT_EQ(rack::control_index(comp, "Hold"), (ControlIndex{false, 18}));
    EXPECT_EQ(find_control(comp, "nope"), nullptr);
    ASSERT_NE(find_control(comp, "ratio"), nullptr);
    EXPECT_EQ(find_control(comp, "ratio")->label, "Ratio");
    EXPECT_EQ(find_control(module("pattern-delay"), "h_pan")->default_value, 0.35f);
}

// Covers three stages: non-finite input gives the default, choices are rounded to an index, and
// the result is held inside the range.
TEST(RackCatalogue, ClampFallsBackToDefaultsAndRoundsChoicesHalfAwayFromZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* module_id;
        const char* control_id;
        float value;
        float stored;
    };
    // Negative infinity gives the threshold's default of -50, not its minimum of -80, while a
    // finite -100 is held at -80. For choices, 0.5 gives 1 and 6.5 gives 7, where rounding half to
    // even would give 0 and 6. The mode value 7.6 rounds to 8 and is then held at the last index,
    // 2.
    const std::vector<Case> cases = {
        {"gate", "threshold", nan, -50.0f},
        {"gate", "threshold", inf, -50.0f},
        {"gate", "threshold", -inf, -50.0f},
        {"gate", "threshold", -100.0f, -80.0f},
        {"gate", "threshold", 0.0f, -18.0f},
        {"gate", "threshold", -30.5f, -30.5f},
        {"cab", "model", nan, 4.0f},
        {"gate", "mode", 1.5f, 2.0f},
        {"gate", "mode", 0.5f, 1.0f},
        {"gate", "mode", 0.49f, 0.0f},
        {"gate", "mode", -0.4f, 0.0f},
        {"gate", "mode", -3.0f, 0.0f},
        {"gate", "mode", 7.6f, 2.0f},
        {"amp", "model", 6.5f, 7.0f},
        {"amp", "model", 100.0f, 7.0f},
        {"comp", "ratio", 0.5f, 1.2f},
        {"comp", "ratio", 50.0f, 12.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module_id) + "." + c.control_id + " = " + std::to_string(c.value));
        const auto* control = find_control(module(c.module_id), c.control_id);
        ASSERT_NE(control, nullptr);
        const float stored = rack::clamp_control_value(*control, c.value);
        EXPECT_EQ(stored, c.stored);
        // Rounding -0.4 yields -0.0, which compares equal to 0.0, so the check above can't tell
        // them apart and the sign bit is tested separately.
        EXPECT_FALSE(std::signbit(stored) && stored == 0.0f) << "stored a negative zero";
    }
}

TEST(RackCatalogue, DefaultIsOffControlsReachModulesAsZeroOnlyAtTheirExactDefault) {
    const auto& comp = module("comp");
    rack::ModuleValues values{};
    // Uses the index without looking at the found flag, so it must be given ids that the
    // compressor has.
    const auto set = [&](std::string_view id, float v) { values[rack::control_index(comp, id).index] = v; };

    set("key_hp", 20.0f);
    EXPECT_EQ(rack::control_value(values, comp, "key_hp"), 0.0f);
    set("key_hp", 20.5f);
    // The match with the default is exact and not a threshold: 20 reads as 0, yet 20.5 comes
    // through unchanged.
    EXPECT_EQ(rack::control_value(values, comp, "key_hp"), 20.5f);
    set("range", 48.0f);
    EXPECT_EQ(rack::control_value(values, comp, "range"), 0.0f);
    set("range", 47.9f);
    EXPECT_EQ(rack::control_value(values, comp, "range"), 47.9f);
    // A control without the flag passes its default through.
    set("ratio", 2.6f);
    EXPECT_EQ(rack::control_value(values, comp, "ratio"), 2.6f);
    // An unknown id reads as 0 too, so the value alone doesn't tell a missing control from one
    // that is off.
    EXPECT_EQ(rack::control_value(values, comp, "no_such_control"), 0.0f);
}

}  // namespace
