// Producer/consumer runs of the mailbox and the ring with random timing on both sides. Built
// with -DTESSALY_SANITIZE=thread these prove the memory orders race-free; with address they
// prove every value freed exactly once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <random>
#include <thread>

#include "support/testing/allocation_counter.hpp"
#include "sync/address_wait.hpp"
#include "sync/channel/audition_ring.hpp"
#include "sync/channel/owned_mailbox.hpp"

namespace {

// Busy-waits without a system call, so the random delays stay far shorter than a sleep would
// allow.
void spin(std::uint64_t rounds) {
    for (std::uint64_t i = 0; i < rounds; ++i) __builtin_ia32_pause();
}

// Both threads start together, so their random timings overlap from the first operation.
struct StartGate {
    // The store has to come before the wake: a thread woken first could read 0 again and go back
    // to waiting with no further wake to come.
    void open() {
        word.store(1, std::memory_order_release);
        sync_core::wake_all_waiters(word);
    }
    // Rechecks the word after each wait, and passes straight through if the gate was opened
    // earlier.
    void pass() const {
        while (word.load(std::memory_order_acquire) == 0) sync_core::wait_on_address(word, 0);
    }
    std::atomic<std::uint32_t> word{0};
};

// Counts payloads made and freed across both threads. The thread id is a plain field, so it has to
// be written before the threads that compare against it can get going.
struct FreeLedger {
    std::atomic<std::uint64_t> made{0};
    std::atomic<std::uint64_t> freed{0};
    std::atomic<std::uint64_t> freed_on_consumer{0};
    std::thread::id consumer;
};

struct Payload {
    // The complement is stored beside the sequence, so a torn or stale payload fails the
    // comparison on the consumer side.
    Payload(std::uint64_t sequence, FreeLedger* ledger) : sequence(sequence), check(~sequence), ledger(ledger) {
        ledger->made.fetch_add(1, std::memory_order_relaxed);
    }
    ~Payload() {
        ledger->freed.fetch_add(1, std::memory_order_relaxed);
        if (std::this_thread::get_id() == ledger->consumer) ledger->freed_on_consumer.fetch_add(1);
    }
    std::uint64_t sequence;
    std::uint64_t check;
    FreeLedger* ledger;
};

// The consumer may skip values, because a publish replaces one that was not taken in time, but
// what it does take has to rise in sequence. It stands in for a real-time thread, so it must
// neither allocate nor free: the producer does all the freeing, through overtaken publishes and
// reclaims.
TEST(ChannelStress, MillionPublishesReachTheConsumerInOrderWithoutConsumerAllocation) {
    constexpr std::uint64_t kPublishes = 1'000'000;
    FreeLedger ledger;
    StartGate gate;
    std::atomic<std::uint32_t> consumer_done{0};
    {
        auto [producer, consumer] = sync_core::new_owned_mailbox<Payload>(4);
        struct ConsumerReport {
            std::uint64_t taken = 0, last = 0, allocations = 0, frees = 0;
            bool ordered = true, intact = true;
        } report;

        std::thread audio([&, &consumer = consumer] {
            std::mt19937_64 rng(7);
            gate.pass();
            // Opened after the gate, so thread start-up and seeding are not counted, while all
            // takes and returns are.
            support::testing::AllocationScope scope;
            std::optional<sync_core::MailboxLease<Payload>> current;
            // The final sequence number cannot be overtaken, so waiting for it ends the loop
            // however many values were skipped.
            while (report.last != kPublishes) {
                if (auto lease = consumer.take_newest_value()) {
                    const Payload& p = lease->lease_value();
                    // Strictly greater: taking the same value twice fails as well as going
                    // backwards.
                    report.ordered = report.ordered && p.sequence > report.last;
                    report.intact = report.intact && p.check == ~p.sequence;
                    report.last = p.sequence;
                    ++report.taken;
                    current = std::move(lease);  // hands the previous value back
                }
                spin(rng() % 64);
            }
            // Returns the last lease while the scope still counts, so this return too is shown to
            // free nothing.
            current.reset();
            report.allocations = scope.allocations();
            report.frees = scope.frees();
            consumer_done.store(1, std::memory_order_release);
        });

        // Set here, before the gate opens, so that both threads' destructor checks read it only
        // after this write (the producer frees overtaken values from its first publishes on).
        ledger.consumer = audio.get_id();
        std::mt19937_64 rng(11);
        gate.open();
        for (std::uint64_t s = 1; s <= kPublishes; ++s) {
            // With four slots, the consumer would be locked out after four returns if the producer
            // did not keep clearing them.
            producer.reclaim_returned_values();
            ASSERT_TRUE(producer.publish_value(std::make_unique<Payload>(s, &ledger)));
            spin(rng() % 48);
        }
        // The consumer needs reclaimed slots to take the last value.
        while (consumer_done.load(std::memory_order_acquire) == 0) {
            producer.reclaim_returned_values();
            std::this_thread::yield();
        }
        audio.join();
        // Collects what the consumer returned after the loop's last pass; joining first means no
        // more returns can arrive.
        producer.reclaim_returned_values();

        EXPECT_EQ(report.last, kPublishes);
        EXPECT_TRUE(report.ordered);
        EXPECT_TRUE(report.intact);
        EXPECT_GT(report.taken, 1u);
        EXPECT_EQ(report.allocations, 0u);
        EXPECT_EQ(report.frees, 0u);
    }
    // Checked outside the block, once both handles are gone and the mailbox has freed anything
    // left in it.
    EXPECT_EQ(ledger.made.load(), kPublishes);
    EXPECT_EQ(ledger.freed.load(), kPublishes);
    EXPECT_EQ(ledger.freed_on_consumer.load(), 0u);
}

// Pushes batches of one to three events against pops of up to 16 on a 32-slot ring, so the ring
// wraps thousands of times and both full and empty states can occur.
TEST(ChannelStress, RingDeliversEveryEventOnceAndInOrder) {
    constexpr std::uint32_t kEvents = 200'000;
    auto record = sync_core::new_audition_record(32).value();
    StartGate gate;
    std::uint32_t received = 0;
    bool in_order = true;
    std::uint64_t allocations = 0;

    std::thread audio([&] {
        std::mt19937_64 rng(3);
        gate.pass();
        support::testing::AllocationScope scope;
        std::array<sync_core::AuditionEvent, 16> out{};
        while (received < kEvents) {
            const std::uint64_t n = sync_core::pop_audition_events(record->ring, out);
            for (std::uint64_t i = 0; i < n; ++i) {
                // The high part holds only 16 bits and wraps during the run: event 65536 carries 0
                // there. Comparing both parts catches an event whose halves come from different
                // writes.
                in_order = in_order && out[i].word() == received && out[i].high() == static_cast<std::uint16_t>(received);
                ++received;
            }
            spin(rng() % 32);
        }
        allocations = scope.allocations() + scope.frees();
    });

    std::mt19937_64 rng(5);
    gate.open();
    std::uint32_t sent = 0;
    while (sent < kEvents) {
        std::array<sync_core::AuditionEvent, 3> group{};
        // Cut to what remains, so the last batch cannot run past kEvents.
        const std::uint32_t n = std::min<std::uint32_t>(1 + rng() % 3, kEvents - sent);
        for (std::uint32_t i = 0; i < n; ++i) group[i] = sync_core::AuditionEvent::make(sent + i, static_cast<std::uint16_t>(sent + i));
        // A push returns n or 0. After a refusal sent is unchanged, and the next pass builds a new
        // batch from the same first event.
        sent += static_cast<std::uint32_t>(sync_core::push_audition_events(record->ring, std::span(group).first(n)));
        spin(rng() % 32);
    }
    audio.join();
    EXPECT_EQ(received, kEvents);
    EXPECT_TRUE(in_order);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(record->ring.waiting(), 0u);
}

TEST(AddressWait, WaiterWakesWhenTheWordChanges) {
    std::atomic<std::uint32_t> word{0};
    std::atomic<std::uint32_t> seen{0};
    std::thread waiter([&] {
        while (word.load(std::memory_order_acquire) == 0) sync_core::wait_on_address(word, 0);
        seen.store(word.load());
    });
    // The waiter may not have started waiting yet. Either way it finishes: it sees 42 in its own
    // check, or the wait returns because the word is no longer 0.
    word.store(42, std::memory_order_release);
    sync_core::wake_one_waiter(word);
    waiter.join();
    EXPECT_EQ(seen.load(), 42u);
}

}  // namespace
