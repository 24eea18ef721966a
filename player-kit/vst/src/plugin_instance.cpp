// Identity, counting, IPluginBase, IComponent and the configuration half of IAudioProcessor.
// setupProcessing and process live in audio.cpp, the parameters in controller.cpp, the state in
// state.cpp.
#include "player_kit/vst/plugin_instance.hpp"

#include <cstring>
#include <utility>

#include "player_kit/vst/editor_view.hpp"
#include "player_kit/vst/reference_count.hpp"
#include "player_kit/vst/text.hpp"
#include "vst3_abi/process_setup.hpp"

namespace player_kit::vst {

using namespace vst3_abi;

namespace {

std::atomic<std::int64_t> live_instances{0};

constexpr std::int32_t kMidiChannels = 16;

// The whole bus layout in one test: one audio output and one event output, both at index 0, and no
// inputs. Bus count, bus info and activation all ask here, so a new bus has to be added here
// first.
bool is_output_bus(std::int32_t media_type, std::int32_t direction, std::int32_t index) {
    return index == 0 && direction == kOutput && (media_type == kAudio || media_type == kEvent);
}

}  // namespace

// The link is created with the instance and given to each editor view, which is how shut_down can
// reach the open editors.
PluginInstance::PluginInstance(PluginAppHandle handle, EntryProbe probe)
    : handle_(std::move(handle)), link_(new_controller_link()), probe_(std::move(probe)) {
    live_instances.fetch_add(1);
}

PluginInstance::~PluginInstance() { live_instances.fetch_sub(1); }

// The instance is reference counted, so it is owned through InstanceReleaser and not through a
// plain delete.
std::unique_ptr<PluginInstance, InstanceReleaser> new_plugin_instance(PluginAppHandle handle, EntryProbe probe) {
    return std::unique_ptr<PluginInstance, InstanceReleaser>(new PluginInstance(std::move(handle), std::move(probe)));
}

std::int64_t live_plugin_instance_count() noexcept { return live_instances.load(); }

tresult PluginInstance::queryInterface(const TUID iid, void** obj) noexcept {
    return guard_result(probe_, "queryInterface", [&] {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return kInvalidArgument;
        // Each cast yields the address of a different base, so the pointer must be cast to the
        // interface asked for. FUnknown, IPluginBase and IComponent share one answer, which keeps
        // the identity pointer the same for every query, as hosts compare it.
        void* answer = nullptr;
        if (uid_equals(iid, FUnknown::iid) || uid_equals(iid, IPluginBase::iid) || uid_equals(iid, IComponent::iid))
            answer = static_cast<IComponent*>(this);
        else if (uid_equals(iid, IAudioProcessor::iid))
            answer = static_cast<IAudioProcessor*>(this);
        else if (uid_equals(iid, IEditController::iid))
            answer = static_cast<IEditController*>(this);
        else if (uid_equals(iid, IProcessContextRequirements::iid))
            answer = static_cast<IProcessContextRequirements*>(this);
        if (answer == nullptr) return kNoInterface;
        // Counted only once an interface was found, so a refused query leaves the count unchanged.
        add_reference(references_);
        *obj = answer;
        return kResultOk;
    });
}

std::uint32_t PluginInstance::addRef() noexcept { return reported_count(add_reference(references_)); }

std::uint32_t PluginInstance::release() noexcept {
    const std::int64_t left = drop_reference(references_);
    if (left == 0) {
        // Runs even if the host never called terminate, so editors are closed while the handle and
        // the link still exist.
        shut_down();
        delete this;
    }
    return reported_count(left);
}

// The common way to silence the plug-in, reached from setProcessing, setActive and shut_down. It
// may run several times during one teardown, as it only stores fixed values. The stores are
// relaxed, so a reader on another thread must not rely on their order.
void PluginInstance::stop_processing() noexcept {
    processing_.store(0, std::memory_order_relaxed);
    handle_.reset->store(1, std::memory_order_relaxed);
    handle_.output->live.store(0, std::memory_order_relaxed);
}

void PluginInstance::shut_down() noexcept {
    active_.store(0, std::memory_order_relaxed);
    stop_processing();
    try {
        // Processing is already stopped when the editors close. An exception is swallowed here
        // because it would otherwise end the process in a noexcept function.
        close_all_editors(*link_);
    } catch (...) {
        // The editors and the handler are dropped with the link either way.
    }
}

tresult PluginInstance::initialize(FUnknown*) noexcept {
    return guard_result(probe_, "initialize", [&] {
        // Cleared so that a closing flag left from an earlier terminate does not carry over when
        // the host initializes the same object again.
        link_->closing.store(0, std::memory_order_release);
        return kResultOk;
    });
}

tresult PluginInstance::terminate() noexcept {
    return guard_result(probe_, "terminate", [&] {
        // The object stays alive after this; it is deleted only when the last reference is
        // released.
        shut_down();
        return kResultOk;
    });
}

tresult PluginInstance::getControllerClassId(TUID class_id) noexcept {
    return guard_result(probe_, "getControllerClassId", [&] {
        if (class_id == nullptr) return kInvalidArgument;
        // The parameter is really a pointer, so the size is taken from the type TUID; sizeof
        // class_id would clear only the size of a pointer.
        std::memset(class_id, 0, sizeof(TUID));
        return kResultFalse;  // the component is its own controller
    });
}

// Any mode is accepted and none is stored, as nothing here depends on it.
tresult PluginInstance::setIoMode(std::int32_t) noexcept {
    return guard_result(probe_, "setIoMode", [] { return kResultOk; });
}

// Testing index 0 is enough, because a direction has at most one bus of each type: 1 for audio or
// event output, 0 for any input.
std::int32_t PluginInstance::getBusCount(std::int32_t media_type, std::int32_t direction) noexcept {
    return guard_value<std::int32_t>(probe_, "getBusCount", [&] {
        return is_output_bus(media_type, direction, 0) ? 1 : 0;
    });
}

tresult PluginInstance::getBusInfo(std::int32_t media_type, std::int32_t direction, std::int32_t index,
                                   BusInfo* bus) noexcept {
    return guard_result(probe_, "getBusInfo", [&] {
        // Refused before anything is written, so the host's struct stays untouched on an error.
        if (bus == nullptr || !is_output_bus(media_type, direction, index)) return kInvalidArgument;
        const bool audio = media_type == kAudio;
        bus->media_type = media_type;
        bus->direction = kOutput;
        // The stereo bus has 2 channels; for the event bus the number means MIDI channels, 16 of
        // them.
        bus->channel_count = audio ? 2 : kMidiChannels;
        copy_utf16_field(audio ? "Stereo" : "MIDI", bus->name);
        bus->bus_type = kMain;
        bus->flags = kDefaultActive;
        return kResultOk;
    });
}

tresult PluginInstance::getRoutingInfo(RoutingInfo*, RoutingInfo*) noexcept {
    return guard_result(probe_, "getRoutingInfo", [] { return kNotImplemented; });
}

tresult PluginInstance::activateBus(std::int32_t media_type, std::int32_t direction, std::int32_t index,
                                    TBool state) noexcept {
    return guard_result(probe_, "activateBus", [&] {
        if (!is_output_bus(media_type, direction, index)) return kInvalidArgument;
        // A reference, because an atomic cannot be copied. Any nonzero state is stored as 1.
        auto& flag = media_type == kAudio ? audio_output_active_ : event_output_active_;
        flag.store(state != 0 ? 1 : 0, std::memory_order_relaxed);
        return kResultOk;
    });
}

tresult PluginInstance::setActive(TBool state) noexcept {
    return guard_result(probe_, "setActive", [&] {
        if (state != 0) {
            // With max_block_ at 0 there is no block size to render with, so activation is refused
            // until one is set.
            if (max_block_.load(std::memory_order_relaxed) == 0) return kResultFalse;
            active_.store(1, std::memory_order_relaxed);
            return kResultOk;
        }
        // Once this is cleared, setProcessing refuses to start again until the next activation.
        active_.store(0, std::memory_order_relaxed);
        stop_processing();
        return kResultOk;
    });
}

tresult PluginInstance::setBusArrangements(SpeakerArrangement*, std::int32_t input_count, SpeakerArrangement* outputs,
                                           std::int32_t output_count) noexcept {
    return guard_result(probe_, "setBusArrangements", [&] {
        // The one layout taken is no inputs and a single stereo output. The null and count tests
        // stand before outputs[0], so the array is read only when it has an entry. Any other
        // request gets kResultFalse and changes nothing.
        const bool stereo_out = outputs != nullptr && input_count == 0 && output_count == 1 && outputs[0] == kStereo;
        return stereo_out ? kResultOk : kResultFalse;
    });
}

tresult PluginInstance::getBusArrangement(std::int32_t direction, std::int32_t index,
                                          SpeakerArrangement* arrangement) noexcept {
    return guard_result(probe_, "getBusArrangement", [&] {
        if (direction != kOutput || index != 0 || arrangement == nullptr) return kInvalidArgument;
        *arrangement = kStereo;
        return kResultOk;
    });
}

// Only 32-bit samples are accepted; any other size gets kResultFalse.
tresult PluginInstance::canProcessSampleSize(std::int32_t symbolic_sample_size) noexcept {
    return guard_result(probe_, "canProcessSampleSize",
                        [&] { return symbolic_sample_size == kSample32 ? kResultOk : kResultFalse; });
}

std::uint32_t PluginInstance::getLatencySamples() noexcept {
    return guard_value<std::uint32_t>(probe_, "getLatencySamples", [] { return 0u; });
}

tresult PluginInstance::setProcessing(TBool state) noexcept {
    return guard_result(probe_, "setProcessing", [&] {
        if (state != 0) {
            // The host must activate first: setActive(1), then setProcessing(1). Stopping is
            // accepted in any state.
            if (active_.load(std::memory_order_relaxed) == 0) return kResultFalse;
            processing_.store(1, std::memory_order_relaxed);
            return kResultOk;
        }
        stop_processing();
        return kResultOk;
    });
}

// At 48000 Hz the answer is 96000 samples; while the sample rate is still 0, so is the tail.
std::uint32_t PluginInstance::getTailSamples() noexcept {
    // Two seconds of release once there is a renderer.
    return guard_value<std::uint32_t>(probe_, "getTailSamples",
                                      [&] { return 2 * sample_rate_.load(std::memory_order_relaxed); });
}

std::uint32_t PluginInstance::getProcessContextRequirements() noexcept {
    return guard_value<std::uint32_t>(probe_, "getProcessContextRequirements", [] { return kContextRequirements; });
}

IPlugView* PluginInstance::createView(FIDString name) noexcept {
    // The return type is spelled out because the lambda returns both nullptr and a view pointer,
    // which cannot be deduced to one type.
    return guard_value<IPlugView*>(probe_, "createView", [&]() -> IPlugView* {
        if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
        // The view shares the handle and the link with this instance, so closing the editors
        // through the link reaches it.
        PluginEditorView* view = new_plugin_editor_view(handle_, link_);
        return view ? view->view() : nullptr;
    });
}

}  // namespace player_kit::vst
