// The output event list: every event a processor writes is checked by type, copied into the
// list's own storage, counted when refused, and kept in time order for the host block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "double_instance.hpp"
#include "raw_slots.hpp"
#include "vst3_host/com/output_event_list.hpp"

namespace {

using namespace vst3_host;
using namespace vst3_abi;
namespace recorder = vst3_host::test_double;

// The slots are counted from the start of the interface's method table, where the three methods of
// FUnknown take 0 to 2.
constexpr std::size_t kGetEventCount = 3, kGetEvent = 4, kAddEvent = 5;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A double with event output bus 0 of 4 channels and bus 1 of 16.
DoubleInstance event_output_plugin() {
    recorder::ComponentSwitches switches;
    switches.event_outputs = {recorder::BusSwitches{.channel_count = 4},
                              recorder::BusSwitches{.channel_count = 16}};
    return make_double_instance(switches);
}

// A list of `events` entries, 16 data bytes and 8 text units, with bus 0 installed and a
// process call of 256 frames running at block offset 256.
ComPtr<OutputEventList> running_list(IComponent& component, std::size_t events = 8) {
    // The small text and data limits let a single event overflow them, so the cases below can
    // reach the out-of-room result without filling the list.
    auto list = reserve_output_event_list(events, 16, 8);
    EXPECT_TRUE(list);
    const std::uint32_t buses[] = {0};
    EXPECT_TRUE(install_output_event_buses(**list, component, buses));
    // Starting at 256 gives captured events a block position other than their offset: an offset of
    // 0 in this call is position 256.
    begin_output_chunk(**list, 256, 256);
    return *list;
}

// The call goes through the method table, as a plug-in's would. The event is taken by value, so
// the address passed is that of a copy which is gone once this returns; the list cannot keep the
// pointer and still pass the tests.
tresult add(OutputEventList& list, Event event) {
    return call_slot<tresult>(static_cast<IEventList*>(&list), kAddEvent, &event);
}

// In order, the values are channel 1, pitch 60, no detuning, velocity 0.5, length 10 and note id
// 7. All lie inside the checked ranges, so a test that changes one field or the offset knows what
// caused a refusal.
Event note_on(std::int32_t offset = 0) {
    Event event{};
    event.type = kNoteOnEvent;
    event.sample_offset = offset;
    event.note_on = {1, 60, 0.0f, 0.5f, 10, 7};
    return event;
}

// The event is zeroed before the callback runs. A case therefore sets just the field it is about,
// and the zeros left in the others are valid values for bus, offset and channel.
Event typed(std::uint16_t type, const std::function<void(Event&)>& fill) {
    Event event{};
    event.type = type;
    fill(event);
    return event;
}

// The alignment makes the address even, so adding one byte in misaligned gives an odd address
// every time. Without it the misaligned cases would depend on where the array happened to be
// placed.
alignas(4) const char16_t kText[4] = {u'C', u'm', u'7', 0};
// The pointer is only for handing over. The list has to refuse it from its address, before reading
// a character through it.
const char16_t* misaligned() {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(kText) + 1);
}

