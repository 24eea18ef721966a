// Saving, checking, decoding and restoring an instance's state against scripted component and
// controller objects that record every state call and the bytes they were given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/base64.hpp"
#include "support/testing/reference_tool.hpp"
#include "vst3_host/runtime/plugin_state.hpp"

namespace {

using namespace vst3_host;
using namespace vst3_abi;

// Drains the stream from wherever it currently stands, in pieces of up to 256 bytes. It stops at
// the first read that fails or that delivers nothing, so a stream which reports its end as
// kResultOk with a count of 0 ends the loop too. An empty stream gives an empty vector.
std::vector<std::uint8_t> read_stream(IBStream* stream) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[256];
    std::int32_t got = 0;
    // The result is tested before the count, so a count left over from the previous round is not
    // looked at after a failed read.
    while (stream->read(chunk, sizeof chunk, &got) == kResultOk && got > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// Hands the whole vector over in a single write. Neither the result nor the written count is
// looked at, so a test would notice a short write only through the bytes it compares later.
void write_stream(IBStream* stream, const std::vector<std::uint8_t>& bytes) {
    std::int32_t written = 0;
    // The copy provides the non-const pointer passed to write, while the script's own bytes stay
    // untouched.
    auto copy = bytes;
    // Without bytes there is no write call at all, so the stream stays exactly as the code under
    // test supplied it.
    if (!copy.empty()) stream->write(copy.data(), static_cast<std::int32_t>(copy.size()), &written);
}

// What a scripted object answers and what it saw.
struct StateScript {
    // Returned by getState after the bytes have been written, so a failing answer can still leave
    // data in the stream.
    tresult get_result = kResultOk;
    std::vector<std::uint8_t> get_bytes;
    // Answers setState on whichever fake holds this script. The component and the controller each
    // get a script of their own, so the two can be made to fail separately.
    tresult set_result = kResultOk;
    // Used by FakeController::setComponentState alone, which lets a controller refuse the
    // component's state while accepting its own, or the other way round.
    tresult set_component_result = kResultOk;
    // Names of the state calls in the order they came. Each script has its own list, so it proves
    // the order within one object, not between component and controller.
    std::vector<std::string> calls;
    // One entry for each call that sets state, added even when the scripted result is a failure.
    // An empty entry means a call with an empty stream; no entry means no call.
    std::vector<std::vector<std::uint8_t>> received;
};

// Component whose two state methods follow the script, while the rest give fixed answers. It keeps
// a reference to the script, so the script must outlive it, and a test may change the script
// between calls to get a different answer from the same object.
class FakeComponent final : public IComponent {
public:
    explicit FakeComponent(StateScript& script) : s_(script) {}
    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    // Counting is a constant: the tests create these objects on the stack, so release must not
    // delete anything.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult getControllerClassId(TUID) override { return kNotImplemented; }
    tresult setIoMode(std::int32_t) override { return kNotImplemented; }
    std::int32_t getBusCount(std::int32_t, std::int32_t) override { return 0; }
    tresult getBusInfo(std::int32_t, std::int32_t, std::int32_t, BusInfo*) override {
        return kInvalidArgument;
    }
    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return kNotImplemented; }
    tresult activateBus(std::int32_t, std::int32_t, std::int32_t, TBool) override {
        return kResultOk;
    }
    tresult setActive(TBool) override { return kResultOk; }
    // The call and its bytes are recorded before the scripted result is returned, so a refused
    // restore still shows what was sent.
    tresult setState(IBStream* stream) override {
        s_.calls.push_back("component.setState");
        s_.received.push_back(read_stream(stream));
        return s_.set_result;
    }
    // Writes the bytes whatever the result is. A test can thus pair kNotImplemented with bytes and
    // check that the caller drops them.
    tresult getState(IBStream* stream) override {
        s_.calls.push_back("component.getState");
        write_stream(stream, s_.get_bytes);
        return s_.get_result;
    }

private:
    StateScript& s_;
};

// Controller counterpart of FakeComponent, with the same reference to a longer-lived script. It
// has two ways to receive state, the component's and its own, and both add to the same call list,
// so their relative order can be checked.
class FakeController final : public IEditController {
public:
    explicit FakeController(StateScript& script) : s_(script) {}
    tresult queryInterface(const TUID, void**) override { return kNoInterface; }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    // Answers from its own result field, so this step can fail without making setState fail.
    tresult setComponentState(IBStream* stream) override {
        s_.calls.push_back("controller.setComponentState");
        s_.received.push_back(read_stream(stream));
        return s_.set_component_result;
    }
    tresult setState(IBStream* stream) override {
        s_.calls.push_back("controller.setState");
        s_.received.push_back(read_stream(stream));
        return s_.set_result;
    }
    tresult getState(IBStream* stream) override {
        s_.calls.push_back("controller.getState");
        write_stream(stream, s_.get_bytes);
        return s_.get_result;
    }
    std::int32_t getParameterCount() override { return 0; }
    tresult getParameterInfo(std::int32_t, ParameterInfo*) override { return kInvalidArgument; }
    tresult getParamStringByValue(std::uint32_t, double, String128) override {
        return kNotImplemented;
    }
    tresult getParamValueByString(std::uint32_t, const TChar*, double*) override {
        return kNotImplemented;
    }
    double normalizedParamToPlain(std::uint32_t, double v) override { return v; }
    double plainParamToNormalized(std::uint32_t, double v) override { return v; }
    double getParamNormalized(std::uint32_t) override { return 0; }
    tresult setParamNormalized(std::uint32_t, double) override { return kResultOk; }
    tresult setComponentHandler(IComponentHandler*) override { return kResultOk; }
    IPlugView* createView(FIDString) override { return nullptr; }

private:
    StateScript& s_;
};

// Both are 32 hexadecimal digits, and the second is the first in reverse order, so either is well
// formed and a mismatch between them is purely one of identity.
constexpr const char* kUid = "0123456789abcdef0123456789abcdef";
constexpr const char* kOtherUid = "fedcba9876543210fedcba9876543210";

using Bytes = std::vector<std::uint8_t>;

// The four bytes split into three, giving "YWJj", and one left over, giving "ZA==". The bytes FF
// 00 give "/wA=", whose slash also pins the standard alphabet instead of the URL-safe one.
TEST(PluginState, SavesComponentAndSeparateControllerAsBase64) {
    StateScript cs;
    cs.get_bytes = {'a', 'b', 'c', 'd'};
    StateScript ks;
    ks.get_bytes = {0xFF, 0x00};
    FakeComponent component(cs);
    FakeController controller(ks);
    const auto saved = read_runtime_state(kUid, component, &controller);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, (SavedPluginState{kUid, "YWJjZA==", "/wA="}));
}

