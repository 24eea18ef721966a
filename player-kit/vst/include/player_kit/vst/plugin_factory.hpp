// The plug-in's factory: one instrument class, described to the host and made on request. Every
// GetPluginFactory call gets a factory of its own; instances do not refer back to it, so the host
// may release the factory while they live on.
//
//   vst3_abi::IPluginFactory* factory = get_plugin_factory(identity);   // null on failure
//   factory->createInstance(kPluginClassId, vst3_abi::IComponent::iid, &object);
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "player_kit/app/product_identity.hpp"
#include "player_kit/vst/entry_guard.hpp"
#include "player_kit/vst/plugin_app.hpp"
#include "vst3_abi/plugin_factory.hpp"

namespace player_kit::vst {

// "MrvkTslyAudio001": the four words, each stored big-endian as the Linux ABI lays ids out.
inline constexpr vst3_abi::Uid kPluginClassId = vst3_abi::make_uid(0x4D72766B, 0x54736C79, 0x41756469, 0x6F303031);

inline constexpr const char* kPluginVendor = "Morvek Software";
inline constexpr const char* kPluginVersion = "0.1.0";
inline constexpr const char* kPluginSubCategories = "Instrument|Synth";
inline constexpr const char* kPluginSdkVersion = "VST 3.8.1";
inline constexpr std::int32_t kManyInstances = 0x7FFFFFFF;
inline constexpr std::int32_t kFactoryFlagsUnicode = 16;

struct PluginFactoryConfig {
    std::string class_name;
    CreatePluginApp create_app;
    EntryProbe probe;  // handed on to every instance
};

class PluginFactory final : public vst3_abi::IPluginFactory2 {
public:
    explicit PluginFactory(PluginFactoryConfig config);

    vst3_abi::tresult queryInterface(const vst3_abi::TUID iid, void** obj) noexcept override;
    std::uint32_t addRef() noexcept override;
    std::uint32_t release() noexcept override;
    vst3_abi::tresult getFactoryInfo(vst3_abi::PFactoryInfo* info) noexcept override;
    std::int32_t countClasses() noexcept override;
    vst3_abi::tresult getClassInfo(std::int32_t index, vst3_abi::PClassInfo* info) noexcept override;
    vst3_abi::tresult createInstance(vst3_abi::FIDString cid, vst3_abi::FIDString iid, void** obj) noexcept override;
    vst3_abi::tresult getClassInfo2(std::int32_t index, vst3_abi::PClassInfo2* info) noexcept override;

    // The one count of the object, for tests that drive it to its limit.
    std::atomic<std::int64_t>& reference_count() { return references_; }

private:
    ~PluginFactory();
    vst3_abi::tresult create_instance(vst3_abi::FIDString cid, vst3_abi::FIDString iid, void** obj);

    std::atomic<std::int64_t> references_{1};
    PluginFactoryConfig config_;
};

// A new factory with one reference for the caller.
PluginFactory* new_plugin_factory(PluginFactoryConfig config);

// GetPluginFactory's body: a factory whose instances run the player for `identity`; null when
// it cannot be built.
vst3_abi::IPluginFactory* get_plugin_factory(const ProductIdentity& identity) noexcept;

std::int64_t live_plugin_factory_count() noexcept;

}  // namespace player_kit::vst
