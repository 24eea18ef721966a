/*
 * Rebuilds SoundFonts from their packed form and shares the loaded banks. Packed data is a header,
 * a zlib stream holding the SoundFont without its samples, and a FLAC stream holding the samples.
 * read_packed_soundfont checks digest and sizes, decodes both streams, splices the samples back in
 * at their offset and checks the digest of the result. check_packed_bank loads that into the synth
 * and looks for the required presets. get_packed_bank runs this once per index and keeps the
 * outcome, whether bank or error.
 */
#include "player/library/packed.hpp"

#include <zlib.h>

#include <fmt/format.h>
#include <mutex>

#include "library/packed_bank_data.hpp"
#include "player/library/packed_reader.hpp"
#include "support/internal_error.hpp"
#include "support/little_endian.hpp"
#include "support/sha256.hpp"
#include "synth/packed_bank_format.hpp"
#include "synth/soundfont_bank.hpp"

namespace player::library {
namespace {

constexpr std::size_t kInflateInput = 32768;  // the metadata stream is read 32 KiB at a time
constexpr std::uint64_t kDeflateMaxRatio = 1032;
constexpr std::uint64_t kFlacMinFrameBytes = 11;  // frame header 6, constant subframe 3, CRC 2
constexpr std::uint64_t kFlacMaxFrameSampleBytes = 2 * 65536;

std::unexpected<PackedBankError> fail(PackedBankErrorKind kind, std::string message) {
    return std::unexpected(PackedBankError{kind, std::move(message), {}});
}

auto signature_differs() {
    return fail(PackedBankErrorKind::Signature, "Packed SoundFont signature or checksum differs.");
}
auto invalid_sizes() { return fail(PackedBankErrorKind::InvalidSizes, "Packed SoundFont sizes are invalid."); }
auto out_of_memory() {
    return fail(PackedBankErrorKind::OutOfMemory, "Not enough memory to prepare the SoundFont.");
}
auto metadata_undecodable(std::string_view why) {
    return fail(PackedBankErrorKind::MetadataUndecodable,
                fmt::format("Could not decode SoundFont metadata: {}", why));
}
auto invalid_index(std::size_t index) {
    return fail(PackedBankErrorKind::InvalidIndex, fmt::format("bank index must be in 0..=2, got {}", index));
}

// Inflates a whole zlib stream into out (whose capacity is one byte more than expected, so an
// over-long stream shows as a length difference rather than an overrun).
std::expected<void, PackedBankError> inflate_metadata(std::span<const std::uint8_t> in,
                                                      std::vector<std::uint8_t>& out) {
    // The zeroed structure matters: inflateInit reads the allocator and input fields, and null
    // allocators select zlib's own.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return metadata_undecodable("inflater could not start");
    // The capacity is the output limit, so the caller must reserve before calling. For 1000
    // expected bytes and a capacity of 1001, a correct stream ends at size 1000, and a longer one
    // stops at 1001 and fails the caller's length check.
    const std::size_t capacity = out.capacity();
    out.resize(capacity);
    std::size_t in_pos = 0;
    int rc = Z_OK;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(capacity);
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            // The input ran out before zlib saw the end of its stream; the test after the loop
            // tells this from a full buffer.
            if (in_pos == in.size()) break;
            std::size_t n = std::min(kInflateInput, in.size() - in_pos);
            // zlib's input pointer is not const by default, but inflate does not write through it.
            z.next_in = const_cast<Bytef*>(in.data() + in_pos);
            z.avail_in = static_cast<uInt>(n);
            in_pos += n;
        }
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && z.avail_out == 0) break;  // more output than expected
        if (rc != Z_OK && rc != Z_STREAM_END) {
            std::string text = z.msg != nullptr ? z.msg : zError(rc);
            inflateEnd(&z);
            out.clear();
            return metadata_undecodable(text);
        }
        // A full buffer already means one byte more than the caller expects, so there is no use in
        // going on.
        if (z.avail_out == 0 && rc != Z_STREAM_END) break;
    }
    bool ended = rc == Z_STREAM_END;
    // Shrinks the vector from the whole capacity to the bytes really written.
    out.resize(capacity - z.avail_out);
    inflateEnd(&z);
    // Room left over without an end marker means truncated input. A full buffer is not reported
    // here; its size fails the comparison in read_packed_soundfont.
    if (!ended && z.avail_out != 0) {
        return metadata_undecodable("unexpected end of stream");
    }
    return {};
}

