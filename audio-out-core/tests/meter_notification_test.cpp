#include "audio_out/device/meter_notification.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace {

using audio_out::spawn_meter_notification_thread;

// Destroyed with the thread's notify callable, i.e. when the thread ends.
struct EndMark {
    explicit EndMark(std::shared_ptr<std::atomic<std::uint32_t>> flag) : ended(std::move(flag)) {}
    ~EndMark() {
        ended->store(1);
        ended->notify_all();
    }
    std::shared_ptr<std::atomic<std::uint32_t>> ended;
};

TEST(MeterNotification, CallsWhileTheThreadIsBusyCostOneNotify) {
    auto notified = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto gate = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto ended = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto mark = std::make_shared<EndMark>(ended);
    auto spawned = spawn_meter_notification_thread([notified, gate, mark] {
        notified->fetch_add(1);
        notified->notify_all();
        gate->wait(0);  // the first notify stays busy until the test opens the gate
    });
    mark.reset();
    ASSERT_TRUE(spawned);
    std::optional<audio_out::MeterWaker> waker(std::move(*spawned));
    (*waker)();
    notified->wait(0);
    // The thread is inside notify: these two calls leave one pending signal.
    (*waker)();
    (*waker)();
    gate->store(1);
    gate->notify_all();
    notified->wait(1);
    waker.reset();  // releasing the waker ends the thread
    ended->wait(0);
    EXPECT_EQ(notified->load(), 2u);
}

TEST(MeterNotification, ReleasingTheWakerEndsAThreadThatNeverNotified) {
    auto ended = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto mark = std::make_shared<EndMark>(ended);
    std::optional<audio_out::MeterWaker> waker;
    {
        auto spawned = spawn_meter_notification_thread([mark] {});
        ASSERT_TRUE(spawned);
        waker.emplace(*spawned);  // a copy shares the signal; the thread lives until both are gone
    }
    mark.reset();
    EXPECT_EQ(ended->load(), 0u);
    waker.reset();
    ended->wait(0);
    EXPECT_EQ(ended->load(), 1u);
}

}  // namespace
