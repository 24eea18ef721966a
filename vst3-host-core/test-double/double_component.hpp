// The double's component: an IComponent that is its own IAudioProcessor, with the buses the
// recorder's component switches give it.
#pragma once

#include "vst3_abi/funknown.hpp"

namespace test_double_module {

// A new component with one reference for the caller, answering `iid` (FUnknown, IPluginBase,
// IComponent or IAudioProcessor); kNoInterface for any other id.
vst3_abi::tresult create_component(const char* iid, void** obj);

}  // namespace test_double_module
