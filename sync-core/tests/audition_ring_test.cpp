/*
 * Checks the audition ring on a single thread: batch pushes, bounded pops, wrap-around, busy
 * sides, the packed note round trip and refused capacities. Most tests use a fresh ring of 32
 * slots and number their events in sequence, so a lost, repeated or reordered event shows up as a
 * wrong word. Contention is imitated by setting a busy flag through the probe, which keeps the
 * results deterministic.
 */
#include "sync/channel/audition_ring.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace sync_core {
// Holds one side of the ring busy, as a second pusher or popper in mid-operation would.
class AuditionRingProbe {
public:
    static void hold_producer(AuditionRing& ring, bool busy) { ring.producer_busy_.store(busy ? 1 : 0); }
    static void hold_consumer(AuditionRing& ring, bool busy) { ring.consumer_busy_.store(busy ? 1 : 0); }
};
}  // namespace sync_core

namespace {

using sync_core::AuditionEvent;

// The words count up from first while the second argument stays constant, so the word alone
// identifies an event.
std::vector<AuditionEvent> events_from(std::uint32_t first, std::size_t count) {
    std::vector<AuditionEvent> events;
    for (std::size_t i = 0; i < count; ++i) events.push_back(AuditionEvent::make(first + static_cast<std::uint32_t>(i), 0x1234));
    return events;
}

std::shared_ptr<sync_core::AuditionRecord> record32() { return sync_core::new_audition_record(32).value(); }

TEST(AuditionRing, PushIsAllOrNothing) {
    auto record = record32();
    ASSERT_EQ(sync_core::push_audition_events(record->ring, events_from(0, 30)), 30u);
    // 30 of 32 slots are taken, so three events are refused whole rather than cut to two.
    EXPECT_EQ(sync_core::push_audition_events(record->ring, events_from(100, 3)), 0u) << "2 slots free";
    EXPECT_EQ(record->ring.waiting(), 30u);
    EXPECT_EQ(sync_core::push_audition_events(record->ring, events_from(100, 2)), 2u);
    std::array<AuditionEvent, 32> out{};
    ASSERT_EQ(sync_core::pop_audition_events(record->ring, out), 32u);
    // The first batch ends at index 29 and the accepted pair follows directly; a partly written
    // refused batch would have shifted it.
    EXPECT_EQ(out[29].word(), 29u);
    EXPECT_EQ(out[30].word(), 100u) << "the refused push left nothing behind";
}

TEST(AuditionRing, PopTakesAtMostItsSpaceInOrder) {
    struct Case {
        std::size_t waiting;
        std::size_t space;
        std::uint64_t popped;
        std::uint64_t left;
    };
    // The cases cover more events than space, an empty ring, more space than events, and no space
    // at all. With 20 waiting and space for 16, the pop takes 16 and leaves 4.
    for (const Case& c : {Case{20, 16, 16, 4}, Case{0, 16, 0, 0}, Case{5, 16, 5, 0}, Case{5, 0, 0, 5}}) {
        SCOPED_TRACE(testing::Message() << c.waiting << " waiting, space " << c.space);
        auto record = record32();
        ASSERT_EQ(sync_core::push_audition_events(record->ring, events_from(0, c.waiting)), c.waiting);
        std::vector<AuditionEvent> out(c.space);
        EXPECT_EQ(sync_core::pop_audition_events(record->ring, out), c.popped);
        EXPECT_EQ(record->ring.waiting(), c.left);
        for (std::size_t i = 0; i < c.popped; ++i) EXPECT_EQ(out[i].word(), i);
    }
}

// After 32 pushes the write counter is 32 and the read counter 0, so nothing is free. One pop
// moves read to 1, and the next event goes to slot 32 & 31 = 0. The final pop then reads slots 1
// to 31 followed by slot 0, giving words 1 to 32.
TEST(AuditionRing, FullRingRefusesUntilOnePopThenWrapsToSlotZero) {
    auto record = record32();
    for (std::uint32_t i = 0; i < 32; ++i) ASSERT_EQ(sync_core::push_audition_events(record->ring, events_from(i, 1)), 1u);
    EXPECT_EQ(sync_core::push_audition_events(record->ring, events_from(32, 1)), 0u);
    std::array<AuditionEvent, 1> one{};
    ASSERT_EQ(sync_core::pop_audition_events(record->ring, one), 1u);
    EXPECT_EQ(one[0].word(), 0u);
    ASSERT_EQ(sync_core::push_audition_events(record->ring, events_from(32, 1)), 1u);
    std::array<AuditionEvent, 32> rest{};
    ASSERT_EQ(sync_core::pop_audition_events(record->ring, rest), 32u);
    for (std::uint32_t i = 0; i < 32; ++i) EXPECT_EQ(rest[i].word(), i + 1);
}

TEST(AuditionRing, ABusySideGetsZeroAndLeavesTheRingUntouched) {
    auto record = record32();
    ASSERT_EQ(sync_core::push_audition_events(record->ring, events_from(0, 2)), 2u);
    sync_core::AuditionRingProbe::hold_producer(record->ring, true);
    // Refused because of the flag alone, since 30 slots are free.
    EXPECT_EQ(sync_core::push_audition_events(record->ring, events_from(10, 1)), 0u);
    EXPECT_EQ(record->ring.waiting(), 2u);
    std::array<AuditionEvent, 4> out{};
    EXPECT_EQ(sync_core::pop_audition_events(record->ring, out), 2u) << "a busy producer does not block the consumer";
    // The refused push returned before reaching its own clearing store, so the flag stays set
    // until the probe lowers it.
    sync_core::AuditionRingProbe::hold_producer(record->ring, false);

    ASSERT_EQ(sync_core::push_audition_events(record->ring, events_from(20, 1)), 1u);
    sync_core::AuditionRingProbe::hold_consumer(record->ring, true);
    EXPECT_EQ(sync_core::pop_audition_events(record->ring, out), 0u);
    EXPECT_EQ(record->ring.waiting(), 1u);
    sync_core::AuditionRingProbe::hold_consumer(record->ring, false);
    EXPECT_EQ(sync_core::pop_audition_events(record->ring, out), 1u);
    // Word 20 and not 10 comes out, so the push refused while the flag was held was not queued for
    // later.
    EXPECT_EQ(out[0].word(), 20u);
}

// The low 48 bits of this note are 0xAB64'0340'0190. The carried byte has to survive the split and
// the join, while the 0xBEEF on top has to vanish.
TEST(AuditionRing, PoppedEventJoinsToThePackedNoteWithoutItsTopBits) {
    // duration 400 ms, note 64, string 3, velocity 100, carried byte 0xAB, junk in bits 48..63
    const std::uint64_t note = 0xBEEF'0000'0000'0000u | (0xABull << 40) | (100ull << 32) | (3u << 24) | (64u << 16) | 400u;
    auto record = record32();
    const AuditionEvent event = sync_core::split_audition_note(note);
    ASSERT_EQ(sync_core::push_audition_events(record->ring, {&event, 1}), 1u);
    std::array<AuditionEvent, 1> out{};
    ASSERT_EQ(sync_core::pop_audition_events(record->ring, out), 1u);
    EXPECT_EQ(sync_core::join_audition_note(out[0]), note & 0x0000'FFFF'FFFF'FFFFu);
}

TEST(AuditionRing, RecordRefusesCapacitiesThatAreNotPowersOfTwo) {
    // 0 is below the minimum and 3 and 33 have more than one bit set, but 131072 is a power of two
    // and fails on the upper limit alone.
    for (std::uint64_t bad : {0ull, 3ull, 33ull, 131072ull}) {
        SCOPED_TRACE(bad);
        auto record = sync_core::new_audition_record(bad);
        ASSERT_FALSE(record.has_value());
        EXPECT_EQ(record.error().kind, sync_core::SyncErrorKind::InvalidCapacity);
        EXPECT_EQ(record.error().message,
                  "audition ring capacity must be a power of two in 1..=65536, got " + std::to_string(bad));
    }
    auto record = record32();
    EXPECT_EQ(record->ring.capacity(), 32u);
    EXPECT_EQ(record->position_beats.load(), 0.0);
    EXPECT_EQ(record->revision.load(), 0u);
}

}  // namespace
