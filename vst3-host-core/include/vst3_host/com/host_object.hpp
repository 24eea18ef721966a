// The rules every host object handed to a plug-in follows.
//
//   class MemoryStream final : public HostObject<MemoryStream, vst3_abi::IBStream> { ... };
//
// The object inherits its interfaces, so its block begins with one interface-table pointer per
// interface (the second right after the first), then the reference count, then its state.
// queryInterface answers FUnknown and the first interface with the first table, any further
// interface with its own, whichever table the caller came through. Every method is noexcept:
// a failure inside a body is caught at the boundary (kInternalError, or nothing for a method
// without a result), because nothing may unwind into a plug-in or end the host's process.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "vst3_abi/com_ptr.hpp"
#include "vst3_abi/funknown.hpp"

namespace vst3_host {

using vst3_abi::ComPtr;
using vst3_abi::tresult;

// A signed 64-bit reference count, 1 at creation. An addRef at the maximum leaves it there and
// the object then lives for the rest of the process: a plug-in that leaks that many references
// must not be able to wrap the count and free an object still in use.
class RefCount {
public:
    static constexpr std::int64_t kSaturated = std::numeric_limits<std::int64_t>::max();

    explicit RefCount(std::int64_t initial = 1) : count_(initial) {}

    // The count after the increment, cut to 32 bits.
    std::uint32_t add() noexcept {
        std::int64_t c = count_.load();
        do {
            if (c == kSaturated) return static_cast<std::uint32_t>(c);
        } while (!count_.compare_exchange_weak(c, c + 1));
        return static_cast<std::uint32_t>(c + 1);
    }

    // The count after the decrement, cut to 32 bits; `last` tells the caller to free the object.
    // A saturated count, or one already at zero (a plug-in releasing more than it held), stays.
    std::uint32_t release(bool& last) noexcept {
        last = false;
        std::int64_t c = count_.load();
        do {
            if (c == kSaturated) return static_cast<std::uint32_t>(c);
            if (c <= 0) return 0;
        } while (!count_.compare_exchange_weak(c, c - 1));
        last = c == 1;
        return static_cast<std::uint32_t>(c - 1);
    }

    std::int64_t value() const noexcept { return count_.load(); }

private:
    std::atomic<std::int64_t> count_;
};

// Runs a method body at the plug-in boundary: any failure becomes kInternalError.
template <typename Body>
tresult guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return vst3_abi::kInternalError;
    }
}

// The same for a method with no result: a failure leaves nothing behind.
template <typename Body>
void guarded_void(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// The same for a method whose result is a value: a failure gives `fallback`.
template <typename T, typename Body>
T guarded_value(T fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

template <typename Derived, typename First, typename... More>
class HostObject : public First, public More... {
public:
    tresult queryInterface(const vst3_abi::TUID iid, void** obj) noexcept override {
        if (obj == nullptr) return vst3_abi::kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return vst3_abi::kInvalidArgument;
        void* found = find_interface(iid);
        if (found == nullptr) return vst3_abi::kNoInterface;
        count_.add();
        *obj = found;
        return vst3_abi::kResultOk;
    }

    std::uint32_t addRef() noexcept override { return count_.add(); }

    std::uint32_t release() noexcept override {
        bool last = false;
        const std::uint32_t remaining = count_.release(last);
        if (last) delete static_cast<Derived*>(this);
        return remaining;
    }

    // For tests and diagnostics only: the reference count now.
    std::int64_t reference_count() const noexcept { return count_.value(); }

protected:
    HostObject() = default;
    ~HostObject() = default;
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

private:
    void* find_interface(const char* iid) noexcept {
        if (vst3_abi::uid_equals(iid, vst3_abi::FUnknown::iid) ||
            vst3_abi::uid_equals(iid, First::iid))
            return static_cast<First*>(this);
        void* found = nullptr;
        ((found = found != nullptr              ? found
                  : vst3_abi::uid_equals(iid, More::iid) ? static_cast<More*>(this)
                                                         : nullptr),
         ...);
        return found;
    }

    RefCount count_;
};

}  // namespace vst3_host
