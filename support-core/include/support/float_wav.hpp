// Float WAV writer: a stereo RIFF/WAVE file of 32-bit IEEE float samples (WAVE_FORMAT_EXTENSIBLE,
// 68-byte header, no fact chunk), written block by block to a seekable byte sink and finished by
// patching the two size fields. Blocks that are not finite stereo, or that would outgrow the
// 32-bit RIFF sizes, are refused whole and leave the file as it was.
//
//   auto pending = support::write_via_temp_file(path, true);
//   FdByteSink sink(pending->fd());                      // 8192-byte buffer over the file
//   auto wav = create_float_wav(sink, 48000);
//   if (auto ok = write_float_wav_block(*wav, left, right); !ok) fail(ok.error().message);
//   if (auto ok = finish_float_wav(std::move(*wav)); !ok) ...
//   support::commit_output(std::move(*pending));
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "support/error.hpp"

namespace support {

enum class FloatWavErrorKind : std::uint8_t { InvalidRate, InvalidBlock, Io };

struct FloatWavError {
    FloatWavErrorKind kind;
    std::string message;  // "Float WAV requires a valid rate", ..., or the I/O error's text
    bool operator==(const FloatWavError&) const = default;
};

inline constexpr std::uint32_t kMaxFloatWavRate = 0x1FFFFFFF;          // byte rate still fits 32 bits
inline constexpr std::uint64_t kFloatWavFrameLimit = 0x1FFFFFF0;       // frame totals stay below it
inline constexpr std::size_t kFloatWavHeaderBytes = 68;

// A byte output that can go back to patch earlier bytes. Errors are display texts.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) = 0;
    virtual std::expected<void, std::string> seek(std::uint64_t offset) = 0;  // flushes first
    virtual std::expected<void, std::string> flush() = 0;
};

// A ByteSink over an open file descriptor with a buffer of 8192 bytes. The descriptor stays the
// caller's.
class FdByteSink final : public ByteSink {
public:
    explicit FdByteSink(int fd) : fd_(fd) {}
    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override;
    std::expected<void, std::string> seek(std::uint64_t offset) override;
    std::expected<void, std::string> flush() override;

private:
    int fd_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t used_ = 0;
};

class FloatWavWriter {
public:
    FloatWavWriter(FloatWavWriter&& other) noexcept;
    FloatWavWriter& operator=(FloatWavWriter&&) = delete;
    FloatWavWriter(const FloatWavWriter&) = delete;
    FloatWavWriter& operator=(const FloatWavWriter&) = delete;
    // Unfinished: patches the sizes, ignoring errors.
    ~FloatWavWriter();

    std::uint64_t frames() const { return frames_; }
    // Test seam: counts frames as written without writing them, so the frame cap can be reached
    // without gigabytes of samples.
    void count_frames_for_testing(std::uint64_t frames) { frames_ = frames; }

private:
    friend std::expected<FloatWavWriter, FloatWavError> create_float_wav(ByteSink& sink, std::uint32_t sample_rate);
    friend std::expected<void, FloatWavError> write_float_wav_block(FloatWavWriter& writer, std::span<const float> left,
                                                                    std::span<const float> right);
    friend std::expected<void, FloatWavError> finish_float_wav(FloatWavWriter&& writer);
    explicit FloatWavWriter(ByteSink& sink) : sink_(&sink) {}
    std::expected<void, std::string> patch_sizes();

    ByteSink* sink_;
    std::uint64_t frames_ = 0;
    std::uint64_t data_bytes_ = 0;
    bool finished_ = false;
};

// Writes the header with both sizes 0. The rate must be 1..=536870911.
std::expected<FloatWavWriter, FloatWavError> create_float_wav(ByteSink& sink, std::uint32_t sample_rate);
// Equal lengths, every sample finite, and the frame total below 536870896; else refused whole.
std::expected<void, FloatWavError> write_float_wav_block(FloatWavWriter& writer, std::span<const float> left,
                                                        std::span<const float> right);
std::expected<void, FloatWavError> finish_float_wav(FloatWavWriter&& writer);

}  // namespace support
