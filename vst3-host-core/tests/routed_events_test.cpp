// Events routed from another processor into a block, beside the player's notes: what the double
// reads back from each 48-byte Event by offset, chunk by chunk, and the checks that refuse a
// routed block before the plug-in sees any of it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime_double.hpp"
#include "vst3_host/runtime/block_processing.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using recorder::BusSwitches;
using recorder::ComponentSwitches;
using Samples = std::vector<float>;

// Event input bus 0 with 16 channels and bus 1 with 2, both selected; prepared for 64 frames.
PluginRuntime routed_runtime(ComponentSwitches switches = {}) {
    // Replaces whatever event inputs the caller passed, so a test can set other switches, such as
    // a forced `process` result, and still get these two buses.
    switches.event_inputs = {
        BusSwitches{.channel_count = 16, .name = "Notes", .arrangement = std::nullopt},
        BusSwitches{.channel_count = 2, .name = "Routed", .arrangement = std::nullopt}};
    switches.record_events = true;
    auto runtime = create_plugin_runtime(
        load_double(switches), double_descriptor(), "Tessaly", StereoLayoutRequest{},
        ProcessConfig{.sample_rate = 48000, .max_block = 64},
        EventConfig{.event_input_selection = std::vector<std::uint32_t>{0, 1}}, std::nullopt);
    // gtest builds the streamed message in the failing branch, so `error()` is not read after a
    // success. An ASSERT cannot stand here because the function returns a value.
    EXPECT_TRUE(runtime) << runtime.error().message;
    // Drops what loading and preparation recorded but keeps the switches, so a forced result still
    // applies to the first block.
    clear_calls();
    return std::move(*runtime);
}

// `position` counts frames from the start of the whole block, not of a chunk. The payload is
// channel, pitch, tuning, velocity, length and note id, with differing numbers so that two swapped
// fields would show in the double's text.
PreparedEvent note_on(std::uint64_t position, std::int32_t bus, std::int16_t channel,
                      std::int16_t pitch) {
    PreparedEvent prepared{.position = position};
    prepared.event.bus_index = bus;
    prepared.event.ppq_position = 2.5;
    prepared.event.type = vst3_abi::kNoteOnEvent;
    prepared.event.note_on = {channel, pitch, 0.5f, 0.25f, 480, 7};
    return prepared;
}

// The double's line for this type ends after the type number, so bus and offset can be read back
// but not channel or pressure.
PreparedEvent poly_pressure(std::uint64_t position, std::int32_t bus, std::int16_t channel) {
    PreparedEvent prepared{.position = position};
    prepared.event.bus_index = bus;
    prepared.event.type = vst3_abi::kPolyPressureEvent;
    prepared.event.poly_pressure = {channel, 64, 0.75f, 9};
    return prepared;
}

// Keeps the transcript's order, so an event line belongs to the chunk whose `process(` line
// precedes it.
Calls process_and_events() { return calls_starting({"process(", "event "}); }

// 100 frames with a maximum block of 64 run as chunks of 64 and 36. Offsets in the second chunk
// count from its start: the note-off at 70 arrives at 70 - 64 = 6, and the pressure at 80 arrives
// at 16.
TEST(RoutedEvents, ReachThePluginBesideTheNotesInOffsetOrderChunkByChunk) {
    auto runtime = routed_runtime();
    const std::vector<HostNoteEvent> notes{
        {.block_offset = 10, .velocity = 0.5f, .note_id = 60, .channel = 3, .pitch = 60,
         .kind = kHostNoteOn},
        {.block_offset = 70, .velocity = 0.0f, .note_id = 60, .channel = 3, .pitch = 60,
         .kind = kHostNoteOff},
    };
    const std::vector<PreparedEvent> routed{note_on(5, 1, 1, 64), note_on(10, 1, 0, 67),
                                            poly_pressure(80, 1, 1)};
    const RoutedEvents source{.events = routed, .source_rate = 48000, .source_frames = 100};
    Samples left(100, 0.5f), right(100, 0.5f);
    ASSERT_TRUE(process_stereo_block(runtime, left, right,
                                     {.routed = &source, .notes = notes}));
    EXPECT_EQ(process_and_events(),
              (Calls{
                  "process(64)",
                  "event bus 1 at 5 ppq 2.5 flags 0 type 0 note 1/64 tuning 0.5 velocity 0.25 "
                  "length 480 id 7",
                  // At one offset the player's note comes first: it was added first.
                  "event bus 0 at 10 ppq 0 flags 1 type 0 note 3/60 tuning 0 velocity 0.5 "
                  "length 0 id 60",
                  "event bus 1 at 10 ppq 2.5 flags 0 type 0 note 0/67 tuning 0.5 velocity 0.25 "
                  "length 480 id 7",
                  "process(36)",
                  "event bus 0 at 6 ppq 0 flags 1 type 1 note 3/60 velocity 0 id 60 tuning 0",
                  "event bus 1 at 16 ppq 0 flags 0 type 3",
              }));
    // Routed events belong to their block only.
    EXPECT_EQ(runtime.input_event_list().getEventCount(), 0);
}

