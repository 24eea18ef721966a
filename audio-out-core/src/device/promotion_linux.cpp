#include "audio_out/device/promotion.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace audio_out {
namespace {

thread_local bool promoted = false;
thread_local bool attempted = false;

// Below the priorities the kernel's own threaded interrupts use, above ordinary real-time work.
constexpr int kAudioPriority = 40;

}  // namespace

void promote_audio_thread(std::uint32_t buffer_frames, std::uint32_t sample_rate) noexcept {
    // SCHED_FIFO takes no period, so the buffer and rate only matter to other platforms.
    (void)buffer_frames;
    (void)sample_rate;
    if (promoted || attempted) return;
    attempted = true;
    sched_param param{};
    param.sched_priority = std::clamp(kAudioPriority, sched_get_priority_min(SCHED_FIFO),
                                      sched_get_priority_max(SCHED_FIFO));
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) promoted = true;
}

bool audio_thread_promoted() noexcept { return promoted; }

}  // namespace audio_out
