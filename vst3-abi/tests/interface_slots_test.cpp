// Each method of the interfaces a plug-in implements sits in the table slot the ABI gives it: an
// object whose every method answers its own slot number is called through the raw table, the
// way a host built elsewhere calls it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/event_list.hpp"
#include "vst3_abi/parameter_changes.hpp"

namespace {

using namespace vst3_abi;

template <typename Result, typename... Args>
Result call_slot(void* object, std::size_t slot, Args... args) {
    using Entry = Result (*)(void*, Args...);
    auto** table = *static_cast<void***>(object);
    return reinterpret_cast<Entry>(table[slot])(object, args...);
}

class SlotComponent final : public IComponent {
public:
    tresult queryInterface(const TUID, void**) override { return 0; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    tresult initialize(FUnknown*) override { return 3; }
    tresult terminate() override { return 4; }
    tresult getControllerClassId(TUID) override { return 5; }
    tresult setIoMode(std::int32_t) override { return 6; }
    std::int32_t getBusCount(std::int32_t, std::int32_t) override { return 7; }
    tresult getBusInfo(std::int32_t, std::int32_t, std::int32_t, BusInfo*) override { return 8; }
    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return 9; }
    tresult activateBus(std::int32_t, std::int32_t, std::int32_t, TBool) override { return 10; }
    tresult setActive(TBool) override { return 11; }
    tresult setState(IBStream*) override { return 12; }
    tresult getState(IBStream*) override { return 13; }
};

class SlotProcessor final : public IAudioProcessor {
public:
    tresult queryInterface(const TUID, void**) override { return 0; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    tresult setBusArrangements(SpeakerArrangement*, std::int32_t, SpeakerArrangement*,
                               std::int32_t) override {
        return 3;
    }
    tresult getBusArrangement(std::int32_t, std::int32_t, SpeakerArrangement*) override {
        return 4;
    }
    tresult canProcessSampleSize(std::int32_t) override { return 5; }
    std::uint32_t getLatencySamples() override { return 6; }
    tresult setupProcessing(ProcessSetup*) override { return 7; }
    tresult setProcessing(TBool) override { return 8; }
    tresult process(ProcessData*) override { return 9; }
    std::uint32_t getTailSamples() override { return 10; }
};

TEST(InterfaceSlots, ComponentMethodsFollowPluginBase) {
    SlotComponent component;
    void* obj = static_cast<IComponent*>(&component);
    BusInfo info{};
    char cid[16] = {};
    EXPECT_EQ(call_slot<tresult>(obj, 3, static_cast<FUnknown*>(nullptr)), 3);
    EXPECT_EQ(call_slot<tresult>(obj, 4), 4);
    EXPECT_EQ(call_slot<tresult>(obj, 5, static_cast<char*>(cid)), 5);
    EXPECT_EQ(call_slot<tresult>(obj, 6, std::int32_t{0}), 6);
    EXPECT_EQ(call_slot<std::int32_t>(obj, 7, kAudio, kInput), 7);
    EXPECT_EQ(call_slot<tresult>(obj, 8, kAudio, kInput, std::int32_t{0}, &info), 8);
    EXPECT_EQ(call_slot<tresult>(obj, 9, static_cast<RoutingInfo*>(nullptr),
                                 static_cast<RoutingInfo*>(nullptr)),
              9);
    EXPECT_EQ(call_slot<tresult>(obj, 10, kEvent, kOutput, std::int32_t{1}, TBool{1}), 10);
    EXPECT_EQ(call_slot<tresult>(obj, 11, TBool{1}), 11);
    EXPECT_EQ(call_slot<tresult>(obj, 12, static_cast<IBStream*>(nullptr)), 12);
    EXPECT_EQ(call_slot<tresult>(obj, 13, static_cast<IBStream*>(nullptr)), 13);
}

TEST(InterfaceSlots, AudioProcessorMethodsInOrder) {
    SlotProcessor processor;
    void* obj = static_cast<IAudioProcessor*>(&processor);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(call_slot<tresult>(obj, 3, &arrangement, std::int32_t{1},
                                 static_cast<SpeakerArrangement*>(nullptr), std::int32_t{0}),
              3);
    EXPECT_EQ(call_slot<tresult>(obj, 4, kInput, std::int32_t{0}, &arrangement), 4);
    EXPECT_EQ(call_slot<tresult>(obj, 5, std::int32_t{0}), 5);
    EXPECT_EQ(call_slot<std::uint32_t>(obj, 6), 6u);
    EXPECT_EQ(call_slot<tresult>(obj, 7, static_cast<ProcessSetup*>(nullptr)), 7);
    EXPECT_EQ(call_slot<tresult>(obj, 8, TBool{1}), 8);
    EXPECT_EQ(call_slot<tresult>(obj, 9, static_cast<ProcessData*>(nullptr)), 9);
    EXPECT_EQ(call_slot<std::uint32_t>(obj, 10), 10u);
}

}  // namespace
