// PackedBankError: why a built-in bank could not be had. `message` is the text the player shows
// ("Packed SoundFont sizes are invalid."); a bank the synthesizer refused also carries its error.
#pragma once
#include <optional>
#include <string>

#include "support/error.hpp"
#include "synth/soundfont_error.hpp"

namespace player::library {

enum class PackedBankErrorKind {
    NotSupplied,          // the program has no recordings for the bank
    PackedSize,           // the guitar bank's packed size differs
    Signature,            // magic, size bounds or digest of the packed file
    InvalidSizes,         // header sizes that do not fit together
    OutOfMemory,          // the buffers could not be reserved
    MetadataUndecodable,  // the zlib stream is broken
    MetadataLength,       // the zlib stream inflates to another length
    SampleFormat,         // no sample track, not 16-bit, another track, another representation
    SampleDecode,         // the sample decoder's own failure
    SampleLength,         // more or fewer samples than the header declares
    SoundFontChecksum,    // the rebuilt SoundFont's digest differs
    BankRefused,          // the synthesizer refused the rebuilt SoundFont (see synth_error)
    MissingRecording,     // a required preset is absent
    InvalidIndex,         // no bank has that index
};

struct PackedBankError {
    PackedBankErrorKind kind = PackedBankErrorKind::NotSupplied;
    std::string message;
    std::optional<synth::SynthError> synth_error;  // BankRefused
    bool operator==(const PackedBankError&) const = default;
};

}  // namespace player::library
