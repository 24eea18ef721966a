// Fuzzes the packed-bank reader: the header's sizes, the zlib metadata and the FLAC sample stream.
// The input stands in for a bank whose packed digest and decoded size it matches, so the reader
// gets past its first checks; the rebuilt SoundFont then has to match a digest no input can
// reach, so every input ends as one error of a known kind with its text.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_checks.hpp"
#include "player/library/packed.hpp"
#include "player/library/packed_reader.hpp"
#include "support/sha256.hpp"
#include "synth/packed_bank_format.hpp"

using fuzz_checks::require;
using player::library::PackedBankErrorKind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> packed(data, size);
    const std::uint32_t decoded_size =
        size >= synth::kPackedBankHeaderBytes ? synth::read_packed_bank_header(packed).decoded_size : 0;
    const auto read = player::library::read_packed_soundfont(packed, support::sha256_hex(packed), decoded_size,
                                                             "no input rebuilds to this digest");
    require(!read.has_value());
    fuzz_checks::require_error_text(read.error().message);
    const auto kind = read.error().kind;
    require(kind != PackedBankErrorKind::NotSupplied && kind != PackedBankErrorKind::PackedSize &&
            kind != PackedBankErrorKind::InvalidIndex &&
            kind != PackedBankErrorKind::BankRefused && kind != PackedBankErrorKind::MissingRecording);
    // Without the magic, or shorter than a header, the reader stops at the signature.
    if (size < synth::kPackedBankHeaderBytes || !synth::has_packed_bank_magic(packed))
        require(kind == PackedBankErrorKind::Signature);
    return 0;
}
