// The input event list: notes and routed events delivered per chunk, and the plug-in's view of
// the list through its table slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "raw_slots.hpp"
#include "vst3_host/com/input_event_list.hpp"

namespace {

using namespace vst3_host;
using namespace vst3_abi;

// Fills an input event list from the host side and reads it back through numbered table slots, as
// a plug-in would; slots 0 to 2 belong to the base interface, so the list's own begin at 3. Notes
// and routed events carry positions, and a delivery takes those inside its chunk and stores
// offsets relative to the chunk's start. Delivering host notes clears the list first, while routed
// events join what is already there, so the notes have to go in first. An empty list is passed to
// process as null.
constexpr std::size_t kGetEventCount = 3, kGetEvent = 4, kAddEvent = 5;

std::vector<Event> events_of(InputEventList& list) {
    // The cast to the interface must come before the one to void*, because the slots are looked up
    // at the interface's own address.
    void* obj = static_cast<IEventList*>(&list);
    // The count is read once to size the copy, so the list must not change while it is read.
    std::vector<Event> events(
        static_cast<std::size_t>(call_slot<std::int32_t>(obj, kGetEventCount)));
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(call_slot<tresult>(obj, kGetEvent, static_cast<std::int32_t>(i), &events[i]),
                  kResultOk);
    return events;
}

HostNoteEvent note_on(std::int32_t offset, std::int16_t pitch) {
    // The note id repeats the pitch, so each note can be told apart by either.
    return {.block_offset = offset, .velocity = 0.8f, .note_id = pitch, .pitch = pitch};
}

// A clock whose position is the block offset in quarter notes over 100, or a fixed answer.
class TestClock final : public NotePositionClock {
public:
    std::expected<double, HostError> musical_position_at(std::int64_t offset) override {
        // Noted before any failure, so a refused question is recorded too.
        asked.push_back(offset);
        // Tested ahead of nan, so a test can turn this on while nan is still set and get this
        // error.
        if (fail) return std::unexpected(HostError::clock_frames(9, offset, 8));
        if (nan) return std::numeric_limits<double>::quiet_NaN();
        return static_cast<double>(offset) / 100.0;
    }
    std::vector<std::int64_t> asked;
    bool fail = false;
    bool nan = false;
};

// Offset -3 becomes 0 and falls in the first chunk. 700 becomes 511 and lands with 300 in the
// second, at 511 - 256 = 255 and 300 - 256 = 44.
TEST(InputEventList, NotesAreClampedIntoTheBlockAndMadeRelativeToTheirChunk) {
    auto list = new_input_event_list(kInputEventCapacity);
    const std::vector<HostNoteEvent> notes = {note_on(-3, 60), note_on(700, 61), note_on(300, 62)};
    ASSERT_TRUE(deliver_host_notes(*list, notes, 0, 256, 512, nullptr));
    auto first = events_of(*list);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].sample_offset, 0);
    EXPECT_EQ(first[0].note_on.pitch, 60);

    ASSERT_TRUE(deliver_host_notes(*list, notes, 256, 512, 512, nullptr));  // clears the first
    auto second = events_of(*list);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].sample_offset, 255);  // 700 clamped to 511
    EXPECT_EQ(second[0].note_on.pitch, 61);
    // The notes keep the order they were given in, so 255 stands before 44.
    EXPECT_EQ(second[1].sample_offset, 44);
    EXPECT_EQ(second[1].note_on.pitch, 62);

    // The chunk is empty, so no note can fall in it, and what the previous delivery left is
    // cleared as well.
    ASSERT_TRUE(deliver_host_notes(*list, notes, 0, 0, 0, nullptr));  // a 0-frame block
    EXPECT_EQ(input_events_for_process(*list), nullptr);
}

TEST(InputEventList, NotesBecomeNoteOnAndNoteOffEvents) {
    auto list = new_input_event_list(8);
    const std::vector<HostNoteEvent> notes = {
        {.block_offset = 5, .velocity = 1.7f, .note_id = 11, .channel = 3, .pitch = 64, .kind = 0},
        {.block_offset = 6, .velocity = 0.25f, .note_id = 12, .channel = 2, .pitch = 65, .kind = 7},
        {.block_offset = 7, .velocity = std::nanf(""), .note_id = 13, .pitch = 66, .kind = 0}};
    ASSERT_TRUE(deliver_host_notes(*list, notes, 0, 64, 64, nullptr));
    const auto events = events_of(*list);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, kNoteOnEvent);
    EXPECT_EQ(events[0].bus_index, 0);
    // Without a clock a note is marked live and its musical position stays 0. The clock test below
    // gets a real position and no flag.
    EXPECT_EQ(events[0].flags, kIsLive);
    EXPECT_EQ(events[0].ppq_position, 0.0);
    EXPECT_EQ(events[0].note_on.channel, 3);
    // 1.7 is clamped to the top of the range.
    EXPECT_EQ(events[0].note_on.velocity, 1.0f);
    EXPECT_EQ(events[0].note_on.tuning, 0.0f);
    EXPECT_EQ(events[0].note_on.length, 0);
    EXPECT_EQ(events[0].note_on.note_id, 11);
    // Kind 7 gives a note-off where kind 0 gave a note-on, and its fields are then read from the
    // other member of the event.
    EXPECT_EQ(events[1].type, kNoteOffEvent);
    EXPECT_EQ(events[1].note_off.channel, 2);
    EXPECT_EQ(events[1].note_off.pitch, 65);
    EXPECT_EQ(events[1].note_off.velocity, 0.25f);
    EXPECT_EQ(events[1].note_off.note_id, 12);
    EXPECT_EQ(events[2].note_on.velocity, 0.0f);  // NaN never reaches the plug-in
}

