/*
 * Drives an in-memory byte stream through its `IBStream` calls and checks bytes, position and
 * reported counts after each step. Position and length are separate: a seek may go past the end
 * without growing the stream, and the next write of at least one byte fills the gap with zeros.
 * Positions and contents are both capped at 134,217,728 bytes. A refused call leaves the bytes,
 * the position and the caller's result variable as they were, so the tests preset those variables
 * to values that no successful call would give.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "vst3_host/com/memory_stream.hpp"

namespace {

using namespace vst3_abi;
using vst3_host::memory_stream_bytes;
using vst3_host::memory_stream_from_bytes;
using vst3_host::new_memory_stream;
using Bytes = std::vector<std::uint8_t>;

// Reads the position through `tell`. It starts from -1, which is no valid position, so a `tell`
// that reports success without writing shows up in the caller's comparison.
std::int64_t position_of(IBStream& stream) {
    std::int64_t pos = -1;
    EXPECT_EQ(stream.tell(&pos), kResultOk);
    return pos;
}

// Asking for more than is left is not an error: from position 2 of 4 bytes, a read of 10 gives 2.
// At the end the result is still `kResultOk`, and only the count of 0 tells the reader to stop.
TEST(MemoryStream, ReadCopiesWhatIsLeftAndThenReportsZero) {
    auto stream = memory_stream_from_bytes({1, 2, 3, 4});
    ASSERT_EQ(stream->seek(2, kIBSeekSet, nullptr), kResultOk);
    std::uint8_t buffer[10] = {};
    std::int32_t read = -1;
    EXPECT_EQ(stream->read(buffer, 10, &read), kResultOk);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[1], 4);
    EXPECT_EQ(position_of(*stream), 4);
    EXPECT_EQ(stream->read(buffer, 10, &read), kResultOk);
    EXPECT_EQ(read, 0);
}

// Seeking to 10 in an empty stream is allowed, and the write then makes 10 zeros plus 2 bytes, 12
// in all.
TEST(MemoryStream, WriteBeyondTheEndFillsTheGapWithZeros) {
    auto stream = new_memory_stream();
    std::int64_t result = -1;
    ASSERT_EQ(stream->seek(10, kIBSeekSet, &result), kResultOk);
    EXPECT_EQ(result, 10);
    std::uint8_t data[2] = {0xAA, 0xBB};
    std::int32_t written = -1;
    ASSERT_EQ(stream->write(data, 2, &written), kResultOk);
    EXPECT_EQ(written, 2);
    Bytes want(10, 0);
    want.push_back(0xAA);
    want.push_back(0xBB);
    EXPECT_EQ(memory_stream_bytes(*stream), want);
    EXPECT_EQ(position_of(*stream), 12);
}

// Three back from a length of 5 is position 2, so the 3 there becomes 9 and the position moves to
// 3. The count pointer may be null.
TEST(MemoryStream, WritingInsideOverwritesInPlaceAndKeepsTheLength) {
    auto stream = memory_stream_from_bytes({1, 2, 3, 4, 5});
    ASSERT_EQ(stream->seek(-3, kIBSeekEnd, nullptr), kResultOk);
    std::uint8_t data[1] = {9};
    ASSERT_EQ(stream->write(data, 1, nullptr), kResultOk);
    EXPECT_EQ(memory_stream_bytes(*stream), (Bytes{1, 2, 9, 4, 5}));
    // The copy is the whole contents whatever the position.
    EXPECT_EQ(position_of(*stream), 3);
}

TEST(MemoryStream, TakingTheBytesLeavesAnEmptyStreamThatStillAnswers) {
    auto stream = memory_stream_from_bytes({7, 8, 9});
    ASSERT_EQ(stream->seek(2, kIBSeekSet, nullptr), kResultOk);
    EXPECT_EQ(vst3_host::take_memory_stream_bytes(*stream), (Bytes{7, 8, 9}));
    EXPECT_TRUE(memory_stream_bytes(*stream).empty());
    // A plug-in still holding the stream reads nothing past the (now empty) end.
    std::uint8_t out[4] = {};
    // The position of 2 now lies past a length of 0, so the bytes left must count as 0 and not as
    // the negative difference.
    std::int32_t read = -1;
    EXPECT_EQ(stream->read(out, 4, &read), kResultOk);
    EXPECT_EQ(read, 0);
}

// The sum of base and offset is checked before the capacity. From 5, adding the largest 64-bit
// value overflows and is an invalid argument; from 0 the same offset fits, and is refused only for
// being over the capacity. With 4 bytes, -4 from the end lands on 0 and is accepted, while -5
// would land on -1.
TEST(MemoryStream, SeekChecksModeSignOverflowAndTheCapacity) {
    const struct {
        // Where the stream is placed, counted from its beginning, before the seek under test.
        std::int64_t start;
        std::int64_t pos;
        std::int32_t mode;
        tresult want;
    } cases[] = {
        {0, -1, kIBSeekSet, kInvalidArgument},
        {0, 0, 3, kInvalidArgument},
        {0, 0, -1, kInvalidArgument},
        {0, 134'217'729, kIBSeekSet, kOutOfMemory},
        {0, 134'217'728, kIBSeekSet, kResultOk},
        {0, 134'217'727, kIBSeekSet, kResultOk},
        {5, std::numeric_limits<std::int64_t>::max(), kIBSeekCur, kInvalidArgument},  // overflow
        {0, std::numeric_limits<std::int64_t>::max(), kIBSeekCur, kOutOfMemory},
        {5, std::numeric_limits<std::int64_t>::min(), kIBSeekCur, kInvalidArgument},
        {5, -6, kIBSeekCur, kInvalidArgument},
        {5, -5, kIBSeekCur, kResultOk},
        {0, -4, kIBSeekEnd, kResultOk},
        {0, -5, kIBSeekEnd, kInvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start << " pos " << c.pos << " mode "
                                          << c.mode);
        auto stream = memory_stream_from_bytes({1, 2, 3, 4});
        ASSERT_EQ(stream->seek(c.start, kIBSeekSet, nullptr), kResultOk);
        std::int64_t result = -7;
        EXPECT_EQ(stream->seek(c.pos, c.mode, &result), c.want);
        if (c.want != kResultOk) {
            EXPECT_EQ(result, -7);
            EXPECT_EQ(position_of(*stream), c.start);  // a refused seek changes nothing
        } else {
            EXPECT_EQ(position_of(*stream), result);
        }
        // The length stays 4 even after an accepted seek to 134,217,728, so seeking alone adds no
        // bytes.
        EXPECT_EQ(memory_stream_bytes(*stream).size(), 4u);
    }
}

TEST(MemoryStream, WritesEndAtTheCapacityAndNotOneBytePast) {
    auto stream = new_memory_stream();
    std::uint8_t data[2] = {7, 8};
    ASSERT_EQ(stream->seek(134'217'727, kIBSeekSet, nullptr), kResultOk);
    std::int32_t written = -1;
    // The write is refused whole: the one byte that would fit is not stored, and the gap before it
    // is not filled either, so the stream stays empty.
    EXPECT_EQ(stream->write(data, 2, &written), kOutOfMemory);  // would end at 134,217,729
    EXPECT_EQ(written, -1);
    EXPECT_TRUE(memory_stream_bytes(*stream).empty());
    EXPECT_EQ(position_of(*stream), 134'217'727);

    EXPECT_EQ(stream->write(data, 1, &written), kResultOk);  // ends exactly at 128 MiB
    EXPECT_EQ(position_of(*stream), 134'217'728);
    EXPECT_EQ(stream->write(data, 1, nullptr), kOutOfMemory);
    std::int64_t end = 0;
    // Two back from the full length is 134,217,726, the last zero of the gap, followed by the
    // single 7 that was accepted.
    ASSERT_EQ(stream->seek(-2, kIBSeekEnd, &end), kResultOk);
    EXPECT_EQ(end, 134'217'726);
    std::uint8_t tail[4] = {1, 1, 1, 1};
    std::int32_t read = 0;
    ASSERT_EQ(stream->read(tail, 4, &read), kResultOk);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(tail[0], 0);  // the gap reads back as zeros
    EXPECT_EQ(tail[1], 7);
}

// One count variable is shared by all the read and write calls, so its final -9 shows that none of
// them touched it.
TEST(MemoryStream, BadArgumentsAreRefusedAndChangeNothing) {
    auto stream = memory_stream_from_bytes({1, 2, 3});
    std::uint8_t buffer[4] = {};
    std::int32_t count = -9;
    EXPECT_EQ(stream->read(nullptr, 1, &count), kInvalidArgument);
    EXPECT_EQ(stream->read(buffer, -1, &count), kInvalidArgument);
    EXPECT_EQ(stream->write(nullptr, 1, &count), kInvalidArgument);
    EXPECT_EQ(stream->write(buffer, -1, &count), kInvalidArgument);
    // The smallest 32-bit value has no positive counterpart, so a size check must not rely on
    // negating it.
    EXPECT_EQ(stream->write(buffer, std::numeric_limits<std::int32_t>::min(), &count),
              kInvalidArgument);
    EXPECT_EQ(stream->tell(nullptr), kInvalidArgument);
    EXPECT_EQ(count, -9);
    EXPECT_EQ(position_of(*stream), 0);
    EXPECT_EQ(memory_stream_bytes(*stream), (Bytes{1, 2, 3}));
}

// Position 10 is past the 3 bytes held, yet a write of nothing must not fill the gap: the length
// stays 3 and the position 10. The count is still written, as 0.
TEST(MemoryStream, ZeroByteWriteSucceedsAndChangesNothing) {
    auto stream = memory_stream_from_bytes({1, 2, 3});
    ASSERT_EQ(stream->seek(10, kIBSeekSet, nullptr), kResultOk);
    std::uint8_t data[1] = {5};
    std::int32_t written = -1;
    EXPECT_EQ(stream->write(data, 0, &written), kResultOk);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(memory_stream_bytes(*stream), (Bytes{1, 2, 3}));
    EXPECT_EQ(position_of(*stream), 10);
}

}  // namespace
