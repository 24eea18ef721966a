// PluginDescriptor: one plug-in class a scan found, a plain value that owns its texts and paths
// and holds no module. FactoryClass: the same class as a probe reply carries it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "audio_out/insert_host.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

// The insert slot keeps and passes it, so the record is the output stream port's.
using PluginDescriptor = audio_out::PluginDescriptor;

struct FactoryClass {
    std::string uid;
    std::string name;
    std::string vendor;
    std::string version;
    std::string sub_categories;
    std::optional<std::string> morvek_product_id;

    bool operator==(const FactoryClass&) const = default;
};

// The sub-categories, lower-cased in ASCII, contain "instrument".
bool is_instrument_class(const PluginDescriptor& descriptor);
// The lower-cased sub-categories contain "fx", or do not contain "instrument".
bool is_effect_class(const PluginDescriptor& descriptor);

// The reply's class for the probe child; category and paths are dropped.
FactoryClass to_factory_class(PluginDescriptor descriptor);
// The scanner's descriptor for a reply class; InvalidUid (naming the uid as received) when the
// uid is no class id. The uid keeps its white space and case.
std::expected<PluginDescriptor, HostError> descriptor_from_factory_class(
    FactoryClass factory_class, const std::filesystem::path& bundle_path,
    const std::filesystem::path& module_path);

}  // namespace vst3_host