TEST(InputEventList, AClockGivesEachNoteItsPositionAndItsFailuresEndTheDelivery) {
    auto list = new_input_event_list(8);
    const std::vector<HostNoteEvent> notes = {note_on(300, 60), note_on(10, 61)};
    TestClock clock;
    ASSERT_TRUE(deliver_host_notes(*list, notes, 256, 512, 512, &clock));
    const auto events = events_of(*list);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ppq_position, 3.0);
    EXPECT_EQ(events[0].flags, 0);
    // The note at 10 lies outside this chunk, so the clock isn't asked about it.
    EXPECT_EQ(clock.asked, (std::vector<std::int64_t>{300}));  // the block offset

    clock.nan = true;
    auto nan = deliver_host_notes(*list, notes, 0, 512, 512, &clock);
    ASSERT_FALSE(nan);
    // Both notes are in the chunk now. The one at 300 comes first in the given order, and its
    // failure stops the delivery before 10 is reached.
    EXPECT_EQ(nan.error().message, "invalid VST3 process clock position at block offset 300");
    clock.fail = true;
    auto failed = deliver_host_notes(*list, notes, 0, 512, 512, &clock);
    ASSERT_FALSE(failed);
    // The clock's own error is passed on unchanged.
    EXPECT_EQ(failed.error(), HostError::clock_frames(9, 300, 8));
}

TEST(InputEventList, APluginAddsUntilTheListIsFull) {
    auto list = new_input_event_list(kInputEventCapacity);
    void* obj = static_cast<IEventList*>(list.get());
    Event event{};
    event.type = kNoteOnEvent;
    for (std::size_t i = 0; i < 256; ++i) {
        event.sample_offset = static_cast<std::int32_t>(i);
        ASSERT_EQ(call_slot<tresult>(obj, kAddEvent, &event), kResultOk);
    }
    // The 257th event is refused, and the 256 already stored stay as they are.
    EXPECT_EQ(call_slot<tresult>(obj, kAddEvent, &event), kOutOfMemory);
    EXPECT_EQ(call_slot<tresult>(obj, kAddEvent, static_cast<Event*>(nullptr)), kInvalidArgument);
    EXPECT_EQ(call_slot<std::int32_t>(obj, kGetEventCount), 256);
    add_host_note_event(*list, note_on(0, 60), 0, std::nullopt);  // dropped: no room
    EXPECT_EQ(call_slot<std::int32_t>(obj, kGetEventCount), 256);

    Event out{};
    EXPECT_EQ(call_slot<tresult>(obj, kGetEvent, std::int32_t{255}, &out), kResultOk);
    EXPECT_EQ(out.sample_offset, 255);
    // Valid indexes run from 0 to 255, so the count itself is already out of range.
    EXPECT_EQ(call_slot<tresult>(obj, kGetEvent, std::int32_t{256}, &out), kInvalidArgument);
    EXPECT_EQ(call_slot<tresult>(obj, kGetEvent, std::int32_t{-1}, &out), kInvalidArgument);
    EXPECT_EQ(call_slot<tresult>(obj, kGetEvent, std::int32_t{0}, static_cast<Event*>(nullptr)),
              kInvalidArgument);
    EXPECT_EQ(input_event_capacity(*list), 256u);
    clear_input_events(*list);
    EXPECT_EQ(input_events_for_process(*list), nullptr);
}

// Bus 1 sets a routed event apart from a host note, which is on bus 0.
PreparedEvent routed(std::uint64_t position, std::int16_t pitch) {
    PreparedEvent prepared;
    prepared.position = position;
    prepared.event.bus_index = 1;
    prepared.event.type = kNoteOnEvent;
    prepared.event.note_on.pitch = pitch;
    return prepared;
}

TEST(InputEventList, RoutedEventsJoinTheNotesInOffsetOrder) {
    auto list = new_input_event_list(4);
    // Capacity is 4, so this note and the three routed events before position 64 fill the list
    // exactly.
    ASSERT_TRUE(deliver_host_notes(*list, std::vector{note_on(20, 60)}, 0, 64, 512, nullptr));
    const std::vector<PreparedEvent> events = {routed(10, 1), routed(10, 2), routed(20, 3),
                                               routed(64, 4)};
    ASSERT_TRUE(deliver_prepared_events(*list, events, 0, 64));
    std::vector<std::pair<std::int32_t, std::int16_t>> order;
    for (const Event& e : events_of(*list)) order.emplace_back(e.sample_offset, e.note_on.pitch);
    // Equal offsets keep arrival order: the note came first at 20; position 64 waits.
    EXPECT_EQ(order, (std::vector<std::pair<std::int32_t, std::int16_t>>{
                         {10, 1}, {10, 2}, {20, 60}, {20, 3}}));
    // Offset 10 sorts ahead of the note at 20 although it was delivered later, so the first event
    // is a routed one.
    EXPECT_EQ(events_of(*list)[0].bus_index, 1);

    clear_input_events(*list);
    // The chunk's start is included and its end is not, so 64 now becomes offset 0. Positions 10
    // and 20 are skipped, not clamped as early host notes are.
    ASSERT_TRUE(deliver_prepared_events(*list, events, 64, 128));
    ASSERT_EQ(events_of(*list).size(), 1u);
    EXPECT_EQ(events_of(*list)[0].sample_offset, 0);

    auto full = deliver_prepared_events(*list, events, 0, 64);  // 3 more into 3 free: fits
    ASSERT_TRUE(full);
    // All four places are taken, so the three events are refused as a whole.
    auto over = deliver_prepared_events(*list, events, 0, 64);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, "VST3 event input exceeds its prepared storage");
    EXPECT_EQ(events_of(*list).size(), 4u);  // nothing added by the refusal
}

}  // namespace
