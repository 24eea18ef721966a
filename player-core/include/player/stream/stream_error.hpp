// What building a stream's instruments can fail with. `message` is the text to show: our own
// "Unsupported audio clock", or the packed library's, synthesizer's or program loader's text
// passed on unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "support/error.hpp"

namespace player::stream {

enum class StreamErrorKind : std::uint8_t {
    UnsupportedAudioClock,  // sample rate outside 16000..=192000, or a sound the role cannot play
    Bank,                   // the packed library's failure
    Synth,                  // the synthesizer refused its settings or bank
    Program,                // the companion program could not be loaded
};

struct StreamError {
    StreamErrorKind kind;
    std::string message;
    bool operator==(const StreamError&) const = default;
};

inline constexpr std::uint32_t kMinStreamSampleRate = 16'000;
inline constexpr std::uint32_t kMaxStreamSampleRate = 192'000;

}  // namespace player::stream
