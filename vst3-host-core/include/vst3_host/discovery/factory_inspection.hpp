// Reading the audio classes a module's factory offers into plug-in descriptors, as the probe
// child reports them. Inspection gives the factory no host context and creates no instance.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vst3_abi/plugin_factory.hpp"
#include "vst3_host/model/host_error.hpp"
#include "vst3_host/model/plugin_descriptor.hpp"

namespace vst3_host {

inline constexpr std::int32_t kMaxFactoryClasses = 4096;

// The factory's "Audio Module Class" classes in index order, each read from the richest info
// record the factory answers (Unicode, then version 2, then basic). UnsupportedClassCount when
// the count is negative or above kMaxFactoryClasses; classes that answer no info call or have
// another category are left out.
std::expected<std::vector<PluginDescriptor>, HostError> inspect_factory(
    vst3_abi::IPluginFactory& factory, const std::filesystem::path& bundle_path,
    const std::filesystem::path& module_path, const std::optional<std::string>& product_id);

// Loads the module, inspects its factory with the bundle's product id, and lets the module go
// again (unloading it when nobody else holds it) before returning.
std::expected<std::vector<PluginDescriptor>, HostError> load_and_inspect_bundle(
    const std::filesystem::path& bundle_path, const std::filesystem::path& module_path);

}  // namespace vst3_host
