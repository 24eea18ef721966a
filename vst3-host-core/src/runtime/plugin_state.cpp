/*
 * Moves a plug-in's state between the live plug-in, raw bytes and base64 text. read_runtime_state
 * produces text for saving, while capture_restore_record keeps raw bytes in a RestoreRecord.
 * decode_saved_state turns saved text back into such a record, and restore_runtime_state writes a
 * record into the component first and the edit controller after it. Every plug-in call here gets a
 * memory stream made for that one call, and failures come back as HostError values.
 */
#include "vst3_host/runtime/plugin_state.hpp"

#include <utility>

#include "support/base64.hpp"
#include "vst3_host/com/memory_stream.hpp"
#include "vst3_host/model/class_identity.hpp"

namespace vst3_host {

namespace {

using vst3_abi::kNotImplemented;
using vst3_abi::kResultFalse;
using vst3_abi::kResultOk;

using StateRead = std::expected<std::optional<StateBytes>, HostError>;

// Hands a fresh stream to `get_state`; none when the plug-in does not implement it, the
// stream's bytes when it succeeds, and the result otherwise.
template <typename GetState>
std::pair<tresult, std::optional<StateBytes>> read_state(GetState&& get_state) {
    auto stream = new_memory_stream();
    // A plug-in that throws here fails the read instead of unwinding into the host.
    const tresult result =
        guarded([&] { return get_state(static_cast<vst3_abi::IBStream*>(stream.get())); });
    if (result == kResultOk) return {result, take_memory_stream_bytes(*stream)};
    return {result, std::nullopt};
}

// A stream over a copy of `bytes` at position 0, released when the call returns.
template <typename SetState>
tresult write_state(const StateBytes& bytes, SetState&& set_state) {
    // Reading moves a stream's position, so handing the same bytes to setState and then
    // setComponentState takes a new stream each time.
    auto stream = memory_stream_from_bytes(bytes);
    return guarded([&] { return set_state(static_cast<vst3_abi::IBStream*>(stream.get())); });
}

// Empty text is valid and yields zero bytes. Text that decodes to more than kMemoryStreamCapacity
// is refused, since the bytes still have to pass through a memory stream.
std::expected<StateBytes, HostError> decode_state_text(std::string_view text) {
    if (text.empty()) return StateBytes{};
    auto bytes = support::decode_base64(text);
    if (!bytes) return std::unexpected(HostError::state_encoding(bytes.error().message));
    if (bytes->size() > kMemoryStreamCapacity) return std::unexpected(HostError::state_too_large());
    return std::move(*bytes);
}

}  // namespace

StateRead read_component_state(vst3_abi::IComponent& component) {
    auto [result, bytes] = read_state([&](auto* s) { return component.getState(s); });
    // A missing getState is an answer, not a failure: the optional is then empty, while any other
    // result becomes an error naming the call.
    if (result == kResultOk || result == kNotImplemented) return bytes;
    return std::unexpected(HostError::abi_call("IComponent::getState", result));
}

// With `strict` false a failing getState is folded into an empty optional, so the returned
// expected always holds a value; with `strict` true it is an error. A null controller has no state
// either way.
StateRead read_controller_state(vst3_abi::IEditController* controller, bool strict) {
    if (controller == nullptr) return std::nullopt;
    auto [result, bytes] = read_state([&](auto* s) { return controller->getState(s); });
    if (result == kResultOk || result == kNotImplemented || !strict) return bytes;
    return std::unexpected(HostError::abi_call("IEditController::getState", result));
}

std::expected<SavedPluginState, HostError> read_runtime_state(
    std::string_view class_identity, vst3_abi::IComponent& component,
    vst3_abi::IEditController* controller) {
    auto component_bytes = read_component_state(component);
    if (!component_bytes) return std::unexpected(std::move(component_bytes.error()));
    // Controller state is best effort when saving: a controller that fails to answer costs only
    // its own part, whereas a failing component ends the save.
    const auto controller_bytes = read_controller_state(controller, false);
    // Encoded where the bytes lie: a state can be 128 MiB, and a copy would cost as much again.
    const auto& bytes = *component_bytes;
    SavedPluginState saved{std::string(class_identity),
                           bytes ? support::encode_base64(*bytes) : std::string(), {}};
    if (controller_bytes && controller_bytes->has_value())
        saved.controller_state = support::encode_base64(**controller_bytes);
    return saved;
}

std::expected<RestoreRecord, HostError> capture_restore_record(
    vst3_abi::IComponent& component, vst3_abi::IEditController* controller) {
    auto component_bytes = read_component_state(component);
    if (!component_bytes) return std::unexpected(std::move(component_bytes.error()));
    // Strict, unlike the saving path, so a record never silently lacks the part of a controller
    // that failed to answer.
    auto controller_bytes = read_controller_state(controller, true);
    if (!controller_bytes) return std::unexpected(std::move(controller_bytes.error()));
    return RestoreRecord{std::move(*component_bytes), std::move(*controller_bytes)};
}

std::expected<RestoreRecord, HostError> decode_saved_state(std::string_view instance_identity,
                                                           const SavedPluginState& saved) {
    const auto saved_uid = parse_uid_text(saved.class_identity);
    if (!saved_uid) return std::unexpected(saved_uid.error());
    const auto instance_uid = parse_uid_text(instance_identity);
    if (!instance_uid) return std::unexpected(instance_uid.error());
    // Parsed ids are compared, not their texts, and this happens before any state is decoded.
    if (*saved_uid != *instance_uid)
        return std::unexpected(
            HostError::state_class_mismatch(saved.class_identity, instance_identity));
    // The text length is checked first so that oversized input is refused before memory is spent
    // on decoding it.
    if (saved.component_state.size() > kMaxStateTextLength ||
        saved.controller_state.size() > kMaxStateTextLength)
        return std::unexpected(HostError::state_too_large());

    RestoreRecord record;
    auto component = decode_state_text(saved.component_state);
    if (!component) return std::unexpected(std::move(component.error()));
    record.component_bytes = std::move(*component);
    // Empty text leaves controller_bytes unset instead of set to zero bytes; restore_runtime_state
    // would otherwise demand a separate controller for it.
    if (!saved.controller_state.empty()) {
        auto controller = decode_state_text(saved.controller_state);
        if (!controller) return std::unexpected(std::move(controller.error()));
        record.controller_bytes = std::move(*controller);
    }
    return record;
}

std::expected<void, HostError> restore_runtime_state(const RestoreRecord& record,
                                                     vst3_abi::IComponent& component,
                                                     vst3_abi::IEditController* controller,
                                                     bool controller_is_separate) {
    const bool separate = controller != nullptr && controller_is_separate;
    // Refused before the first plug-in call, so this error leaves the plug-in's state untouched.
    if (record.controller_bytes && !separate)
        return std::unexpected(HostError::state_encoding(
            "saved controller state requires a separate edit controller"));

    if (record.component_bytes) {
        const tresult set = write_state(*record.component_bytes,
                                        [&](auto* s) { return component.setState(s); });
        if (set != kResultOk)
            return std::unexpected(HostError::abi_call("IComponent::setState", set));
        // Any controller, separate or not, is told the component's new state. It may decline with
        // kResultFalse or kNotImplemented, which the setState calls may not.
        if (controller != nullptr) {
            const tresult told = write_state(
                *record.component_bytes, [&](auto* s) { return controller->setComponentState(s); });
            if (told != kResultOk && told != kResultFalse && told != kNotImplemented)
                return std::unexpected(
                    HostError::abi_call("IEditController::setComponentState", told));
        }
    }
    // Comes last so that the controller's own state lands on top of what setComponentState has
    // just set.
    if (separate && record.controller_bytes) {
        const tresult set = write_state(*record.controller_bytes,
                                        [&](auto* s) { return controller->setState(s); });
        if (set != kResultOk)
            return std::unexpected(HostError::abi_call("IEditController::setState", set));
    }
    return {};
}

}  // namespace vst3_host
