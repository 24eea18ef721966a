// A hosted instance's state: read from its component (and separate controller) as bytes,
// saved as Base64 text, checked and decoded again, and restored while an instance is created.
//
//   auto saved = read_runtime_state(class_uid_text, component, separate_controller);
//   ...                                           // the text travels in a performance file
//   auto record = decode_saved_state(new_class_uid_text, *saved);
//   auto ok = restore_runtime_state(*record, component, controller, controller_is_separate);
//
// Saved text comes from files anyone may send: decode_saved_state checks the class, the
// lengths and the encoding before a single byte reaches a plug-in. Nothing here runs on the
// audio thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_out/insert_host.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/edit_controller.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

using StateBytes = std::vector<std::uint8_t>;

// The Base64 length of a full 128 MiB state stream.
inline constexpr std::size_t kMaxStateTextLength = 178'956'972;

// The performance file keeps it through the insert slot: the output stream port's record.
using SavedPluginState = audio_out::SavedPluginState;

struct RestoreRecord {
    std::optional<StateBytes> component_bytes;
    std::optional<StateBytes> controller_bytes;

    bool operator==(const RestoreRecord&) const = default;
};

// Pass `controller` only when it is a separate object. A component without getState saves as
// empty text; a controller never fails the save.
std::expected<SavedPluginState, HostError> read_runtime_state(
    std::string_view class_identity, vst3_abi::IComponent& component,
    vst3_abi::IEditController* controller);

// The state of a live instance for a replacement; here a controller failure other than
// kNotImplemented fails the capture.
std::expected<RestoreRecord, HostError> capture_restore_record(
    vst3_abi::IComponent& component, vst3_abi::IEditController* controller);

// Checks saved text against the class being created and decodes it.
std::expected<RestoreRecord, HostError> decode_saved_state(std::string_view instance_identity,
                                                           const SavedPluginState& saved);

// Applies a record to a freshly initialised and connected instance. `controller` may be the
// component itself (then `controller_is_separate` is false) or null.
std::expected<void, HostError> restore_runtime_state(const RestoreRecord& record,
                                                     vst3_abi::IComponent& component,
                                                     vst3_abi::IEditController* controller,
                                                     bool controller_is_separate);

// The parts behind the above: none when the object does not implement getState.
std::expected<std::optional<StateBytes>, HostError> read_component_state(
    vst3_abi::IComponent& component);
std::expected<std::optional<StateBytes>, HostError> read_controller_state(
    vst3_abi::IEditController* controller, bool strict);

}  // namespace vst3_host
