// SynthError: what synth-core reports when a bank or a synthesizer cannot be made. `message` is
// the text the player shows ("invalid input: bank must be a loaded SoundFont bank"); the typed
// fields carry what it was built from. support::debug(error) gives the debug form
// ("InvalidInput(\"bad\")").
#pragma once
#include <cstdint>
#include <string>

#include "support/error.hpp"

namespace synth {

enum class SynthErrorKind {
    IoError,
    DecodeError,
    EncodeError,
    UnsupportedSampleRate,
    InvalidInput,
    AllocationFailed,
    BackendUnavailable,
};

struct SynthError {
    SynthErrorKind kind = SynthErrorKind::InvalidInput;
    std::string message;                // the full text
    std::string detail;                 // what went wrong (I/O, decode, encode, input, backend)
    std::uint32_t sample_rate = 0;      // UnsupportedSampleRate
    std::string context;                // AllocationFailed
    std::uint64_t requested_bytes = 0;  // AllocationFailed
    bool operator==(const SynthError&) const = default;

    static SynthError io_error(std::string detail);
    static SynthError decode_error(std::string detail);
    static SynthError encode_error(std::string detail);
    static SynthError invalid_input(std::string detail);
    static SynthError backend_unavailable(std::string detail);
    static SynthError unsupported_sample_rate(std::uint32_t hz);
    static SynthError allocation_failed(std::string context, std::uint64_t bytes);

    // "IoError(\"file gone\")", "AllocationFailed { context: \"voice bank\", requested_bytes: 4096 }".
    std::string debug_form() const;
};

}  // namespace synth
