// After creation, nothing the audio thread does with the parameter queues and event lists
// allocates or frees: everything was reserved up front.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "double_instance.hpp"
#include "support/testing/allocation_counter.hpp"
#include "vst3_host/com/input_event_list.hpp"
#include "vst3_host/com/input_parameter_changes.hpp"
#include "vst3_host/com/output_event_list.hpp"
#include "vst3_host/runtime/automation_lanes.hpp"

namespace {

using namespace vst3_host;
using namespace vst3_abi;
using support::testing::AllocationScope;

TEST(BlockObjects, FillingAndClearingAllocateNothingAfterCreation) {
    {
        // If the counter saw nothing here, the zeros expected at the end would prove nothing.
        AllocationScope counting;  // the counter is live in this program
        auto probe = std::make_unique<int>(1);
        ASSERT_GT(counting.allocations(), 0u);
    }
    auto changes = reserve_input_parameter_changes(256);
    auto inputs = new_input_event_list(kInputEventCapacity);
    std::vector<HostNoteEvent> notes;
    // Offsets run from 0 to 398 in steps of 2, already in ascending order, with the two kinds
    // alternating.
    for (std::int32_t i = 0; i < 200; ++i)
        notes.push_back({.block_offset = i * 2, .velocity = 0.5f, .note_id = i,
                         .pitch = static_cast<std::int16_t>(i % 128), .kind = std::uint8_t(i % 2)});
    std::vector<PreparedEvent> routed(40);
    // Positions are written from 400 down to 10, so the sort below really has to reorder them
    // before delivery.
    for (std::size_t i = 0; i < routed.size(); ++i) routed[i].position = 400 - i * 10;
    std::sort(routed.begin(), routed.end(), [](const PreparedEvent& a, const PreparedEvent& b) {
        return a.position < b.position;
    });
    std::vector<AutomationLane> lanes;
    // Fills the lanes to the tested limit of 128. Each has 32 points, at samples 0, 16 up to 496,
    // whose values cycle through 0, 0.5 and 1.
    for (std::uint32_t id = 0; id < 128; ++id) {
        AutomationLane lane{id, {}};
        for (std::uint64_t s = 0; s < 512; s += 16) lane.points.push_back({s, (s % 3) / 2.0});
        lanes.push_back(lane);
    }
    const AutomationLanes view(lanes);
    const ParamPoint points[] = {{0, 0.1}, {100, 0.9}};

    // The component needs an event output, because bus 0 is installed into the output list below.
    auto plugin = make_double_instance([] {
        test_double::ComponentSwitches switches;
        switches.event_outputs = {test_double::BusSwitches{.channel_count = 16}};
        return switches;
    }());
    auto outputs = reserve_output_event_list(512, 1024, 256);
    ASSERT_TRUE(outputs);
    const std::uint32_t bus0[] = {0};
    ASSERT_TRUE(install_output_event_buses(**outputs, *plugin.component, bus0));
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    const char16_t text[] = u"Am7";

    // Everything that may allocate is built above this line; from here on each allocation and each
    // free is counted until the scope is read.
    AllocationScope scope;
    // Repeating the block shows that clearing gives the reserved space back. If it did not, the
    // later blocks would run short and the assertions on delivery and on the first 64 chords would
    // fail.
    for (int block = 0; block < 3; ++block) {
        ASSERT_TRUE(validate_automation_lanes(view, 512, kParameterLaneLimit));
        for (std::uint64_t start = 0; start < 512;) {
            const std::uint64_t end = automation_split_point(view, start, 512);
            clear_input_parameter_changes(*changes);
            ASSERT_TRUE(deliver_automation_lanes(view, *changes, start, end));
            add_input_parameter_point(*changes, 1000, 0.5, 0, 256);
            ASSERT_NE(input_parameter_changes_for_process(*changes), nullptr);
            ASSERT_TRUE(deliver_host_notes(*inputs, notes, start, end, 512, nullptr));
            ASSERT_TRUE(deliver_prepared_events(*inputs, routed, start, end));
            Event event{};
            inputs->addEvent(&event);
            clear_input_events(*inputs);
            start = end;
        }
        clear_input_parameter_changes(*changes);
        ASSERT_TRUE(fill_parameter_queue(*changes, 7, points));

        reset_output_events(**outputs);
        begin_output_chunk(**outputs, 0, 512);
        for (std::int32_t i = 0; i < 100; ++i) {
            Event note{};
            note.type = kNoteOnEvent;
            note.sample_offset = i;
            note.note_on = {1, 60, 0.0f, 0.5f, 0, i};
            ASSERT_EQ((*outputs)->addEvent(&note), kResultOk);
            Event data{};
            data.type = kDataEvent;
            data.data = {4, 0, bytes};
            ASSERT_EQ((*outputs)->addEvent(&data), kResultOk);
            Event chord{};
            chord.type = kChordEvent;
            chord.chord = {0, 0, 0, 3, text};
            // The text "Am7" takes four units with its terminator, and 64 chords of four units use
            // up the 256 reserved above. The other 36 are refused, which shows that the refusal
            // does not allocate either.
            ASSERT_EQ((*outputs)->addEvent(&chord), i < 64 ? kResultOk : kOutOfMemory);
        }
        end_output_block(**outputs);
    }
    // Frees are checked as well as allocations, since releasing memory can block the audio thread
    // just as reserving it can.
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

}  // namespace
