/*
 * Writes stereo 32-bit float WAV data whose length is not known at the start. create_float_wav
 * puts out a header with zero sizes, write_float_wav_block appends frames and counts their bytes,
 * and finish_float_wav or the writer's destructor goes back to fill the sizes in. That patching
 * seeks to absolute offsets, so the sink must stand at offset 0 at creation and live until the
 * sizes are patched. FdByteSink buffers the bytes for a file descriptor.
 */
#include "support/float_wav.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "support/little_endian.hpp"

namespace support {

namespace {

constexpr const char* kInvalidRate = "Float WAV requires a valid rate";
constexpr const char* kInvalidBlock = "Float WAV block must be finite stereo within the RIFF size limit";
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as stored in the file.
constexpr std::array<std::uint8_t, 16> kIeeeFloatGuid = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::string system_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The format fields fill bytes 20 to 59, the 40 announced at offset 16, so the data size sits at
// 64. A frame is 8 bytes: 48000 Hz gives 384000 bytes per second.
std::array<std::uint8_t, kFloatWavHeaderBytes> header(std::uint32_t rate) {
    std::array<std::uint8_t, kFloatWavHeaderBytes> h{};
    std::memcpy(h.data(), "RIFF", 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    write_le_u32(h, 16, 40);
    write_le_u16(h, 20, 0xFFFE);
    write_le_u16(h, 22, 2);
    write_le_u32(h, 24, rate);
    write_le_u32(h, 28, rate * 8);
    write_le_u16(h, 32, 8);
    write_le_u16(h, 34, 32);
    write_le_u16(h, 36, 22);
    write_le_u16(h, 38, 32);
    write_le_u32(h, 40, 3);
    std::memcpy(h.data() + 44, kIeeeFloatGuid.data(), kIeeeFloatGuid.size());
    std::memcpy(h.data() + 60, "data", 4);
    return h;
}

FloatWavError io_error(std::string text) { return FloatWavError{FloatWavErrorKind::Io, std::move(text)}; }

}  // namespace

// Success can leave bytes in the buffer, so their failure may show in a later call. A full buffer
// is flushed at once, which leaves room for each pass to advance.
std::expected<void, std::string> FdByteSink::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, bytes.data(), take);
        used_ += take;
        bytes = bytes.subspan(take);
        if (used_ == buffer_.size()) {
            if (auto ok = flush(); !ok) return ok;
        }
    }
    return {};
}

std::expected<void, std::string> FdByteSink::flush() {
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes not yet written are dropped, so the next call starts with an empty buffer.
            used_ = 0;
            return std::unexpected(system_text("Writing the WAV file failed"));
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return {};
}

std::expected<void, std::string> FdByteSink::seek(std::uint64_t offset) {
    // Buffered bytes belong to the old position and must reach the file before it moves.
    if (auto ok = flush(); !ok) return ok;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(system_text("Seeking in the WAV file failed"));
    return {};
}

// The source loses its sink, so a moved-from temporary's destructor cannot patch sizes while the
// new writer is still appending.
FloatWavWriter::FloatWavWriter(FloatWavWriter&& other) noexcept
    : sink_(std::exchange(other.sink_, nullptr)),
      frames_(other.frames_),
      data_bytes_(other.data_bytes_),
      finished_(std::exchange(other.finished_, true)) {}

FloatWavWriter::~FloatWavWriter() {
    if (sink_ != nullptr && !finished_) (void)patch_sizes();
}

std::expected<void, std::string> FloatWavWriter::patch_sizes() {
    // Set first, so the destructor does not retry after a failure. It also bars further blocks,
    // since patching leaves the sink just behind the header.
    finished_ = true;
    std::array<std::uint8_t, 4> word{};
    if (auto ok = sink_->seek(4); !ok) return ok;
    // The RIFF size leaves out the file's first 8 bytes, so the 68-byte header counts as 60; 100
    // frames give 860 here and 800 below.
    write_le_u32(word, 0, static_cast<std::uint32_t>(60 + data_bytes_));
    if (auto ok = sink_->write(word); !ok) return ok;
    if (auto ok = sink_->seek(64); !ok) return ok;
    write_le_u32(word, 0, static_cast<std::uint32_t>(data_bytes_));
    if (auto ok = sink_->write(word); !ok) return ok;
    return sink_->flush();
}

std::expected<FloatWavWriter, FloatWavError> create_float_wav(ByteSink& sink, std::uint32_t sample_rate) {
    if (sample_rate < 1 || sample_rate > kMaxFloatWavRate) {
        return std::unexpected(FloatWavError{FloatWavErrorKind::InvalidRate, kInvalidRate});
    }
    const auto h = header(sample_rate);
    if (auto ok = sink.write(h); !ok) return std::unexpected(io_error(ok.error()));
    return FloatWavWriter(sink);
}

std::expected<void, FloatWavError> write_float_wav_block(FloatWavWriter& writer, std::span<const float> left,
                                                        std::span<const float> right) {
    const auto finite = [](std::span<const float> s) {
        return std::all_of(s.begin(), s.end(), [](float x) { return std::isfinite(x); });
    };
    // Written so that a total near the top of the counter cannot wrap round into a small one.
    const auto fits = [](std::uint64_t so_far, std::uint64_t n) {
        // The first test keeps the subtraction from going below zero.
        return so_far < kFloatWavFrameLimit && n < kFloatWavFrameLimit - so_far;
    };
    const std::uint64_t n = left.size();
    // The checks come before the first write, so a refused block changes neither file nor
    // counters. An empty block passes and writes nothing.
    if (left.size() != right.size() || !finite(left) || !finite(right) || !fits(writer.frames_, n) ||
        writer.sink_ == nullptr || writer.finished_) {
        return std::unexpected(FloatWavError{FloatWavErrorKind::InvalidBlock, kInvalidBlock});
    }
    // Frames go out in runs through a small stack buffer; each sample is 4 bytes little-endian.
    std::array<std::uint8_t, 4096> run;
    std::size_t used = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        write_le_u32(run, used, std::bit_cast<std::uint32_t>(left[i]));
        write_le_u32(run, used + 4, std::bit_cast<std::uint32_t>(right[i]));
        used += 8;
        // The buffer size is a multiple of 8, so a full run ends on a whole frame: 1000 frames go
        // out as 4096 and then 3904 bytes.
        if (used == run.size() || i + 1 == n) {
            if (auto ok = writer.sink_->write(std::span(run).first(used)); !ok) return std::unexpected(io_error(ok.error()));
            // Counted per run, so after a failure the patched sizes still cover the runs the sink
            // accepted.
            writer.data_bytes_ += used;
            used = 0;
        }
    }
    writer.frames_ += n;
    return {};
}

std::expected<void, FloatWavError> finish_float_wav(FloatWavWriter&& writer) {
    // Taking the writer over leaves the caller's object inert whatever the outcome; a second call
    // with it gets the error below.
    FloatWavWriter owned(std::move(writer));
    if (owned.sink_ == nullptr || owned.finished_) return std::unexpected(io_error("Float WAV writer already finished"));
    if (auto ok = owned.patch_sizes(); !ok) return std::unexpected(io_error(ok.error()));
    return {};
}

}  // namespace support
