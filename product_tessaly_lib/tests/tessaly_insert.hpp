// Tessaly loaded from its bundle into the program's own host as a hosted insert at 48 kHz with
// blocks of 512, for the tests that show its editor. Throws when any step fails.
#pragma once

#include <filesystem>
#include <stdexcept>

#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/discovery/factory_inspection.hpp"
#include "vst3_host/runtime/hosted_insert.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"

namespace tessaly_tests {

inline const std::filesystem::path kBundle = TESSALY_PLUGIN_BUNDLE;
inline const std::filesystem::path kModule = kBundle / "Contents/x86_64-linux/Tessaly.so";

inline vst3_host::HostedInsert load_tessaly_insert(vst3_host::ModuleRegistry& registry) {
    auto module = vst3_host::open_shared_module(registry, kBundle);
    if (!module) throw std::runtime_error(module.error().message);
    auto descriptors = vst3_host::load_and_inspect_bundle(kBundle, kModule);
    if (!descriptors) throw std::runtime_error(descriptors.error().message);
    auto runtime = vst3_host::instantiate_plugin(*module, descriptors->front(), "Tessaly", 48000, 512);
    if (!runtime) throw std::runtime_error(runtime.error().message);
    return vst3_host::new_hosted_insert(std::move(*runtime));
}

}  // namespace tessaly_tests