// The component may answer kNotImplemented and the controller may fail in another way, and saving
// still succeeds with empty texts. Any bytes written alongside such an answer must not reach the
// saved state.
TEST(PluginState, SaveToleratesMissingComponentStateAndAnyControllerFailure) {
    StateScript cs;
    cs.get_result = kNotImplemented;
    cs.get_bytes = {1, 2};
    StateScript ks;
    ks.get_result = kInvalidArgument;
    ks.get_bytes = {3};
    FakeComponent component(cs);
    FakeController controller(ks);
    const auto saved = read_runtime_state(kUid, component, &controller);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, (SavedPluginState{kUid, "", ""}));

    // The fake reads its script through a reference, so the same component now fails differently.
    // This failure is not tolerated, and the message carries the numeric status.
    cs.get_result = kInternalError;
    const auto failed = read_runtime_state(kUid, component, &controller);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "VST3 ABI call `IComponent::getState` failed with status 4");
}

// The controller's kInvalidArgument, which read_runtime_state accepts, is an error for
// capture_restore_record. Only after the script is changed to kNotImplemented does the capture
// succeed, with neither side holding any bytes.
TEST(PluginState, CaptureIsStrictAboutTheController) {
    StateScript cs;
    cs.get_result = kNotImplemented;
    StateScript ks;
    ks.get_result = kInvalidArgument;
    FakeComponent component(cs);
    FakeController controller(ks);
    const auto failed = capture_restore_record(component, &controller);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              "VST3 ABI call `IEditController::getState` failed with status 2");

    ks.get_result = kNotImplemented;
    const auto record = capture_restore_record(component, &controller);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, RestoreRecord{});

    // A component without state restores without a single state call.
    cs.calls.clear();
    // Both logs already hold getState entries from the two captures, so they are emptied before
    // the restore is checked for making no calls.
    ks.calls.clear();
    ASSERT_TRUE(restore_runtime_state(*record, component, &controller, true));
    EXPECT_TRUE(cs.calls.empty());
    EXPECT_TRUE(ks.calls.empty());
}

