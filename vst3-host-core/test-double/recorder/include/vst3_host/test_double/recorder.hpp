// The test double's switches and call transcript. They live in this shared library, which the
// tests link too, so they outlive the double: a test sets switches, loads and unloads the double,
// then reads what it did, the unload included.
//
//   test_double::reset();
//   test_double::set_switches({.module_entry_result = false});
//   ... dlopen, ModuleEntry, ModuleExit, dlclose ...
//   EXPECT_EQ(test_double::transcript(), (std::vector<std::string>{"ModuleEntry", ...}));
//
// A probe child cannot be told anything in-process, so there the double reads its switches from
// its bundle's Contents/Resources/test-double.json when nobody set them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vst3_host::test_double {

// One class the double's factory offers. Texts are copied into the info records byte for byte,
// cut at the field's size, so a text of the field's full size arrives without a NUL and a
// malformed UTF-8 text arrives malformed. The Unicode record gets them widened byte by byte.
struct ClassSwitches {
    std::array<char, 16> cid{'M', 'r', 'v', 'k', 'T', 's', 'l', 'y',
                             'A', 'u', 'd', 'i', 'o', '0', '0', '1'};
    std::string category = "Audio Module Class";
    std::string name = "Test Double";
    std::string vendor{};
    std::string version = "1.0.0";
    std::string sub_categories = "Instrument|Synth";
    // Which of the three info calls answer for this class.
    bool basic_info = true;
    bool info2 = true;
    bool unicode_info = true;
    bool operator==(const ClassSwitches&) const = default;
};

// One bus of the double's component.
struct BusSwitches {
    std::int32_t channel_count = 2;
    std::string name = "Main";
    std::int32_t bus_type = 0;  // kMain
    std::uint32_t flags = 1;    // kDefaultActive
    // getBusArrangement's answer for an audio bus; none answers kNotImplemented.
    std::optional<std::uint64_t> arrangement = 0x3;
    // What getBusInfo reports in place of the media type and direction asked for, when set.
    std::optional<std::int32_t> reported_media{};
    std::optional<std::int32_t> reported_direction{};
    std::int32_t info_result = 0;      // getBusInfo's result (kResultOk)
    std::int32_t activate_result = 0;  // activateBus's result (kResultOk)
    bool operator==(const BusSwitches&) const = default;
};

// How the component answers setBusArrangements.
enum class ArrangementAnswer : std::uint8_t {
    Accept,           // takes the arrangements (channel counts follow), kResultOk
    RefuseAndKeep,    // kResultFalse, keeps its own
    InvalidArgument,  // kInvalidArgument
    ChangeBusCounts,  // takes them and grows one more audio output bus, kResultOk
};

// Where the component's edit controller lives.
enum class ControllerKind : std::uint8_t {
    None,          // getControllerClassId answers kNotImplemented
    SingleObject,  // the component answers IEditController itself
    Separate,      // getControllerClassId names kControllerClassId, made by the same factory
};

// The class id of the double's separate controller.
inline constexpr std::array<char, 16> kControllerClassId{'M', 'r', 'v', 'k', 'T', 's', 'l', 'y',
                                                         'C', 't', 'r', 'l', '0', '0', '0', '1'};

// restartComponent(flags) through the component handler from inside the call named `call`
// (a transcript name such as "setActive(1)"), after the call is recorded.
struct RestartCue {
    std::string call;
    std::int32_t flags = 0;
    bool operator==(const RestartCue&) const = default;
};

// The component the double's factory creates for any of its classes: an IComponent that is its
// own IAudioProcessor, and its edit controller.
//
// Every call the host makes is recorded under a transcript name: "component initialize",
// "getControllerClassId", "setupProcessing(realtime, 32, 512, 48000)", "setActive(1)",
// "controller connect", "setComponentState(3 bytes)", "component release" and so on. A
// result override keyed by that name (without its arguments, such as "setupProcessing" or
// "controller initialize") replaces the call's usual answer.
// One MIDI controller assignment of the edit controller. A MIDI 1.0 controller is its number
// (0..129); a MIDI 2.0 one is its bank, registered flag and index.
struct MidiAssignment {
    std::uint32_t parameter_id = 0;
    std::int32_t bus_index = 0;
    std::uint8_t channel = 0;
    std::int16_t controller = 0;
    bool operator==(const MidiAssignment&) const = default;
};

struct Midi2Assignment {
    std::uint32_t parameter_id = 0;
    std::int32_t bus_index = 0;
    std::uint8_t channel = 0;
    std::uint8_t bank = 0;
    bool registered = false;
    std::uint8_t index = 0;
    bool operator==(const Midi2Assignment&) const = default;
};

// Which MIDI mapping interfaces the edit controller answers. IMidiMapping answers from the MIDI
// 1.0 table one controller at a time (kResultFalse when unassigned); IMidiMapping2 hands both
// tables over. Calls are recorded as "getMidiControllerAssignment",
// "getNumMidi1ControllerAssignments", "getMidi1ControllerAssignments" and so on.
struct MidiMappingSwitches {
    bool mapping = false;
    bool mapping2 = false;
    std::vector<MidiAssignment> midi1{};
    std::vector<Midi2Assignment> midi2{};
    // getNumMidi1ControllerAssignments' answer in place of the table's size, when set.
    std::optional<std::uint32_t> midi1_count{};
    bool operator==(const MidiMappingSwitches&) const = default;
};

