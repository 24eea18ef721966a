// One instance of the plug-in's class: the audio component and its edit controller in a single
// object, boxing the player application. One reference count serves all its interfaces; FUnknown
// and IPluginBase answer the IComponent pointer.
//
//   auto instance = new_plugin_instance(*create_plugin_app(identity), {});
//   vst3_abi::FUnknown* object = instance.release()->identity();   // count 1, owned by the caller
//
// Every entry is noexcept and catches everything its body throws. What process reads on the
// audio thread is atomic; the renderer slot is guarded by the renderer lock, which process only
// ever tries.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "player_kit/vst/controller_link.hpp"
#include "player_kit/vst/entry_guard.hpp"
#include "player_kit/vst/plugin_app.hpp"
#include "player_kit/vst/plugin_renderer.hpp"
#include "support/poisonable_mutex.hpp"
#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/edit_controller.hpp"
#include "vst3_abi/process_context_requirements.hpp"

namespace player_kit::vst {

// Project time in quarter notes, tempo and transport state.
inline constexpr std::uint32_t kContextRequirements =
    vst3_abi::kNeedProjectTimeMusic | vst3_abi::kNeedTempo | vst3_abi::kNeedTransportState;

class PluginInstance final : public vst3_abi::IComponent,
                             public vst3_abi::IAudioProcessor,
                             public vst3_abi::IEditController,
                             public vst3_abi::IProcessContextRequirements {
public:
    PluginInstance(PluginAppHandle handle, EntryProbe probe);
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    vst3_abi::FUnknown* identity() noexcept { return static_cast<vst3_abi::IComponent*>(this); }

    // FUnknown, on every interface.
    vst3_abi::tresult queryInterface(const vst3_abi::TUID iid, void** obj) noexcept override;
    std::uint32_t addRef() noexcept override;
    std::uint32_t release() noexcept override;

    // IPluginBase, through IComponent and IEditController alike.
    vst3_abi::tresult initialize(vst3_abi::FUnknown* context) noexcept override;
    vst3_abi::tresult terminate() noexcept override;

    // IComponent.
    vst3_abi::tresult getControllerClassId(vst3_abi::TUID class_id) noexcept override;
    vst3_abi::tresult setIoMode(std::int32_t mode) noexcept override;
    std::int32_t getBusCount(std::int32_t media_type, std::int32_t direction) noexcept override;
    vst3_abi::tresult getBusInfo(std::int32_t media_type, std::int32_t direction, std::int32_t index,
                                 vst3_abi::BusInfo* bus) noexcept override;
    vst3_abi::tresult getRoutingInfo(vst3_abi::RoutingInfo* in_info, vst3_abi::RoutingInfo* out_info) noexcept override;
    vst3_abi::tresult activateBus(std::int32_t media_type, std::int32_t direction, std::int32_t index,
                                  vst3_abi::TBool state) noexcept override;
    vst3_abi::tresult setActive(vst3_abi::TBool state) noexcept override;
    // IComponent and IEditController: the one state of the object.
    vst3_abi::tresult setState(vst3_abi::IBStream* state) noexcept override;
    vst3_abi::tresult getState(vst3_abi::IBStream* state) noexcept override;

    // IAudioProcessor.
    vst3_abi::tresult setBusArrangements(vst3_abi::SpeakerArrangement* inputs, std::int32_t input_count,
                                         vst3_abi::SpeakerArrangement* outputs,
                                         std::int32_t output_count) noexcept override;
    vst3_abi::tresult getBusArrangement(std::int32_t direction, std::int32_t index,
                                        vst3_abi::SpeakerArrangement* arrangement) noexcept override;
    vst3_abi::tresult canProcessSampleSize(std::int32_t symbolic_sample_size) noexcept override;
    std::uint32_t getLatencySamples() noexcept override;
    vst3_abi::tresult setupProcessing(vst3_abi::ProcessSetup* setup) noexcept override;
    vst3_abi::tresult setProcessing(vst3_abi::TBool state) noexcept override;
    vst3_abi::tresult process(vst3_abi::ProcessData* data) noexcept override;
    std::uint32_t getTailSamples() noexcept override;

    // IEditController.
    vst3_abi::tresult setComponentState(vst3_abi::IBStream* state) noexcept override;
    std::int32_t getParameterCount() noexcept override;
    vst3_abi::tresult getParameterInfo(std::int32_t index, vst3_abi::ParameterInfo* info) noexcept override;
    vst3_abi::tresult getParamStringByValue(std::uint32_t id, double value_normalized,
                                            vst3_abi::String128 string) noexcept override;
    vst3_abi::tresult getParamValueByString(std::uint32_t id, const vst3_abi::TChar* string,
                                            double* value_normalized) noexcept override;
    double normalizedParamToPlain(std::uint32_t id, double value_normalized) noexcept override;
    double plainParamToNormalized(std::uint32_t id, double plain_value) noexcept override;
    double getParamNormalized(std::uint32_t id) noexcept override;
    vst3_abi::tresult setParamNormalized(std::uint32_t id, double value) noexcept override;
    vst3_abi::tresult setComponentHandler(vst3_abi::IComponentHandler* handler) noexcept override;
    vst3_abi::IPlugView* createView(vst3_abi::FIDString name) noexcept override;

    // IProcessContextRequirements.
    std::uint32_t getProcessContextRequirements() noexcept override;

    // For tests: the one count, and the state the entries keep.
    std::atomic<std::int64_t>& reference_count() { return references_; }
    const PluginAppHandle& app_handle() const { return handle_; }
    const std::shared_ptr<ControllerLink>& controller_link() const { return link_; }
    bool active() const { return active_.load(std::memory_order_relaxed) != 0; }
    bool processing() const { return processing_.load(std::memory_order_relaxed) != 0; }
    support::PoisonableMutex& renderer_lock() { return renderer_lock_; }

private:
    ~PluginInstance();
    void stop_processing() noexcept;
    void shut_down() noexcept;
    vst3_abi::tresult setup_processing(const vst3_abi::ProcessSetup* setup);
    vst3_abi::tresult process_block(vst3_abi::ProcessData& data);
    vst3_abi::tresult save_plugin_state(vst3_abi::IBStream* stream);
    vst3_abi::tresult restore_plugin_state(vst3_abi::IBStream* stream);

    std::atomic<std::int64_t> references_{1};
    PluginAppHandle handle_;
    std::shared_ptr<ControllerLink> link_;
    support::PoisonableMutex renderer_lock_;
    std::optional<PluginRenderer> renderer_;
    std::atomic<std::uint32_t> max_block_{0};
    std::atomic<std::uint32_t> sample_rate_{0};
    std::atomic<std::uint8_t> active_{0};
    std::atomic<std::uint8_t> processing_{0};
    std::atomic<std::uint8_t> audio_output_active_{1};
    std::atomic<std::uint8_t> event_output_active_{1};
    EntryProbe probe_;
};

// A new instance with one reference, owned by the returned pointer until released into a host.
struct InstanceReleaser {
    void operator()(PluginInstance* instance) const noexcept { instance->release(); }
};
std::unique_ptr<PluginInstance, InstanceReleaser> new_plugin_instance(PluginAppHandle handle, EntryProbe probe = {});

std::int64_t live_plugin_instance_count() noexcept;

}  // namespace player_kit::vst