// Each case must be refused with both the right kind and the full message. The last two put the
// bad text on different sides, so both texts are known to be decoded strictly.
TEST(PluginState, DecodingRefusesBadSavedText) {
    struct Case {
        const char* name;
        SavedPluginState saved;
        HostErrorKind kind;
        std::string message;
    };
    // An empty identity is reported as a malformed UID, not as a different class, and its message
    // ends after the colon because the quoted text is empty. The base64 details come from the
    // decoder itself, so these cases fix the prefix and the error kind without repeating the
    // decoder's wording.
    const Case cases[] = {
        {"other class", {kOtherUid, "", ""}, HostErrorKind::StateClassMismatch,
         std::string("VST3 state belongs to class ") + kOtherUid + ", expected " + kUid},
        {"empty identity", {"", "", ""}, HostErrorKind::InvalidUid,
         "invalid VST3 UID string: "},
        {"bad padding", {kUid, "AAA", ""}, HostErrorKind::StateEncoding,
         "state encoding error: " + support::decode_base64("AAA").error().message},
        {"bad controller text", {kUid, "", "A==="}, HostErrorKind::StateEncoding,
         "state encoding error: " + support::decode_base64("A===").error().message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = decode_saved_state(kUid, c.saved);
        ASSERT_FALSE(record);
        EXPECT_EQ(record.error().kind, c.kind);
        EXPECT_EQ(record.error().message, c.message);
    }
}

TEST(PluginState, OverlongTextIsRefusedBeforeDecoding) {
    // One text at a time: each is 170 MiB. 'A' * n with n = 1 mod 4 would also be a decoding
    // error, so the length check must come first to give this message.
    SavedPluginState saved{kUid, std::string(kMaxStateTextLength + 1, 'A'), ""};
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const auto record = decode_saved_state(kUid, saved);
        ASSERT_FALSE(record);
        EXPECT_EQ(record.error().kind, HostErrorKind::StateTooLarge);
        EXPECT_EQ(record.error().message, "VST3 state exceeds the state stream capacity");
        // Moves the overlong text to the other field for the second round without building another
        // large string. The first round tests the component's text, the second the controller's.
        std::swap(saved.component_state, saved.controller_state);
    }
}

// The identity is compared as a UID, so the case of its digits does not matter. The two empty
// texts decode differently: the component's becomes present but empty bytes, the controller's
// becomes no value.
TEST(PluginState, DecodingAcceptsUpperCaseIdentityAndKeepsEmptyComponentBytes) {
    const auto record =
        decode_saved_state(kUid, {"0123456789ABCDEF0123456789ABCDEF", "", ""});
    ASSERT_TRUE(record) << record.error().message;
    EXPECT_EQ(*record, (RestoreRecord{Bytes{}, std::nullopt}));

    const auto both = decode_saved_state(kUid, {kUid, "YWJj", "/wA="});
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, (RestoreRecord{Bytes{'a', 'b', 'c'}, Bytes{0xFF, 0x00}}));
}

// With both states present, the controller is told the component's bytes first and receives its
// own afterwards. The table then shows which answers each step tolerates.
TEST(PluginState, RestoreOrderAndResultRules) {
    StateScript cs;
    StateScript ks;
    FakeComponent component(cs);
    FakeController controller(ks);
    const RestoreRecord record{Bytes{1, 2, 3}, Bytes{9}};
    ASSERT_TRUE(restore_runtime_state(record, component, &controller, true));
    EXPECT_EQ(cs.calls, std::vector<std::string>{"component.setState"});
    EXPECT_EQ(ks.calls,
              (std::vector<std::string>{"controller.setComponentState", "controller.setState"}));
    // The parentheses around the braced list keep its commas from being taken as separators
    // between macro arguments.
    EXPECT_EQ(cs.received, std::vector<Bytes>{Bytes({1, 2, 3})});
    EXPECT_EQ(ks.received, (std::vector<Bytes>{Bytes{1, 2, 3}, Bytes{9}}));

    struct Case {
        const char* name;
        tresult component_set, controller_told, controller_set;
        std::optional<std::string> message;
    };
    // Only setComponentState may answer kResultFalse or kNotImplemented without failing the
    // restore. The same kNotImplemented from the component's setState is an error, and so is
    // kResultFalse from the controller's setState.
    const Case cases[] = {
        {"told false", kResultOk, kResultFalse, kResultOk, std::nullopt},
        {"told not implemented", kResultOk, kNotImplemented, kResultOk, std::nullopt},
        {"told invalid", kResultOk, kInvalidArgument, kResultOk,
         "VST3 ABI call `IEditController::setComponentState` failed with status 2"},
        {"component not implemented", kNotImplemented, kResultOk, kResultOk,
         "VST3 ABI call `IComponent::setState` failed with status 3"},
        {"controller false", kResultOk, kResultOk, kResultFalse,
         "VST3 ABI call `IEditController::setState` failed with status 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three results are set anew for each case, so nothing carries over from the one
        // before. The call logs keep growing, but they are not compared again.
        cs.set_result = c.component_set;
        ks.set_component_result = c.controller_told;
        ks.set_result = c.controller_set;
        const auto result = restore_runtime_state(record, component, &controller, true);
        if (c.message) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, *c.message);
        } else {
            EXPECT_TRUE(result);
        }
    }
}

