// SynthError: what synth-core reports when a bank or a synthesizer cannot be made.
// fmt_synth_error gives the text the player shows; fmt_synth_error_debug the debug form.
#pragma once
#include <cstdint>
#include <string>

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
    std::string message;              // the payload text (I/O, decode, encode, input, backend)
    std::uint32_t sample_rate = 0;    // UnsupportedSampleRate
    std::string context;              // AllocationFailed
    std::uint64_t requested_bytes = 0;  // AllocationFailed
    bool operator==(const SynthError&) const = default;

    static SynthError with_text(SynthErrorKind kind, std::string text) {
        SynthError e;
        e.kind = kind;
        e.message = std::move(text);
        return e;
    }
    static SynthError io_error(std::string text) { return with_text(SynthErrorKind::IoError, std::move(text)); }
    static SynthError decode_error(std::string text) { return with_text(SynthErrorKind::DecodeError, std::move(text)); }
    static SynthError encode_error(std::string text) { return with_text(SynthErrorKind::EncodeError, std::move(text)); }
    static SynthError invalid_input(std::string text) { return with_text(SynthErrorKind::InvalidInput, std::move(text)); }
    static SynthError backend_unavailable(std::string text) {
        return with_text(SynthErrorKind::BackendUnavailable, std::move(text));
    }
    static SynthError unsupported_sample_rate(std::uint32_t hz) {
        SynthError e;
        e.kind = SynthErrorKind::UnsupportedSampleRate;
        e.sample_rate = hz;
        return e;
    }
    static SynthError allocation_failed(std::string context, std::uint64_t bytes) {
        SynthError e;
        e.kind = SynthErrorKind::AllocationFailed;
        e.context = std::move(context);
        e.requested_bytes = bytes;
        return e;
    }
};

std::string fmt_synth_error(const SynthError& error);
std::string fmt_synth_error_debug(const SynthError& error);

}  // namespace synth
