/*
 * Lists the audio classes a plug-in module offers, as descriptors for the host. Loading a bundle
 * gives a factory, which is asked for its vendor, its class count and its newer interfaces. Each
 * class is then read from the richest record that answers, and those of another category or
 * without a readable record are left out.
 */
#include "vst3_host/discovery/factory_inspection.hpp"

#include <cstdint>
#include <string_view>

#include "vst3_abi/com_ptr.hpp"
#include "vst3_host/bundle/bundle_paths.hpp"
#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/model/class_identity.hpp"

namespace vst3_host {

namespace {

// Asks the factory for a newer interface and gives an empty pointer if it has none. A success that
// comes with a null object counts as none.
template <typename Interface>
vst3_abi::ComPtr<Interface> query(vst3_abi::IPluginFactory& factory) {
    void* object = nullptr;
    if (factory.queryInterface(Interface::iid, &object) != vst3_abi::kResultOk || !object)
        return {};
    // A successful queryInterface has already added a reference, so the pointer adopts it; adding
    // another would leak the object.
    return vst3_abi::ComPtr<Interface>::adopt(static_cast<Interface*>(object));
}

std::string or_factory_vendor(std::string vendor, const std::string& factory_vendor) {
    return vendor.empty() ? factory_vendor : vendor;
}

// The texts of one class, from whichever record answered.
struct ClassTexts {
    ClassId id{};
    std::string category;
    std::string name;
    std::string vendor;
    std::string version;
    std::string sub_categories;
};

// The choice is made per class: a factory that has the newest interface but fails for one index is
// still asked through the older ones. The wide record comes first because it holds name, vendor
// and version as 16-bit text.
std::optional<ClassTexts> read_class(vst3_abi::IPluginFactory& factory,
                                     vst3_abi::IPluginFactory2* factory2,
                                     vst3_abi::IPluginFactory3* factory3, std::int32_t index,
                                     const std::string& factory_vendor) {
    if (factory3) {
        vst3_abi::PClassInfoW info{};
        if (factory3->getClassInfoUnicode(index, &info) == vst3_abi::kResultOk)
            return ClassTexts{class_id_from_bytes(info.cid), text_from_char8(info.category),
                              text_from_char16(info.name),
                              or_factory_vendor(text_from_char16(info.vendor), factory_vendor),
                              text_from_char16(info.version), text_from_char8(info.sub_categories)};
    }
    if (factory2) {
        vst3_abi::PClassInfo2 info{};
        if (factory2->getClassInfo2(index, &info) == vst3_abi::kResultOk)
            return ClassTexts{class_id_from_bytes(info.cid), text_from_char8(info.category),
                              text_from_char8(info.name),
                              or_factory_vendor(text_from_char8(info.vendor), factory_vendor),
                              text_from_char8(info.version), text_from_char8(info.sub_categories)};
    }
    vst3_abi::PClassInfo info{};
    // The oldest record has no vendor, version or sub-categories. The factory's vendor stands in,
    // and the other two stay empty.
    if (factory.getClassInfo(index, &info) == vst3_abi::kResultOk)
        return ClassTexts{class_id_from_bytes(info.cid), text_from_char8(info.category),
                          text_from_char8(info.name), factory_vendor, {}, {}};
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<PluginDescriptor>, HostError> inspect_factory(
    vst3_abi::IPluginFactory& factory, const std::filesystem::path& bundle_path,
    const std::filesystem::path& module_path, const std::optional<std::string>& product_id) {
    std::string factory_vendor;
    vst3_abi::PFactoryInfo factory_info{};
    // A factory that gives no information is still inspected; classes without a vendor of their
    // own then have an empty one.
    if (factory.getFactoryInfo(&factory_info) == vst3_abi::kResultOk)
        factory_vendor = text_from_char8(factory_info.vendor);

    const std::int32_t count = factory.countClasses();
    // As an unsigned number a negative count becomes very large, -1 being 4294967295, so one
    // comparison refuses both negative and excessive counts.
    if (static_cast<std::uint32_t>(count) > static_cast<std::uint32_t>(kMaxFactoryClasses))
        return std::unexpected(HostError::unsupported_class_count(count));

    const auto factory2 = query<vst3_abi::IPluginFactory2>(factory);
    const auto factory3 = query<vst3_abi::IPluginFactory3>(factory);
    std::vector<PluginDescriptor> descriptors;
    for (std::int32_t index = 0; index < count; ++index) {
        auto texts = read_class(factory, factory2.get(), factory3.get(), index, factory_vendor);
        // A single unreadable class is skipped and does not fail the whole factory.
        if (!texts || texts->category != std::string_view(vst3_abi::kAudioModuleClass)) continue;
        descriptors.push_back({format_uid_text(texts->id), std::move(texts->name),
                               std::move(texts->vendor), std::move(texts->version),
                               std::move(texts->category), std::move(texts->sub_categories),
                               bundle_path, module_path, product_id});
    }
    return descriptors;
}

std::expected<std::vector<PluginDescriptor>, HostError> load_and_inspect_bundle(
    const std::filesystem::path& bundle_path, const std::filesystem::path& module_path) {
    // The result is handed on without a check, so it does not decide whether the bundle is
    // inspected.
    auto product_id = read_bundle_product_id(bundle_path);
    auto module = load_module(module_path);
    if (!module) return std::unexpected(std::move(module.error()));
    // The module is held until the inspection returns, as the factory belongs to it. The
    // descriptors own their texts and can outlive it. The path is the one the loaded module
    // reports, not the argument.
    return inspect_factory((*module)->factory(), bundle_path, (*module)->module_path(),
                           product_id);
}

}  // namespace vst3_host
