// Every host object method called through its table slot, as a plug-in built elsewhere calls it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "raw_slots.hpp"
#include "vst3_host/com/host_application.hpp"
#include "vst3_host/com/host_message.hpp"
#include "vst3_host/com/memory_stream.hpp"

namespace {

using namespace vst3_abi;

// Calls the stream, host application, message and attribute list by table position, which pins
// down the order of their virtual methods. Slots 0 to 2 are query, addRef and release in each
// table, and an interface's own methods begin at slot 3. call_slot builds the function type from
// the arguments it is given, so the casts and explicit integer widths must match the real
// signatures.
TEST(RawSlots, MemoryStreamSlotsAreReadWriteSeekTell) {
    auto stream = vst3_host::new_memory_stream();
    // The cast to the interface comes first because call_slot reads the table pointer at exactly
    // this address.
    void* obj = static_cast<IBStream*>(stream.get());

    void* same = nullptr;
    ASSERT_EQ(call_slot<tresult>(obj, 0, static_cast<const char*>(IBStream::iid), &same),
              kResultOk);
    EXPECT_EQ(same, obj);
    // The smart pointer holds one reference and the query above added another, so this one is the
    // third. The two releases bring the count back to 1, the one the smart pointer gives up
    // itself.
    EXPECT_EQ(call_slot<std::uint32_t>(obj, 1), 3u);  // addRef
    EXPECT_EQ(call_slot<std::uint32_t>(obj, 2), 2u);  // release
    EXPECT_EQ(call_slot<std::uint32_t>(obj, 2), 1u);

    char data[4] = {'a', 'b', 'c', 'd'};
    std::int32_t count = 0;
    EXPECT_EQ(call_slot<tresult>(obj, 4, static_cast<void*>(data), std::int32_t{4}, &count),
              kResultOk);
    EXPECT_EQ(count, 4);
    std::int64_t result = -1;
    EXPECT_EQ(call_slot<tresult>(obj, 5, std::int64_t{1}, std::int32_t{kIBSeekSet}, &result),
              kResultOk);
    EXPECT_EQ(result, 1);
    std::int64_t pos = -1;
    EXPECT_EQ(call_slot<tresult>(obj, 6, &pos), kResultOk);
    EXPECT_EQ(pos, 1);
    char back[3] = {};
    // After the seek to 1, three bytes are left of "abcd", so the read returns "bcd".
    EXPECT_EQ(call_slot<tresult>(obj, 3, static_cast<void*>(back), std::int32_t{3}, &count),
              kResultOk);
    EXPECT_EQ(std::string(back, 3), "bcd");
}

TEST(RawSlots, HostApplicationSlotsOnBothTables) {
    auto host = vst3_host::new_host_application("Tessaly");
    void* first = static_cast<IHostApplication*>(host.get());
    // One object carries two interface tables, and each cast gives the address of its own. Using
    // the first address for the second interface would call the wrong methods.
    void* second = static_cast<IPlugInterfaceSupport*>(host.get());

    char16_t name[128];
    EXPECT_EQ(call_slot<tresult>(first, 3, static_cast<char16_t*>(name)), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Tessaly");

    Uid message = IMessage::iid;
    void* created = nullptr;
    ASSERT_EQ(call_slot<tresult>(first, 4, message.bytes.data(), message.bytes.data(), &created),
              kResultOk);
    ASSERT_NE(created, nullptr);
    // Release returns 0, so the created message came with exactly one reference and that belonged
    // to the caller.
    EXPECT_EQ(call_slot<std::uint32_t>(created, 2), 0u);

    EXPECT_EQ(call_slot<tresult>(second, 3, static_cast<const char*>(kIMidiMapping2Iid)),
              kResultTrue);
    EXPECT_EQ(call_slot<tresult>(second, 3, static_cast<const char*>(kIComponentHandler2Iid)),
              kResultFalse);
    // The second table's FUnknown slots reach the same object and count.
    void* via_second = nullptr;
    // Asking either table for FUnknown must give the same address, because that address is how
    // COM-style code tells whether two interfaces belong to one object.
    ASSERT_EQ(call_slot<tresult>(second, 0, static_cast<const char*>(FUnknown::iid), &via_second),
              kResultOk);
    EXPECT_EQ(via_second, first);
    // Gives back the reference from the query through the other table; the remaining 1 is the host
    // pointer's own, so both tables share one count.
    EXPECT_EQ(call_slot<std::uint32_t>(second, 2), 1u);
}

TEST(RawSlots, MessageAndAttributeListSlots) {
    auto message = vst3_host::new_host_message();
    void* obj = static_cast<IMessage*>(message.get());
    call_slot<void>(obj, 4, "note on");
    EXPECT_STREQ(call_slot<const char*>(obj, 3), "note on");
    void* list = call_slot<IAttributeList*>(obj, 5);
    ASSERT_EQ(list, message->getAttributes());

    // From slot 3 on, setters and getters alternate by type: integer, float, string and binary,
    // ending at slot 10.
    EXPECT_EQ(call_slot<tresult>(list, 3, "i", std::int64_t{-7}), kResultOk);
    std::int64_t i = 0;
    EXPECT_EQ(call_slot<tresult>(list, 4, "i", &i), kResultOk);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(call_slot<tresult>(list, 5, "f", 0.5), kResultOk);
    double f = 0;
    EXPECT_EQ(call_slot<tresult>(list, 6, "f", &f), kResultOk);
    EXPECT_EQ(f, 0.5);
    EXPECT_EQ(call_slot<tresult>(list, 7, "s", static_cast<const char16_t*>(u"hey")), kResultOk);
    char16_t s[8];
    // The size is in bytes, not characters: 8 elements of 2 bytes make 16.
    EXPECT_EQ(call_slot<tresult>(list, 8, "s", static_cast<char16_t*>(s), std::uint32_t{16}),
              kResultOk);
    EXPECT_EQ(std::u16string(s), u"hey");
    const std::uint8_t blob[2] = {9, 8};
    EXPECT_EQ(call_slot<tresult>(list, 9, "b", static_cast<const void*>(blob), std::uint32_t{2}),
              kResultOk);
    const void* data = nullptr;
    std::uint32_t size = 0;
    // Unlike the string getter, this one hands back a pointer and a size instead of filling the
    // caller's buffer.
    EXPECT_EQ(call_slot<tresult>(list, 10, "b", &data, &size), kResultOk);
    EXPECT_EQ(size, 2u);
}

}  // namespace
