// The three C functions a VST3 module exports on Linux, their names and their types.
//
// A bundle is built with hidden visibility and an export map, so exactly these three are
// visible; TESSALY_VST3_EXPORT marks their definitions.
#pragma once

#include "vst3_abi/funknown.hpp"

#define TESSALY_VST3_EXPORT extern "C" __attribute__((visibility("default")))

namespace vst3_abi {

class IPluginFactory;

// ModuleEntry receives the module's own dlopen handle and returns false to refuse loading;
// ModuleExit runs before the host unloads the module; GetPluginFactory hands out the factory
// with one reference for the caller, or null.
using ModuleEntryFunction = bool (*)(void* module_handle);
using ModuleExitFunction = bool (*)();
using GetPluginFactoryFunction = IPluginFactory* (*)();

inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";
inline constexpr const char* kGetPluginFactoryName = "GetPluginFactory";

}  // namespace vst3_abi