TEST(OutputEventList, ChecksEveryEventTypeAndCountsRefusalsByCause) {
    // The buffer holds three bytes, yet one case claims 17. The arena's limit of 16 must be
    // checked before copying, or the copy would read past this array.
    const std::uint8_t bytes[3] = {0xF0, 0x7E, 0xF7};
    // The cases sit on the edges of each range: channel 4 is the first that bus 0 lacks, pitch 128
    // the first past 127, and velocity 1 passes where 1.01 fails. Text of length 8 has no room in
    // 8 units because the stored copy also needs a terminator. A null pointer is accepted when the
    // length is 0 and refused otherwise. The value 200 becomes -56 in a signed byte, so it fails
    // as negative.
    const struct {
        const char* name;
        Event event;
        tresult result;
    } cases[] = {
        {"note-on", note_on(), kResultOk},
        {"note-on ppq NaN", typed(kNoteOnEvent, [](Event& e) { e.ppq_position = kNaN; }),
         kInvalidArgument},
        {"note-on channel = C", typed(kNoteOnEvent, [](Event& e) { e.note_on.channel = 4; }),
         kInvalidArgument},
        {"note-on channel -1", typed(kNoteOnEvent, [](Event& e) { e.note_on.channel = -1; }),
         kInvalidArgument},
        {"note-on pitch 128", typed(kNoteOnEvent, [](Event& e) { e.note_on.pitch = 128; }),
         kInvalidArgument},
        {"note-on tuning inf",
         typed(kNoteOnEvent, [](Event& e) { e.note_on.tuning = INFINITY; }), kInvalidArgument},
        {"note-on velocity NaN",
         typed(kNoteOnEvent, [](Event& e) { e.note_on.velocity = NAN; }), kInvalidArgument},
        {"note-on velocity 1", typed(kNoteOnEvent, [](Event& e) { e.note_on.velocity = 1; }),
         kResultOk},
        {"note-on length -1", typed(kNoteOnEvent, [](Event& e) { e.note_on.length = -1; }),
         kInvalidArgument},
        {"note-off", typed(kNoteOffEvent, [](Event& e) { e.note_off = {3, 127, 1.0f, 2, 0}; }),
         kResultOk},
        {"note-off velocity 1.01",
         typed(kNoteOffEvent, [](Event& e) { e.note_off.velocity = 1.01f; }), kInvalidArgument},
        {"note-off tuning NaN", typed(kNoteOffEvent, [](Event& e) { e.note_off.tuning = NAN; }),
         kInvalidArgument},
        {"data", typed(kDataEvent, [&](Event& e) { e.data = {3, 0, bytes}; }), kResultOk},
        {"data without bytes", typed(kDataEvent, [](Event& e) { e.data = {3, 0, nullptr}; }),
         kInvalidArgument},
        {"data larger than the arena",
         typed(kDataEvent, [&](Event& e) { e.data = {17, 0, bytes}; }), kOutOfMemory},
        {"empty data", typed(kDataEvent, [](Event& e) { e.data = {0, 0, nullptr}; }), kResultOk},
        {"poly pressure",
         typed(kPolyPressureEvent, [](Event& e) { e.poly_pressure = {0, 5, 0.5f, 1}; }),
         kResultOk},
        {"poly pressure NaN",
         typed(kPolyPressureEvent, [](Event& e) { e.poly_pressure.pressure = NAN; }),
         kInvalidArgument},
        {"poly pressure channel 4",
         typed(kPolyPressureEvent, [](Event& e) { e.poly_pressure.channel = 4; }),
         kInvalidArgument},
        {"expression 1.5",
         typed(kNoteExpressionValueEvent, [](Event& e) { e.note_expression_value.value = 1.5; }),
         kInvalidArgument},
        {"expression NaN",
         typed(kNoteExpressionValueEvent, [](Event& e) { e.note_expression_value.value = kNaN; }),
         kInvalidArgument},
        {"expression 0", typed(kNoteExpressionValueEvent, [](Event&) {}), kResultOk},
        {"expression text",
         typed(kNoteExpressionTextEvent,
               [](Event& e) { e.note_expression_text = {1, 2, 3, kText}; }),
         kResultOk},
        {"expression text misaligned",
         typed(kNoteExpressionTextEvent,
               [](Event& e) { e.note_expression_text = {1, 2, 2, misaligned()}; }),
         kInvalidArgument},
        {"expression text null",
         typed(kNoteExpressionTextEvent,
               [](Event& e) { e.note_expression_text = {1, 2, 1, nullptr}; }),
         kInvalidArgument},
        {"expression text too long",
         typed(kNoteExpressionTextEvent,
               [](Event& e) { e.note_expression_text = {1, 2, 8, kText}; }),
         kOutOfMemory},
        {"empty expression text",
         typed(kNoteExpressionTextEvent,
               [](Event& e) { e.note_expression_text = {1, 2, 0, nullptr}; }),
         kResultOk},
        {"chord", typed(kChordEvent, [](Event& e) { e.chord = {0, 0, 0x91, 3, kText}; }),
         kResultOk},
        {"chord misaligned",
         typed(kChordEvent, [](Event& e) { e.chord = {0, 0, 0x91, 1, misaligned()}; }),
         kInvalidArgument},
        {"scale", typed(kScaleEvent, [](Event& e) { e.scale = {0, 0xAB5, 3, kText}; }),
         kResultOk},
        {"int expression", typed(kNoteExpressionIntValueEvent, [](Event& e) {
             // All 64 bits set must pass: the integer expression has no range to break, unlike the
             // floating-point one, which is held to 0 to 1.
             e.note_expression_int_value.value = ~0ull;
         }),
         kResultOk},
        {"cc 7", typed(kLegacyMIDICCOutEvent, [](Event& e) { e.midi_cc_out = {7, 3, 127, 55}; }),
         kResultOk},
        {"cc channel 16",
         typed(kLegacyMIDICCOutEvent, [](Event& e) { e.midi_cc_out = {7, 16, 0, 0}; }),
         kInvalidArgument},
        {"cc channel at C",
         typed(kLegacyMIDICCOutEvent, [](Event& e) { e.midi_cc_out = {7, 4, 0, 0}; }),
         kInvalidArgument},
        {"cc value -1",
         typed(kLegacyMIDICCOutEvent, [](Event& e) { e.midi_cc_out = {7, 0, -1, 0}; }),
         kInvalidArgument},
        {"pitch bend value2 200",
         typed(kLegacyMIDICCOutEvent,
               [](Event& e) { e.midi_cc_out = {kPitchBend, 0, 0, static_cast<std::int8_t>(200)}; }),
         kInvalidArgument},
        {"poly pressure cc value2 100",
         typed(kLegacyMIDICCOutEvent,
               [](Event& e) { e.midi_cc_out = {kCtrlPolyPressure, 0, 5, 100}; }),
         kResultOk},
        {"type 9", typed(9, [](Event&) {}), kNotImplemented},
        {"type 65534", typed(65534, [](Event&) {}), kNotImplemented},
    };
    auto plugin = event_output_plugin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own list, so the counters start at zero and one refusal cannot use
        // up the room or change the count of another.
        auto list = running_list(*plugin.component);
        ASSERT_EQ(add(*list, c.event), c.result);
        const OutputEventCounters counters = output_event_counters(*list);
        // The comparisons turn into 0 or 1, in the order invalid, unsupported type, no room. A
        // refusal must raise exactly one counter, and an accepted event none.
        EXPECT_EQ(counters, (OutputEventCounters{c.result == kInvalidArgument,
                                                 c.result == kNotImplemented,
                                                 c.result == kOutOfMemory}));
        // A refused event must also leave nothing behind that the plug-in could read back.
        EXPECT_EQ(list->getEventCount(), c.result == kResultOk ? 1 : 0);
    }
}

