/*
 * Exercises a channel whose two ends can be copied, through its buffered form and its rendezvous
 * form with capacity 0. Closing is driven by reset on the last copy of an end: receivers still
 * drain what is queued, while values nobody can receive are dropped. The threaded tests join
 * before reading results, and where timing varies they retry or accept either order.
 */
#include "support/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using support::ChannelErrorKind;
using support::make_channel;

// Counts live instances, so a test sees exactly when the channel drops a value.
struct Tracked {
    explicit Tracked(std::shared_ptr<std::atomic<int>> live_count) : live(std::move(live_count)) { ++*live; }
    // The moved-from object gives up its pointer, so a move leaves the count unchanged and the
    // destructor lowers it once per value.
    Tracked(Tracked&& other) noexcept : live(std::move(other.live)) {}
    Tracked& operator=(Tracked&&) = delete;
    ~Tracked() {
        if (live) --*live;
    }
    std::shared_ptr<std::atomic<int>> live;
};

TEST(Channel, DeliversInOrderAndDrainsAfterTheLastSenderGoes) {
    auto [tx, rx] = make_channel<int>(4);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(tx.send(i));
    // The copy keeps the channel open after the first sender is reset, so the fourth value still
    // fits and fills it.
    auto second_sender = tx;
    tx.reset();
    ASSERT_TRUE(second_sender.try_send(4));
    EXPECT_EQ(second_sender.try_send(5).error().kind, ChannelErrorKind::Full);
    second_sender.reset();
    // The queued values must all arrive before the disconnection is reported.
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(rx.recv().value(), i);
    const auto closed = rx.recv();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind, ChannelErrorKind::Disconnected);
    EXPECT_EQ(closed.error().message, "receiving on a closed channel");
    EXPECT_EQ(rx.try_recv().error().message, "receiving on a closed channel");
}

TEST(Channel, EmptyAndTimedOutReceivesAreNotDisconnections) {
    auto [tx, rx] = make_channel<int>(1);
    EXPECT_EQ(rx.try_recv().error().kind, ChannelErrorKind::Empty);
    EXPECT_EQ(rx.recv_timeout(1ms).error().kind, ChannelErrorKind::Timeout);
    ASSERT_TRUE(tx.send(7));
    EXPECT_EQ(rx.recv_timeout(1ms).value(), 7);
}

TEST(Channel, SendsFailOnceEveryReceiverHasGoneAndQueuedValuesAreDropped) {
    auto live = std::make_shared<std::atomic<int>>(0);
    auto [tx, rx] = make_channel<Tracked>(2);
    ASSERT_TRUE(tx.send(Tracked(live)));
    auto second_receiver = rx;
    rx.reset();
    // The temporary passed to send is gone by now, so the 1 is the queued value alone.
    EXPECT_EQ(*live, 1) << "one receiver remains, the value stays queued";
    second_receiver.reset();
    EXPECT_EQ(*live, 0);
    const auto sent = tx.send(Tracked(live));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, ChannelErrorKind::Disconnected);
    EXPECT_EQ(*live, 0) << "a refused value is dropped, not leaked";
}

TEST(Channel, RendezvousSendReturnsOnlyAfterTheReceiverTookTheValue) {
    auto [tx, rx] = make_channel<int>(0);
    // With capacity 0 there is no buffer, so a send that does not wait has room only while a
    // receiver is waiting.
    EXPECT_EQ(tx.try_send(1).error().kind, ChannelErrorKind::Full) << "no receiver is waiting";
    std::atomic<bool> returned{false};
    std::thread sender([&, tx = std::move(tx)]() mutable {
        EXPECT_TRUE(tx.send(42));
        returned = true;
    });
    EXPECT_EQ(rx.recv().value(), 42);
    // Joining first makes sure send has returned and the flag is set before it is read.
    sender.join();
    EXPECT_TRUE(returned);
}

TEST(Channel, RendezvousSendFailsAndDropsItsValueWhenTheReceiverGivesUp) {
    auto live = std::make_shared<std::atomic<int>>(0);
    auto [tx, rx] = make_channel<Tracked>(0);
    std::atomic<bool> refused{false};
    std::thread sender([&, tx = std::move(tx)]() mutable { refused = !tx.send(Tracked(live)); });
    // The receiver waits briefly and goes away, as a caller whose start budget ran out.
    while (*live == 0) std::this_thread::yield();
    // The count has risen, so the sender has built its value, but send cannot succeed without a
    // receiver. Whether it is already blocked or only about to call, it must be refused.
    rx.reset();
    sender.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(*live, 0);
}

TEST(Channel, RendezvousTrySendSucceedsWhileAReceiverWaits) {
    auto [tx, rx] = make_channel<std::string>(0);
    std::thread receiver([rx = std::move(rx)]() mutable { EXPECT_EQ(rx.recv().value(), "ready"); });
    // try_send only finds room while the receiver is blocked in recv.
    for (;;) {
        const auto sent = tx.try_send("ready");
        if (sent) break;
        // Full is the one failure expected while the receiver has not yet reached recv; another
        // kind would mean the channel broke.
        ASSERT_EQ(sent.error().kind, ChannelErrorKind::Full);
        std::this_thread::yield();
    }
    receiver.join();
}

TEST(Channel, BlockedReceiverWakesWhenTheLastSenderGoes) {
    auto [tx, rx] = make_channel<int>(1);
    std::thread receiver([rx = std::move(rx)]() mutable {
        EXPECT_EQ(rx.recv().error().message, "receiving on a closed channel");
    });
    // The receiver may or may not be blocked yet; both orders must end in the same message.
    tx.reset();
    receiver.join();
}

TEST(Channel, ManySendersDeliverEveryValueOnce) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    // A capacity far below the 2000 values makes senders wait for room, so the receiving loop has
    // to run before the joins or they would never finish.
    auto [tx, rx] = make_channel<int>(3);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([t, tx]() mutable {
            // Gives each value a distinct number from 0 to 1999: thread 2 at step 7 sends 1007.
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send(t * kEach + i));
        });
    }
    // Each thread holds its own copy; without this reset the receiving loop would wait forever
    // after the last value.
    tx.reset();
    std::vector<int> seen(kThreads * kEach, 0);
    while (auto value = rx.recv()) ++seen[static_cast<std::size_t>(*value)];
    for (auto& s : senders) s.join();
    for (int count : seen) EXPECT_EQ(count, 1);
}

}  // namespace
