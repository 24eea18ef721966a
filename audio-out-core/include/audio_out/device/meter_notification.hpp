// The "meter notification" thread: turns the audio thread's level signals into UI repaints.
// The audio thread calls the waker (one exchange and at most one wake, never blocking); the
// thread calls `notify` once for any number of waker calls made while it was busy. Releasing
// the last copy of the waker ends the thread, which is never joined: it owns what it touches.
//
//   auto waker = spawn_meter_notification_thread([slot] { support::request_repaint(*slot); });
//   if (!waker) fail(waker.error());
//   state.meter_waker = *waker;   // copies share one signal
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace audio_out {

class MeterWaker {
public:
    struct Signal;
    explicit MeterWaker(std::shared_ptr<Signal> signal) : signal_(std::move(signal)) {}
    // Wakes the thread: no allocation, no lock, no wait.
    void operator()() const noexcept;

private:
    // Shared by the copies of one waker; its destruction tells the thread to end.
    std::shared_ptr<Signal> signal_;
};

std::expected<MeterWaker, std::string> spawn_meter_notification_thread(std::function<void()> notify);

}  // namespace audio_out
