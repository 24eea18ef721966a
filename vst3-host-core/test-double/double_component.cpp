#include "double_component.hpp"

#include <atomic>
#include <bit>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_host/test_double/recorder.hpp"

namespace test_double_module {
namespace {

namespace recorder = vst3_host::test_double;
using namespace vst3_abi;

std::string arrangement_list(const SpeakerArrangement* arrangements, std::int32_t count) {
    if (arrangements == nullptr) return "null/" + std::to_string(count);
    std::string text = "[";
    for (std::int32_t i = 0; i < count; ++i) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%s0x%llx", i > 0 ? " " : "",
                      static_cast<unsigned long long>(arrangements[i]));
        text += hex;
    }
    return text + "]/" + std::to_string(count);
}

const char* direction_name(std::int32_t direction) {
    return direction == kInput ? "Input" : direction == kOutput ? "Output" : "?";
}

class Component final : public IComponent, public IAudioProcessor {
public:
    explicit Component(recorder::ComponentSwitches switches) : switches_(std::move(switches)) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (uid_equals(iid, FUnknown::iid) || uid_equals(iid, IPluginBase::iid) ||
            uid_equals(iid, IComponent::iid))
            *obj = static_cast<IComponent*>(this);
        else if (uid_equals(iid, IAudioProcessor::iid))
            *obj = static_cast<IAudioProcessor*>(this);
        else
            return kNoInterface;
        ++references_;
        return kResultOk;
    }
    std::uint32_t addRef() override { return ++references_; }
    std::uint32_t release() override {
        const std::uint32_t left = --references_;
        if (left == 0) {
            recorder::record("component release");
            delete this;
        }
        return left;
    }

    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult getControllerClassId(TUID) override { return kNotImplemented; }
    tresult setIoMode(std::int32_t) override { return kResultOk; }

    std::int32_t getBusCount(std::int32_t media, std::int32_t direction) override {
        const auto* count = count_override(media, direction);
        if (count != nullptr && count->has_value()) return **count;
        const auto* buses = bus_list(media, direction);
        return buses == nullptr ? 0 : static_cast<std::int32_t>(buses->size());
    }

    tresult getBusInfo(std::int32_t media, std::int32_t direction, std::int32_t index,
                       BusInfo* info) override {
        const recorder::BusSwitches* bus = find_bus(media, direction, index);
        if (bus == nullptr || info == nullptr) return kInvalidArgument;
        if (bus->info_result != kResultOk) return bus->info_result;
        info->media_type = bus->reported_media.value_or(media);
        info->direction = bus->reported_direction.value_or(direction);
        info->channel_count = bus->channel_count;
        for (std::size_t i = 0; i < bus->name.size() && i < 128; ++i)
            info->name[i] = static_cast<char16_t>(static_cast<unsigned char>(bus->name[i]));
        info->bus_type = bus->bus_type;
        info->flags = bus->flags;
        return kResultOk;
    }

    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return kNotImplemented; }

    tresult activateBus(std::int32_t media, std::int32_t direction, std::int32_t index,
                        TBool state) override {
        recorder::record(std::string("activateBus(") + (media == kAudio ? "audio" : "event") +
                         ", " + direction_name(direction) + ", " + std::to_string(index) + ", " +
                         std::to_string(state) + ")");
        const recorder::BusSwitches* bus = find_bus(media, direction, index);
        return bus == nullptr ? kInvalidArgument : bus->activate_result;
    }

    tresult setActive(TBool state) override {
        recorder::record("setActive(" + std::to_string(state) + ")");
        if (state != 0 && switches_.activation_adds_output_bus)
            switches_.audio_outputs.push_back(recorder::BusSwitches{});
        return kResultOk;
    }
    tresult setState(IBStream*) override { return kNotImplemented; }
    tresult getState(IBStream*) override { return kNotImplemented; }

    tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t input_count,
                               SpeakerArrangement* outputs, std::int32_t output_count) override {
        recorder::record("setBusArrangements(in " + arrangement_list(inputs, input_count) +
                         ", out " + arrangement_list(outputs, output_count) + ")");
        using Answer = recorder::ArrangementAnswer;
        switch (switches_.arrangement_answer) {
            case Answer::RefuseAndKeep: return kResultFalse;
            case Answer::InvalidArgument: return kInvalidArgument;
            case Answer::Accept:
            case Answer::ChangeBusCounts: break;
        }
        take(switches_.audio_inputs, inputs, input_count);
        take(switches_.audio_outputs, outputs, output_count);
        if (switches_.arrangement_answer == Answer::ChangeBusCounts)
            switches_.audio_outputs.push_back(recorder::BusSwitches{});
        return kResultOk;
    }

    tresult getBusArrangement(std::int32_t direction, std::int32_t index,
                              SpeakerArrangement* arrangement) override {
        const recorder::BusSwitches* bus = find_bus(kAudio, direction, index);
        if (bus == nullptr || arrangement == nullptr) return kInvalidArgument;
        if (!bus->arrangement) return kNotImplemented;
        *arrangement = *bus->arrangement;
        return kResultOk;
    }

    tresult canProcessSampleSize(std::int32_t size) override {
        return size == 0 ? kResultOk : kResultFalse;
    }
    std::uint32_t getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup*) override { return kResultOk; }
    tresult setProcessing(TBool) override { return kResultOk; }
    tresult process(ProcessData*) override { return kResultOk; }
    std::uint32_t getTailSamples() override { return 0; }

private:
    using Buses = std::vector<recorder::BusSwitches>;

    Buses* bus_list(std::int32_t media, std::int32_t direction) {
        if (direction != kInput && direction != kOutput) return nullptr;
        if (media == kAudio)
            return direction == kInput ? &switches_.audio_inputs : &switches_.audio_outputs;
        if (media == kEvent)
            return direction == kInput ? &switches_.event_inputs : &switches_.event_outputs;
        return nullptr;
    }
    std::optional<std::int32_t>* count_override(std::int32_t media, std::int32_t direction) {
        if (direction != kInput && direction != kOutput) return nullptr;
        if (media == kAudio)
            return direction == kInput ? &switches_.audio_input_count
                                       : &switches_.audio_output_count;
        if (media == kEvent)
            return direction == kInput ? &switches_.event_input_count
                                       : &switches_.event_output_count;
        return nullptr;
    }
    const recorder::BusSwitches* find_bus(std::int32_t media, std::int32_t direction,
                                          std::int32_t index) {
        const Buses* buses = bus_list(media, direction);
        if (buses == nullptr || index < 0 || static_cast<std::size_t>(index) >= buses->size())
            return nullptr;
        return &(*buses)[static_cast<std::size_t>(index)];
    }
    static void take(Buses& buses, const SpeakerArrangement* arrangements, std::int32_t count) {
        for (std::int32_t i = 0; i < count && static_cast<std::size_t>(i) < buses.size(); ++i) {
            buses[static_cast<std::size_t>(i)].arrangement = arrangements[i];
            buses[static_cast<std::size_t>(i)].channel_count = std::popcount(arrangements[i]);
        }
    }

    recorder::ComponentSwitches switches_;
    std::atomic<std::uint32_t> references_{1};
};

}  // namespace

tresult create_component(const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    auto* component = new Component(recorder::switches().component);
    const tresult result = component->queryInterface(iid, obj);
    component->release();  // the query's reference is the caller's
    return result;
}

}  // namespace test_double_module
