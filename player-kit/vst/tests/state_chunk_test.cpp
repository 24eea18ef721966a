// The saved state: the chunk's framing over streams that answer in pieces or fail, and the
// state entries of the component and the controller over the real application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_fakes.hpp"
#include "player/session/document.hpp"
#include "player/session/performance_file.hpp"
#include "player_kit/vst/state_chunk.hpp"
#include "support/little_endian.hpp"
#include "vst_fixture.hpp"

namespace player_kit::vst {
namespace {

using namespace vst3_abi;
using testing_support::FakeStream;
using testing_support::InstanceFixture;

// Builds a chunk whose 4-byte little-endian length is whatever n says, without checking it against
// the payload. The cases rely on that: n = 3 with "abcTRAILING" leaves bytes behind the chunk, n =
// 5 with "abc" promises two bytes that never come.
std::vector<std::uint8_t> chunk(std::uint32_t n, const std::string& payload) {
    std::vector<std::uint8_t> bytes;
    support::append_le_u32(bytes, n);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Runs read_state_chunk against a stream whose piece size and result code vary per case. An empty
// optional means the chunk was refused, which differs from N = 0, where the read succeeds with an
// empty payload.
TEST(StateChunk, ReadsExactlyItsLengthThroughAnyStream) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t piece;
        tresult result;
        bool zero_count;
        std::optional<std::string> payload;
    };
    // 32,768 is the largest length accepted and 32,769 the first refused, although its payload is
    // there in full. A kResultFalse from the stream still yields the payload as long as bytes
    // arrive, while kInternalError, or kResultOk with no bytes, ends the read without one.
    const Case cases[] = {
        {"whole", chunk(3, "abcTRAILING"), SIZE_MAX, kResultOk, false, "abc"},
        {"one byte per read", chunk(3, "abc"), 1, kResultOk, false, "abc"},
        {"kResultFalse with bytes", chunk(3, "abc"), 2, kResultFalse, false, "abc"},
        {"N = 0", chunk(0, ""), SIZE_MAX, kResultOk, false, ""},
        {"N = 32,768", chunk(32768, std::string(32768, 'x')), 1000, kResultOk, false, std::string(32768, 'x')},
        {"N = 32,769", chunk(32769, std::string(32769, 'x')), SIZE_MAX, kResultOk, false, std::nullopt},
        {"short payload", chunk(5, "abc"), SIZE_MAX, kResultOk, false, std::nullopt},
        {"short length", {1, 0}, SIZE_MAX, kResultOk, false, std::nullopt},
        {"kResultOk with 0 bytes", chunk(3, "abc"), SIZE_MAX, kResultOk, true, std::nullopt},
        {"an error", chunk(3, "abc"), SIZE_MAX, kInternalError, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStream stream;
        stream.bytes = c.bytes;
        stream.piece = c.piece;
        stream.result = c.result;
        stream.zero_count = c.zero_count;
        const auto payload = read_state_chunk(&stream);
        // ASSERT rather than EXPECT, because the comparison below dereferences c.payload, which is
        // empty in the refused cases.
        ASSERT_EQ(payload.has_value(), c.payload.has_value());
        if (payload) {
            EXPECT_EQ(std::string(payload->begin(), payload->end()), *c.payload);
        }
        EXPECT_LE(stream.largest_request, 32768u);  // an oversized N reserves and reads nothing
    }
    EXPECT_FALSE(read_state_chunk(nullptr));
}

TEST(StateChunk, WritesTheLengthThenThePayload) {
    const std::string json = "{\"x\":1}";
    // The span only views json, so json has to outlive each write below.
    const std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
    FakeStream whole;
    EXPECT_EQ(write_state_chunk(&whole, payload), kResultOk);
    EXPECT_EQ(whole.bytes, chunk(7, json));
    // At one byte per call the 4 length bytes and 7 payload bytes need repeated writes, and the
    // result must equal the chunk written whole.
    FakeStream pieces;
    pieces.piece = 1;
    EXPECT_EQ(write_state_chunk(&pieces, payload), kResultOk);
    EXPECT_EQ(pieces.bytes, chunk(7, json));
    // Writing is stricter than reading here: a stream that answers kResultFalse makes the write
    // report kResultFalse.
    FakeStream refusing;
    refusing.result = kResultFalse;
    EXPECT_EQ(write_state_chunk(&refusing, payload), kResultFalse);
    FakeStream nothing;
    nothing.zero_count = true;
    EXPECT_EQ(write_state_chunk(&nothing, payload), kResultFalse);
    // One byte over the limit that the reader accepts, so the writer cannot produce a chunk its
    // own reader would refuse.
    const std::vector<std::uint8_t> big(32769);
    EXPECT_EQ(write_state_chunk(&whole, big), kInvalidArgument);
    EXPECT_EQ(write_state_chunk(nullptr, payload), kInvalidArgument);
}

// Saves through getState and returns the raw chunk, length included. A failed save is recorded by
// EXPECT but does not stop the caller, which then compares whatever bytes arrived.
std::vector<std::uint8_t> saved_state(IComponent& component, std::size_t piece = SIZE_MAX) {
    FakeStream stream;
    stream.piece = piece;
    EXPECT_EQ(component.getState(&stream), kResultOk);
    return stream.bytes;
}

// Restores one saved state through each of the three entries, each time into a new instance, so no
// entry can pass on what an earlier one restored.
TEST(PluginStateEntries, RoundTripsThroughAFreshInstanceByteForByte) {
    InstanceFixture first;
    ASSERT_EQ(first.controller()->setParamNormalized(0, 0.4), kResultOk);
    const auto state = saved_state(*first.component());
    // More than the 4 length bytes, so the comparisons below are not between empty payloads.
    ASSERT_GT(state.size(), 4u);
    struct Entry {
        const char* name;
        // A plain function pointer is enough since the lambdas in the table capture nothing.
        tresult (*restore)(InstanceFixture&, IBStream*);
    };
    const Entry entries[] = {
        {"IComponent setState", [](InstanceFixture& f, IBStream* s) { return f.component()->setState(s); }},
        {"IEditController setState", [](InstanceFixture& f, IBStream* s) { return f.controller()->setState(s); }},
        {"setComponentState", [](InstanceFixture& f, IBStream* s) { return f.controller()->setComponentState(s); }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        InstanceFixture fresh;
        FakeStream stream;
        stream.bytes = state;
        stream.piece = 1;  // one byte per read call
        EXPECT_EQ(entry.restore(fresh, &stream), kResultOk);
        // The parameter was set with the double 0.4 but comes back at float precision, about
        // 0.400000006, so an exact comparison needs the same rounding.
        EXPECT_EQ(fresh.controller()->getParamNormalized(0), static_cast<double>(0.4f));
        // Read back through the component even when the controller did the restoring, which shows
        // that both work on the same state.
        EXPECT_EQ(saved_state(*fresh.component()), state);
        // Pieces of 3 bytes split the 4-byte length across two writes.
        EXPECT_EQ(saved_state(*fresh.component(), 3), state);
    }
}

// Feeds one instance a series of unacceptable chunks and compares its saved state with the
// starting one after each.
TEST(PluginStateEntries, RefusesOutsideBytesAndLeavesTheDocument) {
    InstanceFixture f;
    const auto state = saved_state(*f.component());
    // Skips the 4-byte length to get the bare JSON, which the cases below alter and frame again.
    const std::string json(state.begin() + 4, state.end());
    std::string other_role = json;
    // The 8 characters replaced include both quotes. The new text is two shorter, so the case
    // takes its length from other_role.size(). If the default state lacked this role, replace
    // would throw on npos.
    other_role.replace(other_role.find("\"guitar\""), 8, "\"bass\"");
    // The brackets are balanced, 258 bytes in all, so neither an unclosed array nor the size limit
    // explains the refusal.
    std::string deep(129, '[');
    deep += std::string(129, ']');
    // A performance file with a hosted insert's state: the plug-in hosts no insert and loads no code.
    const auto document = player::session::parse_document(json, kAppChartPreset);
    ASSERT_TRUE(document);
    player::session::InsertState insert;
    insert.uid = "0123456789abcdef0123456789abcdef";
    insert.name = "Rack";
    insert.vendor = "Someone";
    insert.component_base64 = "AAAA";
    const auto envelope = player::session::write_performance_file(*document, insert, kAppChartPreset);
    ASSERT_TRUE(envelope) << envelope.error().message;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        tresult result;
    };
    // The expected code tells where the refusal happens: kInvalidArgument when no payload can be
    // read from the stream (length too large, payload short), kResultFalse when a payload was read
    // but its content is not accepted. N = 0 belongs to the second group because an empty chunk is
    // validly framed.
    const Case cases[] = {
        {"N = 0", chunk(0, ""), kResultFalse},
        {"N = 32,769", chunk(32769, std::string(32769, ' ')), kInvalidArgument},
        {"another role", chunk(static_cast<std::uint32_t>(other_role.size()), other_role), kResultFalse},
        {"an envelope", chunk(static_cast<std::uint32_t>(envelope->size()), *envelope), kResultFalse},
        {"depth 129", chunk(static_cast<std::uint32_t>(deep.size()), deep), kResultFalse},
        {"bad UTF-8", chunk(4, "\"\xC0\xAF\""), kResultFalse},
        {"short", chunk(10, "{}"), kInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStream stream;
        stream.bytes = c.bytes;
        EXPECT_EQ(f.component()->setState(&stream), c.result);
        // The reference was saved before the loop, so a change left by one case would also show in
        // the cases after it.
        EXPECT_EQ(saved_state(*f.component()), state);
    }
    EXPECT_EQ(f.component()->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(f.component()->getState(nullptr), kInvalidArgument);
}

}  // namespace
}  // namespace player_kit::vst
