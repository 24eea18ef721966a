// The one way every VST3 entry of the plug-in runs its body: nothing thrown inside ever reaches
// the host. An allocation failure answers kOutOfMemory, any other failure kInternalError; entries
// that answer a count or a value answer 0 (or null).
#pragma once

#include <functional>
#include <new>
#include <string_view>

#include "vst3_abi/types.hpp"

namespace player_kit::vst {

// Called with the entry's name before its body, so a test can make any entry fail.
using EntryProbe = std::function<void(std::string_view entry)>;

template <typename Body>
vst3_abi::tresult guard_result(const EntryProbe& probe, std::string_view entry, Body&& body) noexcept {
    try {
        if (probe) probe(entry);
        return body();
    } catch (const std::bad_alloc&) {
        return vst3_abi::kOutOfMemory;
    } catch (...) {
        return vst3_abi::kInternalError;
    }
}

template <typename Value, typename Body>
Value guard_value(const EntryProbe& probe, std::string_view entry, Body&& body) noexcept {
    try {
        if (probe) probe(entry);
        return body();
    } catch (...) {
        return Value{};
    }
}

}  // namespace player_kit::vst