// Present but empty component bytes still lead to a setState call, unlike a captured record
// without component bytes. The scripted kNotImplemented reaches the caller, which also shows the
// call was made.
TEST(PluginState, EmptyComponentTextStillCallsSetStateWithAnEmptyStream) {
    StateScript cs;
    cs.set_result = kNotImplemented;
    FakeComponent component(cs);
    const auto record = decode_saved_state(kUid, {kUid, "", ""});
    ASSERT_TRUE(record);
    const auto result = restore_runtime_state(*record, component, nullptr, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "VST3 ABI call `IComponent::setState` failed with status 3");
    // Expects one entry of zero bytes, not an empty list: one call that saw an empty stream.
    EXPECT_EQ(cs.received, std::vector<Bytes>{Bytes{}});
}

// The last argument of restore_runtime_state tells whether the controller is a separate object.
// When it is false, a record with controller bytes is refused, whether or not a controller pointer
// is given.
TEST(PluginState, ControllerStateNeedsASeparateController) {
    StateScript cs;
    StateScript ks;
    FakeComponent component(cs);
    FakeController controller(ks);
    const RestoreRecord record{Bytes{1}, Bytes{2}};
    // The casts give both list elements the same type, which a braced list in a range-based for
    // needs; the address of a FakeController and a bare nullptr would not agree.
    for (IEditController* as_controller : {static_cast<IEditController*>(&controller),
                                           static_cast<IEditController*>(nullptr)}) {
        const auto result = restore_runtime_state(record, component, as_controller, false);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message,
                  "state encoding error: saved controller state requires a separate edit "
                  "controller");
    }
    // Empty logs prove that the refusal comes before the first state call, so the component is not
    // left half restored.
    EXPECT_TRUE(cs.calls.empty());
    EXPECT_TRUE(ks.calls.empty());

    // A single object that is its own controller is still told the component's state.
    ASSERT_TRUE(restore_runtime_state({Bytes{5}, std::nullopt}, component, &controller, false));
    // The record has no controller bytes, so setComponentState is the controller's only call and
    // no setState follows.
    EXPECT_EQ(ks.calls, std::vector<std::string>{"controller.setComponentState"});
}

// Sizes 0 to 4 cover every base64 remainder, 0, 1 and 2. The larger ones need many rounds of
// 256-byte reads and multi-byte lengths; 65,537 is one byte more than 64 KiB.
TEST(PluginState, RandomStateRoundTripsThroughSaveAndRestore) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(55);
    for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 1000u, 65'537u}) {
        SCOPED_TRACE(size);
        Bytes bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        StateScript cs;
        cs.get_bytes = bytes;
        StateScript ks;
        // The reversed bytes have the same length as the component's but usually a different
        // content, so mixing up the two sides would show at the longer sizes.
        ks.get_bytes = Bytes(bytes.rbegin(), bytes.rend());
        FakeComponent component(cs);
        FakeController controller(ks);
        const auto saved = read_runtime_state(kUid, component, &controller);
        ASSERT_TRUE(saved);
        const auto record = decode_saved_state(kUid, *saved);
        ASSERT_TRUE(record) << record.error().message;
        // The optional must hold a value to compare equal, so at size 0 this also requires empty
        // bytes and not a missing state.
        EXPECT_EQ(record->component_bytes, bytes);
        // A controller that saved nothing saves as the empty text and restores as none.
        if (size == 0)
            EXPECT_FALSE(record->controller_bytes);
        else
            EXPECT_EQ(record->controller_bytes, ks.get_bytes);
    }
}

TEST(PluginState, EncodingAgreesWithCoreutilsBase64) {
    const bool available = std::system("base64 --version >/dev/null 2>&1") == 0;
    TESSALY_REQUIRE_REFERENCE(available, "coreutils base64");
    const auto dir = std::filesystem::path(TESSALY_BINARY_DIR) / "plugin_state_test";
    std::filesystem::create_directories(dir);
    std::mt19937 random(4648);
    // 1, 2 and 3 bytes give two, one and no padding characters. 57 bytes fill exactly 76
    // characters, the tool's default line width, and 4099 bytes go far past it.
    for (std::size_t size : {1u, 2u, 3u, 57u, 4099u}) {
        SCOPED_TRACE(size);
        Bytes bytes(size);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        const auto input = dir / "state.bin";
        const auto output = dir / "state.b64";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the tool reads it.
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // With -w 0 the tool neither wraps its output nor ends it with a newline, so 4099 bytes
        // become one run of 5468 characters that can be compared directly. The single quotes keep
        // a path with spaces in one piece.
        const std::string command =
            "base64 -w 0 '" + input.string() + "' > '" + output.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(output);
        // Reads the file character by character without skipping white space, so a stray newline
        // in the output would make the comparison fail.
        const std::string reference((std::istreambuf_iterator<char>(in)), {});

        StateScript cs;
        cs.get_bytes = bytes;
        FakeComponent component(cs);
        const auto saved = read_runtime_state(kUid, component, nullptr);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->component_state, reference);
    }
}

}  // namespace
