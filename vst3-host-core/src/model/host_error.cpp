/*
 * Builds the error values that the host returns: each factory pairs a kind, which code can branch
 * on, with a finished English message for people. Messages with values go through one formatting
 * helper and fixed ones are passed as they are. Automation errors have their own type, which can
 * be wrapped into a host error without losing its kind. Nothing is thrown on purpose or logged
 * here; callers decide what to do with the value.
 */
#include "vst3_host/model/host_error.hpp"

#include <utility>

#include "support/format.hpp"
#include "utf_text.hpp"

namespace vst3_host {
namespace {

using support::display;

// Placeholders are checked against the arguments at compile time, so a count or type that does not
// fit stops the build. The result owns its characters, so views passed in need not outlive the
// call.
template <typename... Args>
std::string text(fmt::format_string<Args...> format, Args&&... args) {
    return fmt::format(format, std::forward<Args>(args)...);
}

// Leaves the nested automation error empty; HostError::automation fills it afterwards.
HostError make(HostErrorKind kind, std::string message) {
    return HostError{kind, std::move(message), std::nullopt};
}

// Chosen over the other overload by the type of the kind, so an automation kind cannot end up in a
// HostError by mistake.
AutomationError make(AutomationErrorKind kind, std::string message) {
    return AutomationError{kind, std::move(message)};
}

// Supplies the direction word for the bus messages, so they share one wording.
std::string_view direction(BusDirection d) { return bus_direction_text(d); }

}  // namespace

// For messages only: bytes that are not valid UTF-8 may be altered, so the result should not be
// used to open the path again.
std::string display_path(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string dlopen_failure_reason(const char* dlerror_text) {
    // dlerror returns null when it has no error to report, so null is tested before the first
    // character is read. Null and empty text both give the fixed reason.
    if (dlerror_text == nullptr || *dlerror_text == '\0')
        return std::string(kDlopenUnreportedReason);
    return "dlopen failed: " + lossy_utf8(dlerror_text);
}

// ---- AutomationError ----

AutomationError AutomationError::lane_limit(std::size_t lanes, std::size_t limit) {
    // The number found comes first and the limit second. Both are size_t, so swapped arguments
    // would compile: 130 and 128 give "130 parameter lanes exceed the prepared limit of 128".
    return make(AutomationErrorKind::LaneLimit,
                text("{} parameter lanes exceed the prepared limit of {}", lanes, limit));
}
AutomationError AutomationError::lane_storage(std::size_t count) {
    // The count is in lanes, not bytes.
    return make(AutomationErrorKind::LaneStorage,
                text("could not reserve {} VST3 automation lanes", count));
}
AutomationError AutomationError::lane_order(std::uint32_t id) {
    // The ID named is the one out of place, not the one before it.
    return make(AutomationErrorKind::LaneOrder,
                text("automation parameter {} must follow the preceding parameter ID", id));
}
AutomationError AutomationError::missing_initial_point(std::uint32_t id) {
    return make(AutomationErrorKind::MissingInitialPoint,
                text("automation parameter {} needs an initial point at sample zero", id));
}
AutomationError AutomationError::point_range(std::uint32_t id) {
    return make(AutomationErrorKind::PointRange,
                text("automation parameter {} has a point range outside the supplied buffer", id));
}
AutomationError AutomationError::point_outside_block(std::uint32_t id, std::uint64_t sample,
                                                     std::size_t block_frames) {
    // Samples count from zero, so in a 512-frame block the last valid one is 511 and sample 512 is
    // already outside.
    return make(AutomationErrorKind::PointOutsideBlock,
                text("automation parameter {} has a point at sample {} outside its {}-frame block",
                     id, sample, block_frames));
}
AutomationError AutomationError::point_order(std::uint32_t id, std::uint64_t sample) {
    // One kind covers both an equal and an earlier sample; the sample passed in is the one that
    // breaks the order.
    return make(AutomationErrorKind::PointOrder,
                text("automation parameter {} repeats or reverses sample {}", id, sample));
}
AutomationError AutomationError::non_finite_value(std::uint32_t id, std::uint64_t sample) {
    return make(AutomationErrorKind::NonFiniteValue,
                text("automation parameter {} needs a finite normalized value at sample {}", id,
                     sample));
}
AutomationError AutomationError::queue_unavailable() {
    return make(AutomationErrorKind::QueueUnavailable,
                "the prepared VST3 parameter queue is unavailable");
}

// ---- HostError ----

HostError HostError::bundle_not_found(const Path& path) {
    return make(HostErrorKind::BundleNotFound,
                text("VST3 bundle not found at {}", display_path(path)));
}
HostError HostError::library_load(const Path& path, std::string_view reason) {
    return make(HostErrorKind::LibraryLoad,
                text("failed to load VST3 library {}: {}", display_path(path), reason));
}
HostError HostError::missing_factory(const Path& path) {
    return make(HostErrorKind::MissingFactory,
                text("VST3 module does not export GetPluginFactory: {}", display_path(path)));
}
HostError HostError::unsupported_class_count(std::int32_t count) {
    // The count is signed and printed as received, so a negative answer from a factory, such as
    // -1, stays visible in the message.
    return make(HostErrorKind::UnsupportedClassCount,
                text("VST3 factory reported an unsupported class count of {}", count));
}
HostError HostError::unsupported_program_count(std::int32_t count) {
    return make(HostErrorKind::UnsupportedProgramCount,
                text("VST3 controller reported an unsupported program count of {}", count));
}
HostError HostError::class_not_found(std::string_view class_uid) {
    return make(HostErrorKind::ClassNotFound,
                text("VST3 class {} was not found in module", class_uid));
}
HostError HostError::invalid_uid(std::string_view value) {
    // parse_uid_text passes its untrimmed input here, so stray spaces show up in the message.
    return make(HostErrorKind::InvalidUid, text("invalid VST3 UID string: {}", value));
}
HostError HostError::abi_call(std::string_view call, std::int32_t status) {
    // The status is printed as a plain decimal. A refused attach in open_embedded_editor with
    // status 1 reads "VST3 ABI call `IPlugView::attached(embedded)` failed with status 1".
    return make(HostErrorKind::AbiCall,
                text("VST3 ABI call `{}` failed with status {}", call, status));
}
HostError HostError::invalid_audio_configuration(std::string_view value) {
    return make(HostErrorKind::InvalidAudioConfiguration,
                text("invalid audio configuration: {}", value));
}
HostError HostError::planar_entry_required() {
    return make(HostErrorKind::PlanarEntryRequired,
                "use the planar audio bus entry point for this VST3 instance");
}
HostError HostError::prepared_for_stereo() {
    return make(HostErrorKind::PreparedForStereo,
                "the VST3 instance was prepared for stereo audio");
}
HostError HostError::offline_required() {
    return make(HostErrorKind::OfflineRequired,
                "prepare the VST3 processor in offline mode before bouncing audio");
}
HostError HostError::bounce_invalidated() {
    return make(HostErrorKind::BounceInvalidated,
                "the VST3 processor changed its latency or audio layout during the bounce");
}
HostError HostError::bounce_too_long() {
    return make(HostErrorKind::BounceTooLong,
                "the requested VST3 bounce exceeds the audio buffer capacity");
}
HostError HostError::invalid_output_capture() {
    return make(HostErrorKind::InvalidOutputCapture, "invalid VST3 output capture configuration");
}
HostError HostError::output_capture_storage() {
    return make(HostErrorKind::OutputCaptureStorage,
                "could not reserve VST3 output capture storage");
}
HostError HostError::event_output_bus_unavailable(std::uint32_t bus) {
    return make(HostErrorKind::EventOutputBusUnavailable,
                text("VST3 event output bus {} is unavailable", bus));
}
HostError HostError::event_outputs_need_preparation() {
    return make(HostErrorKind::EventOutputsNeedPreparation,
                "the VST3 event outputs need preparation after an I/O change");
}
HostError HostError::no_event_output_block() {
    return make(HostErrorKind::NoEventOutputBlock,
                "there is no completed VST3 event output block");
}
HostError HostError::event_input_bus_unavailable(std::uint32_t bus) {
    return make(HostErrorKind::EventInputBusUnavailable,
                text("VST3 event input bus {} is unavailable", bus));
}
HostError HostError::event_inputs_need_preparation() {
    return make(HostErrorKind::EventInputsNeedPreparation,
                "the VST3 event inputs need preparation");
}
HostError HostError::event_input_bus_repeated(std::uint32_t bus) {
    return make(HostErrorKind::EventInputBusRepeated,
                text("VST3 event input bus {} is selected more than once", bus));
}
HostError HostError::event_input_storage() {
    return make(HostErrorKind::EventInputStorage,
                "VST3 event input exceeds its prepared storage");
}
HostError HostError::invalid_input_event(std::int32_t bus, std::int64_t block_offset) {
    // The offset is signed, so an event placed before the block shows its negative offset.
    return make(HostErrorKind::InvalidInputEvent,
                text("invalid VST3 event for input bus {} at block offset {}", bus, block_offset));
}
HostError HostError::midi_output_unrepresentable(std::uint8_t message_kind) {
    // The message kind goes through support::display, as the two rates in event_rate_mismatch do;
    // other numbers here go to fmt directly.
    return make(HostErrorKind::MidiOutputUnrepresentable,
                text("VST3 MIDI output message {} has no processor input representation",
                     display(message_kind)));
}
HostError HostError::event_writes_rejected() {
    return make(HostErrorKind::EventWritesRejected,
                "the VST3 source processor rejected one or more event writes");
}
HostError HostError::event_rate_mismatch(double source_rate, double destination_rate) {
    // Source comes first, then destination. Both are doubles, so a swap would compile and blame
    // the wrong side.
    return make(HostErrorKind::EventRateMismatch,
                text("VST3 event routing needs matching rates, but the source is {} Hz and the "
                     "destination is {} Hz",
                     display(source_rate), display(destination_rate)));
}
HostError HostError::event_frame_mismatch(std::size_t source_frames, std::size_t block_frames) {
    // The source's count is printed as the expected one and the block's as the one found: 512 and
    // 256 give "expected 512 frames for the destination block, found 256". The bus and sidechain
    // factories take the found value first instead.
    return make(HostErrorKind::EventFrameMismatch,
                text("VST3 event routing expected {} frames for the destination block, found {}",
                     source_frames, block_frames));
}
HostError HostError::midi_mapping_not_prepared() {
    return make(HostErrorKind::MidiMappingNotPrepared,
                "prepare the VST3 MIDI controller mapping before delivering controllers");
}
HostError HostError::midi_mapping_changed() {
    return make(HostErrorKind::MidiMappingChanged,
                "the VST3 MIDI controller mapping changed and needs preparation");
}
HostError HostError::midi_mapping_invalid() {
    return make(HostErrorKind::MidiMappingInvalid,
                "the VST3 MIDI controller mapping configuration or assignment is invalid");
}
HostError HostError::midi_mapping_limit(std::size_t limit) {
    return make(HostErrorKind::MidiMappingLimit,
                text("VST3 MIDI controller mappings exceed the configured limit of {}", limit));
}
HostError HostError::invalid_controller_event(std::size_t event_index) {
    // The number is the event's index in the caller's list, not its block offset. One kind covers
    // a bad address, value or offset, so the message alone does not tell which it was.
    return make(HostErrorKind::InvalidControllerEvent,
                text("VST3 controller event {} has an invalid address, value or block offset",
                     event_index));
}
HostError HostError::controller_block_limit(std::size_t capacity) {
    // The capacity counts mapped changes, not the controller events that were delivered.
    return make(HostErrorKind::ControllerBlockLimit,
                text("the VST3 MIDI controller block exceeds its limit of {} mapped changes",
                     capacity));
}
HostError HostError::layout_needs_preparation() {
    return make(HostErrorKind::LayoutNeedsPreparation,
                "the VST3 audio layout needs preparation after an I/O change");
}
HostError HostError::restore_through_replacement() {
    return make(HostErrorKind::RestoreThroughReplacement,
                "restore state for this VST3 layout through a replacement instance");
}
HostError HostError::bus_unavailable(BusDirection d, std::uint32_t bus) {
    // For an input bus with index 1 the direction is worded by bus_direction_text and the index is
    // printed as passed, with nothing added to it.
    return make(HostErrorKind::BusUnavailable,
                text("VST3 {} bus {} is unavailable for audio", direction(d), bus));
}
HostError HostError::bus_bound_twice(BusDirection d, std::uint32_t bus) {
    return make(HostErrorKind::BusBoundTwice,
                text("VST3 {} bus {} is bound more than once", direction(d), bus));
}
HostError HostError::bus_channel_count(BusDirection d, std::uint32_t bus, std::size_t found,
                                       std::size_t expected) {
    // Found precedes expected in both the parameters and the text: 1 and 2 give "has 1 channels,
    // expected 2". The wording is not adjusted for a single channel.
    return make(HostErrorKind::BusChannelCount,
                text("VST3 {} bus {} has {} channels, expected {}", direction(d), bus, found,
                     expected));
}
HostError HostError::bus_frame_count(BusDirection d, std::uint32_t bus, std::size_t channel,
                                     std::size_t found, std::size_t expected) {
    // Names the channel as well as the bus, since channels of one bus are separate buffers and can
    // differ in length.
    return make(HostErrorKind::BusFrameCount,
                text("VST3 {} bus {}, channel {} has {} frames, expected {}", direction(d), bus,
                     channel, found, expected));
}
HostError HostError::no_main_pair() {
    return make(HostErrorKind::NoMainPair,
                "the plugin has no mono or stereo main input and output pair");
}
HostError HostError::stereo_length_mismatch(std::size_t left_frames, std::size_t right_frames) {
    // Neither side is named as the wrong one; both lengths are given in left, right order.
    return make(HostErrorKind::StereoLengthMismatch,
                text("stereo insert input has {} left frames and {} right frames", left_frames,
                     right_frames));
}
HostError HostError::sidechain_channels(std::size_t found, std::size_t expected) {
    return make(HostErrorKind::SidechainChannels,
                text("sidechain has {} channels, expected {}", found, expected));
}
HostError HostError::sidechain_frames(std::size_t channel, std::size_t found,
                                      std::size_t expected) {
    return make(HostErrorKind::SidechainFrames,
                text("sidechain channel {} has {} frames, expected {}", channel, found, expected));
}
HostError HostError::invalid_clock_position(std::int64_t block_offset) {
    return make(HostErrorKind::InvalidClockPosition,
                text("invalid VST3 process clock position at block offset {}", block_offset));
}
HostError HostError::clock_frames(std::size_t frames, std::int64_t block_offset,
                                  std::size_t maximum) {
    // The parameters run frames, offset, maximum, and the text keeps that order: 600, 0 and 512
    // give "supplied 600 frames at offset 0, maximum 512".
    return make(HostErrorKind::ClockFrames,
                text("VST3 process clock supplied {} frames at offset {}, maximum {}", frames,
                     block_offset, maximum));
}
HostError HostError::automation(AutomationError error) {
    // The message is copied before the error is moved on the next line; in the other order it
    // could be read from an emptied string. Callers see the same text at both levels, and the
    // nested error keeps the exact automation kind.
    HostError host = make(HostErrorKind::Automation, error.message);
    host.automation_error = std::move(error);
    return host;
}
HostError HostError::processor_unavailable() {
    return make(HostErrorKind::ProcessorUnavailable, "the shared VST3 processor is unavailable");
}
HostError HostError::note_event_storage(std::size_t count) {
    // Counts events, not bytes, like the lane count in lane_storage.
    return make(HostErrorKind::NoteEventStorage,
                text("could not reserve {} VST3 note events", count));
}
HostError HostError::editor_unavailable(std::string_view value) {
    // The prefix is added here, so callers pass just the reason: "plugin editor unavailable:
    // plugin does not provide an editor view".
    return make(HostErrorKind::EditorUnavailable, text("plugin editor unavailable: {}", value));
}
HostError HostError::state_encoding(std::string_view value) {
    return make(HostErrorKind::StateEncoding, text("state encoding error: {}", value));
}
HostError HostError::state_class_mismatch(std::string_view found, std::string_view expected) {
    // The class found in the state comes first and the expected one second; both are string views,
    // so the compiler would not notice a swap.
    return make(HostErrorKind::StateClassMismatch,
                text("VST3 state belongs to class {}, expected {}", found, expected));
}
HostError HostError::state_too_large() {
    return make(HostErrorKind::StateTooLarge, "VST3 state exceeds the state stream capacity");
}
HostError HostError::replacement_retired() {
    return make(HostErrorKind::ReplacementRetired,
                "the VST3 replacement source has been retired");
}
HostError HostError::io(const std::error_code& error) {
    // Keeps the system's message text but not the numeric code, so a caller that must branch on
    // the cause has to do so before converting.
    return make(HostErrorKind::Io, text("I/O error: {}", error.message()));
}

}  // namespace vst3_host