TEST(OutputEventList, RefusesEventsOutsideTheCallTheBlockOrTheInstalledBuses) {
    auto plugin = event_output_plugin();
    // Room for just two events, so the list can be filled after the refusals.
    auto list = running_list(*plugin.component, 2);
    Event on_bus3 = note_on();
    on_bus3.bus_index = 3;
    Event on_bus1 = note_on();
    on_bus1.bus_index = 1;  // declared by the plug-in, but not configured
    Event negative_bus = note_on();
    negative_bus.bus_index = -1;
    // The call has 256 frames, so -1 and 256 are the nearest offsets outside 0 to 255. Bus 1 is
    // refused although the plug-in has it, since what counts is the list of installed buses.
    for (const Event& event : {on_bus3, on_bus1, negative_bus, note_on(-1), note_on(256)})
        EXPECT_EQ(add(*list, event), kInvalidArgument);
    EXPECT_EQ(call_slot<tresult>(static_cast<IEventList*>(list.get()), kAddEvent,
                                 static_cast<Event*>(nullptr)),
              kInvalidArgument);
    // Five bad events and the null pointer make six. A null event is counted like any other
    // invalid one.
    EXPECT_EQ(output_event_counters(*list).invalid, 6u);

    // Both events still fit in a list of two, which shows that the six refusals took no space.
    // Offset 255 is the last frame of the call.
    EXPECT_EQ(add(*list, note_on(255)), kResultOk);
    EXPECT_EQ(add(*list, note_on(0)), kResultOk);
    EXPECT_EQ(add(*list, note_on(1)), kOutOfMemory);  // full
    EXPECT_EQ(output_event_counters(*list).no_room, 1u);

    // Ending the block closes the running call, so a plug-in that writes late is refused. The
    // list's own read methods then show nothing, and the host reads the kept events through
    // captured_output_events instead.
    end_output_block(*list);
    EXPECT_EQ(add(*list, note_on(0)), kInvalidArgument);  // no process call running
    EXPECT_EQ(list->getEventCount(), 0);
    Event out{};
    EXPECT_EQ(list->getEvent(0, &out), kInvalidArgument);
}

