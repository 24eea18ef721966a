/*
 * Plays JSON scripts of input steps against a UI harness and checks both outcomes. A good script
 * moves the pointer, presses keys and enters text, and the UI callback counts what reaches it. A
 * bad one must return an error whose kind and exact message point at the faulty field.
 */
#include "gui/testing/scenario.hpp"

#include <gtest/gtest.h>

#include "gui/interaction.hpp"

namespace {

using gui::testing::play_scenario;
using gui::testing::ScenarioErrorKind;
using gui::testing::UiHarness;

TEST(Scenario, JsonStepsDriveTheHarness) {
    UiHarness h;
    int clicks = 0, redo = 0;
    std::string typed;
    h.set_ui([&](gui::Ui& ui) {
        // The flag is added as 0 or 1, so a click seen in two passes would give 2 and fail the
        // test.
        clicks += gui::interact(ui, {{100, 100}, {200, 140}}, gui::Id::from("b"), gui::Sense::click_only()).clicked_primary();
        auto& in = ui.ctx().interaction();
        redo += in.consume_shortcut({{false, true, true}, gui::Key::Z});
        typed += in.text();
    });
    auto r = play_scenario(h, R"({"steps": [
        {"frame": 1}, {"move": [150, 120]}, {"press": "primary"}, {"release": "primary"},
        {"key": "Z", "modifiers": ["ctrl", "shift"]}, {"text": "é"}, {"advance": 0.5},
        {"run_until_idle": 10}]})");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // The result is the number of steps played: the script lists eight.
    EXPECT_EQ(*r, 8u);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(redo, 1);
    EXPECT_EQ(typed, "é");
}

TEST(Scenario, BadStepsNameTheFieldAndItsRange) {
    struct Case {
        const char* json;
        ScenarioErrorKind kind;
        const char* message;
    };
    // Paths count from zero: steps[1].move[1] is the second coordinate of the second step. Each
    // range is shown by a value just or clearly outside it, such as frame 0 with a minimum of 1.
    const Case cases[] = {
        {"{", ScenarioErrorKind::InvalidJson, "scenario is not valid JSON"},
        {R"({"steps": 3})", ScenarioErrorKind::InvalidValue, "steps must be a list of step objects"},
        {R"({"steps": [{"jump": 1}]})", ScenarioErrorKind::UnknownStep, "steps[0] names no known step (jump)"},
        {R"({"steps": [{"frame": 1}, {"move": [1, "x"]}]})", ScenarioErrorKind::InvalidValue,
         "steps[1].move[1] must be a finite number in -10000000..=10000000"},
        {R"({"steps": [{"key": "Hyper"}]})", ScenarioErrorKind::InvalidValue,
         "steps[0].key must be a key name such as \"Tab\", \"A\" or \"F5\""},
        {R"({"steps": [{"frame": 0}]})", ScenarioErrorKind::InvalidValue, "steps[0].frame must be a whole number in 1..=1000"},
        {R"({"steps": [{"press": "left"}]})", ScenarioErrorKind::InvalidValue,
         "steps[0].press must be one of \"primary\", \"secondary\", \"middle\""},
        {R"({"steps": [{"advance": -1}]})", ScenarioErrorKind::InvalidValue,
         "steps[0].advance must be a finite number in 0..=3600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // A new harness for each case, so input from steps played before an error cannot leak into
        // the next one.
        UiHarness h;
        auto r = play_scenario(h, c.json);
        // Fatal, because the error may be read only when there is no value.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().message, c.message);
    }
}

}  // namespace