// Each table case breaks one condition and leaves the others valid, so the message shows which
// check refused the block. Offsets run from 0 to 99 in a 100-frame block and bus 1 has channels 0
// and 1, so offset 100 and channel 2 are the first values outside.
TEST(RoutedEvents, ABlockThatCannotBeDeliveredIsRefusedBeforeProcess) {
    struct Case {
        const char* what;
        std::vector<PreparedEvent> events;
        double rate = 48000;
        std::size_t frames = 100;
        // The last case needs these: 200 notes and 57 routed events make 257 for one shared list.
        std::size_t notes = 0;
        std::string message;
    };
    const std::vector<Case> cases{
        {"another rate", {}, 44100, 100, 0,
         "VST3 event routing needs matching rates, but the source is 44100 Hz and the "
         "destination is 48000 Hz"},
        {"another length", {}, 48000, 99, 0,
         "VST3 event routing expected 99 frames for the destination block, found 100"},
        {"at the block's end", {note_on(100, 1, 0, 60)}, 48000, 100, 0,
         "invalid VST3 event for input bus 1 at block offset 100"},
        {"a bus not selected", {note_on(3, 2, 0, 60)}, 48000, 100, 0,
         "invalid VST3 event for input bus 2 at block offset 3"},
        {"a channel the bus lacks", {poly_pressure(4, 1, 2)}, 48000, 100, 0,
         "invalid VST3 event for input bus 1 at block offset 4"},
        {"more than the list holds", std::vector<PreparedEvent>(57, note_on(1, 1, 0, 60)), 48000,
         100, 200, "VST3 event input exceeds its prepared storage"},
    };
    for (const auto& c : cases) {
        auto runtime = routed_runtime();
        const RoutedEvents source{c.events, c.rate, c.frames};
        const std::vector<HostNoteEvent> notes(c.notes);
        Samples left(100, 0.5f), right(100, 0.5f);
        const auto done =
            process_stereo_block(runtime, left, right, {.routed = &source, .notes = notes});
        ASSERT_FALSE(done) << c.what;
        EXPECT_EQ(done.error().message, c.message) << c.what;
        // Neither a `process` call nor an event is recorded, so the whole block is checked before
        // its first chunk runs.
        EXPECT_TRUE(process_and_events().empty()) << c.what;
        // The buffer is both input and output; after a refusal it still holds its input.
        EXPECT_EQ(left, Samples(100, 0.5f)) << c.what;
    }

    // Events of other kinds name no channel: only their bus is checked.
    auto runtime = routed_runtime();
    PreparedEvent data{.position = 1};
    data.event.bus_index = 1;
    data.event.type = vst3_abi::kDataEvent;
    const RoutedEvents source{.events = {&data, 1}, .source_rate = 48000, .source_frames = 8};
    Samples left(8), right(8);
    EXPECT_TRUE(process_stereo_block(runtime, left, right, {.routed = &source}));
}

TEST(RoutedEvents, NeedAPreparedSelectionAndLeaveNothingBehindAFailedProcess) {
    auto unselected =
        instantiate_plugin(load_double({}), double_descriptor(), "Tessaly", 48000, 64);
    ASSERT_TRUE(unselected);
    // The source holds no events, yet it is refused: the missing selection alone is enough.
    const RoutedEvents source{.source_rate = 48000, .source_frames = 8};
    Samples left(8), right(8);
    EXPECT_EQ(process_stereo_block(*unselected, left, right, {.routed = &source}).error(),
              HostError::event_inputs_need_preparation());

    auto runtime = routed_runtime({.results = {{"process", vst3_abi::kResultFalse}}});
    const PreparedEvent event = note_on(2, 1, 0, 60);
    const RoutedEvents one{.events = {&event, 1}, .source_rate = 48000, .source_frames = 8};
    EXPECT_FALSE(process_stereo_block(runtime, left, right, {.routed = &one}));
    // The list is emptied on the failing path too, otherwise the note at offset 2 would still be
    // there for the next block.
    EXPECT_EQ(runtime.input_event_list().getEventCount(), 0);
}

}  // namespace
