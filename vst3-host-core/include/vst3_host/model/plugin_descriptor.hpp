// PluginDescriptor: one plug-in class a scan found, a plain value that owns its texts and paths
// and holds no module. FactoryClass: the same class as a probe reply carries it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

struct PluginDescriptor {
    std::string uid;  // 32 hexadecimal digits, kept exactly as the factory or reply gave them
    std::string name;
    std::string vendor;  // the factory's vendor when the class names none
    std::string version;
    std::string category;        // always "Audio Module Class"
    std::string sub_categories;  // "|"-joined, for example "Instrument|Synth"
    std::filesystem::path bundle_path;
    std::filesystem::path module_path;
    std::optional<std::string> product_id;  // the maker's, from the bundle's build file

    bool operator==(const PluginDescriptor&) const = default;
};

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
