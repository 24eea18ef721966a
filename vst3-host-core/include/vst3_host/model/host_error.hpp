// HostError: the one error value every operation of the VST3 host returns. Its message is the
// text the user finally sees (status line, failure report, a probe child's error reply), so each
// variant's wording is fixed here and every variant has one constructor.
//
//   return std::unexpected(HostError::abi_call("setupProcessing", result));
//
// Numbers print through support's formatter (48000, 44100.5, NaN, inf); paths print as UTF-8
// with U+FFFD for bytes that are not; a call's status is the Linux tresult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "support/error.hpp"
#include "vst3_host/model/bus_direction.hpp"

namespace vst3_host {

// The lane checks report their first failure as one of these kinds, so an error names one fault
// even when the block has several.
enum class AutomationErrorKind : std::uint16_t {
    LaneLimit,
    LaneStorage,
    LaneOrder,
    MissingInitialPoint,
    PointRange,
    // Offsets count from 0 and the block's length is already outside: in a block of 512 frames,
    // sample 511 is accepted and 512 fails.
    PointOutsideBlock,
    PointOrder,
    // Wider than its name: validation refuses finite values outside 0..1 as well as NaN, so 1.5
    // fails just as NaN does.
    NonFiniteValue,
    // Arises while a chunk is being delivered, after validation has passed: a queue could not be
    // had, or would need more points than it can hold.
    QueueUnavailable,
};

// The ids, samples and limits given to the constructors have no fields of their own here; code
// that needs them later must keep them itself.
struct AutomationError {
    AutomationErrorKind kind;
    std::string message;

    static AutomationError lane_limit(std::size_t lanes, std::size_t limit);
    static AutomationError lane_storage(std::size_t count);
    // Ids must rise strictly, so a repeated id fails as well as a falling one: lanes 3, 7, 7 break
    // the rule at the second 7.
    static AutomationError lane_order(std::uint32_t parameter_id);
    static AutomationError missing_initial_point(std::uint32_t parameter_id);
    static AutomationError point_range(std::uint32_t parameter_id);
    static AutomationError point_outside_block(std::uint32_t parameter_id, std::uint64_t sample,
                                               std::size_t block_frames);
    // Equal samples break the order too: points at 0, 300, 300 are refused, since samples must
    // rise strictly.
    static AutomationError point_order(std::uint32_t parameter_id, std::uint64_t sample);
    static AutomationError non_finite_value(std::uint32_t parameter_id, std::uint64_t sample);
    static AutomationError queue_unavailable();

    // Compares the wording along with the kind; to ask only what sort of failure it was, compare
    // `kind`.
    bool operator==(const AutomationError&) const = default;
};

// Values are implicit and run from 0, so a kind inserted in the middle renumbers those after it.
enum class HostErrorKind : std::uint8_t {
    BundleNotFound,
    LibraryLoad,
    MissingFactory,
    UnsupportedClassCount,
    UnsupportedProgramCount,
    ClassNotFound,
    InvalidUid,
    AbiCall,
    InvalidAudioConfiguration,
    PlanarEntryRequired,
    PreparedForStereo,
    OfflineRequired,
    BounceInvalidated,
    BounceTooLong,
    InvalidOutputCapture,
    OutputCaptureStorage,
    EventOutputBusUnavailable,
    EventOutputsNeedPreparation,
    NoEventOutputBlock,
    EventInputBusUnavailable,
    EventInputsNeedPreparation,
    // Reading a selection of event buses lets repeats through, so a duplicate index has to be
    // caught apart from that reading.
    EventInputBusRepeated,
    EventInputStorage,
    InvalidInputEvent,
    MidiOutputUnrepresentable,
    EventWritesRejected,
    EventRateMismatch,
    EventFrameMismatch,
    MidiMappingNotPrepared,
    MidiMappingChanged,
    MidiMappingInvalid,
    MidiMappingLimit,
    InvalidControllerEvent,
    ControllerBlockLimit,
    LayoutNeedsPreparation,
    RestoreThroughReplacement,
    BusUnavailable,
    BusBoundTwice,
    BusChannelCount,
    BusFrameCount,
    NoMainPair,
    StereoLengthMismatch,
    SidechainChannels,
    SidechainFrames,
    InvalidClockPosition,
    ClockFrames,
    Automation,
    ProcessorUnavailable,
    NoteEventStorage,
    EditorUnavailable,
    StateEncoding,
    StateClassMismatch,
    StateTooLarge,
    ReplacementRetired,
    Io,
};

// Kept by hand: BundleNotFound is 0 and Io, the last, is 54, which makes 55. Adding or removing a
// kind means changing this number too.
inline constexpr std::size_t kHostErrorKindCount = 55;

struct HostError {
    HostErrorKind kind;
    std::string message;
    // Held by value, so the nested error's kind stays testable after the lanes are gone.
    std::optional<AutomationError> automation_error;  // the nested error of kind Automation