// IUnitInfo with one program list, on the component, the controller or both. Program names are
// "<who> <index>" (who: "component" or "controller"), so a test sees which object answered.
struct ProgramListSwitches {
    bool on_component = false;
    bool on_controller = false;
    std::int32_t list_count = 1;
    std::int32_t list_id = 0;
    std::int32_t program_count = 0;
    std::int32_t list_info_result = 0;
    std::optional<std::int32_t> name_fails_at{};
    std::map<std::int32_t, std::string> categories{};  // program index → "Category"
    // The "MorvekActivePreset" attribute of program 0 of list 0, when set.
    std::optional<std::string> active_preset{};
    bool operator==(const ProgramListSwitches&) const = default;
};

// What process writes into the host's output lists in every call: a note-on of `pitch` on event
// bus 0, channel 0, or a point of a parameter, at `offset` in the call.
struct OutputNote {
    std::int32_t offset = 0;
    std::int16_t pitch = 60;
    bool operator==(const OutputNote&) const = default;
};
struct OutputPointSwitch {
    std::uint32_t parameter_id = 0;
    std::int32_t offset = 0;
    double value = 0;
    bool operator==(const OutputPointSwitch&) const = default;
};

struct ComponentSwitches {
    std::vector<BusSwitches> audio_inputs = {BusSwitches{}};
    std::vector<BusSwitches> audio_outputs = {BusSwitches{}};
    std::vector<BusSwitches> event_inputs{};
    std::vector<BusSwitches> event_outputs{};
    // getBusCount's answers in place of the list sizes, when set.
    std::optional<std::int32_t> audio_input_count{};
    std::optional<std::int32_t> audio_output_count{};
    std::optional<std::int32_t> event_input_count{};
    std::optional<std::int32_t> event_output_count{};
    ArrangementAnswer arrangement_answer = ArrangementAnswer::Accept;
    bool activation_adds_output_bus = false;  // setActive(1) grows one more audio output bus
    bool audio_processor = true;              // the component answers IAudioProcessor
    ControllerKind controller = ControllerKind::None;
    // Whether each side answers IConnectionPoint (a single object never does).
    bool component_connection_point = true;
    bool controller_connection_point = true;
    // When connected, the controller sends the component a message made by the host, and the
    // component answers with one carrying the same attributes; both record what they received.
    bool exchange_messages = false;
    // What getState writes; none answers kNotImplemented. setState replaces it with what it
    // reads, so a restored double saves what it was given.
    std::optional<std::vector<std::uint8_t>> component_state{};
    std::optional<std::vector<std::uint8_t>> controller_state{};
    // As many plug-ins do, the component's setState only keeps what it read; its next process
    // call (of any length, zero samples included) makes that the state getState writes.
    bool state_at_process = false;
    std::map<std::string, std::int32_t> results{};
    // Calls (named as for `results`) that throw instead of answering, as a broken plug-in might.
    std::set<std::string> throws{};
    std::optional<RestartCue> restart{};
    MidiMappingSwitches midi_mapping{};
    ProgramListSwitches program_lists{};
    // What process does to the main output bus, which the host fills with the input: leaves it
    // (pass-through), multiplies it by `process_gain`, and writes NaN into its first sample.
    // Each call is recorded as "process(<frames>)" and then, read from the ProcessContext by byte
    // offset, "context(state 0x<hex>, tempo <bpm>, <numerator>/<denominator>, sample <n>)".
    // Each input parameter queue is recorded after the context as "param <id>: <offset>@<value> ...".
    // Without recording, process allocates nothing (for the allocation tests).
    // With `record_events`, each input event follows, read by byte offset from a 48-byte
    // record: "event bus <b> at <offset> ppq <p> flags <f> type <t>" and, for a note-on,
    // " note <channel>/<pitch> tuning <t> velocity <v> length <l> id <id>", for a note-off
    // " note <channel>/<pitch> velocity <v> id <id> tuning <t>".
    float process_gain = 1.0f;
    bool process_nan = false;
    bool record_process = true;
    bool record_events = false;
    // With `record_inputs`, each input bus follows the context, read by byte offset from its
    // 24-byte AudioBusBuffers: "input <b>: silence 0x<hex>, <sample 0 of each channel>...".
    bool record_inputs = false;
    std::vector<OutputNote> output_notes{};
    std::vector<OutputPointSwitch> output_points{};
    bool operator==(const ComponentSwitches&) const = default;
};

struct Switches {
    bool module_entry_result = true;
    bool module_exit_result = true;
    bool null_factory = false;
    bool factory_info_answers = true;
    std::string factory_vendor = "Morvek Test";
    bool answers_factory2 = true;
    bool answers_factory3 = true;
    std::vector<ClassSwitches> classes = {ClassSwitches{}};
    // countClasses' answer when set; indices beyond `classes` answer with a generated audio
    // class "Class <index>" whose id holds the index.
    std::optional<std::int32_t> class_count{};
    // The component, copied when createInstance makes one.
    ComponentSwitches component{};
    bool operator==(const Switches&) const = default;
};

inline constexpr const char* kSwitchesFile = "test-double.json";

// Back to default switches (not set by anyone) and an empty transcript.
void reset();
void set_switches(const Switches& switches);
Switches switches();
bool switches_were_set();

// Reads switches from a JSON object such as {"module_entry_result": false} (the boolean
// switches only); keys it does not
// know, wrong types and malformed files are refused with a message and change nothing.
// Returns the empty string on success.
std::string load_switches(const std::string& path);

void record(std::string_view event);
std::vector<std::string> transcript();

// The double's components and controllers alive now, whatever module instance made them.
void object_created();
void object_destroyed();
int live_objects();

}  // namespace vst3_host::test_double
