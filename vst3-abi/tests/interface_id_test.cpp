/*
 * Checks the interface id constants against their printed text, turned into bytes by a second
 * conversion so that a mistake in make_uid cannot hide itself. One table pairs each name and text
 * with the constant under test; the first two tests walk it, one comparing bytes and one looking
 * for repeated ids. The last test needs no table: it alters one id a byte at a time to show that
 * uid_equals notices. A new interface is covered by adding a row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/event_list.hpp"
#include "vst3_abi/funknown.hpp"
#include "vst3_abi/host_application.hpp"
#include "vst3_abi/ibstream.hpp"
#include "vst3_abi/parameter_changes.hpp"
#include "vst3_abi/plug_view.hpp"
#include "vst3_abi/process_context_requirements.hpp"
#include "vst3_abi/run_loop.hpp"

namespace {

using vst3_abi::Uid;

// The ids as the interfaces' documentation prints them; the bytes are read from this text
// independently of make_uid: each word big-endian, words in order.
struct Case {
    const char* name;
    const char* words;
    // A reference to the constant itself, so a row checks the very object that callers pass to
    // queryInterface.
    const Uid& uid;
};

const Case kCases[] = {
    {"FUnknown", "00000000 00000000 C0000000 00000046", vst3_abi::FUnknown::iid},
    {"IBStream", "C3BF6EA2 30994752 9B6BF990 1EE33E9B", vst3_abi::IBStream::iid},
    {"IHostApplication", "58E595CC DB2D4969 8B6AAF8C 36A664E5", vst3_abi::IHostApplication::iid},
    {"IPlugInterfaceSupport", "4FB58B9E 9EAA4E0F AB361C1C CCB56FEA",
     vst3_abi::IPlugInterfaceSupport::iid},
    {"IMessage", "936F033B C6C047DB BB0882F8 13C1E613", vst3_abi::IMessage::iid},
    {"IAttributeList", "1E5F0AEB CC7F4533 A2544011 38AD5EE4", vst3_abi::IAttributeList::iid},
    {"IComponent", "E831FF31 F2D54301 928EBBEE 25697802", vst3_abi::kIComponentIid},
    {"IAudioProcessor", "42043F99 B7DA453C A569E79D 9AAEC33D", vst3_abi::kIAudioProcessorIid},
    {"IEditController", "DCD7BBE3 7742448D A874AACC 979C759E", vst3_abi::kIEditControllerIid},
    {"IConnectionPoint", "70A4156F 6E6E4026 989148BF AA60D8D1", vst3_abi::kIConnectionPointIid},
    {"IUnitInfo", "3D4BD6B5 913A4FD2 A886E768 A5EB92C1", vst3_abi::kIUnitInfoIid},
    {"IProgramListData", "8683B01F 7B354F70 A2651DEC 353AF4FF", vst3_abi::kIProgramListDataIid},
    {"IMidiMapping", "DF0FF9F7 49B74669 B63AB732 7ADBF5E5", vst3_abi::kIMidiMappingIid},
    {"IMidiMapping2", "6DE14B88 03F94F09 A2552F0F 9326593E", vst3_abi::kIMidiMapping2Iid},
    {"IComponentHandler2", "F040B4B3 A36045EC ABCDC045 B4D5A2CC",
     vst3_abi::kIComponentHandler2Iid},
    {"IPluginBase", "22888DDB 156E45AE 8358B348 08190625", vst3_abi::IPluginBase::iid},
    {"IParameterChanges", "A4779663 0BB64A56 B44384A8 466FEB9D",
     vst3_abi::IParameterChanges::iid},
    {"IParamValueQueue", "01263A18 ED074F6F 98C9D356 4686F9BA", vst3_abi::IParamValueQueue::iid},
    {"IEventList", "3A2C4214 346349FE B2C4F397 B9695A44", vst3_abi::IEventList::iid},
    {"IPlugView", "5BC32507 D06049EA A6151B52 2B755B29", vst3_abi::IPlugView::iid},
    {"IPlugFrame", "367FAF01 AFA94693 8D4DA2A0 ED0882A3", vst3_abi::IPlugFrame::iid},
    {"IPlugViewContentScaleSupport", "65ED9690 8AC44525 8AADEF7A 72EA703F",
     vst3_abi::IPlugViewContentScaleSupport::iid},
    {"IRunLoop", "18C35366 97764F1A 9C5B8385 7A871389", vst3_abi::IRunLoop::iid},
    {"ITimerHandler", "10BDD94F 41424774 821FAD8F ECA72CA9", vst3_abi::ITimerHandler::iid},
    {"IEventHandler", "561E65C9 13A0496F 813A2C35 654D7983", vst3_abi::IEventHandler::iid},
    {"IProcessContextRequirements", "2A654303 EF764E3D 95B5FE83 730EF6D0",
     vst3_abi::IProcessContextRequirements::iid},
};

// Drops the spaces, then reads the hex digits two at a time, left to right, which is big-endian
// order within each word: "C3BF6EA2" becomes the bytes C3, BF, 6E, A2. Four words of eight digits
// give 16 bytes.
std::string bytes_from_words(const std::string& words) {
    std::string hex;
    for (char c : words)
        if (c != ' ') hex += c;
    std::string bytes;
    // The i + 1 bound keeps substr on whole pairs, and empty text gives an empty result. stoul
    // throws when a pair does not start with a number, which fails the test.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

TEST(InterfaceId, EachIdsBytesAreItsWordsBigEndianInOrder) {
    for (const auto& c : kCases) {
        // Adds the interface name to a failure message, since all the rows share the same
        // assertions.
        SCOPED_TRACE(c.name);
        const std::string want = bytes_from_words(c.words);
        // Must be fatal and come first: uid_equals below reads 16 bytes from want, whatever its
        // length.
        ASSERT_EQ(want.size(), 16u);
        // The length is given because ids may hold zero bytes; FUnknown's starts with eight of
        // them, and a plain C string would end there.
        EXPECT_EQ(std::string(c.uid.bytes.data(), 16), want);
        EXPECT_TRUE(vst3_abi::uid_equals(want.data(), c.uid));
    }
}

TEST(InterfaceId, IdsAreDistinct) {
    std::set<std::string> seen;
    // A set keeps one copy of equal ids, so a constant pasted under two names leaves fewer entries
    // than rows.
    for (const auto& c : kCases) seen.insert(std::string(c.uid.bytes.data(), 16));
    EXPECT_EQ(seen.size(), std::size(kCases));
}

TEST(InterfaceId, ComparisonLooksAtEveryByte) {
    for (std::size_t i = 0; i < 16; ++i) {
        Uid changed = vst3_abi::IBStream::iid;
        // Flipping the lowest bit is certain to change the byte, for example C3 to C2, while the
        // other 15 stay equal. A comparison that skipped byte i would then still answer true.
        changed.bytes[i] = static_cast<char>(changed.bytes[i] ^ 0x01);
        EXPECT_FALSE(vst3_abi::uid_equals(changed, vst3_abi::IBStream::iid)) << "byte " << i;
    }
}

}  // namespace
