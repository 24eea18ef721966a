// The hosted insert processor: the stream's `InsertProcessor` over a hosted plug-in's port. It
// feeds an instrument its notes through the note gates, runs the plug-in on a scratch copy of
// the block, and crossfades the result into the block over 5 ms when the user bypasses or
// resumes the insert. Whatever goes wrong (a busy plug-in, an error, non-finite output) leaves
// the block, or the frame, dry; the failed flag tells the UI.
//
//   auto flags = std::make_shared<InsertFlags>();
//   auto live = new_hosted_insert_processor(host.insert_port(instance), flags, 48000, false);
//   set_output_insert(worker, std::move(live));
//
// Everything the audio thread touches is reserved here: processing allocates nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio_out/hosting/note_gates.hpp"
#include "audio_out/insert_port.hpp"
#include "player/hosting/insert_processor.hpp"

namespace audio_out {

// Shared between the insert slot (UI thread) and the processor (audio thread).
struct InsertFlags {
    std::atomic<std::uint8_t> bypass{0};  // 1 while the user bypasses the insert
    std::atomic<std::uint8_t> failed{0};  // set by the audio thread; the UI exchanges it with 0
};

inline constexpr double kInsertFadeSeconds = 0.005;
inline constexpr double kDefaultInsertTempo = 120.0;

// `blocking` waits for a plug-in busy elsewhere (offline renders); the live stream never waits.
std::unique_ptr<player::hosting::InsertProcessor> new_hosted_insert_processor(std::unique_ptr<InsertPort> port,
                                                                              std::shared_ptr<InsertFlags> flags,
                                                                              double sample_rate, bool blocking);

}  // namespace audio_out
