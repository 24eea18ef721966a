// Raises the calling audio thread to real-time scheduling, once per thread. A system that refuses
// (no RLIMIT_RTPRIO for the user) leaves the thread as it was; that is not an error.
#pragma once

#include <cstdint>

namespace audio_out {

// Called from the data callback: no allocation, no locks. `buffer_frames` and `sample_rate`
// describe the period the thread must keep up with.
void promote_audio_thread(std::uint32_t buffer_frames, std::uint32_t sample_rate) noexcept;

// Whether this thread has been promoted (for tests).
bool audio_thread_promoted() noexcept;

}  // namespace audio_out
