// The test double's audio class as a hosted insert at 48 kHz, 512 frames, for the host's
// benchmarks: the transcript reset, `component`'s switches set (the double records no process
// calls, so a long run does not grow its transcript), the module loaded and the plug-in made.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "vst3_host/runtime/hosted_insert.hpp"
#include "vst3_host/test_double/recorder.hpp"

// The double's audio class as a scan finds it in its bundle.
inline vst3_host::PluginDescriptor double_insert_descriptor() {
    const auto bundle = std::filesystem::path(TESSALY_TEST_DOUBLE_BUNDLE);
    vst3_host::PluginDescriptor descriptor;
    descriptor.uid = "4d72766b54736c79417564696f303031";
    descriptor.name = "Test Double";
    descriptor.category = "Audio Module Class";
    descriptor.bundle_path = bundle;
    descriptor.module_path = bundle / "Contents" / "x86_64-linux" / "TestDouble.so";
    return descriptor;
}

inline vst3_host::HostedInsert new_double_insert(vst3_host::test_double::ComponentSwitches component) {
    namespace recorder = vst3_host::test_double;
    component.record_process = false;
    recorder::reset();
    recorder::set_switches({.component = component});
    const vst3_host::PluginDescriptor descriptor = double_insert_descriptor();
    auto module = vst3_host::load_module_handle(descriptor.module_path);
    if (!module) throw std::runtime_error(module.error().message);
    auto runtime = vst3_host::instantiate_plugin(*module, descriptor, "Tessaly", 48000, 512);
    if (!runtime) throw std::runtime_error(runtime.error().message);
    return vst3_host::new_hosted_insert(std::move(*runtime));
}
