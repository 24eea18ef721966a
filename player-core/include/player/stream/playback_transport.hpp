// PlaybackTransport: the transport handed with every rendered piece, to the performance render
// and to a hosted insert. The standalone device render knows only whether it plays; the plug-in
// build and the take export also know where they are and how fast they go.
#pragma once

#include <optional>

namespace player {

struct PlaybackTransport {
    std::optional<double> position{};  // quarter notes
    std::optional<double> tempo{};     // BPM
    bool playing = false;
    bool operator==(const PlaybackTransport&) const = default;
};

}  // namespace player
