// A component of the test double, made through its module's factory as the host makes one, with
// the component switches given. The module outlives the component and its processor.
//
//   auto plugin = make_double_instance(switches);
//   read_all_audio_buses(*plugin.component, *plugin.processor);
//   EXPECT_EQ(double_calls(), ...);   // what the double recorded, loading aside
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/com_ptr.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/test_double/recorder.hpp"

struct DoubleInstance {
    vst3_host::SharedModule module;  // declared first: released last
    vst3_abi::ComPtr<vst3_abi::IComponent> component;
    vst3_abi::ComPtr<vst3_abi::IAudioProcessor> processor;
};

inline DoubleInstance make_double_instance(const vst3_host::test_double::ComponentSwitches& c) {
    namespace recorder = vst3_host::test_double;
    recorder::reset();
    recorder::set_switches({.component = c});
    DoubleInstance instance;
    const auto module = std::filesystem::path(TESSALY_TEST_DOUBLE_BUNDLE) / "Contents" /
                        "x86_64-linux" / "TestDouble.so";
    auto loaded = vst3_host::load_module(module);
    EXPECT_TRUE(loaded.has_value());
    if (!loaded) return instance;
    instance.module = *loaded;
    const char cid[16] = {'M', 'r', 'v', 'k', 'T', 's', 'l', 'y',
                          'A', 'u', 'd', 'i', 'o', '0', '0', '1'};
    void* obj = nullptr;
    EXPECT_EQ(instance.module->factory().createInstance(cid, vst3_abi::IComponent::iid, &obj),
              vst3_abi::kResultOk);
    instance.component = vst3_abi::ComPtr<vst3_abi::IComponent>::adopt(
        static_cast<vst3_abi::IComponent*>(obj));
    void* processor = nullptr;
    if (instance.component)
        instance.component->queryInterface(vst3_abi::IAudioProcessor::iid, &processor);
    instance.processor = vst3_abi::ComPtr<vst3_abi::IAudioProcessor>::adopt(
        static_cast<vst3_abi::IAudioProcessor*>(processor));
    recorder::reset();  // the calls of the test only, loading aside
    recorder::set_switches({.component = c});
    return instance;
}

// The double's calls since it was made.
inline std::vector<std::string> double_calls() { return vst3_host::test_double::transcript(); }
