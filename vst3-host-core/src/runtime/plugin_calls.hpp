// A step of the host that calls into a plug-in, guarded: whatever escapes it (the plug-in's own
// exception, or our broken invariant on what it gave us) becomes that call's AbiCall failure
// with kInternalError, so nothing unwinds out of creation, preparation or teardown.
#pragma once

#include <exception>
#include <expected>
#include <string_view>

#include "vst3_abi/com_ptr.hpp"
#include "vst3_abi/types.hpp"
#include "vst3_host/com/host_object.hpp"
#include "vst3_host/model/host_error.hpp"

namespace vst3_host {

template <typename Step>
auto guarded_step(std::string_view call, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (...) {
        return std::unexpected(HostError::abi_call(call, vst3_abi::kInternalError));
    }
}

// The interface `Interface` of `object`, or null; a throwing plug-in counts as not answering.
template <typename Interface, typename Object>
ComPtr<Interface> query(Object& object) {
    void* found = nullptr;
    const vst3_abi::tresult result =
        guarded([&] { return object.queryInterface(Interface::iid, &found); });
    if (result != vst3_abi::kResultOk || found == nullptr) return {};
    return ComPtr<Interface>::adopt(static_cast<Interface*>(found));
}

}  // namespace vst3_host
