/*
 * Checks the typed mailbox handles on a single thread, following values through publish, take,
 * return and reclaim. Values that log their id on destruction show which operation freed what, and
 * slot numbers show when a slot becomes usable again. The later tests drop the producer, the
 * consumer and the leases in different orders to pin down who keeps the mailbox alive and when
 * leftovers are freed.
 */
#include "sync/channel/owned_mailbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A value that records its id when freed, so tests see which values were freed and when.
struct Tracked {
    // The log is borrowed, so it has to outlive the value, including any still held by a mailbox.
    Tracked(int id, std::vector<int>* freed) : id(id), freed(freed) {}
    ~Tracked() { freed->push_back(id); }
    int id;
    std::vector<int>* freed;
};

// The log belongs to the fixture and so outlives the mailboxes local to a test body, whose
// destructors may still append to it.
struct MailboxFixture : ::testing::Test {
    std::unique_ptr<Tracked> value(int id) { return std::make_unique<Tracked>(id, &freed); }
    std::vector<int> freed;
};

using Lease = sync_core::MailboxLease<Tracked>;

TEST(OwnedMailbox, SlotCountFollowsTheCapacityRule) {
    struct Case {
        std::uint64_t requested;
        std::uint64_t slots;
    };
    // A request of 0 means the default of 8, 1 to 64 are used as given, and anything larger is cut
    // to 64.
    for (const Case& c : {Case{0, 8}, Case{1, 1}, Case{4, 4}, Case{64, 64}, Case{65, 64}, Case{100, 64}}) {
        SCOPED_TRACE(c.requested);
        auto [producer, consumer] = sync_core::new_owned_mailbox<int>(c.requested);
        EXPECT_EQ(producer.slot_count(), c.slots);
        // Exactly that many leases can be held (and returned) before the producer must reclaim.
        std::vector<sync_core::MailboxLease<int>> held;
        for (std::uint64_t i = 0; i < c.slots; ++i) {
            ASSERT_TRUE(producer.publish_value(std::make_unique<int>(static_cast<int>(i))));
            auto lease = consumer.take_newest_value();
            ASSERT_TRUE(lease.has_value());
            // Slots are searched from 0 upwards and none is given back during the loop, so lease i
            // lands in slot i.
            EXPECT_EQ(lease->slot_index(), i);
            held.push_back(std::move(*lease));
        }
        // This publish succeeds although no slot is free, because publishing needs none; the value
        // waits as pending.
        ASSERT_TRUE(producer.publish_value(std::make_unique<int>(-1)));
        EXPECT_FALSE(consumer.take_newest_value().has_value());
        // Destroying the leases parks their values in the slots without clearing the busy flags.
        held.clear();
        EXPECT_FALSE(consumer.take_newest_value().has_value()) << "returned slots stay busy until reclaimed";
        EXPECT_EQ(producer.reclaim_returned_values(), c.slots);
        auto late = consumer.take_newest_value();
        ASSERT_TRUE(late.has_value());
        // The failed takes above did not disturb the pending value.
        EXPECT_EQ(late->lease_value(), -1);
    }
}

TEST_F(MailboxFixture, PublishingTwiceFreesTheOvertakenValueOnThePublishingThread) {
    auto [producer, consumer] = sync_core::new_owned_mailbox<Tracked>(4);
    ASSERT_TRUE(producer.publish_value(value(1)));
    ASSERT_TRUE(producer.publish_value(value(2)));
    EXPECT_EQ(freed, std::vector<int>{1});
    auto lease = consumer.take_newest_value();
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease->lease_value().id, 2);
    EXPECT_FALSE(consumer.take_newest_value().has_value()) << "nothing pending after the take";
}

// One slot is the strictest setting: if an empty take forgot to give its slot back, the later take
// would find none.
TEST_F(MailboxFixture, TakeWithNothingPendingLeavesTheSlotUsable) {
    auto [producer, consumer] = sync_core::new_owned_mailbox<Tracked>(1);
    EXPECT_FALSE(consumer.take_newest_value().has_value());
    EXPECT_FALSE(consumer.take_newest_value().has_value());
    ASSERT_TRUE(producer.publish_value(value(7)));
    auto lease = consumer.take_newest_value();
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease->slot_index(), 0u);
    EXPECT_EQ(producer.reclaim_returned_values(), 0u) << "a leased value is not reclaimable";
}

// Uses two slots so that two leases exhaust the mailbox. Value 1 goes out through slot 0 and value
// 2 through slot 1; moving the second lease over the first sends value 1 back, and only a reclaim
// makes slot 0 available for value 3.
TEST_F(MailboxFixture, ReturnedValueIsFreedOnlyByReclaimWhichCountsAndFreesItsSlot) {
    auto [producer, consumer] = sync_core::new_owned_mailbox<Tracked>(2);
    ASSERT_TRUE(producer.publish_value(value(1)));
    std::optional<Lease> current = consumer.take_newest_value();
    ASSERT_TRUE(producer.publish_value(value(2)));
    auto next = consumer.take_newest_value();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->slot_index(), 1u);
    current = std::move(next);  // returns lease 1 to slot 0
    EXPECT_TRUE(freed.empty()) << "the consumer never frees";
    ASSERT_TRUE(producer.publish_value(value(3)));
    EXPECT_FALSE(consumer.take_newest_value().has_value()) << "both slots busy";
    // Counts one: value 2 is still leased in slot 1, and value 3 is pending rather than returned.
    EXPECT_EQ(producer.reclaim_returned_values(), 1u);
    EXPECT_EQ(freed, std::vector<int>{1});
    auto third = consumer.take_newest_value();
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->slot_index(), 0u) << "reclaim freed the slot named in the mark";
    EXPECT_EQ(third->lease_value().id, 3);
    // Values 2 and 3 are both out on lease at this point, so there is nothing to collect.
    EXPECT_EQ(producer.reclaim_returned_values(), 0u);
}