    using Path = std::filesystem::path;

    static HostError bundle_not_found(const Path& path);
    // The message is an owned string, so a view passed here or to the other constructors need only
    // live for the call.
    static HostError library_load(const Path& path, std::string_view reason);
    static HostError missing_factory(const Path& path);
    // The count is signed like the factory's own answer, so a negative one can be reported as it
    // came.
    static HostError unsupported_class_count(std::int32_t count);
    static HostError unsupported_program_count(std::int32_t count);
    static HostError class_not_found(std::string_view class_uid);
    static HostError invalid_uid(std::string_view text);
    static HostError abi_call(std::string_view call, std::int32_t status);
    static HostError invalid_audio_configuration(std::string_view text);
    static HostError planar_entry_required();
    static HostError prepared_for_stereo();
    static HostError offline_required();
    static HostError bounce_invalidated();
    static HostError bounce_too_long();
    static HostError invalid_output_capture();
    static HostError output_capture_storage();
    static HostError event_output_bus_unavailable(std::uint32_t bus);
    static HostError event_outputs_need_preparation();
    static HostError no_event_output_block();
    static HostError event_input_bus_unavailable(std::uint32_t bus);
    static HostError event_inputs_need_preparation();
    static HostError event_input_bus_repeated(std::uint32_t bus);
    static HostError event_input_storage();
    // Both numbers are signed, so a negative bus or offset can be reported unchanged.
    static HostError invalid_input_event(std::int32_t bus, std::int64_t block_offset);
    static HostError midi_output_unrepresentable(std::uint8_t message_kind);
    static HostError event_writes_rejected();
    // Source first, then destination: both are doubles, and the compiler accepts them swapped.
    static HostError event_rate_mismatch(double source_rate, double destination_rate);
    static HostError event_frame_mismatch(std::size_t source_frames, std::size_t block_frames);
    static HostError midi_mapping_not_prepared();
    static HostError midi_mapping_changed();
    static HostError midi_mapping_invalid();
    static HostError midi_mapping_limit(std::size_t limit);
    static HostError invalid_controller_event(std::size_t event_index);
    static HostError controller_block_limit(std::size_t capacity);
    static HostError layout_needs_preparation();
    static HostError restore_through_replacement();
    // Inputs and outputs are numbered separately, so bus 0 alone is ambiguous and the direction
    // must go with it.
    static HostError bus_unavailable(BusDirection direction, std::uint32_t bus);
    static HostError bus_bound_twice(BusDirection direction, std::uint32_t bus);
    static HostError bus_channel_count(BusDirection direction, std::uint32_t bus,
                                       std::size_t found, std::size_t expected);
    // Three sizes in a row that the compiler cannot tell apart: channel 1 holding 256 frames where
    // 512 are due is passed as 1, 256, 512.
    static HostError bus_frame_count(BusDirection direction, std::uint32_t bus,
                                     std::size_t channel, std::size_t found,
                                     std::size_t expected);
    static HostError no_main_pair();
    static HostError stereo_length_mismatch(std::size_t left_frames, std::size_t right_frames);
    static HostError sidechain_channels(std::size_t found, std::size_t expected);
    static HostError sidechain_frames(std::size_t channel, std::size_t found,
                                      std::size_t expected);
    static HostError invalid_clock_position(std::int64_t block_offset);
    static HostError clock_frames(std::size_t frames, std::int64_t block_offset,
                                  std::size_t maximum);
    // Turns the lane functions' error type into the host's, for callers that return HostError.
    static HostError automation(AutomationError error);
    static HostError processor_unavailable();
    static HostError note_event_storage(std::size_t count);
    static HostError editor_unavailable(std::string_view text);
    static HostError state_encoding(std::string_view text);
    // Found comes before expected, as in the count constructors; swapped, the message would tell
    // the user the reverse.
    static HostError state_class_mismatch(std::string_view found, std::string_view expected);
    static HostError state_too_large();
    static HostError replacement_retired();
    static HostError io(const std::error_code& error);

    // Covers the nested automation error as well as kind and message.
    bool operator==(const HostError&) const = default;
};

// Reasons a LibraryLoad carries on Linux.
inline constexpr std::string_view kDlopenUnreportedReason =
    "dlopen failed, but system did not report the error";
// Unlike the dlopen reasons, this one applies after the library has loaded: its entry function ran
// and refused.
inline constexpr std::string_view kModuleEntryFalseReason = "ModuleEntry returned false";
// "dlopen failed: {text}" with dlerror()'s text, or the unreported reason when it gave none.
std::string dlopen_failure_reason(const char* dlerror_text);

// A path's bytes as UTF-8, each malformed byte shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace vst3_host
