/*
 * Checks the fixed-capacity list that collects insert events for one block and the channel given
 * to each role. Pushing keeps the list sorted by offset, with equal offsets in push order, and
 * counts an event that no longer fits instead of storing it.
 */
#include <gtest/gtest.h>

#include "player/stream/insert_events.hpp"

namespace player::stream {
namespace {

TEST(InsertEventList, KeepsEventsSortedByOffsetAndDropsThe385th) {
    auto list = std::make_unique<InsertEventList>();
    for (std::uint64_t i = 0; i < kInsertEventCapacity; ++i) {
        // 7919 and 500 share no factor, so the offsets arrive scattered: 0, 419, 338 and so on.
        // That makes the push sort them rather than just append.
        push_insert_event(*list, {(i * 7919) % 500, 1, kInsertNoteOn, static_cast<std::uint8_t>(i % 128), 90});
    }
    EXPECT_EQ(list->overflow, 0);
    // Offset 0 would sort to the front, so this shows that a full list refuses even an early event
    // and pushes no stored one out. Channel 2 is used by no other event, which lets the check
    // below find it.
    push_insert_event(*list, {0, 2, kInsertNoteOff, 1, 0});
    EXPECT_EQ(list->overflow, 1);
    EXPECT_EQ(list->count, kInsertEventCapacity);
    const auto events = recorded_insert_events(*list);
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const InsertEvent& a, const InsertEvent& b) { return a.offset < b.offset; }));
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const InsertEvent& e) { return e.channel == 2; }));
    clear_insert_events(*list);
    EXPECT_EQ(list->count, 0u);
    EXPECT_EQ(list->overflow, 0);
}

TEST(InsertEventList, EqualOffsetsKeepPushOrder) {
    InsertEventList list;
    list.push_engine_event({5, 0, kInsertNoteOff, 60, 0});
    list.push_engine_event({9, 0, kInsertNoteOn, 62, 80});
    // Comes after the note-off for the same key and offset and has to stay behind it, or the new
    // note would be ended at once.
    list.push_engine_event({5, 0, kInsertNoteOn, 60, 100});
    list.push_engine_event({0, 0, kInsertPedal, 1, 0});
    const std::vector<InsertEvent> expected = {
        {0, 0, kInsertPedal, 1, 0}, {5, 0, kInsertNoteOff, 60, 0}, {5, 0, kInsertNoteOn, 60, 100}, {9, 0, kInsertNoteOn, 62, 80}};
    const auto events = recorded_insert_events(list);
    EXPECT_EQ(std::vector<InsertEvent>(events.begin(), events.end()), expected);
}

TEST(InsertEventList, ChannelsFollowTheRole) {
    using session::PartRole;
    // The second argument matters only for guitar, where strings 0 to 5 map to channels 1 to 6;
    // the other roles have one fixed channel.
    EXPECT_EQ(insert_channel(PartRole::Keys, 2), 7);
    EXPECT_EQ(insert_channel(PartRole::Bass, 3), 0);
    EXPECT_EQ(insert_channel(PartRole::Drums, 36), 9);
    EXPECT_EQ(insert_channel(PartRole::Guitar, 0), 1);
    EXPECT_EQ(insert_channel(PartRole::Guitar, 5), 6);
}

}  // namespace
}  // namespace player::stream
