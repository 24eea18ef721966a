// Each method of the interfaces a plug-in implements sits in the table slot the ABI gives it: an
// object whose every method answers its own slot number is called through the raw table, the
// way a host built elsewhere calls it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/edit_controller.hpp"
#include "vst3_abi/event_list.hpp"
#include "vst3_abi/parameter_changes.hpp"
#include "vst3_abi/process_context_requirements.hpp"
#include "vst3_abi/process_setup.hpp"

namespace {

using namespace vst3_abi;

// Calls a virtual method by its slot number alone, without the compiler's knowledge of the
// interface. The function type is built from Result and the deduced Args, so each call must pass
// exactly the parameter types of the method in that slot; a mismatch compiles and then misreads
// registers.
template <typename Result, typename... Args>
Result call_slot(void* object, std::size_t slot, Args... args) {
    using Entry = Result (*)(void*, Args...);
    // In the Linux C++ ABI an object with virtual methods starts with a pointer to its table, and
    // that pointer addresses the first virtual function, so slot 0 is table[0].
    auto** table = *static_cast<void***>(object);
    // The object goes first because a method receives its this pointer as a hidden first argument.
    return reinterpret_cast<Entry>(table[slot])(object, args...);
}

// Slots 0 to 2 come from FUnknown, 3 and 4 from the plug-in base, and 5 to 13 are the component's
// own. The order of the overrides here has no effect on the table; the interface headers decide
// it, and the numbers returned here are what they are held to.
class SlotComponent final : public IComponent {
public:
    // Answers its slot number like the rest and leaves the out pointer unwritten, so it is no
    // working query. The tests call from slot 3 on.
    tresult queryInterface(const TUID, void**) override { return 0; }
    // No counting takes place: the objects live on the test's stack and are never released through
    // the interface.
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

// Has no initialize or terminate, so its own methods begin at slot 3, right after FUnknown's.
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
    // The two sample counts return unsigned values, so their calls name std::uint32_t as Result
    // and compare with 6u and 10u.
    std::uint32_t getLatencySamples() override { return 6; }
    tresult setupProcessing(ProcessSetup*) override { return 7; }
    tresult setProcessing(TBool) override { return 8; }
    tresult process(ProcessData*) override { return 9; }
    std::uint32_t getTailSamples() override { return 10; }
};

// If two methods of the interface were swapped, the two calls would return each other's numbers;
// if one were missing, every later call would be off by one.
TEST(InterfaceSlots, ComponentMethodsFollowPluginBase) {
    SlotComponent component;
    // Casting to the interface before void* makes the address that of the interface part, which is
    // where call_slot looks for the table pointer.
    void* obj = static_cast<IComponent*>(&component);
    BusInfo info{};
    char cid[16] = {};
    // Null needs its pointer type spelled out: a bare nullptr would deduce std::nullptr_t as the
    // parameter type instead of FUnknown*.
    EXPECT_EQ(call_slot<tresult>(obj, 3, static_cast<FUnknown*>(nullptr)), 3);
    EXPECT_EQ(call_slot<tresult>(obj, 4), 4);
    // A TUID parameter is really a char pointer, so the slot's function type takes char*.
    EXPECT_EQ(call_slot<tresult>(obj, 5, static_cast<char*>(cid)), 5);
    EXPECT_EQ(call_slot<tresult>(obj, 6, std::int32_t{0}), 6);
    EXPECT_EQ(call_slot<std::int32_t>(obj, 7, kAudio, kInput), 7);
    EXPECT_EQ(call_slot<tresult>(obj, 8, kAudio, kInput, std::int32_t{0}, &info), 8);
    EXPECT_EQ(call_slot<tresult>(obj, 9, static_cast<RoutingInfo*>(nullptr),
                                 static_cast<RoutingInfo*>(nullptr)),
              9);
    // TBool{1} keeps the one-byte parameter type; a plain 1 would deduce int.
    EXPECT_EQ(call_slot<tresult>(obj, 10, kEvent, kOutput, std::int32_t{1}, TBool{1}), 10);
    EXPECT_EQ(call_slot<tresult>(obj, 11, TBool{1}), 11);
    EXPECT_EQ(call_slot<tresult>(obj, 12, static_cast<IBStream*>(nullptr)), 12);
    EXPECT_EQ(call_slot<tresult>(obj, 13, static_cast<IBStream*>(nullptr)), 13);
}

// The null setup and process data are harmless here, as the stubs ignore their arguments and only
// return their numbers.
TEST(InterfaceSlots, AudioProcessorMethodsInOrder) {
    SlotProcessor processor;
    void* obj = static_cast<IAudioProcessor*>(&processor);
    SpeakerArrangement arrangement = 0;
    // Mixes pointers and 32-bit counts in the order of the method's parameters; the null second
    // array goes with a count of 0.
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

// Shares slots 3 and 4 with the component, then differs: setState and getState sit at 6 and 7 here
// but at 12 and 13 there. The same name in two interfaces therefore does not mean the same slot.
class SlotController final : public IEditController {
public:
    tresult queryInterface(const TUID, void**) override { return 0; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    tresult initialize(FUnknown*) override { return 3; }
    tresult terminate() override { return 4; }
    tresult setComponentState(IBStream*) override { return 5; }
    tresult setState(IBStream*) override { return 6; }
    tresult getState(IBStream*) override { return 7; }
    std::int32_t getParameterCount() override { return 8; }
    tresult getParameterInfo(std::int32_t, ParameterInfo*) override { return 9; }
    tresult getParamStringByValue(std::uint32_t, double, String128) override { return 10; }
    tresult getParamValueByString(std::uint32_t, const TChar*, double*) override { return 11; }
    // The integer becomes 12.0. A double comes back in a floating-point register, so the call must
    // name double as Result or it would read an unrelated one.
    double normalizedParamToPlain(std::uint32_t, double) override { return 12; }
    double plainParamToNormalized(std::uint32_t, double) override { return 13; }
    double getParamNormalized(std::uint32_t) override { return 14; }
    tresult setParamNormalized(std::uint32_t, double) override { return 15; }
    tresult setComponentHandler(IComponentHandler*) override { return 16; }
    // A number dressed as a pointer, so this slot can be told apart like the others. It is only
    // compared, never dereferenced.
    IPlugView* createView(FIDString) override { return reinterpret_cast<IPlugView*>(17); }
};

class SlotHandler final : public IComponentHandler {
public:
    tresult queryInterface(const TUID, void**) override { return 0; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    tresult beginEdit(std::uint32_t) override { return 3; }
    tresult performEdit(std::uint32_t, double) override { return 4; }
    tresult endEdit(std::uint32_t) override { return 5; }
    tresult restartComponent(std::int32_t) override { return 6; }
};

class SlotConnection final : public IConnectionPoint {
public:
    tresult queryInterface(const TUID, void**) override { return 0; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    tresult connect(IConnectionPoint*) override { return 3; }
    tresult disconnect(IConnectionPoint*) override { return 4; }
    tresult notify(IMessage*) override { return 5; }
};

// Calls begin at slot 5; initialize and terminate, at 3 and 4, are called in the component test.
TEST(InterfaceSlots, EditControllerMethodsFollowPluginBase) {
    SlotController controller;
    void* obj = static_cast<IEditController*>(&controller);
    ParameterInfo info{};
    String128 text{};
    double value = 0;
    EXPECT_EQ(call_slot<tresult>(obj, 5, static_cast<IBStream*>(nullptr)), 5);
    EXPECT_EQ(call_slot<tresult>(obj, 6, static_cast<IBStream*>(nullptr)), 6);
    EXPECT_EQ(call_slot<tresult>(obj, 7, static_cast<IBStream*>(nullptr)), 7);
    EXPECT_EQ(call_slot<std::int32_t>(obj, 8), 8);
    EXPECT_EQ(call_slot<tresult>(obj, 9, std::int32_t{0}, &info), 9);
    // The text buffer is passed as a pointer, which is what String128 means in a parameter list.
    // 0.5 must stay a double, since floating-point arguments travel in their own registers.
    EXPECT_EQ(call_slot<tresult>(obj, 10, std::uint32_t{1}, 0.5, static_cast<TChar*>(text)), 10);
    EXPECT_EQ(call_slot<tresult>(obj, 11, std::uint32_t{1}, static_cast<const TChar*>(text),
                                 &value),
              11);
    EXPECT_EQ(call_slot<double>(obj, 12, std::uint32_t{1}, 0.5), 12.0);
    EXPECT_EQ(call_slot<double>(obj, 13, std::uint32_t{1}, 0.5), 13.0);
    EXPECT_EQ(call_slot<double>(obj, 14, std::uint32_t{1}), 14.0);
    EXPECT_EQ(call_slot<tresult>(obj, 15, std::uint32_t{1}, 0.5), 15);
    EXPECT_EQ(call_slot<tresult>(obj, 16, static_cast<IComponentHandler*>(nullptr)), 16);
    // The expected value is the same cast of 17 as in the stub, so the two pointers compare equal.
    EXPECT_EQ(call_slot<IPlugView*>(obj, 17, static_cast<const char*>("editor")),
              reinterpret_cast<IPlugView*>(17));
}

// Both interfaces derive from FUnknown alone, so each starts its own methods at slot 3 and the
// numbers repeat; each object is called through its own table.
TEST(InterfaceSlots, HandlerAndConnectionMethodsInOrder) {
    SlotHandler handler;
    void* h = static_cast<IComponentHandler*>(&handler);
    EXPECT_EQ(call_slot<tresult>(h, 3, std::uint32_t{1}), 3);
    EXPECT_EQ(call_slot<tresult>(h, 4, std::uint32_t{1}, 0.5), 4);
    EXPECT_EQ(call_slot<tresult>(h, 5, std::uint32_t{1}), 5);
    EXPECT_EQ(call_slot<tresult>(h, 6, std::int32_t{2}), 6);

    SlotConnection connection;
    void* c = static_cast<IConnectionPoint*>(&connection);
    EXPECT_EQ(call_slot<tresult>(c, 3, static_cast<IConnectionPoint*>(nullptr)), 3);
    EXPECT_EQ(call_slot<tresult>(c, 4, static_cast<IConnectionPoint*>(nullptr)), 4);
    EXPECT_EQ(call_slot<tresult>(c, 5, static_cast<IMessage*>(nullptr)), 5);
}

// One method after FUnknown's three, so its slot is 3. It returns a plain unsigned mask rather
// than a result code, and here the mask is simply the slot number.
class SlotContextRequirements final : public IProcessContextRequirements {
public:
    tresult queryInterface(const TUID, void**) override { return 0; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    std::uint32_t getProcessContextRequirements() override { return 3; }
};

TEST(InterfaceSlots, ContextRequirementsFollowFUnknown) {
    SlotContextRequirements requirements;
    void* obj = static_cast<IProcessContextRequirements*>(&requirements);
    EXPECT_EQ(call_slot<std::uint32_t>(obj, 3), 3u);
    // Project time in quarter notes, tempo and transport state, as the bits are documented.
    EXPECT_EQ(kNeedProjectTimeMusic | kNeedTempo | kNeedTransportState, 0x444u);
}

// This id is checked here and not in the id test's table. Comparing with make_uid alone would miss
// a wrong byte order, since both sides could share it, so the first and last bytes are also
// compared with literals.
TEST(InterfaceSlots, ComponentHandlerIdReadsAsDocumented) {
    const Uid expected = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    EXPECT_EQ(IComponentHandler::iid, expected);
    // The cast matters where char is signed: byte 0x93 would be -109 and, converted for the
    // comparison with 0x93u, would not equal it.
    EXPECT_EQ(static_cast<unsigned char>(IComponentHandler::iid.bytes[0]), 0x93u);
    EXPECT_EQ(static_cast<unsigned char>(IComponentHandler::iid.bytes[15]), 0xC6u);
}

}  // namespace
