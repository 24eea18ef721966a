// The double's editor view (see vst3_host/test_double/view_switches.hpp for what it does).
#pragma once

#include "double_plugin.hpp"

namespace test_double_module {

// A new view with one reference for the caller; `switches` give the calls' result overrides.
IPlugView* new_double_view(const recorder::ComponentSwitches& switches);

}  // namespace test_double_module