TEST(OutputEventList, CopiesSurviveThePluginFreeingItsBuffers) {
    auto plugin = event_output_plugin();
    auto list = running_list(*plugin.component);
    auto bytes = std::make_unique<std::uint8_t[]>(5);
    for (std::uint8_t i = 0; i < 5; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    auto text = std::make_unique<char16_t[]>(3);
    // The three characters have no terminator, so the list must go by the length it is given and
    // add the terminator to its own copy.
    text[0] = u'D', text[1] = u'#', text[2] = u'm';
    ASSERT_EQ(add(*list, typed(kDataEvent, [&](Event& e) { e.data = {5, 1, bytes.get()}; })),
              kResultOk);
    ASSERT_EQ(add(*list, typed(kChordEvent,
                               [&](Event& e) {
                                   e.chord = {3, 3, 0x89, 3, text.get()};
                               })),
              kResultOk);
    // Both buffers are freed before anything is read back. If the list had kept the plug-in's
    // pointers, the reads below would touch released memory.
    bytes.reset();
    text.reset();

    Event data{};
    ASSERT_EQ(list->getEvent(0, &data), kResultOk);
    // The pointer in the returned event leads into the list's arena, so it remains usable while
    // the list holds the event.
    EXPECT_EQ(std::vector<std::uint8_t>(data.data.bytes, data.data.bytes + 5),
              (std::vector<std::uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
    Event chord{};
    ASSERT_EQ(list->getEvent(1, &chord), kResultOk);
    EXPECT_EQ(std::u16string(chord.chord.text), u"D#m");  // terminated copy
    EXPECT_EQ(chord.chord.text_len, 3);
    end_output_block(*list);
    // The data must also outlive the end of the block, because the host reads the captured events
    // after that point.
    EXPECT_EQ(captured_output_events(*list)[0].event.data.bytes[4], 0xA4);
}

TEST(OutputEventList, ACcOtherThanPitchBendOrPolyPressureLosesItsSecondValue) {
    auto plugin = event_output_plugin();
    auto list = running_list(*plugin.component);
    // The second value, 55, is not an error: the event is accepted and the value stored as 0.
    // Controller 7 uses one value, whereas pitch bend needs both, so its 64 is kept.
    ASSERT_EQ(add(*list, typed(kLegacyMIDICCOutEvent,
                               [](Event& e) { e.midi_cc_out = {7, 0, 100, 55}; })),
              kResultOk);
    ASSERT_EQ(add(*list, typed(kLegacyMIDICCOutEvent,
                               [](Event& e) { e.midi_cc_out = {kPitchBend, 0, 0, 64}; })),
              kResultOk);
    Event out{};
    ASSERT_EQ(list->getEvent(0, &out), kResultOk);
    EXPECT_EQ(out.midi_cc_out.value, 100);
    EXPECT_EQ(out.midi_cc_out.value2, 0);
    ASSERT_EQ(list->getEvent(1, &out), kResultOk);
    EXPECT_EQ(out.midi_cc_out.value2, 64);
}

TEST(OutputEventList, EventsOfSeveralCallsComeOutInBlockOrder) {
    auto plugin = event_output_plugin();
    auto list = running_list(*plugin.component);
    // The helper left a call running at offset 256. The reset drops that state so that the block
    // can begin again at 0.
    reset_output_events(*list);
    begin_output_chunk(*list, 0, 128);
    // Events a and b share offset 100 and c comes last with the earliest offset, so the test needs
    // both sorting by time and a stable order for equal times.
    Event a = note_on(100);
    a.note_on.note_id = 1;
    Event b = note_on(100);
    b.note_on.note_id = 2;
    Event c = note_on(5);
    c.note_on.note_id = 3;
    ASSERT_EQ(add(*list, a), kResultOk);
    ASSERT_EQ(add(*list, b), kResultOk);
    ASSERT_EQ(add(*list, c), kResultOk);
    // A new chunk can begin without ending the block. What the first call wrote stays stored for
    // the host but disappears from the plug-in's view.
    begin_output_chunk(*list, 128, 128);
    EXPECT_EQ(list->getEventCount(), 0);  // only the running call's events are visible
    Event d = note_on(0);
    d.note_on.note_id = 4;
    Event e = note_on(0);  // the same position, 128, arriving later
    e.note_on.note_id = 5;
    ASSERT_EQ(add(*list, d), kResultOk);
    ASSERT_EQ(add(*list, e), kResultOk);
    EXPECT_EQ(list->getEventCount(), 2);
    Event first{};
    ASSERT_EQ(list->getEvent(0, &first), kResultOk);
    // Index 0 now means the first event of the running call, which is note 4, and not the first of
    // the block.
    EXPECT_EQ(first.note_on.note_id, 4);
    end_output_block(*list);

    std::vector<std::pair<std::uint64_t, std::int32_t>> order;
    for (const CapturedEvent& captured : captured_output_events(*list))
        order.emplace_back(captured.position, captured.event.note_on.note_id);
    // The second call starts at 128, so its two events at offset 0 both land there. Equal
    // positions keep the order of arrival: 1 before 2 at frame 100 and 4 before 5 at frame 128.
    EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, std::int32_t>>{
                         {5, 3}, {100, 1}, {100, 2}, {128, 4}, {128, 5}}));
    // The reset empties the list for the next block; without it the events of one block would show
    // up in the following one.
    reset_output_events(*list);
    EXPECT_TRUE(captured_output_events(*list).empty());
}

TEST(OutputEventList, BusesAreReadAndActivatedFromTheConfiguration) {
    auto plugin = event_output_plugin();
    const std::uint32_t both[] = {1, 0};
    ASSERT_TRUE(activate_output_event_buses(*plugin.component, both));
    // Activation follows the order of the configuration, 1 and then 0, and touches no other bus.
    EXPECT_EQ(double_calls(), (std::vector<std::string>{"activateBus(event, Output, 1, 1)",
                                                        "activateBus(event, Output, 0, 1)"}));
    // No data or text room is reserved here. Notes need neither, so a list with empty arenas still
    // accepts them.
    auto list = reserve_output_event_list(4, 0, 0);
    ASSERT_TRUE(list);
    ASSERT_TRUE(install_output_event_buses(**list, *plugin.component, both));
    begin_output_chunk(**list, 0, 64);
    Event wide = note_on();
    wide.bus_index = 1;
    // Channel 15 would be refused on bus 0, which has four channels. Accepting it shows that the
    // channel count is kept for each bus, even though the buses were installed in the order 1, 0.
    wide.note_on.channel = 15;  // bus 1 has 16 channels
    EXPECT_EQ(add(**list, wide), kResultOk);

    const std::uint32_t missing[] = {2};
    // The plug-in has buses 0 and 1, so 2 is the first missing index. Installing and activating
    // check this separately and give the same message, so a caller sees the same error whichever
    // runs first.
    auto refused = install_output_event_buses(**list, *plugin.component, missing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "VST3 event output bus 2 is unavailable");
    auto not_activated = activate_output_event_buses(*plugin.component, missing);
    ASSERT_FALSE(not_activated);
    EXPECT_EQ(not_activated.error().message, "VST3 event output bus 2 is unavailable");
}

TEST(OutputEventList, StorageThatCannotBeReservedIsAnError) {
    // No allocation of this size can succeed. The failure must come back as an error value, so
    // that an oversized configuration does not end in an exception for the caller.
    auto list = reserve_output_event_list(SIZE_MAX, 0, 0);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message, "could not reserve VST3 output capture storage");
}

}  // namespace
