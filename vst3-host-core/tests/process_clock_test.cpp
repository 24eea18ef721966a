// The transport a hosted processor sees per chunk, and the ProcessContext bytes it reads. The
// context is read back by byte offset, independently of our declaration's field names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vst3_host/runtime/process_clock.hpp"

namespace {

using namespace vst3_host;

// Reads sizeof(T) bytes starting at the offset, so T must have the width of the field:
// at<double>(context, 8) reads bytes 8 to 15. Copying with memcpy avoids any demand on alignment
// or on the type stored there.
template <typename T>
T at(const vst3_abi::ProcessContext& context, std::size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&context) + offset, sizeof value);
    return value;
}

TEST(ProcessClock, AFixedTransportIsClampedAndAdvancedToTheChunk) {
    // Tempo and both parts of the time signature are out of range on purpose. The transport's rate
    // also differs from the prepared 48000, so the result shows which of the two is used.
    const FixedTransport fixed{.sample_rate = 44100,
                               .tempo = 500,
                               .sample_position = 1000,
                               .musical_position = 8,
                               .numerator = 0,
                               .denominator = -3,
                               .playing = true};
    // The chunk starts 480 frames into the block, so the sample position becomes 1000 + 480 =
    // 1480. The prepared rate wins over the transport's 44100 when frames are turned into time.
    const auto chunk = chunk_transport(fixed, 48000, 480, 32);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->tempo, 400);
    EXPECT_EQ(chunk->numerator, 1);
    EXPECT_EQ(chunk->denominator, 1);
    EXPECT_EQ(chunk->sample_position, 1480);
    // 480 frames at 48 kHz are 10 ms; at 400 BPM that is 400 / 60 · 0.01 quarter notes.
    EXPECT_DOUBLE_EQ(chunk->musical_position, 8 + 400.0 / 6000.0);
    EXPECT_TRUE(chunk->playing);
    EXPECT_EQ(chunk->frames, 32u);
    EXPECT_FALSE(chunk->bar_position || chunk->cycle || chunk->continuous_time);

    struct Case {
        const char* what;
        double tempo, prepared_rate, transport_rate, expected_tempo, expected_advance;
    };
    // Tempos are held between 20 and 400, and NaN becomes 120. A prepared rate of 0 falls back to
    // the transport's 24000: 480 frames are then 0.02 s, or 1/3000 of a minute, which is 0.04
    // quarter notes at 120. With neither rate usable the position does not move.
    const std::vector<Case> cases{
        {"a slow tempo", 5, 48000, 48000, 20, 20.0 / 6000.0},
        {"an infinite tempo", INFINITY, 48000, 48000, 400, 400.0 / 6000.0},
        {"no tempo", NAN, 48000, 48000, 120, 120.0 / 6000.0},
        {"the transport's own rate", 120, 0, 24000, 120, 120.0 / 3000.0},
        {"no usable rate", 120, NAN, -1, 120, 0},
    };
    for (const auto& c : cases) {
        const auto advanced = chunk_transport(
            FixedTransport{.sample_rate = c.transport_rate, .tempo = c.tempo}, c.prepared_rate,
            480, 32);
        ASSERT_TRUE(advanced) << c.what;
        EXPECT_EQ(advanced->tempo, c.expected_tempo) << c.what;
        EXPECT_DOUBLE_EQ(advanced->musical_position, c.expected_advance) << c.what;
    }

    // Adding 256 to a position only 10 below the limit would overflow a signed 64-bit integer, so
    // the sum has to stop at the maximum.
    const auto late = chunk_transport(
        FixedTransport{.sample_position = std::numeric_limits<std::int64_t>::max() - 10}, 48000,
        256, 32);
    EXPECT_EQ(late->sample_position, std::numeric_limits<std::int64_t>::max());

    // The default transport sets only the tempo and the frame count; all other fields must equal
    // those of a fresh ChunkTransport.
    const auto standard = chunk_transport(DefaultTransport{}, 96000, 0, 64);
    EXPECT_EQ(*standard, (ChunkTransport{.tempo = 120, .frames = 64}));
}

// Clock that gives the same answer to every request and keeps the latest offset and frame count,
// so a test can check both what was asked and what was made of the answer.
class Answering final : public ClockCallback {
public:
    explicit Answering(std::expected<ChunkTransport, HostError> answer)
        : answer_(std::move(answer)) {}
    std::expected<ChunkTransport, HostError> chunk(std::uint64_t offset,
                                                   std::uint64_t frames) override {
        asked_ = {offset, frames};
        return answer_;
    }
    std::pair<std::uint64_t, std::uint64_t> asked_{};

private:
    std::expected<ChunkTransport, HostError> answer_;
};

