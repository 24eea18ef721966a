// The Volume parameter through the controller's entries: its description, its text both ways,
// its conversions and the level word it reads and writes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "player_kit/vst/volume_parameter.hpp"
#include "vst_fixture.hpp"

namespace player_kit::vst {
namespace {

using namespace vst3_abi;
using testing_support::InstanceFixture;

// Drives the volume parameter through the controller of a plug-in instance, and its text parser
// also directly. The normalized value runs from 0 to 1 and reads as 0 to 100 percent. Setting it
// stores a float in the output's level word, which the getter then widens back to double. Finite
// values out of range are clamped, while a wrong id or a missing pointer is refused wherever the
// call can report it.
TEST(VolumeParameter, IsTheOneAutomatableParameter) {
    InstanceFixture f;
    EXPECT_EQ(f.controller()->getParameterCount(), 1);
    ParameterInfo info{};
    ASSERT_EQ(f.controller()->getParameterInfo(0, &info), kResultOk);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(std::u16string(info.title), u"Volume");
    EXPECT_EQ(std::u16string(info.short_title), u"Vol");
    EXPECT_EQ(std::u16string(info.units), u"%");
    EXPECT_EQ(info.step_count, 0);
    EXPECT_EQ(info.default_normalized_value, 0.85);
    EXPECT_EQ(info.unit_id, 0);
    EXPECT_EQ(info.flags, kCanAutomate);
    // With one parameter, index 0 is the sole valid one; -1 and 1 are its nearest neighbours.
    for (std::int32_t index : {-1, 1, INT32_MAX}) EXPECT_EQ(f.controller()->getParameterInfo(index, &info), kInvalidArgument);
    EXPECT_EQ(f.controller()->getParameterInfo(0, nullptr), kInvalidArgument);
}

TEST(VolumeParameter, ValuesReadAsPercentWithOneDecimal) {
    InstanceFixture f;
    struct Case {
        double value;
        std::u16string text;
    };
    // Values are clamped before they are formatted, so 1.7 reads as 100.0% and -0.2 as 0.0%.
    // 0.4242 is 42.42 percent, which one decimal shows as 42.4%.
    const Case cases[] = {{0.85, u"85.0%"}, {1.7, u"100.0%"}, {-0.2, u"0.0%"}, {0.4242, u"42.4%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        String128 text;
        ASSERT_EQ(f.controller()->getParamStringByValue(0, c.value, text), kResultOk);
        EXPECT_EQ(std::u16string(text), c.text);
    }
    String128 text;
    EXPECT_EQ(f.controller()->getParamStringByValue(1, 0.5, text), kInvalidArgument);
    // NaN cannot be clamped to either end, so the text is refused here, although
    // normalizedParamToPlain turns it into 0.
    EXPECT_EQ(f.controller()->getParamStringByValue(0, std::nan(""), text), kInvalidArgument);
    EXPECT_EQ(f.controller()->getParamStringByValue(0, 0.5, nullptr), kInvalidArgument);
}

TEST(VolumeParameter, TextsParseToTheirNormalizedValue) {
    struct Case {
        std::u16string text;
        std::optional<double> value;
    };
    // The number is a percentage, so ".5" gives 0.005 and not a half. Blanks around the number and
    // repeated percent signs are accepted, but a blank between digits refuses the text. "250" is
    // finite and clamps to 1.0, whereas "1e999" overflows a double and is refused.
    const Case cases[] = {
        {u"42", 0.42},          {u" 42 % ", 0.42},    {u"42%%", 0.42},      {u"\u00A042\u2003%", 0.42},
        {u"250", 1.0},          {u"-5", 0.0},         {u"+50", 0.5},        {u"5e1", 0.5},
        {u".5", 0.005},         {u"abc", std::nullopt}, {u"inf", std::nullopt}, {u"nan", std::nullopt},
        {u"infinity", std::nullopt}, {u"0x10", std::nullopt}, {u"+-5", std::nullopt}, {u"--5", std::nullopt},
        {u"", std::nullopt},    {u"%", std::nullopt},  {u"4 2", std::nullopt}, {u"1e999", std::nullopt},
        {std::u16string(31, u'1'), 1.0},  // 31 units and the zero: still read
    };
    for (const Case& c : cases) {
        // Narrowing each unit to a char is for the trace label alone; the parser gets the
        // unchanged text.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(parse_volume_text(c.text.c_str()), c.value);
    }
    // The lone surrogate must spoil the text: if it were skipped, the digits around it would read
    // as 42.
    const std::u16string unpaired = std::u16string(u"4") + char16_t(0xD800) + u"2";
    EXPECT_EQ(parse_volume_text(unpaired.c_str()), std::nullopt);
    // Forty units without a zero in the first 32: refused without reading past them.
    std::u16string forty(40, u'4');
    EXPECT_EQ(parse_volume_text(forty.data()), std::nullopt);

    InstanceFixture f;
    // No accepted text parses to -1, so 0.42 below must have been written by the call.
    double out = -1;
    EXPECT_EQ(f.controller()->getParamValueByString(0, u" 42 % ", &out), kResultOk);
    EXPECT_EQ(out, 0.42);
    // Text without a number gives kResultFalse, while a wrong id or a null pointer gives
    // kInvalidArgument, so bad typing can be told from a bad call.
    EXPECT_EQ(f.controller()->getParamValueByString(0, u"letters", &out), kResultFalse);
    EXPECT_EQ(f.controller()->getParamValueByString(1, u"42", &out), kInvalidArgument);
    EXPECT_EQ(f.controller()->getParamValueByString(0, nullptr, &out), kInvalidArgument);
    EXPECT_EQ(f.controller()->getParamValueByString(0, u"42", nullptr), kInvalidArgument);
}

TEST(VolumeParameter, ConversionsAndTheLevelWord) {
    InstanceFixture f;
    EXPECT_EQ(f.controller()->normalizedParamToPlain(7, 0.5), 50.0);  // the id is not checked
    EXPECT_EQ(f.controller()->normalizedParamToPlain(0, 1.7), 100.0);
    EXPECT_EQ(f.controller()->normalizedParamToPlain(0, std::nan("")), 0.0);
    EXPECT_EQ(f.controller()->plainParamToNormalized(3, 42.0), 0.42);
    EXPECT_EQ(f.controller()->plainParamToNormalized(0, -10.0), 0.0);

    // The level is a float, and 0.85f widened to double differs from the double 0.85, so the
    // expected value has to take the same detour.
    EXPECT_EQ(f.controller()->getParamNormalized(0), static_cast<double>(0.85f));
    EXPECT_EQ(f.controller()->getParamNormalized(1), 0.0);
    EXPECT_EQ(f.controller()->setParamNormalized(1, 0.5), kInvalidArgument);
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(f.controller()->setParamNormalized(0, bad), kInvalidArgument);
    // The refused values must not have touched the stored level.
    EXPECT_EQ(f.controller()->getParamNormalized(0), static_cast<double>(0.85f));
    EXPECT_EQ(f.controller()->setParamNormalized(0, 1.7), kResultOk);
    EXPECT_EQ(f.instance->app_handle().output->level.load(), 1.0f);
    EXPECT_EQ(f.controller()->setParamNormalized(0, 0.3), kResultOk);
    EXPECT_EQ(f.controller()->getParamNormalized(0), static_cast<double>(0.3f));
}

}  // namespace
}  // namespace player_kit::vst
