#include "synth/soundfont_error.hpp"

#include "support/format.hpp"

namespace synth {

std::string fmt_synth_error(const SynthError& e) {
    switch (e.kind) {
        case SynthErrorKind::IoError: return "io error: " + e.message;
        case SynthErrorKind::DecodeError: return "decode failed: " + e.message;
        case SynthErrorKind::EncodeError: return "encode failed: " + e.message;
        case SynthErrorKind::UnsupportedSampleRate:
            return "unsupported sample rate: " + support::display(e.sample_rate);
        case SynthErrorKind::InvalidInput: return "invalid input: " + e.message;
        case SynthErrorKind::AllocationFailed:
            return "audio allocation failed for " + e.context + " (" +
                   support::display(e.requested_bytes) + " bytes requested)";
        case SynthErrorKind::BackendUnavailable: return "backend unavailable: " + e.message;
    }
    return "unknown synth error";
}

std::string fmt_synth_error_debug(const SynthError& e) {
    auto tuple = [](const char* name, const std::string& payload) {
        return std::string(name) + "(" + payload + ")";
    };
    switch (e.kind) {
        case SynthErrorKind::IoError: return tuple("IoError", support::debug(e.message));
        case SynthErrorKind::DecodeError: return tuple("DecodeError", support::debug(e.message));
        case SynthErrorKind::EncodeError: return tuple("EncodeError", support::debug(e.message));
        case SynthErrorKind::UnsupportedSampleRate:
            return tuple("UnsupportedSampleRate", support::debug(e.sample_rate));
        case SynthErrorKind::InvalidInput: return tuple("InvalidInput", support::debug(e.message));
        case SynthErrorKind::AllocationFailed:
            return support::DebugStruct("AllocationFailed")
                .field("context", e.context)
                .field("requested_bytes", e.requested_bytes)
                .finish();
        case SynthErrorKind::BackendUnavailable:
            return tuple("BackendUnavailable", support::debug(e.message));
    }
    return "Unknown";
}

}  // namespace synth
