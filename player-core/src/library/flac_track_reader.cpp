// libFLAC seen as a one-track packet reader: a packet is one FLAC frame.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "player/library/packed_reader.hpp"

namespace player::library {
namespace {

constexpr std::size_t kReadBuffer = 65536;  // the media source reads at most this much at once
constexpr unsigned kMaxChannels = 8;        // FLAC's limit

// Feeds a FLAC stream held in memory to libFLAC and gives out one frame at a time. open() must
// succeed first, because it creates the decoder; after that each next_packet() that reports a
// packet may be followed by decode(). libFLAC calls the static callbacks during its process calls
// with `this` as their data, and they leave their results in the members.
class FlacTrackReader final : public SampleTrackReader {
public:
    explicit FlacTrackReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // The object owns the decoder, and libFLAC holds its address. A copy would delete the same
    // decoder twice.
    FlacTrackReader(const FlacTrackReader&) = delete;
    FlacTrackReader& operator=(const FlacTrackReader&) = delete;
    ~FlacTrackReader() override {
        // Still null when open() was never called or could not create the decoder.
        if (decoder_ != nullptr) FLAC__stream_decoder_delete(decoder_);
    }

    std::expected<void, PackedBankError> open() {
        decoder_ = FLAC__stream_decoder_new();
        if (decoder_ == nullptr) return failure("FLAC decoder could not be created");
        // The three null arguments are the seek, tell and length callbacks: the stream is only
        // read forwards.
        auto status = FLAC__stream_decoder_init_stream(decoder_, read_cb, nullptr, nullptr, nullptr,
                                                       eof_cb, write_cb, metadata_cb, error_cb, this);
        if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            return failure(FLAC__StreamDecoderInitStatusString[status]);
        }
        // A stream that ends before any metadata simply has no track.
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_) &&
            FLAC__stream_decoder_get_state(decoder_) != FLAC__STREAM_DECODER_END_OF_STREAM) {
            return failure(state_text());
        }
        // libFLAC can report trouble through error_cb while the process call still returns true,
        // so the stored text is checked separately.
        if (!error_.empty()) return failure(error_);
        return {};
    }

    // Empty until a STREAMINFO block has been seen. The id 0 is the same one that next_packet()
    // puts in its results.
    std::optional<SampleTrack> track() const override {
        if (!has_info_) return std::nullopt;
        return SampleTrack{0, bits_per_sample_};
    }

    NextResult next_packet() override {
        // Cleared first, so decode() cannot hand out the previous frame if this call finds none.
        have_frame_ = false;
        // One process call may handle something other than an audio frame, so the loop goes on
        // until write_cb has set the flag.
        while (!have_frame_) {
            // At the end of the stream process_single does nothing and still returns true; without
            // this test the loop would never finish.
            if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) {
                return {Next::EndOfStream, 0, {}};
            }
            bool ok = FLAC__stream_decoder_process_single(decoder_);
            // Tested before `ok`, so the decoder's specific error wins over the general state
            // text, and it also wins when a frame arrived in the same call. The text is never
            // cleared.
            if (!error_.empty()) return {Next::Error, 0, error_};
            if (!ok) return {Next::Error, 0, state_text()};
        }
        return {Next::Packet, 0, {}};
    }

    std::expected<DecodedPacket, PackedBankError> decode() override {
        if (!have_frame_) return failure("no packet to decode");
        // Copies no samples: the packet points at buffers_, whose entries point into libFLAC's
        // memory, so it must be used before the next next_packet() call and while the reader
        // lives. The 16-bit flag comes from this frame's header, not from STREAMINFO.
        return DecodedPacket{channels_, frames_, frame_bits_ == 16, buffers_.data()};
    }

private:
    static std::unexpected<PackedBankError> failure(std::string text) {
        return std::unexpected(PackedBankError{PackedBankErrorKind::SampleDecode, std::move(text), {}});
    }

    std::string state_text() const {
        return FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder_)];
    }

    static FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                 size_t* bytes, void* data) {
        auto* self = static_cast<FlacTrackReader*>(data);
        // Cannot wrap, because pos_ only grows by amounts capped to what is left.
        std::size_t left = self->bytes_.size() - self->pos_;
        // When libFLAC offers room for more than 65536 bytes, a 100000-byte stream arrives as
        // 65536 and then 34464.
        std::size_t n = std::min({*bytes, left, kReadBuffer});
        // Also the path for empty input, whose first read ends the stream and so leaves it without
        // a track.
        if (n == 0) {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        std::memcpy(buffer, self->bytes_.data() + self->pos_, n);
        self->pos_ += n;
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__bool eof_cb(const FLAC__StreamDecoder*, void* data) {
        auto* self = static_cast<FlacTrackReader*>(data);
        return self->pos_ >= self->bytes_.size();
    }

    static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* data) {
        auto* self = static_cast<FlacTrackReader*>(data);
        self->have_frame_ = true;
        self->channels_ = frame->header.channels;
        self->frames_ = frame->header.blocksize;
        self->frame_bits_ = frame->header.bits_per_sample;
        // The channel arrays stay valid until the next frame; the pointer table is copied.
        for (unsigned c = 0; c < std::min<unsigned>(self->channels_, kMaxChannels); ++c) {
            self->buffers_[c] = buffer[c];
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata_cb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
        auto* self = static_cast<FlacTrackReader*>(data);
        // Other block types are ignored; this one alone makes track() return a value.
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
            self->has_info_ = true;
            self->bits_per_sample_ = m->data.stream_info.bits_per_sample;
        }
    }

    static void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
        auto* self = static_cast<FlacTrackReader*>(data);
        // Keeps the first error, so errors that follow from it do not hide the cause.
        if (self->error_.empty()) self->error_ = FLAC__StreamDecoderErrorStatusString[status];
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    FLAC__StreamDecoder* decoder_ = nullptr;
    bool has_info_ = false;
    unsigned bits_per_sample_ = 0;
    bool have_frame_ = false;
    unsigned channels_ = 0;
    unsigned frames_ = 0;
    unsigned frame_bits_ = 0;
    // Borrowed pointers, not owned; entries at or past channels_ may be left over from an earlier
    // frame.
    std::array<const FLAC__int32*, kMaxChannels> buffers_{};
    std::string error_;
};

}  // namespace

PackedReadHooks default_packed_read_hooks() {
    PackedReadHooks hooks;
    hooks.open = [](std::vector<std::uint8_t> bytes)
        -> std::expected<std::unique_ptr<SampleTrackReader>, PackedBankError> {
        // Placed on the heap before open(), since libFLAC stores the reader's address there and it
        // must not change afterwards.
        auto reader = std::make_unique<FlacTrackReader>(std::move(bytes));
        if (auto r = reader->open(); !r) return std::unexpected(r.error());
        return reader;
    };
    hooks.reserve = [](std::vector<std::uint8_t>& buffer, std::size_t n) {
        // Turns both ways a reservation can fail, no memory and a size beyond the vector's
        // maximum, into false, so callers can return an error instead of letting an exception out.
        try {
            buffer.reserve(n);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
    };
    return hooks;
}

}  // namespace player::library
