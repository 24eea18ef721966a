// The test double's switches and call transcript. They live in this shared library, which the
// tests link too, so they outlive the double: a test sets switches, loads and unloads the double,
// then reads what it did, the unload included.
//
//   test_double::reset();
//   test_double::set_switches({.module_entry_result = false});
//   ... dlopen, ModuleEntry, ModuleExit, dlclose ...
//   EXPECT_EQ(test_double::transcript(), (std::vector<std::string>{"ModuleEntry", ...}));
//
// A probe child cannot be told anything in-process, so there the double reads its switches from
// its bundle's Contents/Resources/test-double.json when nobody set them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vst3_host::test_double {

struct Switches {
    bool module_entry_result = true;
    bool module_exit_result = true;
    bool operator==(const Switches&) const = default;
};

inline constexpr const char* kSwitchesFile = "test-double.json";

// Back to default switches (not set by anyone) and an empty transcript.
void reset();
void set_switches(const Switches& switches);
Switches switches();
bool switches_were_set();

// Reads switches from a JSON object such as {"module_entry_result": false}; keys it does not
// know, wrong types and malformed files are refused with a message and change nothing.
// Returns the empty string on success.
std::string load_switches(const std::string& path);

void record(std::string_view event);
std::vector<std::string> transcript();

}  // namespace vst3_host::test_double
