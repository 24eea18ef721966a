/*
 * Checks the objects a host hands to a plug-in: an application object that gives its name, creates
 * messages and says which interfaces the host uses, and the messages and attribute lists that
 * carry data. A message lends out its one attribute list without adding a reference. Attribute
 * lists keep integers, floats, strings and binaries apart, even under the same id. Result codes
 * tell a bad argument, an absent value and a refused interface from one another. Some output
 * buffers and pointers are preset to a marker so that a write, or the lack of one, can be seen.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vst3_abi/ibstream.hpp"
#include "vst3_host/com/host_application.hpp"
#include "vst3_host/com/host_attribute_list.hpp"
#include "vst3_host/com/host_message.hpp"

namespace {

using namespace vst3_abi;
using vst3_host::new_host_application;
using vst3_host::new_host_attribute_list;
using vst3_host::new_host_message;

std::u16string name_of(IHostApplication& host) {
    String128 name;
    // The marker lets the loop below tell units that getName cleared from units it never wrote.
    // Returning the array then copies up to the first zero.
    std::fill(std::begin(name), std::end(name), u'#');
    EXPECT_EQ(host.getName(name), kResultOk);
    for (std::size_t i = std::char_traits<char16_t>::length(name); i < 128; ++i)
        EXPECT_EQ(name[i], 0) << "unit " << i << " is not cleared";
    return name;
}

TEST(HostApplication, GetNameConvertsToUtf16AndAlwaysTerminates) {
    EXPECT_EQ(name_of(*new_host_application("Tessaly")), u"Tessaly");
    EXPECT_EQ(name_of(*new_host_application("Caf\xC3\xA9 \xF0\x9D\x84\x9E")), u"Café 𝄞");
    EXPECT_EQ(name_of(*new_host_application("bad\xFF")), u"bad\uFFFD");
    EXPECT_EQ(name_of(*new_host_application("")), u"");
    EXPECT_EQ(new_host_application("x")->getName(nullptr), kInvalidArgument);
}

TEST(HostApplication, ALongNameKeepsTheFirst127UnitsAndNeverHalfACharacter) {
    const std::string ascii(200, 'a');
    // String128 holds 128 units and the last is kept for the terminator, so 200 letters are cut to
    // 127.
    EXPECT_EQ(name_of(*new_host_application(ascii)), std::u16string(127, u'a'));
    // 126 units, then a character of two units that would straddle the 127th.
    const std::string straddling = std::string(126, 'b') + "\xF0\x9D\x84\x9E" + "tail";
    // The pair would need units 126 and 127, but 127 belongs to the terminator. Unit 126 stays
    // empty: the cut ends the name, and the letters of the tail do not move up into the gap.
    EXPECT_EQ(name_of(*new_host_application(straddling)), std::u16string(126, u'b'));
}

TEST(HostApplication, CreateInstanceMakesOnlyMessages) {
    auto host = new_host_application("Tessaly");
    Uid message = IMessage::iid;
    Uid attributes = IAttributeList::iid;
    Uid stream = IBStream::iid;
    Uid unknown = FUnknown::iid;
    // The bogus non-null value makes it visible when a failed call clears the output to null.
    void* obj = reinterpret_cast<void*>(0x1);

    EXPECT_EQ(host->createInstance(message.bytes.data(), message.bytes.data(), nullptr),
              kInvalidArgument);
    EXPECT_EQ(host->createInstance(nullptr, message.bytes.data(), &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(host->createInstance(message.bytes.data(), nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(0x1);
    // The two refusals differ: a class the host cannot make is not implemented, while a message
    // asked for as a stream has no such interface.
    EXPECT_EQ(host->createInstance(attributes.bytes.data(), attributes.bytes.data(), &obj),
              kNotImplemented);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(host->createInstance(message.bytes.data(), stream.bytes.data(), &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);

    for (Uid* iid : {&message, &unknown}) {
        ASSERT_EQ(host->createInstance(message.bytes.data(), iid->bytes.data(), &obj), kResultOk);
        // The cast is also used for the object requested as FUnknown, so both ids have to give the
        // same address.
        auto* created = static_cast<IMessage*>(obj);
        EXPECT_STREQ(created->getMessageID(), "");
        ASSERT_NE(created->getAttributes(), nullptr);
        EXPECT_EQ(created->release(), 0u);  // the caller held the only reference
    }
}

TEST(HostApplication, SupportsExactlyTheEightInterfacesTheHostUses) {
    auto host = new_host_application("Tessaly");
    IPlugInterfaceSupport& support = *host;
    // Support here means that the host uses the interface on a plug-in. IMessage is therefore
    // false although the host creates messages, and FUnknown is false although COM-style objects
    // all answer it.
    const struct {
        const Uid& iid;
        tresult want;
    } cases[] = {
        {kIComponentIid, kResultTrue},        {kIAudioProcessorIid, kResultTrue},
        {kIEditControllerIid, kResultTrue},   {kIConnectionPointIid, kResultTrue},
        {kIUnitInfoIid, kResultTrue},         {kIProgramListDataIid, kResultTrue},
        {kIMidiMappingIid, kResultTrue},      {kIMidiMapping2Iid, kResultTrue},
        {kIComponentHandler2Iid, kResultFalse}, {FUnknown::iid, kResultFalse},
        {IMessage::iid, kResultFalse},
    };
    for (const auto& c : cases) EXPECT_EQ(support.isPlugInterfaceSupported(c.iid), c.want);
    EXPECT_EQ(support.isPlugInterfaceSupported(nullptr), kInvalidArgument);
}

TEST(HostMessage, IdsStayReadableAfterTheyAreReplaced) {
    auto message = new_host_message();
    message->setMessageID("first");
    const char* first = message->getMessageID();
    // The second id is too long for typical in-place string storage. Overwriting the old text
    // would leave the pointer from the first call dangling, so earlier ids have to outlive their
    // replacement.
    message->setMessageID("a much longer second id that will not fit in a small buffer");
    EXPECT_STREQ(first, "first");
    EXPECT_STREQ(message->getMessageID(),
                 "a much longer second id that will not fit in a small buffer");
    message->setMessageID(nullptr);
    EXPECT_STREQ(message->getMessageID(), "");
}

TEST(HostMessage, AttributesAreBorrowedAndLiveWithTheMessage) {
    auto message = new_host_message();
    IAttributeList* attributes = message->getAttributes();
    EXPECT_EQ(message->getAttributes(), attributes);
    // Fetching the list twice leaves the message's count at one, and the caller must not release
    // the list it was lent.
    EXPECT_EQ(message->reference_count(), 1);
    ASSERT_EQ(attributes->setInt("n", 5), kResultOk);
    std::int64_t n = 0;
    EXPECT_EQ(message->getAttributes()->getInt("n", &n), kResultOk);
    EXPECT_EQ(n, 5);
}

TEST(HostAttributeList, TheFourMapsAreIndependent) {
    auto list = new_host_attribute_list();
    ASSERT_EQ(list->setInt("x", -3), kResultOk);
    ASSERT_EQ(list->setFloat("x", 0.25), kResultOk);
    ASSERT_EQ(list->setString("x", u"text"), kResultOk);
    const std::uint8_t blob[3] = {1, 2, 3};
    ASSERT_EQ(list->setBinary("x", blob, 3), kResultOk);
    ASSERT_EQ(list->setInt("x", 4), kResultOk);  // replaces

    std::int64_t i = 0;
    double f = 0;
    char16_t s[16];
    const void* data = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(list->getInt("x", &i), kResultOk);
    EXPECT_EQ(i, 4);
    EXPECT_EQ(list->getFloat("x", &f), kResultOk);
    EXPECT_EQ(f, 0.25);
    EXPECT_EQ(list->getString("x", s, sizeof s), kResultOk);
    EXPECT_EQ(std::u16string(s), u"text");
    EXPECT_EQ(list->getBinary("x", &data, &size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, blob, 3), 0);

    // A valid id with no value gives kResultFalse, distinct from the kInvalidArgument of a
    // malformed id.
    EXPECT_EQ(list->getInt("y", &i), kResultFalse);
    EXPECT_EQ(list->getFloat("y", &f), kResultFalse);
    EXPECT_EQ(list->getString("y", s, sizeof s), kResultFalse);
    EXPECT_EQ(list->getBinary("y", &data, &size), kResultFalse);
}

TEST(HostAttributeList, GetStringFitsTheBufferAndRefusesOneTooSmall) {
    auto list = new_host_attribute_list();
    ASSERT_EQ(list->setString("s", u"abc"), kResultOk);
    // The size is in bytes. It is halved, rounding down, and one unit goes to the terminator: 5
    // bytes make 2 units, which leaves room for a single letter. Below 2 bytes not even the
    // terminator fits, so the call is refused and the buffer stays untouched.
    const struct {
        std::uint32_t bytes;
        tresult want;
        const char16_t* text;
    } cases[] = {
        {0, kInvalidArgument, nullptr}, {1, kInvalidArgument, nullptr}, {2, kResultOk, u""},
        {3, kResultOk, u""},            {4, kResultOk, u"a"},           {5, kResultOk, u"a"},
        {8, kResultOk, u"abc"},         {100, kResultOk, u"abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        char16_t buffer[50];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(list->getString("s", buffer, c.bytes), c.want);
        if (c.text != nullptr) {
            EXPECT_EQ(std::u16string(buffer), c.text);
        } else {
            EXPECT_EQ(buffer[0], u'#');
        }
    }
    EXPECT_EQ(list->getString("s", nullptr, 8), kInvalidArgument);
}

TEST(HostAttributeList, SetStringStopsAtTheFirstZeroOrAtTheLengthLimit) {
    auto list = new_host_attribute_list();
    const char16_t with_zero[] = {u'a', u'b', 0, u'c', 0};
    ASSERT_EQ(list->setString("s", with_zero), kResultOk);
    char16_t out[8];
    ASSERT_EQ(list->getString("s", out, sizeof out), kResultOk);
    EXPECT_EQ(std::u16string(out), u"ab");

    // No terminator at all within the limit: only the first 65,535 units are read.
    std::vector<char16_t> unterminated(vst3_host::kAttributeStringMaxUnits, u'z');
    // The vector ends exactly at the limit, so reading even one more unit in search of a
    // terminator would leave its memory.
    ASSERT_EQ(list->setString("long", unterminated.data()), kResultOk);
    std::vector<char16_t> back(vst3_host::kAttributeStringMaxUnits + 10, u'#');
    ASSERT_EQ(list->getString("long", back.data(),
                              static_cast<std::uint32_t>(back.size() * sizeof(char16_t))),
              kResultOk);
    EXPECT_EQ(std::u16string(back.data()).size(), vst3_host::kAttributeStringMaxUnits);
    EXPECT_EQ(list->setString("s", nullptr), kInvalidArgument);
}

TEST(HostAttributeList, BinariesAreBoundedAndStayValidAfterReplacement) {
    auto list = new_host_attribute_list();
    std::vector<std::uint8_t> big(vst3_host::kAttributeBinaryMaxBytes + 1, 0x5A);
    EXPECT_EQ(list->setBinary("b", big.data(), static_cast<std::uint32_t>(big.size())),
              kInvalidArgument);
    // Null is refused with a non-zero size but accepted with size zero further down, where it
    // stores an empty value.
    EXPECT_EQ(list->setBinary("b", nullptr, 1), kInvalidArgument);
    ASSERT_EQ(list->setBinary("b", big.data(), vst3_host::kAttributeBinaryMaxBytes), kResultOk);

    const void* first = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(list->getBinary("b", &first, &size), kResultOk);
    EXPECT_EQ(size, vst3_host::kAttributeBinaryMaxBytes);
    ASSERT_EQ(list->setBinary("b", nullptr, 0), kResultOk);
    // size still has the value from the earlier getBinary, so this reads the last byte of the
    // first blob.
    EXPECT_EQ(static_cast<const std::uint8_t*>(first)[size - 1], 0x5A);  // retired, not freed
    const void* empty = nullptr;
    ASSERT_EQ(list->getBinary("b", &empty, &size), kResultOk);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(list->getBinary("b", nullptr, &size), kInvalidArgument);
    EXPECT_EQ(list->getBinary("b", &empty, nullptr), kInvalidArgument);
}

TEST(HostAttributeList, EveryMethodRefusesNullEmptyOrMalformedIds) {
    auto list = new_host_attribute_list();
    std::int64_t i = 0;
    double f = 0;
    char16_t s[4];
    const void* data = nullptr;
    std::uint32_t size = 0;
    const std::uint8_t blob[1] = {1};
    // Beside null and empty, the ids are a byte that UTF-8 never uses, a two-byte sequence cut
    // after its lead, and the surrogate U+D800 encoded as three bytes, which UTF-8 forbids.
    for (const char* id : {static_cast<const char*>(nullptr), "", "\xFF", "ok\xC3", "\xED\xA0\x80"}) {
        SCOPED_TRACE(id == nullptr ? "null" : id);
        EXPECT_EQ(list->setInt(id, 1), kInvalidArgument);
        EXPECT_EQ(list->getInt(id, &i), kInvalidArgument);
        EXPECT_EQ(list->setFloat(id, 1), kInvalidArgument);
        EXPECT_EQ(list->getFloat(id, &f), kInvalidArgument);
        EXPECT_EQ(list->setString(id, u"x"), kInvalidArgument);
        EXPECT_EQ(list->getString(id, s, sizeof s), kInvalidArgument);
        EXPECT_EQ(list->setBinary(id, blob, 1), kInvalidArgument);
        EXPECT_EQ(list->getBinary(id, &data, &size), kInvalidArgument);
    }
    // No value was ever stored under this id, yet the result is not kResultFalse: the output
    // pointer is checked before an absent value is reported.
    EXPECT_EQ(list->getInt("ok", nullptr), kInvalidArgument);
    EXPECT_EQ(list->getFloat("ok", nullptr), kInvalidArgument);
}

}  // namespace
