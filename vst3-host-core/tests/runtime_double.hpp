// The test double loaded as the host loads a plug-in, for the runtime's tests: its module handle,
// the descriptor of its class, and its transcript with the loading calls left out.
//
//   auto module = load_double({.controller = ControllerKind::Separate});
//   auto runtime = instantiate_plugin(std::move(module), double_descriptor(), "Tessaly", 48000, 512);
//   EXPECT_EQ(plugin_calls(), (Calls{"createInstance(component)", ...}));
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/model/plugin_descriptor.hpp"
#include "vst3_host/test_double/recorder.hpp"

namespace runtime_double {

namespace recorder = vst3_host::test_double;
using Calls = std::vector<std::string>;

// The double's audio class, "MrvkTslyAudio001" as text.
inline constexpr const char* kDoubleUid = "4d72766b54736c79417564696f303031";

inline std::filesystem::path double_module_path() {
    return std::filesystem::path(TESSALY_TEST_DOUBLE_BUNDLE) / "Contents" / "x86_64-linux" /
           "TestDouble.so";
}

inline vst3_host::PluginDescriptor double_descriptor() {
    vst3_host::PluginDescriptor descriptor;
    descriptor.uid = kDoubleUid;
    descriptor.name = "Test Double";
    descriptor.category = "Audio Module Class";
    descriptor.bundle_path = TESSALY_TEST_DOUBLE_BUNDLE;
    descriptor.module_path = double_module_path();
    return descriptor;
}

// A fresh transcript, the double's component switches set, and the module loaded.
inline vst3_host::ModuleHandle load_double(const recorder::ComponentSwitches& component = {}) {
    recorder::reset();
    recorder::set_switches({.component = component});
    auto handle = vst3_host::load_module_handle(double_module_path());
    EXPECT_TRUE(handle.has_value()) << (handle ? "" : handle.error().message);
    return handle ? *handle : nullptr;
}

// The transcript without the module's loading calls.
inline Calls plugin_calls() {
    Calls calls = recorder::transcript();
    const Calls loading{"ModuleEntry", "GetPluginFactory"};
    if (calls.size() >= 2 && Calls(calls.begin(), calls.begin() + 2) == loading)
        calls.erase(calls.begin(), calls.begin() + 2);
    return calls;
}

// The transcript's calls that start with one of `prefixes`, in order.
inline Calls calls_starting(std::initializer_list<std::string_view> prefixes) {
    Calls calls;
    for (const auto& call : plugin_calls())
        for (const std::string_view prefix : prefixes)
            if (call.starts_with(prefix)) {
                calls.push_back(call);
                break;
            }
    return calls;
}

// `frames` samples from `from`, `step` apart.
inline std::vector<float> ramp(std::size_t frames, float from, float step) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = from + step * static_cast<float>(i);
    return samples;
}

// Empties the transcript and keeps the switches.
inline void clear_calls() {
    const auto switches = recorder::switches();
    recorder::reset();
    recorder::set_switches(switches);
}

// What the module's unload adds once the last handle is gone.
inline const Calls kUnload{"factory release", "ModuleExit", "unload"};

}  // namespace runtime_double
