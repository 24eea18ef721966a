/*
 * Offers a single plug-in class to a VST3 host and creates instances of it. Apart from reference
 * counting, host calls run their body through a guard that is given the configured probe.
 * createInstance asks the configured create_app for an app, wraps it in a plug-in instance and
 * lets the query for the requested interface decide whether that instance survives. The factory is
 * reference counted and deletes itself when the count reaches zero.
 */
#include "player_kit/vst/plugin_factory.hpp"

#include <cstring>
#include <memory>
#include <utility>

#include "player_kit/vst/plugin_instance.hpp"
#include "player_kit/vst/reference_count.hpp"
#include "player_kit/vst/text.hpp"

namespace player_kit::vst {

using namespace vst3_abi;

namespace {

std::atomic<std::int64_t> live_factories{0};

// A template because the two class info structs are separate types that share these field names.
template <typename Info>
void fill_class_fields(Info& info, const std::string& name) {
    // The length comes from the destination field, so the class id must hold at least that many
    // bytes.
    std::memcpy(info.cid, kPluginClassId.bytes.data(), sizeof info.cid);
    info.cardinality = kManyInstances;
    copy_utf8_field(kAudioModuleClass, info.category);
    copy_utf8_field(name, info.name);
}

}  // namespace

PluginFactory::PluginFactory(PluginFactoryConfig config) : config_(std::move(config)) { live_factories.fetch_add(1); }

PluginFactory::~PluginFactory() { live_factories.fetch_sub(1); }

tresult PluginFactory::queryInterface(const TUID iid, void** obj) noexcept {
    return guard_result(config_.probe, "factory queryInterface", [&] {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        // The output is already null at this point, so this refusal and the next leave the caller
        // no stale pointer.
        if (iid == nullptr) return kInvalidArgument;
        if (!uid_equals(iid, FUnknown::iid) && !uid_equals(iid, IPluginFactory::iid) &&
            !uid_equals(iid, IPluginFactory2::iid))
            return kNoInterface;
        // The caller owns this reference and has to release it.
        add_reference(references_);
        *obj = static_cast<IPluginFactory2*>(this);
        return kResultOk;
    });
}

std::uint32_t PluginFactory::addRef() noexcept { return reported_count(add_reference(references_)); }

std::uint32_t PluginFactory::release() noexcept {
    const std::int64_t left = drop_reference(references_);
    // No member may be touched after this; the return below uses only the local count.
    if (left == 0) delete this;
    return reported_count(left);
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info) noexcept {
    return guard_result(config_.probe, "getFactoryInfo", [&] {
        if (info == nullptr) return kInvalidArgument;
        // Fields that are not filled in below reach the host as zeros.
        std::memset(info, 0, sizeof *info);
        copy_utf8_field(kPluginVendor, info->vendor);
        info->flags = kFactoryFlagsUnicode;
        return kResultOk;
    });
}

// The count has to agree with the index check in getClassInfo and getClassInfo2, which accept 0
// alone.
std::int32_t PluginFactory::countClasses() noexcept {
    return guard_value<std::int32_t>(config_.probe, "countClasses", [] { return 1; });
}

tresult PluginFactory::getClassInfo(std::int32_t index, PClassInfo* info) noexcept {
    return guard_result(config_.probe, "getClassInfo", [&] {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        fill_class_fields(*info, config_.class_name);
        return kResultOk;
    });
}

tresult PluginFactory::getClassInfo2(std::int32_t index, PClassInfo2* info) noexcept {
    return guard_result(config_.probe, "getClassInfo2", [&] {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        fill_class_fields(*info, config_.class_name);
        info->class_flags = 0;
        copy_utf8_field(kPluginSubCategories, info->sub_categories);
        copy_utf8_field(kPluginVendor, info->vendor);
        copy_utf8_field(kPluginVersion, info->version);
        copy_utf8_field(kPluginSdkVersion, info->sdk_version);
        return kResultOk;
    });
}

tresult PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) noexcept {
    const tresult result = guard_result(config_.probe, "createInstance", [&] { return create_instance(cid, iid, obj); });
    // Done outside the guard, so every result other than kResultOk leaves the caller with null,
    // whichever step produced it.
    if (result != kResultOk && obj != nullptr) *obj = nullptr;
    return result;
}

tresult PluginFactory::create_instance(FIDString cid, FIDString iid, void** obj) {
    if (cid == nullptr || iid == nullptr || obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // The class is checked before an app is built, so a request for an unknown class costs
    // nothing.
    if (!uid_equals(cid, kPluginClassId)) return kNoInterface;
    // A missing create_app is treated like one that failed, and both are answered with
    // kOutOfMemory.
    auto handle = config_.create_app ? config_.create_app() : std::nullopt;
    if (!handle) return kOutOfMemory;
    // The object owns itself from here: the query's reference keeps it, its release frees it.
    PluginInstance* instance = new_plugin_instance(std::move(*handle), config_.probe).release();
    FUnknown* identity = instance->identity();
    // A successful query raises the count from 1 to 2 and the release below takes it back to 1,
    // now owned by the caller. A failed query leaves it at 1, so the release deletes the instance
    // and the app with it.
    const tresult answer = identity->queryInterface(iid, obj);
    identity->release();
    return answer;
}

PluginFactory* new_plugin_factory(PluginFactoryConfig config) { return new PluginFactory(std::move(config)); }

IPluginFactory* get_plugin_factory(const ProductIdentity& identity) noexcept {
    try {
        PluginFactoryConfig config;
        config.class_name = identity.display_name;
        // The identity is captured by value because the factory keeps this function after the
        // reference passed in may have ended.
        config.create_app = [identity] { return create_plugin_app(identity); };
        return new_plugin_factory(std::move(config));
    } catch (...) {
        // An exception must not leave a noexcept entry point, where it would end the host process.
        return nullptr;
    }
}

std::int64_t live_plugin_factory_count() noexcept { return live_factories.load(); }

}  // namespace player_kit::vst
