/*
 * Turns a whole SoundFont image into a packed bank held in memory. pack_soundfont cuts the sample
 * bytes out, joins what lies on either side of them and compresses that with zlib, codes the
 * samples as FLAC, and has assemble_packed put a header with the sizes in front. The FLAC encoder
 * writes through three callbacks into one growing buffer, which it must also be able to seek in.
 * Errors reported when either library is set up or fed data are thrown as std::runtime_error.
 */
#include <FLAC/stream_encoder.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "support/little_endian.hpp"
#include "tools/soundfont_pack.hpp"

namespace tools {
namespace {

// pos is where the next write lands. It can lie before the end of bytes, because the encoder seeks
// back to rewrite its stream header.
struct MemorySink {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

// Overwrites in place and grows the buffer only past its end: with 100 bytes held, 34 bytes
// written at pos 8 end at 42 and the size stays 100.
FLAC__StreamEncoderWriteStatus write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                        size_t n, unsigned, unsigned, void* data) {
    auto* sink = static_cast<MemorySink*>(data);
    if (sink->pos + n > sink->bytes.size()) sink->bytes.resize(sink->pos + n);
    std::memcpy(sink->bytes.data() + sink->pos, buffer, n);
    sink->pos += n;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    static_cast<MemorySink*>(data)->pos = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<MemorySink*>(data)->pos;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

std::vector<std::uint8_t> encode_flac(std::span<const std::int32_t> interleaved, unsigned channels,
                                      unsigned bits_per_sample) {
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    if (enc == nullptr) throw std::runtime_error("FLAC encoder could not be created");
    const std::size_t frames = interleaved.size() / channels;
    // Settings must be made before the stream is initialised; libFLAC refuses them afterwards.
    FLAC__stream_encoder_set_channels(enc, channels);
    FLAC__stream_encoder_set_bits_per_sample(enc, bits_per_sample);
    FLAC__stream_encoder_set_sample_rate(enc, 44100);  // nominal: the values are not audio here
    FLAC__stream_encoder_set_compression_level(enc, 5);
    FLAC__stream_encoder_set_total_samples_estimate(enc, frames);
    MemorySink sink;
    if (FLAC__stream_encoder_init_stream(enc, write_cb, seek_cb, tell_cb, nullptr, &sink) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        FLAC__stream_encoder_delete(enc);
        throw std::runtime_error("FLAC encoder could not start");
    }
    // Counted in frames, not values: 150000 frames go in as 65536, 65536 and 18928. This also
    // keeps each count within unsigned.
    constexpr std::size_t kChunk = 65536;
    for (std::size_t f = 0; f < frames; f += kChunk) {
        std::size_t n = std::min(kChunk, frames - f);
        if (!FLAC__stream_encoder_process_interleaved(enc, interleaved.data() + f * channels,
                                                      static_cast<unsigned>(n))) {
            FLAC__stream_encoder_delete(enc);
            throw std::runtime_error("FLAC encoding failed");
        }
    }
    // Flushes the last block and seeks back to complete the stream header, so it must run before
    // the sink's bytes are taken.
    FLAC__stream_encoder_finish(enc);
    FLAC__stream_encoder_delete(enc);
    return std::move(sink.bytes);
}

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> bytes) {
    // compressBound gives the worst case; compress2 then replaces size with the real length, to
    // which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK) {
        throw std::runtime_error("zlib compression failed");
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> assemble_packed(const synth::PackedBankHeader& header,
                                          std::span<const std::uint8_t> metadata,
                                          std::span<const std::uint8_t> flac) {
    std::vector<std::uint8_t> out;
    out.reserve(synth::kPackedBankHeaderBytes + metadata.size() + flac.size());
    synth::append_packed_bank_header(out, header);
    out.insert(out.end(), metadata.begin(), metadata.end());
    out.insert(out.end(), flac.begin(), flac.end());
    return out;
}

std::vector<std::uint8_t> pack_soundfont(std::span<const std::uint8_t> sf, std::uint32_t sample_offset,
                                         std::uint32_t sample_bytes) {
    // The sample range must lie inside sf. With 1000 bytes, offset 200 and 600 sample bytes, rest
    // holds 400 bytes and samples 300 values.
    std::vector<std::uint8_t> rest(sf.begin(), sf.begin() + sample_offset);
    rest.insert(rest.end(), sf.begin() + sample_offset + sample_bytes, sf.end());
    std::vector<std::uint8_t> metadata = zlib_compress(rest);
    std::vector<std::int32_t> samples(sample_bytes / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The cast to a signed type comes before widening, so 0xFFFF becomes -1 and not 65535,
        // which a 16-bit stream cannot hold.
        samples[i] = static_cast<std::int16_t>(support::read_le_u16(sf, sample_offset + 2 * i));
    }
    std::vector<std::uint8_t> flac = encode_flac(samples, 1, 16);
    synth::PackedBankHeader h{static_cast<std::uint32_t>(sf.size()), sample_offset, sample_bytes,
                   static_cast<std::uint32_t>(metadata.size())};
    return assemble_packed(h, metadata, flac);
}

}  // namespace tools