// The load state of one bank. `result` holds a placeholder error until the call guarded by `once`
// replaces it, so it must be read only after that call.
struct Slot {
    std::once_flag once;
    std::expected<SharedBank, PackedBankError> result = std::unexpected(PackedBankError{});
};

std::array<Slot, kPackedBankCount>& slots() {
    // Built on first use and never moved, as a once_flag can be neither copied nor moved.
    static std::array<Slot, kPackedBankCount> s;
    return s;
}

const std::array<PackedBankSpec, kPackedBankCount>& specs() {
    static const std::array<PackedBankSpec, kPackedBankCount> table = [] {
        std::array<PackedBankSpec, kPackedBankCount> t{};
        // These three lists and detail::kPackedBanks share one index order, so a change of order
        // has to be made in all of them.
        const char* names[] = {"Bass", "Drums", "Guitar"};
        const std::uint16_t banks[] = {0, 128, 0};
        const std::uint16_t counts[] = {3, 4, 12};
        for (std::size_t i = 0; i < kPackedBankCount; ++i) {
            // Only index 2, the guitar, turns on the packed size test, which is why the error text
            // in check_packed_bank names that bank.
            const auto& d = detail::kPackedBanks[i];
            t[i] = PackedBankSpec{names[i], true, banks[i], counts[i], i == 2, d.packed_size,
                                  d.decoded_size, d.packed_digest, d.soundfont_digest};
        }
        return t;
    }();
    return table;
}

}  // namespace

// Appends the decoded samples to `output` as little-endian 16-bit values until it is exactly
// `target` bytes long. `target` is the final size of the whole buffer, not the number of bytes to
// add. After an error `output` may hold part of the samples.
std::expected<void, PackedBankError> decode_packed_samples(std::span<const std::uint8_t> flac,
                                                           std::vector<std::uint8_t>& output,
                                                           std::size_t target,
                                                           const PackedReadHooks& hooks) {
    // The reader takes ownership of its bytes, so the span is copied.
    auto opened = hooks.open(std::vector<std::uint8_t>(flac.begin(), flac.end()));
    if (!opened) return std::unexpected(opened.error());
    SampleTrackReader& reader = **opened;
    auto track = reader.track();
    if (!track) return fail(PackedBankErrorKind::SampleFormat, "Packed SoundFont is missing its sample track.");
    if (track->bits_per_sample != 16) {
        return fail(PackedBankErrorKind::SampleFormat, "Packed SoundFont samples must be 16-bit.");
    }
    for (;;) {
        auto next = reader.next_packet();
        if (next.status == SampleTrackReader::Next::EndOfStream) {
            // The only successful way out: the stream must end exactly when the target is reached.
            if (output.size() == target) return {};
            return fail(PackedBankErrorKind::SampleLength, "The decoded SoundFont has too few samples.");
        }
        if (next.status == SampleTrackReader::Next::Error) {
            return fail(PackedBankErrorKind::SampleDecode, std::move(next.error));
        }
        if (next.track != track->id) {
            return fail(PackedBankErrorKind::SampleFormat, "Unexpected track in packed SoundFont.");
        }
        auto packet = reader.decode();
        if (!packet) return std::unexpected(packet.error());
        // The track's depth was checked above, but each frame states its own, so it is checked per
        // packet too.
        if (!packet->signed_16) {
            return fail(PackedBankErrorKind::SampleFormat,
                        "Unexpected sample representation in packed SoundFont.");
        }
        // Room counted in samples: with 1000 bytes present and a target of 9192, 4096 samples
        // still fit. The comparison keeps the unsigned subtraction from wrapping when the buffer
        // is already past the target.
        std::size_t room = output.size() <= target ? (target - output.size()) / 2 : 0;
        // Checked before the resize, so a stream that is too long never makes the buffer grow
        // beyond the target.
        if (packet->channels != 1 || packet->frames > room) {
            return fail(PackedBankErrorKind::SampleLength,
                        "Packed SoundFont exceeds its declared mono sample length.");
        }
        const std::int32_t* samples = packet->data[0];
        const std::size_t at = output.size();
        output.resize(at + 2 * std::size_t{packet->frames});
        // A view taken once: byte stores may alias the vector's own pointers, so indexing the
        // vector would reload them on every sample.
        const std::span<std::uint8_t> packet_bytes(output.data() + at, 2 * std::size_t{packet->frames});
        for (unsigned i = 0; i < packet->frames; ++i) {
            // The decoder delivers 32-bit integers; the 16-bit check above means that narrowing
            // keeps the value. A sample of -2 becomes the bytes FE FF.
            support::write_le_u16(packet_bytes, 2 * std::size_t{i},
                                  static_cast<std::uint16_t>(static_cast<std::int16_t>(samples[i])));
        }
    }
}

