/*
 * Pins the numeric tag and exact text of the host's error kinds and of the automation errors that
 * one of them wraps. Table rows pair a factory call with a tag and a message, and loops compare
 * the built error with its row. The tests read the finished message from the error itself, and the
 * fmt formatter has to print that same string. The remaining tests cover the places where values
 * turn into text, namely sample rates, loader reasons and paths with broken UTF-8, and equality
 * between errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "vst3_abi/types.hpp"
#include "vst3_host/model/host_error.hpp"

namespace {

using vst3_host::AutomationError;
using vst3_host::BusDirection;
using vst3_host::HostError;

struct Case {
    HostError error;
    // The tag is a plain number rather than an enumerator, so reordering the enum fails here
    // instead of passing unnoticed.
    int tag;
    const char* message;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Every variant with its tag and message. Fields are filled with distinct values so a swapped
// pair of placeholders shows.
std::vector<Case> all_variants() {
    // Rows are in tag order, from 0 to 54. The lowest program count is written as a subtraction
    // because 2147483648 does not fit an int, so negating that literal would give a wider type.
    // The message byte 0xF8 is expected in decimal, as 248, and kNotImplemented as status 3. Bus
    // 4294967295 is the largest unsigned 32-bit value and would print as -1 if it went through a
    // signed type of that width.
    return {
        {HostError::bundle_not_found("/plug/Gain.vst3"), 0,
         "VST3 bundle not found at /plug/Gain.vst3"},
        {HostError::library_load("/plug/Gain.vst3/Contents/x86_64-linux/Gain.so",
                                 vst3_host::dlopen_failure_reason("Gain.so: cannot open shared "
                                                                  "object file")),
         1,
         "failed to load VST3 library /plug/Gain.vst3/Contents/x86_64-linux/Gain.so: dlopen "
         "failed: Gain.so: cannot open shared object file"},
        {HostError::missing_factory("/plug/a.so"), 2,
         "VST3 module does not export GetPluginFactory: /plug/a.so"},
        {HostError::unsupported_class_count(-3), 3,
         "VST3 factory reported an unsupported class count of -3"},
        {HostError::unsupported_program_count(-2147483647 - 1), 4,
         "VST3 controller reported an unsupported program count of -2147483648"},
        {HostError::class_not_found("00112233445566778899aabbccddeeff"), 5,
         "VST3 class 00112233445566778899aabbccddeeff was not found in module"},
        {HostError::invalid_uid("xyz"), 6, "invalid VST3 UID string: xyz"},
        {HostError::abi_call("setupProcessing", vst3_abi::kNotImplemented), 7,
         "VST3 ABI call `setupProcessing` failed with status 3"},
        {HostError::invalid_audio_configuration("invalid rate NaN"), 8,
         "invalid audio configuration: invalid rate NaN"},
        {HostError::planar_entry_required(), 9,
         "use the planar audio bus entry point for this VST3 instance"},
        {HostError::prepared_for_stereo(), 10, "the VST3 instance was prepared for stereo audio"},
        {HostError::offline_required(), 11,
         "prepare the VST3 processor in offline mode before bouncing audio"},
        {HostError::bounce_invalidated(), 12,
         "the VST3 processor changed its latency or audio layout during the bounce"},
        {HostError::bounce_too_long(), 13,
         "the requested VST3 bounce exceeds the audio buffer capacity"},
        {HostError::invalid_output_capture(), 14, "invalid VST3 output capture configuration"},
        {HostError::output_capture_storage(), 15, "could not reserve VST3 output capture storage"},
        {HostError::event_output_bus_unavailable(4294967295u), 16,
         "VST3 event output bus 4294967295 is unavailable"},
        {HostError::event_outputs_need_preparation(), 17,
         "the VST3 event outputs need preparation after an I/O change"},
        {HostError::no_event_output_block(), 18, "there is no completed VST3 event output block"},
        {HostError::event_input_bus_unavailable(2), 19, "VST3 event input bus 2 is unavailable"},
        {HostError::event_inputs_need_preparation(), 20,
         "the VST3 event inputs need preparation"},
        {HostError::event_input_bus_repeated(1), 21,
         "VST3 event input bus 1 is selected more than once"},
        {HostError::event_input_storage(), 22, "VST3 event input exceeds its prepared storage"},
        {HostError::invalid_input_event(-1, 513), 23,
         "invalid VST3 event for input bus -1 at block offset 513"},
        {HostError::midi_output_unrepresentable(0xF8), 24,
         "VST3 MIDI output message 248 has no processor input representation"},
        {HostError::event_writes_rejected(), 25,
         "the VST3 source processor rejected one or more event writes"},
        {HostError::event_rate_mismatch(48000.0, 44100.5), 26,
         "VST3 event routing needs matching rates, but the source is 48000 Hz and the "
         "destination is 44100.5 Hz"},
        {HostError::event_frame_mismatch(256, 512), 27,
         "VST3 event routing expected 256 frames for the destination block, found 512"},
        {HostError::midi_mapping_not_prepared(), 28,
         "prepare the VST3 MIDI controller mapping before delivering controllers"},
        {HostError::midi_mapping_changed(), 29,
         "the VST3 MIDI controller mapping changed and needs preparation"},
        {HostError::midi_mapping_invalid(), 30,
         "the VST3 MIDI controller mapping configuration or assignment is invalid"},
        {HostError::midi_mapping_limit(4096), 31,
         "VST3 MIDI controller mappings exceed the configured limit of 4096"},
        {HostError::invalid_controller_event(9), 32,
         "VST3 controller event 9 has an invalid address, value or block offset"},
        {HostError::controller_block_limit(128), 33,
         "the VST3 MIDI controller block exceeds its limit of 128 mapped changes"},
        {HostError::layout_needs_preparation(), 34,
         "the VST3 audio layout needs preparation after an I/O change"},
        {HostError::restore_through_replacement(), 35,
         "restore state for this VST3 layout through a replacement instance"},
        {HostError::bus_unavailable(BusDirection::Input, 1), 36,
         "VST3 Input bus 1 is unavailable for audio"},
        {HostError::bus_bound_twice(BusDirection::Output, 3), 37,
         "VST3 Output bus 3 is bound more than once"},
        {HostError::bus_channel_count(BusDirection::Output, 0, 6, 2), 38,
         "VST3 Output bus 0 has 6 channels, expected 2"},
        {HostError::bus_frame_count(BusDirection::Input, 1, 2, 100, 128), 39,
         "VST3 Input bus 1, channel 2 has 100 frames, expected 128"},
        {HostError::no_main_pair(), 40, "the plugin has no mono or stereo main input and output pair"},
        {HostError::stereo_length_mismatch(64, 65), 41,
         "stereo insert input has 64 left frames and 65 right frames"},
        {HostError::sidechain_channels(1, 2), 42, "sidechain has 1 channels, expected 2"},
        {HostError::sidechain_frames(1, 10, 20), 43,
         "sidechain channel 1 has 10 frames, expected 20"},
        {HostError::invalid_clock_position(-5), 44,
         "invalid VST3 process clock position at block offset -5"},
        {HostError::clock_frames(700, 100, 512), 45,
         "VST3 process clock supplied 700 frames at offset 100, maximum 512"},
        {HostError::automation(AutomationError::point_outside_block(7, 600, 512)), 46,
         "automation parameter 7 has a point at sample 600 outside its 512-frame block"},
        {HostError::processor_unavailable(), 47, "the shared VST3 processor is unavailable"},
        {HostError::note_event_storage(2048), 48, "could not reserve 2048 VST3 note events"},
        {HostError::editor_unavailable("no view"), 49, "plugin editor unavailable: no view"},
        {HostError::state_encoding("plugin mutex poisoned"), 50,
         "state encoding error: plugin mutex poisoned"},
        {HostError::state_class_mismatch("aa", "bb"), 51,
         "VST3 state belongs to class aa, expected bb"},
        {HostError::state_too_large(), 52, "VST3 state exceeds the state stream capacity"},
        {HostError::replacement_retired(), 53, "the VST3 replacement source has been retired"},
        {HostError::io(std::make_error_code(std::errc::no_such_file_or_directory)), 54,
         "I/O error: No such file or directory"},
    };
}

TEST(HostError, EveryVariantHasItsTagAndMessage) {
    const auto cases = all_variants();
    // Ties the table to the kind count, so raising that count without adding a row stops the test
    // before the loop.
    ASSERT_EQ(cases.size(), vst3_host::kHostErrorKindCount);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(static_cast<int>(c.error.kind), c.tag);
        EXPECT_EQ(c.error.message, c.message);
        // Formatting must give the message alone, with no kind or tag around it.
        EXPECT_EQ(fmt::format("{}", c.error), c.message);
        // Tag 46 is the one kind that wraps an automation error; for the rest the optional payload
        // stays empty.
        EXPECT_EQ(c.error.automation_error.has_value(), c.tag == 46);
    }
}

TEST(HostError, AutomationVariantsHaveTheirTagsAndMessagesAndNestWhole) {
    // These tags are numbered separately from the host's: a point outside its block is 5 here and
    // arrives as host kind 46. The limit row has 40 lanes against 32, and the point row has sample
    // 600 against a 512-frame block, whose last sample is 511.
    const struct {
        AutomationError error;
        int tag;
        const char* message;
    } cases[] = {
        {AutomationError::lane_limit(40, 32), 0, "40 parameter lanes exceed the prepared limit of 32"},
        {AutomationError::lane_storage(64), 1, "could not reserve 64 VST3 automation lanes"},
        {AutomationError::lane_order(12), 2,
         "automation parameter 12 must follow the preceding parameter ID"},
        {AutomationError::missing_initial_point(3), 3,
         "automation parameter 3 needs an initial point at sample zero"},
        {AutomationError::point_range(4), 4,
         "automation parameter 4 has a point range outside the supplied buffer"},
        {AutomationError::point_outside_block(7, 600, 512), 5,
         "automation parameter 7 has a point at sample 600 outside its 512-frame block"},
        {AutomationError::point_order(5, 99), 6, "automation parameter 5 repeats or reverses sample 99"},
        {AutomationError::non_finite_value(6, 10), 7,
         "automation parameter 6 needs a finite normalized value at sample 10"},
        {AutomationError::queue_unavailable(), 8, "the prepared VST3 parameter queue is unavailable"},
    };
    for (const auto& c : cases) {
        // The trace names the row, since a failed check inside the loop would otherwise not show
        // which error it was about.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(static_cast<int>(c.error.kind), c.tag);
        EXPECT_EQ(c.error.message, c.message);
        // Wrapping takes over the message word for word with no prefix and stores the whole
        // automation error beside it, so a caller can still tell which automation rule failed.
        const HostError host = HostError::automation(c.error);
        EXPECT_EQ(host.kind, vst3_host::HostErrorKind::Automation);
        EXPECT_EQ(host.message, c.message);
        EXPECT_EQ(host.automation_error, c.error);
    }
}

TEST(HostError, RatesPrintAsShortestDigitsWithoutExponent) {
    // These texts differ from fmt's defaults, which would print 1e+20 and nan. The rate 1e20 has
    // to come out as a 1 with twenty zeros, a whole rate has no decimal point, and infinity keeps
    // its sign. The rates need not be usable ones, since the error has to show whatever it was
    // given.
    const struct {
        double rate;
        const char* text;
    } cases[] = {{48000.0, "48000"}, {44100.5, "44100.5"}, {kNaN, "NaN"},
                 {kInf, "inf"},      {-kInf, "-inf"},      {1e20, "100000000000000000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The destination stays at 8000, so a difference between rows can come from the source
        // rate alone. Passing the expected text as a string keeps number formatting out of the
        // expected side.
        EXPECT_EQ(HostError::event_rate_mismatch(c.rate, 8000.0).message,
                  fmt::format("VST3 event routing needs matching rates, but the source is {} Hz "
                              "and the destination is 8000 Hz",
                              c.text));
    }
}

TEST(HostError, LibraryLoadReasonsAreTheLinuxOnes) {
    // dlerror returns null when it has no error to report, so the null pointer must turn into a
    // fixed sentence instead of being read as text.
    EXPECT_EQ(HostError::library_load("/x/missing.so", vst3_host::dlopen_failure_reason(nullptr))
                  .message,
              "failed to load VST3 library /x/missing.so: dlopen failed, but system did not "
              "report the error");
    // An empty reason is treated like a missing one; otherwise the message would end in a bare
    // colon.
    EXPECT_EQ(vst3_host::dlopen_failure_reason(""),
              "dlopen failed, but system did not report the error");
    // Here the entry function refused rather than dlopen, so the reason stands alone without the
    // dlopen wording.
    EXPECT_EQ(HostError::library_load("/x/a.so", vst3_host::kModuleEntryFalseReason).message,
              "failed to load VST3 library /x/a.so: ModuleEntry returned false");
}

TEST(HostError, PathsShowInvalidBytesAsReplacementCharacters) {
    // In UTF-8 0xE9 opens a three-byte sequence, but a slash or a dot follows it, so the sequence
    // is broken. Only the 0xE9 is replaced; the slash and dot have to survive or the path would
    // change shape. The valid pair 0xC3 0xA9 between them passes through unchanged.
    const std::string raw = "/plug/caf\xE9/\xC3\xA9t\xE9.vst3";  // Latin-1 bytes beside UTF-8
    EXPECT_EQ(HostError::bundle_not_found(raw).message,
              "VST3 bundle not found at /plug/caf\xEF\xBF\xBD/\xC3\xA9t\xEF\xBF\xBD.vst3");
}

TEST(HostError, ComparesByKindMessageAndPayload) {
    EXPECT_EQ(HostError::no_main_pair(), HostError::no_main_pair());
    // The kind and call name agree; the status differs, and it shows in the message as well.
    EXPECT_NE(HostError::abi_call("setActive(1)", 1), HostError::abi_call("setActive(1)", 2));
}

}  // namespace
