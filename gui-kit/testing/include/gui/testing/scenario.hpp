// Input scenarios for the harness written as JSON, so a bug report's steps can be replayed as
// they were typed:
//
//   {"steps": [{"move": [150, 120]}, {"press": "primary"}, {"release": "primary"},
//              {"key": "Z", "modifiers": ["ctrl", "shift"]}, {"text": "a"}, {"advance": 0.45},
//              {"frame": 1}, {"run_until_idle": 10}]}
//
// Events queue up until a "frame" or "run_until_idle" step runs the harness's UI.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "gui/testing/ui_harness.hpp"
#include "support/error.hpp"

namespace gui::testing {

enum class ScenarioErrorKind : std::uint8_t { InvalidJson, UnknownStep, InvalidValue };

struct ScenarioError {
    ScenarioErrorKind kind;
    std::string message;
    std::size_t step = 0;  // index of the failing step
    bool operator==(const ScenarioError&) const = default;
};

// Runs every step in order; stops at the first bad one, having run the steps before it.
// Returns the number of steps run.
std::expected<std::size_t, ScenarioError> play_scenario(UiHarness& h, std::string_view json);

}  // namespace gui::testing
