/*
 * Builds the error values of the synth library and renders them for debugging. Each factory sets
 * the kind, a readable message and the raw values the message was made from. debug_form later
 * switches on the kind and prints those raw values instead of the message, so a factory must fill
 * the fields that its case there reads.
 */
#include "synth/soundfont_error.hpp"

#include "support/format.hpp"

namespace synth {
namespace {

// Shared by the factories whose only payload is a text. The message is put together before detail
// is moved away; in the other order it would lose its text. "bad header" with the decode prefix
// gives "decode failed: bad header", while detail keeps just "bad header".
SynthError with_detail(SynthErrorKind kind, const char* prefix, std::string detail) {
    SynthError e;
    e.kind = kind;
    e.message = prefix + detail;
    e.detail = std::move(detail);
    return e;
}

}  // namespace

SynthError SynthError::io_error(std::string detail) {
    return with_detail(SynthErrorKind::IoError, "io error: ", std::move(detail));
}

SynthError SynthError::decode_error(std::string detail) {
    return with_detail(SynthErrorKind::DecodeError, "decode failed: ", std::move(detail));
}

SynthError SynthError::encode_error(std::string detail) {
    return with_detail(SynthErrorKind::EncodeError, "encode failed: ", std::move(detail));
}

SynthError SynthError::invalid_input(std::string detail) {
    return with_detail(SynthErrorKind::InvalidInput, "invalid input: ", std::move(detail));
}

SynthError SynthError::backend_unavailable(std::string detail) {
    return with_detail(SynthErrorKind::BackendUnavailable, "backend unavailable: ", std::move(detail));
}

SynthError SynthError::unsupported_sample_rate(std::uint32_t hz) {
    SynthError e;
    e.kind = SynthErrorKind::UnsupportedSampleRate;
    e.message = "unsupported sample rate: " + support::display(hz);
    e.sample_rate = hz;
    return e;
}

SynthError SynthError::allocation_failed(std::string context, std::uint64_t bytes) {
    SynthError e;
    e.kind = SynthErrorKind::AllocationFailed;
    // Uses context, so it must stay ahead of the move below.
    e.message = "audio allocation failed for " + context + " (" + support::display(bytes) +
                " bytes requested)";
    e.context = std::move(context);
    e.requested_bytes = bytes;
    return e;
}

std::string SynthError::debug_form() const {
    // Wraps a payload that is already formatted, as in Name(payload).
    auto tuple = [](const char* name, const std::string& payload) {
        return std::string(name) + "(" + payload + ")";
    };
    switch (kind) {
        case SynthErrorKind::IoError: return tuple("IoError", support::debug(detail));
        case SynthErrorKind::DecodeError: return tuple("DecodeError", support::debug(detail));
        case SynthErrorKind::EncodeError: return tuple("EncodeError", support::debug(detail));
        case SynthErrorKind::UnsupportedSampleRate:
            return tuple("UnsupportedSampleRate", support::debug(sample_rate));
        case SynthErrorKind::InvalidInput: return tuple("InvalidInput", support::debug(detail));
        case SynthErrorKind::AllocationFailed:
            return support::DebugStruct("AllocationFailed")
                .field("context", context)
                .field("requested_bytes", requested_bytes)
                .finish();
        case SynthErrorKind::BackendUnavailable:
            return tuple("BackendUnavailable", support::debug(detail));
    }
    // Reached only when kind holds a value that no case above covers.
    return "Unknown";
}

}  // namespace synth