std::expected<void, PackedBankError> decode_packed_samples(std::span<const std::uint8_t> flac,
                                                           std::vector<std::uint8_t>& output,
                                                           std::size_t target) {
    return decode_packed_samples(flac, output, target, default_packed_read_hooks());
}

std::expected<std::vector<std::uint8_t>, PackedBankError> read_packed_soundfont(
    std::span<const std::uint8_t> packed, std::string_view expected_packed_digest,
    std::uint32_t expected_decoded_size, std::string_view expected_soundfont_digest,
    const PackedReadHooks& hooks) {
    // The lower bound makes the header readable and keeps the later subtractions of its size from
    // wrapping.
    if (packed.size() < synth::kPackedBankHeaderBytes || packed.size() > kMaxPackedBytes ||
        !synth::has_packed_bank_magic(packed)) {
        return signature_differs();
    }
    // Comes before the header is read, so the sizes below are taken only from data with the
    // expected digest.
    if (support::sha256_hex(packed) != expected_packed_digest) return signature_differs();

    const auto [decoded_size, sample_offset, sample_bytes, metadata_length] =
        synth::read_packed_bank_header(packed);
    // Added in 64 bits, so a large offset and length cannot wrap round to a small end and pass the
    // range test.
    const std::uint64_t sample_end = std::uint64_t{sample_offset} + sample_bytes;
    // Ensures that the metadata fits in the packed body, and that the samples are a non-empty run
    // of whole 16-bit values inside the decoded SoundFont.
    if (metadata_length > packed.size() - synth::kPackedBankHeaderBytes || decoded_size > kMaxPackedBytes ||
        decoded_size != expected_decoded_size || sample_offset > decoded_size || sample_bytes == 0 ||
        sample_bytes % 2 != 0 || sample_end > decoded_size) {
        return invalid_sizes();
    }

    // Sizes the data could never hold are refused before anything is reserved: deflate expands
    // at most 1032:1, and a 16-bit mono FLAC frame of at least 11 bytes carries at most 65536
    // samples.
    const std::size_t metadata_expected = decoded_size - sample_bytes;
    const std::uint64_t flac_bytes = packed.size() - synth::kPackedBankHeaderBytes - metadata_length;
    // The added ones allow for rounding. Nine metadata bytes permit up to 10 × 1032 = 10320
    // decoded bytes, and 110 FLAC bytes permit 11 frames of 131072 bytes.
    if (metadata_expected > (std::uint64_t{metadata_length} + 1) * kDeflateMaxRatio ||
        sample_bytes > (flac_bytes / kFlacMinFrameBytes + 1) * kFlacMaxFrameSampleBytes) {
        return invalid_sizes();
    }
    std::vector<std::uint8_t> metadata;
    // The extra byte is what lets inflate_metadata show that a stream is too long.
    if (!hooks.reserve(metadata, metadata_expected + 1)) return out_of_memory();
    if (auto r = inflate_metadata(packed.subspan(synth::kPackedBankHeaderBytes, metadata_length), metadata);
        !r) {
        return std::unexpected(r.error());
    }
    if (metadata.size() != metadata_expected) {
        return fail(PackedBankErrorKind::MetadataLength, "Decoded SoundFont metadata length differs.");
    }

    std::vector<std::uint8_t> out;
    if (!hooks.reserve(out, decoded_size)) return out_of_memory();
    // The metadata is the SoundFont with its samples cut out. For a decoded size of 1000, an
    // offset of 200 and 600 sample bytes it holds 400: the first 200 go here, the samples fill up
    // to 800, and the other 200 follow. The size checks above guarantee that the offset lies
    // within the metadata.
    out.insert(out.end(), metadata.begin(), metadata.begin() + sample_offset);
    auto flac = packed.subspan(synth::kPackedBankHeaderBytes + metadata_length);
    if (auto r = decode_packed_samples(flac, out, sample_end, hooks); !r) {
        return std::unexpected(r.error());
    }
    out.insert(out.end(), metadata.begin() + sample_offset, metadata.end());
    // Covers the decoding and the splicing together, which the digest of the packed data cannot
    // do.
    if (support::sha256_hex(out) != expected_soundfont_digest) {
        return fail(PackedBankErrorKind::SoundFontChecksum, "Reconstructed SoundFont checksum differs.");
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, PackedBankError> read_packed_soundfont(
    std::span<const std::uint8_t> packed, std::string_view expected_packed_digest,
    std::uint32_t expected_decoded_size, std::string_view expected_soundfont_digest) {
    return read_packed_soundfont(packed, expected_packed_digest, expected_decoded_size,
                                 expected_soundfont_digest, default_packed_read_hooks());
}

// Does not look at spec.supplied; that test belongs to load_packed_bank.
std::expected<SharedBank, PackedBankError> check_packed_bank(const PackedBankSpec& spec,
                                                             std::span<const std::uint8_t> packed) {
    if (spec.check_packed_size && packed.size() != spec.packed_size) {
        return fail(PackedBankErrorKind::PackedSize,
                    "The offline guitar bank failed its packed size/integrity check.");
    }
    SharedBank bank;
    {
        auto soundfont = read_packed_soundfont(packed, spec.packed_digest, spec.decoded_size,
                                               spec.soundfont_digest);
        if (!soundfont) return std::unexpected(soundfont.error());
        auto loaded = synth::load_soundfont_bank(*soundfont);
        if (!loaded) {
            return std::unexpected(
                PackedBankError{PackedBankErrorKind::BankRefused, loaded.error().message, loaded.error()});
        }
        bank = std::move(*loaded);
    }  // the rebuilt bytes are freed here: the bank holds its own copy of what it needs
    // Each program from 0 up to the count must exist in the spec's MIDI bank; for the drums that
    // is programs 0 to 3 in bank 128.
    for (std::uint16_t program = 0; program < spec.program_count; ++program) {
        if (!bank->has_preset(spec.midi_bank, program)) {
            return fail(PackedBankErrorKind::MissingRecording,
                        fmt::format("A required recording is missing from the {} bank", spec.name));
        }
    }
    return bank;
}

std::expected<SharedBank, PackedBankError> load_packed_bank(const PackedBankSpec& spec,
                                                            std::span<const std::uint8_t> packed) {
    // specs() marks each of its banks as supplied, so this refusal applies to specs built
    // elsewhere.
    if (!spec.supplied) {
        return fail(PackedBankErrorKind::NotSupplied, fmt::format("Recordings unavailable for {}", spec.name));
    }
    return check_packed_bank(spec, packed);
}

const PackedBankSpec& packed_bank_spec(std::size_t index) {
    // A bad index counts as a programming error here, while check_offline_bank and get_packed_bank
    // return InvalidIndex for it. The returned reference stays valid because the table is static.
    support::require_invariant(index < kPackedBankCount, "packed bank index is 0..=2");
    return specs()[index];
}

std::span<const std::uint8_t> compiled_packed_bank(std::size_t index) {
    const auto& d = detail::kPackedBanks.at(index);
    // A view of the compiled-in bytes; nothing is copied.
    return {d.bytes, d.packed_size};
}

// Checks the caller's bytes against the spec at this index. It does the full decode on each call
// and neither reads nor fills the slots.
std::expected<SharedBank, PackedBankError> check_offline_bank(std::size_t index,
                                                              std::span<const std::uint8_t> packed) {
    if (index >= kPackedBankCount) return invalid_index(index);
    return check_packed_bank(specs()[index], packed);
}

std::expected<SharedBank, PackedBankError> get_packed_bank(std::size_t index) {
    if (index >= kPackedBankCount) return invalid_index(index);
    Slot& slot = slots()[index];
    // Threads that arrive during the first load wait for it to finish. A returned error is kept
    // like a bank and not tried again, but an exception leaves the flag unset, so the next call
    // loads afresh.
    std::call_once(slot.once, [&] { slot.result = load_packed_bank(specs()[index], compiled_packed_bank(index)); });
    // Can be read without a lock, because call_once returns only after the store is complete and
    // nothing writes to the slot again.
    return slot.result;
}

}  // namespace player::library
