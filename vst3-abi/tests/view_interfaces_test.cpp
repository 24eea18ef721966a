// The editor view, plug frame and run-loop interfaces keep their methods in the table slots the
// ABI gives them: objects whose methods answer their own slot number are called through the raw
// table, the way a plug-in or host built elsewhere calls them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "vst3_abi/plug_view.hpp"
#include "vst3_abi/run_loop.hpp"

namespace {

using namespace vst3_abi;

// Reads the table pointer at the start of the object and calls the chosen entry with the object as
// this. Arguments are deduced by value, so a string literal arrives as const char*, which is what
// FIDString is.
template <typename Result, typename... Args>
Result call_slot(void* object, std::size_t slot, Args... args) {
    using Entry = Result (*)(void*, Args...);
    auto** table = *static_cast<void***>(object);
    return reinterpret_cast<Entry>(table[slot])(object, args...);
}

// Twelve methods of its own follow FUnknown's three, filling slots 3 to 14. Each returns a
// different number, so a failed check shows which method was reached instead.
class SlotView final : public IPlugView {
public:
    tresult queryInterface(const TUID, void**) override { return 0; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    tresult isPlatformTypeSupported(FIDString) override { return 3; }
    tresult attached(void*, FIDString) override { return 4; }
    tresult removed() override { return 5; }
    tresult onWheel(float) override { return 6; }
    tresult onKeyDown(char16_t, std::int16_t, std::int16_t) override { return 7; }
    tresult onKeyUp(char16_t, std::int16_t, std::int16_t) override { return 8; }
    tresult getSize(ViewRect*) override { return 9; }
    tresult onSize(ViewRect*) override { return 10; }
    tresult onFocus(TBool) override { return 11; }
    tresult setFrame(IPlugFrame*) override { return 12; }
    tresult canResize() override { return 13; }
    tresult checkSizeConstraint(ViewRect*) override { return 14; }
};

// Registering and unregistering stand side by side for each kind of handler: events at 3 and 4,
// timers at 5 and 6. The stubs keep no list, so null handlers can be passed.
class SlotRunLoop final : public IRunLoop {
public:
    tresult queryInterface(const TUID, void**) override { return 0; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    tresult registerEventHandler(IEventHandler*, std::int32_t) override { return 3; }
    tresult unregisterEventHandler(IEventHandler*) override { return 4; }
    tresult registerTimer(ITimerHandler*, std::uint64_t) override { return 5; }
    tresult unregisterTimer(ITimerHandler*) override { return 6; }
};

class SlotFrame final : public IPlugFrame {
public:
    tresult queryInterface(const TUID, void**) override { return 0; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    tresult resizeView(IPlugView*, ViewRect*) override { return 3; }
};

// The scale interface and the plug frame each add one method, so both answer 3.
class SlotScale final : public IPlugViewContentScaleSupport {
public:
    tresult queryInterface(const TUID, void**) override { return 0; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 2; }
    tresult setContentScaleFactor(float) override { return 3; }
};

// The object's address is passed directly as void*: with a single chain of bases, the table
// pointer sits at the start of the object.
TEST(ViewInterfaces, ViewMethodsSitInSlotsThreeToFourteen) {
    SlotView view;
    ViewRect rect;
    EXPECT_EQ(call_slot<tresult>(&view, 3, "X11EmbedWindowID"), 3);
    EXPECT_EQ(call_slot<tresult>(&view, 4, static_cast<void*>(nullptr), "X11EmbedWindowID"), 4);
    EXPECT_EQ(call_slot<tresult>(&view, 5), 5);
    // The f suffix is needed: 1.5 would deduce double, and the callee would read only half of its
    // bits as a float.
    EXPECT_EQ(call_slot<tresult>(&view, 6, 1.5f), 6);
    // The u prefix and the int16_t braces give the exact parameter types, where plain literals
    // would deduce char and int.
    EXPECT_EQ(call_slot<tresult>(&view, 7, u'a', std::int16_t{1}, std::int16_t{2}), 7);
    EXPECT_EQ(call_slot<tresult>(&view, 8, u'a', std::int16_t{1}, std::int16_t{2}), 8);
    // These three slots all take one ViewRect pointer, so one loop serves them. The slot is
    // converted to tresult to match the type returned.
    for (std::size_t slot : {9u, 10u, 14u}) EXPECT_EQ(call_slot<tresult>(&view, slot, &rect), tresult(slot));
    EXPECT_EQ(call_slot<tresult>(&view, 11, TBool{1}), 11);
    EXPECT_EQ(call_slot<tresult>(&view, 12, static_cast<IPlugFrame*>(nullptr)), 12);
    EXPECT_EQ(call_slot<tresult>(&view, 13), 13);
}

TEST(ViewInterfaces, FrameScaleAndRunLoopMethodsInOrder) {
    SlotFrame frame;
    SlotScale scale;
    SlotRunLoop loop;
    EXPECT_EQ(call_slot<tresult>(&frame, 3, static_cast<IPlugView*>(nullptr),
                                 static_cast<ViewRect*>(nullptr)),
              3);
    EXPECT_EQ(call_slot<tresult>(&scale, 3, 2.0f), 3);
    // The plain 7 deduces int, which is std::int32_t on Linux, so it needs no cast.
    EXPECT_EQ(call_slot<tresult>(&loop, 3, static_cast<IEventHandler*>(nullptr), 7), 3);
    EXPECT_EQ(call_slot<tresult>(&loop, 4, static_cast<IEventHandler*>(nullptr)), 4);
    // The timer interval is 64 bits wide, so the literal must be too.
    EXPECT_EQ(call_slot<tresult>(&loop, 5, static_cast<ITimerHandler*>(nullptr), std::uint64_t{16}), 5);
    EXPECT_EQ(call_slot<tresult>(&loop, 6, static_cast<ITimerHandler*>(nullptr)), 6);
}

// Counts the characters before the terminating null. The name used in the view test,
// X11EmbedWindowID, gives 3 + 5 + 6 + 2 = 16.
TEST(ViewInterfaces, PlatformTypeIsSixteenBytesExactly) {
    EXPECT_EQ(std::char_traits<char>::length(kPlatformTypeX11EmbedWindowID), 16u);
}

}  // namespace
