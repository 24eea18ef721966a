/*
 * Translates between the class record a plug-in factory reports and the host's descriptor, and
 * sorts descriptors into instruments and effects by their sub-category text. Going in, the uid
 * must parse and the two paths are added; going back, the paths and the class category are
 * dropped.
 */
#include "vst3_host/model/plugin_descriptor.hpp"

#include "support/ascii.hpp"
#include "vst3_abi/plugin_factory.hpp"
#include "vst3_host/model/class_identity.hpp"

namespace vst3_host {

namespace {

// The match is a substring test on the lowercased text, so `word` must itself be lowercase.
bool sub_categories_contain(const PluginDescriptor& descriptor, std::string_view word) {
    return support::ascii_lowercase(descriptor.sub_categories).find(word) != std::string::npos;
}

}  // namespace

bool is_instrument_class(const PluginDescriptor& descriptor) {
    return sub_categories_contain(descriptor, "instrument");
}

// Text naming neither word counts as an effect, while "Instrument|Fx" passes both tests.
bool is_effect_class(const PluginDescriptor& descriptor) {
    return sub_categories_contain(descriptor, "fx") || !is_instrument_class(descriptor);
}

FactoryClass to_factory_class(PluginDescriptor descriptor) {
    return {std::move(descriptor.uid),     std::move(descriptor.name),
            std::move(descriptor.vendor),  std::move(descriptor.version),
            std::move(descriptor.sub_categories), std::move(descriptor.product_id)};
}

std::expected<PluginDescriptor, HostError> descriptor_from_factory_class(
    FactoryClass factory_class, const std::filesystem::path& bundle_path,
    const std::filesystem::path& module_path) {
    // Parsed only as a check, before anything is moved out; the descriptor keeps the text as
    // given.
    if (auto parsed = parse_uid_text(factory_class.uid); !parsed)
        return std::unexpected(std::move(parsed.error()));
    return PluginDescriptor{std::move(factory_class.uid),
                            std::move(factory_class.name),
                            std::move(factory_class.vendor),
                            std::move(factory_class.version),
                            vst3_abi::kAudioModuleClass,
                            std::move(factory_class.sub_categories),
                            bundle_path,
                            module_path,
                            std::move(factory_class.morvek_product_id)};
}

}  // namespace vst3_host