// A fixed transport is clamped into range, but a bad answer from a callback is refused. The
// unmodified answer passes through unchanged first, so each later refusal is down to the one field
// that was altered.
TEST(ProcessClock, AClockCallbackAnswerIsCheckedBeforeAPluginSeesIt) {
    const ChunkTransport good{.bar_position = 4,
                              .cycle = Cycle{0, 16},
                              .continuous_time = 99,
                              .tempo = 90,
                              .musical_position = 6,
                              .numerator = 3,
                              .denominator = 8,
                              .frames = 64};
    Answering fine(good);
    EXPECT_EQ(chunk_transport(&fine, 48000, 128, 64), good);
    EXPECT_EQ(fine.asked_, (std::pair<std::uint64_t, std::uint64_t>{128, 64}));

    const std::string invalid = "invalid VST3 process clock position at block offset 128";
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(ChunkTransport&);
        std::string message;
    };
    // Too many frames has its own message, with 65 against a maximum of 64. The bar must not start
    // after the musical position, here 6.5 against 6, and a cycle must end after it starts, so 4
    // to 4 is refused.
    const std::vector<Case> cases{
        {"too many frames", [](ChunkTransport& t) { t.frames = 65; },
         "VST3 process clock supplied 65 frames at offset 128, maximum 64"},
        {"tempo 0", [](ChunkTransport& t) { t.tempo = 0; }, invalid},
        {"a NaN tempo", [](ChunkTransport& t) { t.tempo = NAN; }, invalid},
        {"an infinite position", [](ChunkTransport& t) { t.musical_position = INFINITY; },
         invalid},
        {"numerator 0", [](ChunkTransport& t) { t.numerator = 0; }, invalid},
        {"denominator 0", [](ChunkTransport& t) { t.denominator = 0; }, invalid},
        {"a bar after the position", [](ChunkTransport& t) { t.bar_position = 6.5; }, invalid},
        {"a NaN bar", [](ChunkTransport& t) { t.bar_position = NAN; }, invalid},
        {"an empty cycle", [](ChunkTransport& t) { t.cycle = Cycle{4, 4}; }, invalid},
        {"a NaN cycle", [](ChunkTransport& t) { t.cycle = Cycle{0, NAN}; }, invalid},
    };
    for (const auto& c : cases) {
        ChunkTransport answer = good;
        c.change(answer);
        Answering clock(answer);
        const auto chunk = chunk_transport(&clock, 48000, 128, 64);
        ASSERT_FALSE(chunk) << c.what;
        EXPECT_EQ(chunk.error().message, c.message) << c.what;
    }

    // The callback's own error is passed on as it is: it keeps offset 7 and is not rewritten for
    // offset 128.
    Answering failing(std::unexpected(HostError::invalid_clock_position(7)));
    EXPECT_EQ(chunk_transport(&failing, 48000, 128, 64).error(),
              HostError::invalid_clock_position(7));
}

// Fixes the layout a plug-in reads, once for a plain fixed transport and once with every optional
// part present.
TEST(ProcessClock, TheContextCarriesTheChunksTransportAtItsOffsets) {
    auto fixed = chunk_transport(
        FixedTransport{.tempo = 500, .sample_position = 77, .musical_position = 2.5,
                       .numerator = 0, .denominator = 8, .playing = true},
        44100, 0, 64);
    const auto context = process_context(*fixed, 44100);
    // 0x2600 is set in both contexts of this test, and 0x2 is added here because the transport is
    // playing.
    EXPECT_EQ(at<std::uint32_t>(context, 0), 0x2600u | 0x2u);
    EXPECT_EQ(at<double>(context, 8), 44100);
    EXPECT_EQ(at<std::int64_t>(context, 16), 77);
    // The continuous time and, further down, the bar position were not supplied. They are stored
    // as 0, and their flag bits stay clear, so a reader can tell them from a real 0.
    EXPECT_EQ(at<std::int64_t>(context, 32), 0);
    EXPECT_EQ(at<double>(context, 40), 2.5);
    EXPECT_EQ(at<double>(context, 48), 0);
    // The context gets the values already clamped by chunk_transport, 400 for 500 here and a
    // numerator of 1 for 0 below.
    EXPECT_EQ(at<double>(context, 72), 400);
    EXPECT_EQ(at<std::int32_t>(context, 80), 1);
    EXPECT_EQ(at<std::int32_t>(context, 84), 8);

    const ChunkTransport full{.bar_position = 4,
                              .cycle = Cycle{1, 9},
                              .continuous_time = 123456,
                              .tempo = 90,
                              .musical_position = 6,
                              .frames = 64};
    const auto rich = process_context(full, 48000);
    // The bar position, the cycle and the continuous time bring the additional bits. 0x2 is absent
    // because this transport is not playing.
    EXPECT_EQ(at<std::uint32_t>(rich, 0), 0x2600u | 0x800 | 0x1000 | 0x4 | 0x20000);
    EXPECT_EQ(at<std::int64_t>(rich, 32), 123456);
    EXPECT_EQ(at<double>(rich, 48), 4);
    EXPECT_EQ(at<double>(rich, 56), 1);
    EXPECT_EQ(at<double>(rich, 64), 9);
    EXPECT_EQ(at<double>(rich, 72), 90);
    // Places that carry no transport value must read as zero and not as leftover memory.
    for (std::size_t offset : {24, 88, 92, 96, 100, 104})
        EXPECT_EQ(at<std::int32_t>(rich, offset), 0) << offset;
}

}  // namespace
