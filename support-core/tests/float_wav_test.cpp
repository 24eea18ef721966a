/*
 * Drives the float WAV writer through create, write block and finish, mostly against a sink in
 * memory whose bytes can be compared directly. Refused blocks must leave both the bytes and the
 * frame count as they were, and the header sizes are patched when the writer is finished or
 * destroyed. The last test sends the writer through a temporary file and a commit, then lets sox
 * judge the result if it is installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/float_wav.hpp"
#include "support/little_endian.hpp"
#include "support/output_file.hpp"
#include "support/testing/memory_byte_sink.hpp"

namespace support {
namespace {

using MemorySink = testing::MemoryByteSink;

TEST(FloatWav, AnEmptyFileIsTheHeaderAlone) {
    MemorySink sink;
    auto wav = create_float_wav(sink, 48000);
    ASSERT_TRUE(wav);
    ASSERT_TRUE(finish_float_wav(std::move(*wav)));
    ASSERT_EQ(sink.bytes.size(), 68u);
    // The RIFF size counts everything after its own 8 bytes, so 68 - 8 = 60 for an empty file. The
    // rate 48000 is 0xBB80, stored low byte first as 80 BB, and the byte rate is 48000 * 8 =
    // 384000, stored as 00 DC 05 00.
    const std::vector<std::uint8_t> expected = {
        'R', 'I', 'F', 'F', 60, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0,
        0xFE, 0xFF, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xDC, 0x05, 0, 8, 0, 32, 0, 22, 0, 32, 0,
        3, 0, 0, 0, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71,
        'd', 'a', 't', 'a', 0, 0, 0, 0};
    EXPECT_EQ(sink.bytes, expected);
}

TEST(FloatWav, RatesOutsideTheByteRateRangeAreRefused) {
    struct Case {
        std::uint32_t rate;
        bool ok;
    };
    // A stereo float frame takes 8 bytes, and the header's byte rate is 32 bits wide. 536,870,911
    // * 8 = 4,294,967,288 still fits, while one more gives exactly 2^32.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{536'870'911, true}, Case{536'870'912, false}}) {
        SCOPED_TRACE(c.rate);
        MemorySink sink;
        auto wav = create_float_wav(sink, c.rate);
        EXPECT_EQ(wav.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(wav.error().message, "Float WAV requires a valid rate");
            // The rate is checked before the header goes out, so a refusal leaves the sink
            // untouched.
            EXPECT_TRUE(sink.bytes.empty());
        }
    }
}

TEST(FloatWav, BadBlocksAreRefusedWholeAndTheFileStays) {
    MemorySink sink;
    auto wav = create_float_wav(sink, 44100);
    ASSERT_TRUE(wav);
    const std::vector<float> left = {0.5f, -0.25f}, right = {1.0f, -1.0f};
    ASSERT_TRUE(write_float_wav_block(*wav, left, right));
    const auto before = sink.bytes;
    // The NaN sits in the second frame, so writing samples as they are checked would already have
    // let the first frame out.
    const std::vector<float> nan_right = {0.0f, NAN};
    const std::vector<float> long_left(512, 0.0f), short_right(511, 0.0f);
    for (auto [l, r] : {std::pair{std::span<const float>(left), std::span<const float>(nan_right)},
                        std::pair{std::span<const float>(long_left), std::span<const float>(short_right)}}) {
        auto refused = write_float_wav_block(*wav, l, r);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "Float WAV block must be finite stereo within the RIFF size limit");
        EXPECT_EQ(sink.bytes, before);
    }
    // An empty block is accepted and adds nothing, as the sizes below show: they count only the
    // two frames written first, 2 * 8 = 16 bytes.
    EXPECT_TRUE(write_float_wav_block(*wav, {}, {}));
    ASSERT_TRUE(finish_float_wav(std::move(*wav)));
    ASSERT_EQ(sink.bytes.size(), 68u + 16u);
    EXPECT_EQ(read_le_u32(sink.bytes, 4), 60u + 16u);
    EXPECT_EQ(read_le_u32(sink.bytes, 64), 16u);
    float samples[4];
    std::memcpy(samples, sink.bytes.data() + 68, 16);
    // Samples are interleaved by frame, left before right, so {0.5, -0.25} and {1, -1} become 0.5,
    // 1, -0.25, -1.
    EXPECT_EQ(std::vector<float>(samples, samples + 4), (std::vector<float>{0.5f, 1.0f, -0.25f, -1.0f}));
}

TEST(FloatWav, TheFrameTotalStopsBelowTheRiffLimit) {
    MemorySink sink;
    auto wav = create_float_wav(sink, 48000);
    ASSERT_TRUE(wav);
    const std::vector<float> one = {0.0f};
    // Moves the counter without data, since reaching this total with real frames would need nearly
    // 4 GiB in the sink.
    wav->count_frames_for_testing(536'870'894);
    ASSERT_TRUE(write_float_wav_block(*wav, one, one));  // 536,870,895 frames: the last allowed
    EXPECT_EQ(wav->frames(), 536'870'895u);
    const auto before = sink.bytes;
    auto refused = write_float_wav_block(*wav, one, one);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FloatWavErrorKind::InvalidBlock);
    EXPECT_EQ(sink.bytes, before);
    EXPECT_TRUE(write_float_wav_block(*wav, {}, {}));
    // A total that would wrap the 64-bit counter is refused too, not taken as small.
    wav->count_frames_for_testing(~std::uint64_t{0});
    // One more frame on top of the largest 64-bit value would wrap to 0, which a plain comparison
    // of the sum with the limit would accept.
    EXPECT_FALSE(write_float_wav_block(*wav, one, one));
    EXPECT_EQ(wav->frames(), ~std::uint64_t{0});
}

TEST(FloatWav, SinkFailuresReportTheirText) {
    MemorySink sink;
    auto wav = create_float_wav(sink, 48000);
    ASSERT_TRUE(wav);
    // The sink starts failing only after the header is written, so the error comes from the block.
    // The frame count must stay 0 because nothing was stored.
    sink.fail = true;
    const std::vector<float> one = {0.0f};
    auto failed = write_float_wav_block(*wav, one, one);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (FloatWavError{FloatWavErrorKind::Io, "disk full"}));
    EXPECT_EQ(wav->frames(), 0u);
}

TEST(FloatWav, ADroppedWriterStillPatchesItsSizes) {
    MemorySink sink;
    {
        // The writer is destroyed at the end of this scope without a finish call, while the sink
        // still lives. Ten frames make 80 bytes of data.
        auto wav = create_float_wav(sink, 48000);
        const std::vector<float> block(10, 0.25f);
        ASSERT_TRUE(write_float_wav_block(*wav, block, block));
    }
    EXPECT_EQ(read_le_u32(sink.bytes, 4), 60u + 80u);
    EXPECT_EQ(read_le_u32(sink.bytes, 64), 80u);
}

// sox reads our file as 2-channel 32-bit float at the written rate.
TEST(FloatWav, FileThroughATemporarySiblingReadsBackInSox) {
    const auto path = std::filesystem::temp_directory_path() / "tessaly-float-wav-test.wav";
    // Replacing is allowed so that a file left by an earlier run does not make this one fail.
    auto pending = write_via_temp_file(path, true);
    ASSERT_TRUE(pending);
    {
        // The sink uses the descriptor owned by the pending output, so sink and writer end with
        // this scope, before the commit takes that output over.
        FdByteSink sink(pending->fd());
        auto wav = create_float_wav(sink, 22050);
        std::vector<float> left(30000), right(30000);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
            right[i] = -left[i];
        }
        ASSERT_TRUE(write_float_wav_block(*wav, left, right));
        ASSERT_TRUE(finish_float_wav(std::move(*wav)));
    }
    ASSERT_TRUE(commit_output(std::move(*pending)));
    EXPECT_EQ(std::filesystem::file_size(path), 68u + 8u * 30000u);
    if (std::filesystem::exists("/usr/bin/soxi")) {
        const auto soxi = [&](const char* flag) {
            FILE* pipe = popen(("soxi " + std::string(flag) + " '" + path.string() + "' 2>/dev/null").c_str(), "r");
            char text[256] = {};
            std::string out;
            while (fgets(text, sizeof text, pipe) != nullptr) out += text;
            pclose(pipe);
            return out;
        };
        EXPECT_EQ(soxi("-r"), "22050\n");
        EXPECT_EQ(soxi("-c"), "2\n");
        EXPECT_EQ(soxi("-s"), "30000\n");
        EXPECT_EQ(soxi("-e"), "Floating Point PCM\n");
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace support