// Closing turns away new values but does not cut short a lease already given out.
TEST_F(MailboxFixture, DroppingTheConsumerClosesTheMailbox) {
    auto [producer, consumer] = sync_core::new_owned_mailbox<Tracked>(4);
    ASSERT_TRUE(producer.publish_value(value(1)));
    std::optional<Lease> lease = consumer.take_newest_value();
    { auto gone = std::move(consumer); }
    EXPECT_TRUE(producer.is_closed());
    EXPECT_FALSE(producer.publish_value(value(2)));
    EXPECT_EQ(freed, std::vector<int>{2}) << "a refused value is freed at once";
    EXPECT_EQ(lease->lease_value().id, 1) << "a live lease stays valid after close";
    lease.reset();
    // Reclaiming does not look at the closed flag, so the producer can still collect value 1 after
    // the consumer is gone.
    EXPECT_EQ(producer.reclaim_returned_values(), 1u);
    EXPECT_EQ(freed, (std::vector<int>{2, 1}));
}

// Only one direction closes the mailbox: losing the producer leaves it open, so the last published
// value can still be fetched.
TEST_F(MailboxFixture, AfterTheProducerIsDroppedAPendingValueIsStillDelivered) {
    auto [producer, consumer] = sync_core::new_owned_mailbox<Tracked>(4);
    ASSERT_TRUE(producer.publish_value(value(5)));
    { auto gone = std::move(producer); }
    EXPECT_FALSE(consumer.is_closed());
    auto lease = consumer.take_newest_value();
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease->lease_value().id, 5);
    lease.reset();
    // No producer is left to reclaim, so value 5 stays parked until the last reference goes.
    EXPECT_TRUE(freed.empty()) << "a returned value waits in its slot for the final release";
}

// Leaves one value in each state: 1 returned, 2 leased and 3 pending. In the first case the lease
// ends before the handles, in the second it outlives them and its end triggers the clean-up. The
// set of freed values has to be the same.
TEST_F(MailboxFixture, FinalReleaseFreesThePendingValueAndEveryReturnedValue) {
    struct Case {
        const char* name;
        bool lease_outlives_handles;
    };
    for (const Case& c : {Case{"handles last", false}, Case{"lease last", true}}) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture's log, so it is emptied between them.
        freed.clear();
        std::optional<Lease> survivor;
        {
            auto [producer, consumer] = sync_core::new_owned_mailbox<Tracked>(4);
            ASSERT_TRUE(producer.publish_value(value(1)));
            auto first = consumer.take_newest_value();
            ASSERT_TRUE(producer.publish_value(value(2)));
            auto second = consumer.take_newest_value();
            first.reset();  // 1 returned, never reclaimed
            ASSERT_TRUE(producer.publish_value(value(3)));  // pending, never taken
            if (c.lease_outlives_handles) survivor = std::move(second);
        }
        if (c.lease_outlives_handles) {
            EXPECT_TRUE(freed.empty()) << "the lease keeps the record alive";
            EXPECT_EQ(survivor->lease_value().id, 2);
            survivor.reset();
        }
        // The mailbox frees the pending value before it walks the slots, so the ids arrive as 3,
        // 1, 2. Sorting keeps the test to what was freed and how often.
        std::sort(freed.begin(), freed.end());
        EXPECT_EQ(freed, (std::vector<int>{1, 2, 3}));
    }
}

// Returning a lease twice is allowed, but reading it afterwards is a caller error and throws.
TEST(OwnedMailbox, ReadingAReturnedLeaseIsAnInternalError) {
    auto [producer, consumer] = sync_core::new_owned_mailbox<int>(4);
    ASSERT_TRUE(producer.publish_value(std::make_unique<int>(1)));
    auto lease = consumer.take_newest_value();
    ASSERT_TRUE(lease.has_value());
    lease->return_lease_to_slot();
    lease->return_lease_to_slot();  // a second return does nothing
    // The inner handler checks the message and then rethrows, so the outer macro can check the
    // type.
    EXPECT_THROW(
        {
            try {
                (void)lease->lease_value();
            } catch (const support::InternalError& e) {
                EXPECT_STREQ(e.what(), "internal error: active lease value");
                throw;
            }
        },
        support::InternalError);
    // Exactly one: the second return did not park the value again.
    EXPECT_EQ(producer.reclaim_returned_values(), 1u);
}

}  // namespace
